// The report's pictures drawn offscreen and read back at chosen points: block colours and
// places on the timeline, the exclusive-group marks, every item's colour in a merged run,
// the share bars' order and lengths, and the marks of an item's shortest and longest gap.
#include "report/LoopCharts.h"
#include "report/LoopPicture.h"

#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTest>

using namespace clipvane;

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// A report of `items` items and entries "ITEM SPAN GROUP" played one after another.
LoopReport reportOf(int items, const QList<QList<double>>& entries)
{
    LoopReport report;
    for (int i = 0; i < items; ++i) {
        ItemReportLine line;
        line.index = i;
        line.path = QStringLiteral("item%1.avi").arg(i);
        report.items.append(line);
    }
    double clock = 0.0;
    for (const QList<double>& e : entries) {
        report.entries.append(LoopReportEntry{qint32(e.at(0)), clock, e.at(1), qint32(e.value(2))});
        clock += e.at(1);
    }
    report.duration = clock;
    report.entryCount = qint32(entries.size());
    return report;
}

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kWhite);
    return image;
}

QFont chartFont()
{
    QFont font;
    font.setPixelSize(11);
    return font;
}

// The colours found in row `y` of `image` between x = `left` and `right`.
QSet<QRgb> coloursInRow(const QImage& image, int y, int left, int right)
{
    QSet<QRgb> colours;
    for (int x = left; x < right; ++x)
        colours.insert(image.pixel(x, y));
    return colours;
}

bool columnHolds(const QImage& image, int x, int top, int bottom, QRgb colour)
{
    for (int y = top; y < bottom; ++y) {
        if (image.pixel(x, y) == colour)
            return true;
    }
    return false;
}

} // namespace

class TestLoopCharts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timelineBlocksAndMarks_data();
    void timelineBlocksAndMarks();
    void mergedRunKeepsEveryColour();
    void shareBarsSortedAndScaled();
    void gapsMarkShortestAndLongest_data();
    void gapsMarkShortestAndLongest();
};

void TestLoopCharts::timelineBlocksAndMarks_data()
{
    QTest::addColumn<bool>("onlyFirst");
    QTest::newRow("every item") << false;
    QTest::newRow("first item only") << true;
}

void TestLoopCharts::timelineBlocksAndMarks()
{
    QFETCH(bool, onlyFirst);
    // 0-30 s item 0, 30-60 s item 1 of group 2, 60-120 s item 2: on 400 pixels.
    const LoopReport report = reportOf(3, {{0, 30}, {1, 30, 2}, {2, 60}});
    QImage image = canvas(400, 100);
    QPainter painter(&image);
    painter.setFont(chartFont());
    const QRectF area(0, 0, 400, 100);
    const TimelineLayout layout = timelineLayout(painter, area);
    const ItemSelection selection = onlyFirst ? ItemSelection{true, false, false} : ItemSelection();
    drawLoopTimeline(painter, area, report, selection);
    painter.end();

    const int band = int(layout.band.center().y());
    const auto shown = [&](int item) {
        return onlyFirst && item != 0 ? kMutedEntryColour : loopItemRgb(item);
    };
    QCOMPARE(image.pixel(50, band), shown(0));
    QCOMPARE(image.pixel(99, band), shown(0));
    QCOMPARE(image.pixel(101, band), shown(1));
    QCOMPARE(image.pixel(150, band), shown(1));
    QCOMPARE(image.pixel(201, band), shown(2));
    QCOMPARE(image.pixel(398, band), shown(2));
    // The group's entry is marked below the band, the others are not.
    const int marks = int(layout.marks.center().y());
    QCOMPARE(image.pixel(150, marks), kGroupMarkColour);
    QCOMPARE(image.pixel(50, marks), kWhite);
    QCOMPARE(image.pixel(300, marks), kWhite);
    // A minute tick at 60 s.
    QVERIFY(image.pixel(200, int(layout.ticks.top()) + 1) != kWhite);
    QCOMPARE(image.pixel(150, int(layout.ticks.top()) + 1), kWhite);
}

void TestLoopCharts::mergedRunKeepsEveryColour()
{
    // 2,000 entries of 40 items on 500 pixels: every block is a quarter of a pixel wide,
    // so the whole loop is one merged run; in the middle one long entry stays a block.
    QList<QList<double>> entries;
    for (int k = 0; k < 2000; ++k)
        entries.append({double((k * 7) % 40), 1.0});
    entries.insert(1000, {double(39), 500.0, 1});
    const LoopReport report = reportOf(40, entries);
    const double scale = 500.0 / report.duration;
    QImage image = canvas(500, 120);
    QPainter painter(&image);
    painter.setFont(chartFont());
    const QRectF area(0, 0, 500, 120);
    const TimelineLayout layout = timelineLayout(painter, area);
    drawLoopTimeline(painter, area, report);
    painter.end();

    QSet<QRgb> colours;
    for (int y = int(layout.band.top()); y < int(layout.band.bottom()); ++y)
        colours.unite(coloursInRow(image, y, 0, 500));
    for (int item = 0; item < 40; ++item)
        QVERIFY2(colours.contains(loopItemRgb(item)), qPrintable(QString::number(item)));
    // The long entry is one solid block, not hatched.
    const int blockLeft = int(std::ceil(1000.0 * scale));
    const int blockRight = int(1500.0 * scale);
    for (int y = int(layout.band.top()); y < int(layout.band.bottom()); ++y)
        QCOMPARE(coloursInRow(image, y, blockLeft + 1, blockRight - 1),
                 QSet<QRgb>{loopItemRgb(39)});
    QCOMPARE(image.pixel((blockLeft + blockRight) / 2, int(layout.marks.center().y())),
             kGroupMarkColour);
}

