// Loop report pictures benchmark: a loop of 2,000 entries (200 items in 9 exclusive
// groups and 5 categories) drawn offscreen as the report window and the PNG draw it —
// the timeline, the share bars of every item and category, and one item's gaps — each
// the median of 15 runs, against a budget of 200 ms for all of them together. Then the
// whole PDF statement of the same loop, and the timeline of a loop of 100,000 entries,
// for comparison. Fails when the pictures of the 2,000 entries take longer than the
// budget.
#include "model/ProjectData.h"
#include "report/LoopCharts.h"
#include "report/LoopReport.h"
#include "report/LoopStatement.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace clipvane;

namespace {

// The budget covers the medians of the timeline, both sets of share bars and the gaps added
// together. The PNG, the PDF and the large timeline do not count towards it.
constexpr double kBudgetMs = 200.0;

// Item times run from 4.0 to 6.0 s in steps of 0.5. Every fourth item is exclusive, with groups
// cycling 1..9: item 0 is in 1, item 32 in 9 and item 36 back in 1. Categories cycle over five
// names.
LoopReport makeReport(int items, quint32 repeat)
{
    ProjectData project;
    project.FILLMODE = 0;
    for (int i = 0; i < items; ++i) {
        PrjInfoTAG item;
        item.PATH = QStringLiteral("Spoty\\spot%1.avi").arg(i, 4, 10, QLatin1Char('0'));
        item.TIME = 4.0 + (i % 5) * 0.5;
        item.REPEAT = repeat;
        item.EXCLUSIVE = i % 4 == 0 ? 1 + (i / 4) % 9 : 0;
        item.fileInfo.TYPE = kTypeVideo;
        item.fileInfo.VALID = 1;
        item.fileInfo.KATEGORY = QStringLiteral("Zákazník %1").arg(i % 5);
        project.appendItem(item);
    }
    project.extendByPriority();
    project.computeStatistics();
    // The fixed seed makes every run build the same loop, so the timings compare.
    project.buildLoop(20261214);
    return *computeLoopReport(project);
}

// Returns the middle of the sorted times in ms. For 15 runs that is the 8th fastest; for an even
// count it is the upper of the two middle values. runs must be at least 1.
double medianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const LoopReport report = makeReport(200, 10);
    std::printf("loop: %d entries, %lld items, %.0f s\n", report.entryCount,
                static_cast<long long>(report.items.size()), report.duration);

    // One tall canvas holds every picture in its own band. The timeline fills 0..90 and the item
    // bars start at 100 with 20 px per bar, so 200 bars end at 4100. The category bars fill
    // 4120..4220 and the gaps 4300..4360.
    QImage image(1200, 4600, QImage::Format_RGB32);
    QFont font;
    font.setPixelSize(12);
    // Turns a drawing call into a timed job: each run clears the image and opens a fresh painter
    // with the 12 px font, so those costs are in every measurement. draw is copied because the
    // argument is a temporary std::function that ends when onImage returns. image and font are
    // captured by reference.
    const auto onImage = [&](const std::function<void(QPainter&)>& draw) {
        return [&, draw] {
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(font);
            draw(painter);
        };
    };
    const double timeline = medianMs(
        15, onImage([&](QPainter& p) { drawLoopTimeline(p, QRectF(0, 0, 1200, 90), report); }));
    const QList<ShareBar> items = itemShareBars(report);
    const QList<ShareBar> categories = categoryShareBars(report);
    const double bars =
        medianMs(15, onImage([&](QPainter& p) {
                     drawShareBars(p, QRectF(0, 100, 1200, 20.0 * double(items.size())), items, 0,
                                   items.size(), fullShareOf(items));
                     drawShareBars(p, QRectF(0, 4120, 1200, 100), categories, 0, categories.size(),
                                   fullShareOf(categories));
                 }));
    const double gaps = medianMs(
        15, onImage([&](QPainter& p) { drawItemGaps(p, QRectF(0, 4300, 1200, 60), report, 7); }));
    const double total = timeline + bars + gaps;
    std::printf("timeline %.2f ms, share bars of %lld items and %lld categories %.2f ms, "
                "gaps %.2f ms\n",
                timeline, static_cast<long long>(items.size()),
                static_cast<long long>(categories.size()), bars, gaps);
    std::printf("pictures of 2,000 entries: %.2f ms = %.3f x the %.0f ms budget\n", total,
                total / kBudgetMs, kBudgetMs);

    // Each run renders a new picture, and the picture is dropped.
    const double picture = medianMs(5, [&] { renderLoopReportPicture(report); });
    std::printf("report PNG picture (timeline, 100 item bars, categories): %.2f ms\n", picture);
    const StatementHeader header{QStringLiteral("bench"), QString(), QDateTime::currentDateTime()};
    const double pdf = medianMs(5, [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // The PDF is written to an in-memory buffer, so no disk writes are timed.
        buffer.open(QIODevice::WriteOnly);
        writeLoopStatementPdf(buffer, report, header);
    });
    std::printf("PDF statement: %.2f ms\n", pdf);

    // 2,000 items with 50 repetitions each. Only its timeline is timed, for comparison, and it has
    // no effect on the exit code.
    const LoopReport large = makeReport(2000, 50);
    const double largeTimeline = medianMs(
        5, onImage([&](QPainter& p) { drawLoopTimeline(p, QRectF(0, 0, 1200, 90), large); }));
    std::printf("timeline of %d entries: %.2f ms\n", large.entryCount, largeTimeline);

    // Only the budget for the 2,000-entry pictures decides the exit code.
    if (total > kBudgetMs) {
        std::printf("FAILED: the pictures of 2,000 entries took longer than %.0f ms\n", kBudgetMs);
        return 1;
    }
    return 0;
}
