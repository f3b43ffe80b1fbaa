// Digit groups of formatGrouped0 and formatGrouped2: where the spaces go, what counts
// as a character (the sign does), rounding as printf rounds, and the capacity cut.
#include "platform/NumberFormat.h"

#include <QtTest>

#include <clocale>
#include <limits>

using namespace clipvane;

class NumberFormatTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void grouped0_data();
    void grouped0();
    void grouped2_data();
    void grouped2();
    void localeDoesNotMatter();
};

// The capacity column counts a terminating zero, as a C buffer does, so a text of n characters
// needs capacity n + 1.
void NumberFormatTest::grouped0_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0.0 << 200 << QStringLiteral("0");
    QTest::newRow("999") << 999.0 << 200 << QStringLiteral("999");
    QTest::newRow("1000") << 1000.0 << 200 << QStringLiteral("1 000");
    QTest::newRow("1234567") << 1234567.0 << 200 << QStringLiteral("1 234 567");
    QTest::newRow("largest 32-bit") << 4294967295.0 << 200 << QStringLiteral("4 294 967 295");
    // Ties round to the even digit, as printf's "%.0f" does: 2.5 is exact in binary and gives "2",
    // while 999.5 gives "1000", which then gains a group space.
    QTest::newRow("rounded half to even") << 2.5 << 200 << QStringLiteral("2");
    QTest::newRow("rounded up") << 999.5 << 200 << QStringLiteral("1 000");
    // The minus sign is grouped like a digit: "-123" has four characters and splits as "-" and
    // "123", giving "- 123", while "-1234" splits as "-1" and "234".
    QTest::newRow("sign counts") << -123.0 << 200 << QStringLiteral("- 123");
    QTest::newRow("sign and groups") << -1234.0 << 200 << QStringLiteral("-1 234");
    // Capacity 6 leaves room for 5 characters, so "1 234 567" is cut to "1 234". Capacity 1 leaves
    // room for none, so the result is empty.
    QTest::newRow("cut to capacity") << 1234567.0 << 6 << QStringLiteral("1 234");
    QTest::newRow("no room") << 5.0 << 1 << QString();
}

void NumberFormatTest::grouped0()
{
    QFETCH(double, value);
    QFETCH(int, capacity);
    QFETCH(QString, text);
    QCOMPARE(formatGrouped0(value, capacity), text);
}

void NumberFormatTest::grouped2_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0.0 << QStringLiteral("0.00");
    QTest::newRow("999.99") << 999.99 << QStringLiteral("999.99");
    QTest::newRow("groups before the point only") << 1234567.891 << QStringLiteral("1 234 567.89");
    // 0.125 is exact in binary, so the tie goes to the even digit and the result is 0.12, not
    // 0.13.
    QTest::newRow("binary value rounds down") << 0.125 << QStringLiteral("0.12");
    // Rounding happens before grouping, so 999.999 becomes 1000.00, and its four integer digits
    // then get a group space.
    QTest::newRow("rounds into a new group") << 999.999 << QStringLiteral("1 000.00");
    QTest::newRow("sign counts") << -123.5 << QStringLiteral("- 123.50");
    QTest::newRow("small negative") << -1.5 << QStringLiteral("-1.50");
}

void NumberFormatTest::grouped2()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(formatGrouped2(value), text);
}

void NumberFormatTest::localeDoesNotMatter()
{
    // A decimal comma of the user's locale never reaches the text.
    const QByteArray old = std::setlocale(LC_NUMERIC, nullptr);
    // The cs_CZ locale writes a decimal comma, so a printf-based formatter that followed
    // LC_NUMERIC would print "1 234,50".
    std::setlocale(LC_NUMERIC, "cs_CZ.UTF-8");
    QCOMPARE(formatGrouped2(1234.5), QStringLiteral("1 234.50"));
    // The saved locale name is restored so the later rows and tests run under the locale they
    // started with.
    std::setlocale(LC_NUMERIC, old.constData());

    // The longest texts stay within the capacity.
    const double huge = std::numeric_limits<double>::max();
    // The largest double has 309 integer digits, so both texts fill the capacity exactly, minus
    // the terminating zero.
    QCOMPARE(formatGrouped2(huge).size(), kGroupedCapacity - 1);
    QCOMPARE(formatGrouped0(huge).size(), kGroupedCapacity - 1);
    // The cut keeps the leading digits, not the trailing ones, so the text starts with the value's
    // first groups.
    QVERIFY(formatGrouped0(huge).startsWith(QStringLiteral("179 769 313")));
}

QTEST_GUILESS_MAIN(NumberFormatTest)
#include "tst_numberformat.moc"
