// The application's own icons: every icon number draws something at list size, numbers
// without an icon give a null icon, and the image lists of the list controls hold the
// icons in the order their image indexes refer to.

#include "ui/Icons.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTest>

using namespace clipvane;

namespace {

// True when at least one pixel of the image is not fully transparent.
bool hasVisiblePixel(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(argb.pixel(x, y)) != 0)
                return true;
        }
    }
    return false;
}

QImage imageOf(const QIcon& icon)
{
    return icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drawsEveryIcon_data();
    void drawsEveryIcon();
    void unknownNumberGivesNullIcon_data();
    void unknownNumberGivesNullIcon();
    void imageListsInIndexOrder_data();
    void imageListsInIndexOrder();
};

void TestIcons::drawsEveryIcon_data()
{
    QTest::addColumn<int>("number");
    for (int number : {131, 132, 133, 135, 136, 138, 139, 140, 141, 142, 143, 261, 262})
        QTest::addRow("%d", number) << number;
}

void TestIcons::drawsEveryIcon()
{
    QFETCH(int, number);
    const QIcon icon = resourceIcon(number);
    QVERIFY(!icon.isNull());
    for (int size : {16, 24}) {
        const QPixmap pixmap = icon.pixmap(size);
        QCOMPARE(pixmap.size(), QSize(size, size));
        QVERIFY2(
            hasVisiblePixel(pixmap.toImage()),
            qPrintable(QStringLiteral("icon %1 draws nothing at %2 pixels").arg(number).arg(size)));
    }
}

void TestIcons::unknownNumberGivesNullIcon_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -131;
    QTest::newRow("gap between icons") << 134;
    QTest::newRow("dialog number") << 130;
    QTest::newRow("beyond the last") << 263;
}

void TestIcons::unknownNumberGivesNullIcon()
{
    QFETCH(int, number);
    QVERIFY(resourceIcon(number).isNull());
}

void TestIcons::imageListsInIndexOrder_data()
{
    QTest::addColumn<QList<QIcon>>("list");
    QTest::addColumn<QList<int>>("numbers");
    QTest::newRow("items: not valid, video, picture, sound")
        << smallImageList() << QList<int>{136, 131, 135, 138};
    QTest::newRow("programs: sort arrow, document, project, windows")
        << programImageList() << QList<int>{142, 141, 261, 262};
}

void TestIcons::imageListsInIndexOrder()
{
    QFETCH(QList<QIcon>, list);
    QFETCH(QList<int>, numbers);
    QCOMPARE(list.size(), numbers.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QImage expected = imageOf(resourceIcon(numbers.at(i)));
        QVERIFY2(imageOf(list.at(i)) == expected,
                 qPrintable(QStringLiteral("image %1 is not icon %2").arg(i).arg(numbers.at(i))));
        // The order only means something if the pictures differ from each other.
        for (qsizetype j = 0; j < i; ++j)
            QVERIFY(imageOf(list.at(j)) != expected);
    }
}

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