void TestLoopCharts::shareBarsSortedAndScaled()
{
    // Shares 10 %, 40 % and 20 %: drawn largest first, the largest filling the room.
    LoopReport report = reportOf(3, {{0, 10}, {1, 40}, {2, 20}});
    const QList<double> shares = {10.0, 40.0, 20.0};
    for (int i = 0; i < 3; ++i) {
        report.items[i].share = shares.at(i);
        report.items[i].perHour = i + 1.0;
    }
    const QList<ShareBar> bars = itemShareBars(report);
    QCOMPARE(bars.size(), 3);
    QCOMPARE(bars.at(0).label, QStringLiteral("item1.avi"));
    QCOMPARE(bars.at(1).label, QStringLiteral("item2.avi"));
    QCOMPARE(bars.at(2).label, QStringLiteral("item0.avi"));
    QCOMPARE(shareBarText(bars.at(0)), QStringLiteral("40.00 %  ·  2.00/h"));
    QCOMPARE(itemShareBars(report, {true, false, true}).size(), 2);

    QImage image = canvas(700, 90);
    QPainter painter(&image);
    painter.setFont(chartFont());
    drawShareBars(painter, QRectF(0, 0, 700, 90), bars, 0, bars.size(), fullShareOf(bars));
    painter.end();
    QList<int> lengths;
    for (int row = 0; row < 3; ++row) {
        const int y = row * 30 + 15;
        const QRgb colour = bars.at(row).colour;
        int first = -1;
        int last = -1;
        for (int x = 0; x < 700; ++x) {
            if (image.pixel(x, y) != colour)
                continue;
            if (first < 0)
                first = x;
            last = x;
        }
        QVERIFY2(first >= 0, qPrintable(QString::number(row)));
        lengths.append(last - first + 1);
    }
    QVERIFY(qAbs(lengths.at(1) * 2 - lengths.at(0)) <= 2);
    QVERIFY(qAbs(lengths.at(2) * 4 - lengths.at(0)) <= 4);
}

void TestLoopCharts::gapsMarkShortestAndLongest_data()
{
    // Entries "ITEM SPAN" of a 60 s loop; points in seconds inside the shortest and the
    // longest gap of item 0, and points in neither.
    QTest::addColumn<QList<QList<double>>>("entries");
    QTest::addColumn<QList<double>>("shortest");
    QTest::addColumn<QList<double>>("longest");
    QTest::addColumn<QList<double>>("neither");
    // Starts 0, 10, 40: gaps 10, 30 and 20 around the end.
    QTest::newRow("inside the loop")
        << QList<QList<double>>{{0, 5}, {1, 5}, {0, 5}, {1, 25}, {0, 20}} << QList<double>{2, 8}
        << QList<double>{12, 38} << QList<double>{45, 58};
    // Starts 20, 30: gaps 10 and 50 around the end (30 to 60 and 0 to 20).
    QTest::newRow("around the end")
        << QList<QList<double>>{{1, 20}, {0, 5}, {1, 5}, {0, 5}, {1, 25}} << QList<double>{22, 28}
        << QList<double>{5, 35, 55} << QList<double>{};
}

void TestLoopCharts::gapsMarkShortestAndLongest()
{
    QFETCH(QList<QList<double>>, entries);
    QFETCH(QList<double>, shortest);
    QFETCH(QList<double>, longest);
    QFETCH(QList<double>, neither);
    const LoopReport report = reportOf(2, entries);
    QCOMPARE(report.duration, 60.0);
    QImage image = canvas(600, 60);
    QPainter painter(&image);
    painter.setFont(chartFont());
    drawItemGaps(painter, QRectF(0, 0, 600, 60), report, 0);
    painter.end();

    // Each start is a tick of the item's colour.
    for (const LoopReportEntry& entry : report.entries) {
        if (entry.itemIndex == 0)
            QCOMPARE(image.pixel(int(entry.start * 10.0), 5), loopItemRgb(0));
    }
    // The marks lie between the band and the legend line (its squares have their colours
    // too): look above the legend.
    const auto marked = [&](double seconds, QRgb colour) {
        return columnHolds(image, int(seconds * 10.0), 0, image.height() - 16, colour);
    };
    for (const double t : shortest) {
        QVERIFY2(marked(t, kShortestGapColour), qPrintable(QString::number(t)));
        QVERIFY2(!marked(t, kLongestGapColour), qPrintable(QString::number(t)));
    }
    for (const double t : longest)
        QVERIFY2(marked(t, kLongestGapColour), qPrintable(QString::number(t)));
    for (const double t : neither) {
        QVERIFY2(!marked(t, kShortestGapColour) && !marked(t, kLongestGapColour),
                 qPrintable(QString::number(t)));
    }

    // An item without entries draws no tick, only its line of text.
    QImage none = canvas(600, 60);
    QPainter other(&none);
    other.setFont(chartFont());
    LoopReport withoutPlays = report;
    withoutPlays.items.append(ItemReportLine{});
    drawItemGaps(other, QRectF(0, 0, 600, 60), withoutPlays, 2);
    other.end();
    for (int x = 0; x < 600; x += 3)
        QVERIFY(!columnHolds(none, x, 0, none.height(), loopItemRgb(2)));
}

QTEST_MAIN(TestLoopCharts)
#include "tst_loopcharts.moc"
