// Loop timing: extension by priority, statistics, the duration format and times text.
#include "model/ProjectData.h"

#include "Builders.h"

#include <QtTest>

using namespace clipvane;
using clipvane::test::makeItem;
using clipvane::test::pictureProps;
using clipvane::test::videoProps;

class LoopTimesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatDuration_data();
    void formatDuration();
    void extension_data();
    void extension();
    void extensionEndsForItemsWithoutTime();
    void statisticsByCategory();
    void statisticsWithoutPlayTime();
    void timesText();
    void emptyProject();
};

void LoopTimesTest::formatDuration_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << QStringLiteral("00.00 s");
    QTest::newRow("below a minute") << 30.0 << QStringLiteral("0 min  30.00 s");
    QTest::newRow("fraction") << 125.5 << QStringLiteral("2 min  05.50 s");
    QTest::newRow("an hour") << 3600.0 << QStringLiteral("60 min  00.00 s");
    QTest::newRow("a day") << 86400.0 << QStringLiteral("1440 min  00.00 s");
    QTest::newRow("negative") << -125.5 << QStringLiteral("-2 min  05.50 s");
    // Never "-0 min": less than a minute below zero shows the seconds alone, and what
    // rounds to zero has no sign.
    QTest::newRow("negative below a minute") << -25.0 << QStringLiteral("-25.00 s");
    QTest::newRow("negative just below a minute") << -59.999 << QStringLiteral("-60.00 s");
    QTest::newRow("negative rounding to zero") << -0.004 << QStringLiteral("00.00 s");
    QTest::newRow("negative zero") << -0.0 << QStringLiteral("00.00 s");
    // Minutes beyond 32 bits are not wrapped.
    QTest::newRow("beyond 32-bit minutes") << 6e12 << QStringLiteral("100000000000 min  00.00 s");
    // Rounded as C rounds the binary value: 0.125 is exact and goes to the even digit.
    QTest::newRow("exact half") << 0.125 << QStringLiteral("0 min  00.12 s");
    QTest::newRow("just below a minute") << 59.999 << QStringLiteral("0 min  60.00 s");
}

void LoopTimesTest::formatDuration()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(clipvane::formatDuration(seconds), text);
}

// Each row: TOTAL, then per item "REPEAT,PRIORITY,TIME", and the expected extRepeat.
void LoopTimesTest::extension_data()
{
    QTest::addColumn<quint32>("total");
    QTest::addColumn<QList<QList<double>>>("items");
    QTest::addColumn<QList<int>>("extRepeat");

    // Pass 0 gives A two and B one, pass 1 gives A one more: 60 s reached.
    QTest::newRow("two passes") << 1u << QList<QList<double>>{{1, 2, 10}, {1, 1, 10}}
                                << QList<int>{4, 2};
    // 10 s remain: A (highest credit) does not fit, so B is not tried either.
    QTest::newRow("highest credit does not fit")
        << 1u << QList<QList<double>>{{1, 2, 30}, {1, 1, 5}, {1, 0, 20}} << QList<int>{1, 1, 1};
    QTest::newRow("no request, no extension")
        << 0u << QList<QList<double>>{{2, 3, 10}} << QList<int>{2};
    QTest::newRow("all priorities zero")
        << 5u << QList<QList<double>>{{2, 0, 10}, {3, 0, 5}} << QList<int>{2, 3};
    QTest::newRow("repeat zero is extended")
        << 1u << QList<QList<double>>{{0, 1, 20}} << QList<int>{3};
    // Equal credits are served in list order; the second no longer fits at 50 s.
    QTest::newRow("equal credits in list order")
        << 1u << QList<QList<double>>{{1, 1, 20}, {1, 1, 20}} << QList<int>{2, 1};
}

void LoopTimesTest::extension()
{
    QFETCH(quint32, total);
    QFETCH(QList<QList<double>>, items);
    QFETCH(QList<int>, extRepeat);

    ProjectData project;
    project.TOTAL = total;
    for (const QList<double>& row : items) {
        project.appendItem(makeItem(QStringLiteral("x.avi"), row[2], static_cast<quint32>(row[0]),
                                    static_cast<quint32>(row[1])));
    }
    project.extendByPriority();
    QList<int> actual;
    for (const PrjInfoTAG& item : std::as_const(project.items))
        actual.append(item.extRepeat);
    QCOMPARE(actual, extRepeat);
}

