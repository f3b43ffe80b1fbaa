/*
 * Draws the pictures of a loop report with any QPainter: a timeline band, rows of share bars and
 * one item's gap chart. drawLoopTimeline splits its rectangle with timelineLayout, fills each
 * entry at least one unit wide as its own block, and hands each run of narrower entries to
 * drawMergedRun. It then adds the exclusive-group marks and ticks spaced by tickStep.
 * itemShareBars and categoryShareBars build sorted ShareBar lists, and drawShareBars draws them
 * against a full share, which fullShareOf can supply. Item colours come from loopItemRgb, muted by
 * isSelected, and each public drawing function restores the painter's state before it returns.
 */
#include "report/LoopCharts.h"

#include "model/ProjectData.h"
#include "platform/CFormat.h"
#include "report/LoopPicture.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace clipvane {
namespace {

constexpr QRgb kBandBackground = 0xFFF4F4F4;
constexpr QRgb kAxisColour = 0xFF808080;
constexpr QRgb kTextColour = 0xFF202020;

QString fixed2(double value)
{
    // Shared by the bar texts and the gap legend, so both show two decimals.
    return formatFixed(value, 0, 2);
}

QColor entryColour(const ItemSelection& selection, qint32 itemIndex)
{
    // Every unselected item gets the same muted colour, so only the chosen items stand out; with
    // an empty selection every index counts as selected.
    return QColor::fromRgb(isSelected(selection, itemIndex) ? loopItemRgb(itemIndex)
                                                            : kMutedEntryColour);
}

// "m:ss" of a whole number of seconds.
QString tickLabel(qint64 seconds)
{
    // Minutes are not wrapped into hours and the seconds are zero-padded: 3725 seconds gives
    // "62:05".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A run of entries each narrower than a unit, [first, last): every unit column it touches
// is split from top to bottom among the entries in it, in proportion to their time in
// the column; then the run is hatched, so that it reads as merged.
void drawMergedRun(QPainter& painter, const QRectF& band, const LoopReport& report, qsizetype first,
                   qsizetype last, double scale, const ItemSelection& selection)
{
    const QList<LoopReportEntry>& entries = report.entries;
    // Maps seconds from the loop's start to painter x, with the same scale the timeline uses for
    // its wide blocks.
    const auto xOf = [&](double seconds) { return band.left() + seconds * scale; };
    const double runLeft = xOf(entries.at(first).start);
    // The run's right edge is where its last entry ends; the column loop below relies on entries
    // coming in increasing start order.
    const double runRight = xOf(entries.at(last - 1).start + entries.at(last - 1).span);
    const double top = band.top();
    const double height = band.height();

    struct Share {
        qint32 item;
        double amount;
    };
    std::vector<Share> shares;
    qsizetype k = first;
    // Columns are whole units starting at the floor of the run's left edge, so the fills line up
    // with the pixel grid: a run from x 10.4 to 12.7 covers columns 10, 11 and 12.
    for (double column = std::floor(runLeft); column < runRight; column += 1.0) {
        const double columnEnd = column + 1.0;
        shares.clear();
        double total = 0.0;
        // Entries ending before this column were used up by the one before.
        while (k < last && xOf(entries.at(k).start + entries.at(k).span) <= column)
            ++k;
        // k only moves forward across columns, so each entry is passed over at most once, and the
        // scan stops at the first entry starting at or after the column's end.
        for (qsizetype j = k; j < last; ++j) {
            const double left = xOf(entries.at(j).start);
            if (left >= columnEnd)
                break;
            const double right = xOf(entries.at(j).start + entries.at(j).span);
            // The share is the entry's overlap with this column, in units.
            const double amount = std::min(right, columnEnd) - std::max(left, column);
            if (amount <= 0.0)
                continue;
            // Consecutive entries of the same item add up to one share, so that item's time shows
            // as one strip instead of several thin ones.
            if (!shares.empty() && shares.back().item == entries.at(j).itemIndex)
                shares.back().amount += amount;
            else
                shares.push_back({entries.at(j).itemIndex, amount});
            total += amount;
        }
        // Written as a negation so that a NaN total is skipped as well as a column with no
        // overlap.
        if (!(total > 0.0))
            continue;
        // Clamped to the band, so the first and last columns never paint outside it.
        const double left = std::max(column, band.left());
        const double width = std::min(columnEnd, band.right()) - left;
        double done = 0.0;
        double y = top;
        for (const Share& share : shares) {
            done += share.amount;
            // Boundaries are rounded running fractions, so the strips tile the height with no gap
            // or overlap: height 30 with shares 0.2 and 0.4 puts a boundary at round(30·0.2/0.6) =
            // 10 and ends at 30.
            const double next = top + std::round(height * done / total);
            // A share too small to reach a new row gets no rectangle, but its amount still counts
            // towards the later boundaries.
            if (next > y)
                painter.fillRect(QRectF(left, y, width, next - y),
                                 entryColour(selection, share.item));
            y = next;
        }
    }

    // The hatching: thin light diagonals, far enough apart to leave the colours readable.
    const QRectF run(runLeft, top, runRight - runLeft, height);
    // Runs narrower than two units are left without hatching.
    if (run.width() < 2.0)
        return;
    painter.save();
    // The diagonals start one band height to the left of the run, so the clip keeps them off the
    // neighbouring blocks.
    painter.setClipRect(run, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Width 0 gives a cosmetic one-pixel pen; white at alpha 150 lightens the colours without
    // hiding them.
    painter.setPen(QPen(QColor(255, 255, 255, 150), 0));
    // The spacing grows with the band's height but never drops below 6 units.
    const double step = std::max(6.0, height / 4.0);
    // Each line rises one height over one height, which is 45 degrees, so starting at runLeft −
    // height covers the run's left corner.
    for (double x = runLeft - height; x < runRight; x += step)
        painter.drawLine(QPointF(x, top + height), QPointF(x + height, top));
    painter.restore();
}

// Seconds between ticks: minutes, or ten seconds on a loop under two minutes, thinned out
// so that ticks stay `leastApart` units apart.
qint64 tickStep(double duration, double width, double leastApart)
{
    // Candidate spacings in seconds, in ascending order, tried from the smallest.
    static constexpr std::array<qint64, 16> kSteps = {10,    60,     120,    300,    600,   900,
                                                      1800,  3600,   7200,   10800,  21600, 43200,
                                                      86400, 172800, 604800, 2592000};
    // Ten-second ticks are allowed only for loops under two minutes; longer loops start at a
    // minute.
    const qint64 least = duration < 120.0 ? 10 : 60;
    for (const qint64 step : kSteps) {
        if (step < least)
            continue;
        // The first step whose distance in units, step·width/duration, reaches leastApart wins: a
        // 600 s loop on 300 units gives 60·300/600 = 30 ≥ 4, so the step is 60.
        if (double(step) * width / duration >= leastApart)
            return step;
    }
    // When no step is wide enough, the largest one is used.
    return kSteps.back();
}

} // namespace

bool isSelected(const ItemSelection& selection, qsizetype itemIndex)
{
    // An empty selection selects everything; a negative index, or one past the selection's end, is
    // not selected.
    if (selection.empty())
        return true;
    return itemIndex >= 0 && size_t(itemIndex) < selection.size() && selection[size_t(itemIndex)];
}

TimelineLayout timelineLayout(const QPainter& painter, const QRectF& area)
{
    const QFontMetricsF metrics(painter.font());
    const double labels = metrics.height();
    const double tickLength = std::max(3.0, labels / 3.0);
    // The mark row is about a tenth of the area and at least 3 units: an area 120 high with a
    // 15-unit font gives a tick length of 5, marks of 12 and a band of 120−15−5−12−1 = 87.
    const double marks = std::max(3.0, std::round(area.height() / 10.0));
    // The extra 1 is the one-unit gap between the band and the marks; the band stays at least 1
    // unit even in a tiny area.
    const double band = std::max(1.0, area.height() - labels - tickLength - marks - 1.0);
    TimelineLayout layout;
    layout.band = QRectF(area.left(), area.top(), area.width(), band);
    layout.marks = QRectF(area.left(), layout.band.bottom() + 1.0, area.width(), marks);
    // The tick strip starts where the marks end and holds the tick length plus one line of labels.
    layout.ticks = QRectF(area.left(), layout.marks.bottom(), area.width(), tickLength + labels);
    return layout;
}

void drawLoopTimeline(QPainter& painter, const QRectF& area, const LoopReport& report,
                      const ItemSelection& selection)
{
    // Nothing is drawn without a positive duration or a non-empty area; the scale below divides by
    // the duration.
    if (!(report.duration > 0.0) || area.width() <= 0.0 || area.height() <= 0.0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const TimelineLayout layout = timelineLayout(painter, area);
    const QRectF& band = layout.band;
    painter.fillRect(band, QColor::fromRgb(kBandBackground));

    // Units per second of the loop.
    const double scale = band.width() / report.duration;
    const QList<LoopReportEntry>& entries = report.entries;
    const qsizetype n = entries.size();
    for (qsizetype k = 0; k < n;) {
        const LoopReportEntry& entry = entries.at(k);
        // An entry of at least one unit gets its own block: on 600 units a 3600 s loop has a scale
        // of 1/6, so entries of 6 s or more are blocks.
        if (entry.span * scale >= 1.0) {
            painter.fillRect(QRectF(band.left() + entry.start * scale, band.top(),
                                    entry.span * scale, band.height()),
                             entryColour(selection, entry.itemIndex));
            ++k;
            continue;
        }
        // Gathers the longest run of consecutive sub-unit entries; a single narrow entry between
        // wide ones also goes through drawMergedRun.
        qsizetype end = k + 1;
        while (end < n && entries.at(end).span * scale < 1.0)
            ++end;
        drawMergedRun(painter, band, report, k, end, scale, selection);
        k = end;
    }

    // Entries of exclusive groups, at least a unit wide so that none is lost.
    for (const LoopReportEntry& entry : entries) {
        // Group 0 stands for an entry outside any exclusive group.
        if (entry.group == 0)
            continue;
        const double left = band.left() + entry.start * scale;
        painter.fillRect(QRectF(left, layout.marks.top(), std::max(1.0, entry.span * scale),
                                layout.marks.height()),
                         QColor::fromRgb(kGroupMarkColour));
    }

    // Ticks with "m:ss" labels where they do not run into each other.
    const QFontMetricsF metrics(painter.font());
    // Label room is measured on the label of the whole duration, taken as the widest, plus 8 units
    // of spacing.
    const double labelWidth = metrics.horizontalAdvance(tickLabel(qint64(report.duration))) + 8.0;
    const qint64 step = tickStep(report.duration, band.width(), 4.0);
    // Labels go on multiples of labelStep, a multiple of step chosen so labels are a label width
    // apart: step 60 at 0.5 units per second is 30 units, and with a 45-unit label width ceil(1.5)
    // = 2, so every 120 s is labelled.
    const qint64 labelStep =
        step * std::max<qint64>(1, qint64(std::ceil(labelWidth / (double(step) * scale))));
    // Recovers the tick length that timelineLayout added to the line height.
    const double tickLength = layout.ticks.height() - metrics.height();
    painter.setPen(QPen(QColor::fromRgb(kAxisColour), 0));
    painter.drawLine(QPointF(band.left(), layout.ticks.top()),
                     QPointF(band.right(), layout.ticks.top()));
    double labelsEnd = -1e9; // right end of the last label drawn
    // Ticks run from 0 up to and including a tick at the full duration.
    for (qint64 t = 0; double(t) <= report.duration; t += step) {
        // A tick at the loop's end is pulled in to one unit before the band's right edge, so it
        // stays visible.
        const double x = std::min(band.left() + double(t) * scale, band.right() - 1.0);
        // Unlabelled ticks are drawn at half length.
        const bool labelled = t % labelStep == 0;
        painter.setPen(QPen(QColor::fromRgb(kAxisColour), 0));
        painter.drawLine(QPointF(x, layout.ticks.top()),
                         QPointF(x, layout.ticks.top() + (labelled ? tickLength : tickLength / 2)));
        if (!labelled)
            continue;
        const QString text = tickLabel(t);
        const double width = metrics.horizontalAdvance(text);
        // The first label starts at its tick, the others are centred on theirs; one that
        // would stick out at the right end, or run into the one before, is left out.
        const double left = t == 0 ? x : x - width / 2.0;
        // Labels are kept at least 4 units apart.
        if (left + width > band.right() || left < labelsEnd + 4.0)
            continue;
        labelsEnd = left + width;
        painter.setPen(QColor::fromRgb(kTextColour));
        painter.drawText(QPointF(left, layout.ticks.top() + tickLength + metrics.ascent()), text);
    }
    painter.restore();
}

QList<ShareBar> itemShareBars(const LoopReport& report, const ItemSelection& selection)
{
    QList<ShareBar> bars;
    // Bars are appended in the report's order, which the stable sort keeps for equal shares.
    for (const ItemReportLine& line : report.items) {
        if (isSelected(selection, line.index))
            bars.append(
                ShareBar{line.path, loopItemRgb(int(line.index)), line.share, line.perHour});
    }
    // Largest share first.
    std::stable_sort(bars.begin(), bars.end(),
                     [](const ShareBar& a, const ShareBar& b) { return a.share > b.share; });
    return bars;
}

QList<ShareBar> categoryShareBars(const LoopReport& report, const QString* category)
{
    QList<ShareBar> bars;
    for (const CategoryReportLine& line : report.categories) {
        // A null category keeps every category.
        if (category && line.name != *category)
            continue;
        // Plays per hour are scaled up from one loop: 3 plays in a 900 s loop give 12/h.
        const double perHour = double(line.plays) * 3600.0 / report.duration;
        bars.append(ShareBar{line.name.isEmpty() ? kUncategorised : line.name, kCategoryBarColour,
                             line.share, perHour});
    }
    std::stable_sort(bars.begin(), bars.end(),
                     [](const ShareBar& a, const ShareBar& b) { return a.share > b.share; });
    return bars;
}

QString shareBarText(const ShareBar& bar)
{
    return QStringLiteral("%1 %  ·  %2/h").arg(fixed2(bar.share), fixed2(bar.perHour));
}

double fullShareOf(const QList<ShareBar>& bars)
{
    double full = 0.0;
    for (const ShareBar& bar : bars)
        full = std::max(full, bar.share);
    // The largest share fills a whole bar; when there are no bars, or all shares are zero, 100 is
    // used, so bars are measured against the whole loop.
    return full > 0.0 ? full : 100.0;
}

void drawShareBars(QPainter& painter, const QRectF& area, const QList<ShareBar>& bars,
                   qsizetype first, qsizetype count, double fullShare)
{
    // The first index is clamped before the count, so first + count never passes the list's end:
    // first 8 and count 5 on 10 bars draw 2 rows.
    first = std::clamp<qsizetype>(first, 0, bars.size());
    count = std::clamp<qsizetype>(count, 0, bars.size() - first);
    if (count == 0 || area.width() <= 0.0 || area.height() <= 0.0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QFontMetricsF metrics(painter.font());
    const double row = area.height() / double(count);
    // Each bar leaves 15% of its row, at least 1 unit, above and below it.
    const double gap = std::max(1.0, std::round(row * 0.15));
    // The label column takes 35% of the width.
    const double labelColumn = std::round(area.width() * 0.35);
    // The text column is sized on a sample of wide text rather than on each row's own text, so all
    // rows share one length scale.
    const double textColumn =
        metrics.horizontalAdvance(QStringLiteral("100.00 %  ·  9999.99/h")) + 6.0;
    const double barLeft = area.left() + labelColumn + 4.0;
    const double barRoom = std::max(1.0, area.right() - textColumn - barLeft);
    for (qsizetype i = 0; i < count; ++i) {
        const ShareBar& bar = bars.at(first + i);
        const double top = area.top() + double(i) * row;
        const double baseline = top + (row - metrics.height()) / 2.0 + metrics.ascent();
        painter.setPen(QColor::fromRgb(kTextColour));
        // The label is shortened in the middle to fit the label column, less 4 units of spacing.
        const QString label = metrics.elidedText(bar.label, Qt::ElideMiddle, labelColumn - 4.0);
        painter.drawText(QPointF(area.left(), baseline), label);
        // The bar's length is its fraction of fullShare clamped to [0, 1], so a larger share stops
        // at full length and never runs over the text.
        const double length = std::round(barRoom * std::clamp(bar.share / fullShare, 0.0, 1.0));
        if (length >= 1.0)
            painter.fillRect(QRectF(barLeft, top + gap, length, row - 2.0 * gap),
                             QColor::fromRgb(bar.colour));
        // The text follows the end of the bar, so shorter bars pull their text to the left.
        painter.drawText(QPointF(barLeft + length + 6.0, baseline), shareBarText(bar));
    }
    painter.restore();
}

void drawItemGaps(QPainter& painter, const QRectF& area, const LoopReport& report,
                  qsizetype itemIndex)
{
    // Nothing is drawn without a positive duration or a non-empty area.
    if (!(report.duration > 0.0) || area.width() <= 0.0 || area.height() <= 0.0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QFontMetricsF metrics(painter.font());
    std::vector<double> starts;
    // Starts are gathered in the entries' order; the gaps below take them as ascending.
    for (const LoopReportEntry& entry : report.entries) {
        if (entry.itemIndex == itemIndex)
            starts.push_back(entry.start);
    }
    if (starts.empty()) {
        painter.setPen(QColor::fromRgb(kTextColour));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, kItemNotPlayed);
        painter.restore();
        return;
    }

    const double markHeight = std::max(2.0, std::round(area.height() / 12.0));
    const double legend = metrics.height();
    // The band gets what is left after the legend line, two mark rows and 4 units of spacing: 2
    // above the marks, 1 between them and 1 below.
    const double bandHeight = std::max(1.0, area.height() - legend - 2.0 * markHeight - 4.0);
    const QRectF band(area.left(), area.top(), area.width(), bandHeight);
    const double scale = band.width() / report.duration;
    painter.fillRect(band, QColor::fromRgb(kBandBackground));
    const QColor colour = QColor::fromRgb(loopItemRgb(int(itemIndex)));
    const double tickWidth = std::max(1.0, std::round(area.height() / 20.0));
    for (const double start : starts) {
        // Clamped, so a tick at the loop's very end still shows inside the band.
        const double x = std::min(band.left() + start * scale, band.right() - tickWidth);
        painter.fillRect(QRectF(x, band.top(), tickWidth, band.height()), colour);
    }

    // The gap after start k, the last one reaching the first start of the next pass; the
    // first of the shortest and of the longest marked, computed as the report computes them.
    const size_t plays = starts.size();
    // The last gap wraps around the loop's end: starts at 100 and 700 in a 1000 s loop give gaps
    // of 600 and 100 + 1000 − 700 = 400.
    const auto gapAfter = [&](size_t k) {
        return k + 1 < plays ? starts[k + 1] - starts[k]
                             : starts.front() + report.duration - starts.back();
    };
    // Both searches start on the wrap-around gap and switch only to a strictly smaller or larger
    // gap, so among equal gaps the lowest k wins, but a tie with the wrap-around gap keeps the
    // wrap-around gap. With one play, both are the whole duration.
    size_t shortest = plays - 1;
    size_t longest = plays - 1;
    for (size_t k = 0; k + 1 < plays; ++k) {
        if (gapAfter(k) < gapAfter(shortest))
            shortest = k;
        if (gapAfter(k) > gapAfter(longest))
            longest = k;
    }
    const auto markGap = [&](size_t k, double top, QRgb rgb) {
        const QColor mark = QColor::fromRgb(rgb);
        const double from = band.left() + starts[k] * scale;
        const double length = gapAfter(k) * scale;
        const double to = from + length;
        // The half-unit tolerance keeps a gap that ends right at the loop's end from being split
        // by rounding.
        if (to <= band.right() + 0.5) {
            painter.fillRect(QRectF(from, top, std::max(1.0, length), markHeight), mark);
            return;
        }
        // A gap over the loop's end: to the end, and from the start.
        painter.fillRect(QRectF(from, top, std::max(1.0, band.right() - from), markHeight), mark);
        // The wrapped part continues from the band's left edge for whatever ran past the right
        // edge.
        painter.fillRect(QRectF(band.left(), top, std::max(1.0, to - band.right()), markHeight),
                         mark);
    };
    const double shortestTop = band.bottom() + 2.0;
    const double longestTop = shortestTop + markHeight + 1.0;
    markGap(shortest, shortestTop, kShortestGapColour);
    markGap(longest, longestTop, kLongestGapColour);

    // The legend: a square of each mark's colour before its text.
    const double baseline = longestTop + markHeight + 1.0 + metrics.ascent();
    // The legend squares are 70% of the font's ascent, at least 2 units.
    const double square = std::max(2.0, std::round(metrics.ascent() * 0.7));
    double x = area.left();
    const auto legendEntry = [&](QRgb rgb, const QString& text) {
        painter.fillRect(QRectF(x, baseline - square, square, square), QColor::fromRgb(rgb));
        x += square + 4.0;
        painter.setPen(QColor::fromRgb(kTextColour));
        painter.drawText(QPointF(x, baseline), text);
        x += metrics.horizontalAdvance(text) + 16.0;
    };
    legendEntry(kShortestGapColour,
                QStringLiteral("nejmenší rozestup %1 s").arg(fixed2(gapAfter(shortest))));
    legendEntry(kLongestGapColour,
                QStringLiteral("největší rozestup %1 s").arg(fixed2(gapAfter(longest))));
    // The play count follows the two legend entries on the same line.
    painter.drawText(QPointF(x, baseline),
                     QStringLiteral("počet %1 za smyčku").arg(qulonglong(plays)));
    painter.restore();
}

} // namespace clipvane