// An item with priority but no play time would never fill the loop; it takes no part in
// the extension, and must not keep the others from extending either.
void LoopTimesTest::extensionEndsForItemsWithoutTime()
{
    ProjectData project;
    project.TOTAL = 1;
    project.appendItem(makeItem(QStringLiteral("zero.png"), 0.0, 1, 5));
    project.appendItem(makeItem(QStringLiteral("real.avi"), 20.0, 1, 1));
    project.extendByPriority();
    QCOMPARE(project.items[0].extRepeat, 1);
    QCOMPARE(project.items[1].extRepeat, 3);

    ProjectData onlyZero;
    onlyZero.TOTAL = 10;
    onlyZero.appendItem(makeItem(QStringLiteral("zero.png"), 0.0, 2, 1));
    onlyZero.extendByPriority();
    QCOMPARE(onlyZero.items[0].extRepeat, 2);

    // An absurd requested length ends at the most entries a loop may have, and a REPEAT
    // beyond the signed range does not turn negative.
    ProjectData endless;
    endless.TOTAL = 4000000000u;
    endless.appendItem(makeItem(QStringLiteral("one.avi"), 1.0, 1, 1));
    endless.appendItem(makeItem(QStringLiteral("many.avi"), 1.0, 3000000000u, 0));
    endless.extendByPriority();
    QCOMPARE(endless.items[1].extRepeat, 2147483647);
    QCOMPARE(endless.items[0].extRepeat, 1);
    endless.items[1].REPEAT = 10;
    endless.extendByPriority();
    QCOMPARE(endless.entryCount(), kMostLoopEntries);

    // A time so small that it cannot move the sum must not spin forever either.
    ProjectData tiny;
    tiny.TOTAL = 1;
    tiny.appendItem(makeItem(QStringLiteral("big.avi"), 59.0, 1, 0));
    tiny.appendItem(makeItem(QStringLiteral("tiny.avi"), 1e-300, 1, 1));
    tiny.extendByPriority();
    QVERIFY(tiny.items[1].extRepeat >= 1);
}

void LoopTimesTest::statisticsByCategory()
{
    ProjectData project;
    project.TOTAL = 0;
    project.appendItem(makeItem(QStringLiteral("a.avi"), 30.0, 1, 0, 0,
                                videoProps(30.0, QStringLiteral("Reklama"))));
    project.appendItem(makeItem(QStringLiteral("b.avi"), 10.0, 2, 0, 0,
                                videoProps(10.0, QStringLiteral("reklama"))));
    project.appendItem(makeItem(QStringLiteral("c.png"), 10.0, 1, 0, 0, pictureProps()));
    project.appendItem(makeItem(QStringLiteral("d.avi"), 30.0, 1, 0, 0,
                                videoProps(30.0, QStringLiteral("Reklama"))));
    project.extendByPriority();
    project.computeStatistics();

    QCOMPARE(project.baseLength, 90.0);
    QCOMPARE(project.extLength, 90.0);
    QCOMPARE(project.statistics.size(), 3);
    QCOMPARE(project.statistics[0].name.str(), QStringLiteral("Reklama"));
    QCOMPARE(project.statistics[0].extTime, 60.0);
    QCOMPARE(project.statistics[1].name.str(), QStringLiteral("reklama"));
    QCOMPARE(project.statistics[2].name.str(), QStringLiteral("*nezařazeno*"));
    QCOMPARE(project.statText, QStringLiteral("Reklama \t1 min  00.00 s \t66.7%\r\n"
                                              "reklama \t0 min  20.00 s \t22.2%\r\n"
                                              "*nezařazeno* \t0 min  10.00 s \t11.1%"));
}

void LoopTimesTest::statisticsWithoutPlayTime()
{
    ProjectData project;
    project.appendItem(makeItem(QStringLiteral("a.png"), 0.0, 1, 0, 0, pictureProps()));
    project.extendByPriority();
    project.computeStatistics();
    QCOMPARE(project.statText, QStringLiteral("*nezařazeno* \t00.00 s \t 0.0%"));
}

void LoopTimesTest::timesText()
{
    ProjectData project;
    project.TOTAL = 1;
    project.appendItem(makeItem(QStringLiteral("a.avi"), 10.0, 1, 2));
    project.appendItem(makeItem(QStringLiteral("b.avi"), 15.0, 1, 0));
    project.extendByPriority();
    project.computeStatistics();
    // Base 25 s; A gets two repetitions in the first pass and one in the second: 55 s.
    QCOMPARE(project.items[0].extRepeat, 4);
    QCOMPARE(project.timesText(), QStringLiteral("1 min  00.00 s\r\n\r\n"
                                                 "0 min  25.00 s\r\n\r\n\r\n"
                                                 "0 min  30.00 s\r\n\r\n\r\n\r\n"
                                                 "0 min  55.00 s\r\n\r\n\r\n\r\n"
                                                 "0 min  05.00 s"));

    // Without a requested length the remaining time is negative.
    project.TOTAL = 0;
    project.extendByPriority();
    project.computeStatistics();
    QVERIFY(project.timesText().endsWith(QStringLiteral("\r\n-25.00 s")));
}

void LoopTimesTest::emptyProject()
{
    ProjectData project;
    project.TOTAL = 0;
    project.extendByPriority();
    project.computeStatistics();
    QCOMPARE(project.statText, QString());
    QCOMPARE(project.timesText(), QStringLiteral("00.00 s\r\n\r\n00.00 s\r\n\r\n\r\n00.00 s"
                                                 "\r\n\r\n\r\n\r\n00.00 s\r\n\r\n\r\n\r\n"
                                                 "00.00 s"));
}

QTEST_GUILESS_MAIN(LoopTimesTest)
#include "tst_looptimes.moc"
