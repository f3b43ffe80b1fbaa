#pragma once
// LoopCharts: the pictures of a loop report, drawn with any QPainter, so that the report
// window, the printed statement and a PNG show the same pictures:
//  - the timeline: the loop as one band, each entry a block of its length (waiting
//    included) in its item's colour, a row below marking the entries of exclusive groups,
//    and minute ticks under it;
//  - share bars: one row per item or category, sorted by share, the bar's length its share
//    of the loop, the share and the plays per hour written after it;
//  - an item's gaps: its start times as ticks on one loop's length, with the shortest and
//    the longest gap between them marked.
//
// Coordinates are those of the painter; one unit is taken as one pixel (a block narrower
// than one unit is merged with its neighbours). Text is drawn in the painter's font.

#include "report/LoopReport.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace clipvane {

// Which items a picture shows in their own colour: all when empty, else those whose index
// is true. The timeline draws the others' blocks in kMutedEntryColour.
using ItemSelection = std::vector<bool>;
bool isSelected(const ItemSelection& selection, qsizetype itemIndex);

inline constexpr QRgb kMutedEntryColour = 0xFFD8D8D8;
inline constexpr QRgb kGroupMarkColour = 0xFF303030;
inline constexpr QRgb kShortestGapColour = 0xFFE07000;
inline constexpr QRgb kLongestGapColour = 0xFF7030A0;
inline constexpr QRgb kCategoryBarColour = 0xFF4A78A8;

// Where the timeline puts its parts within the rectangle it is given.
struct TimelineLayout {
    QRectF band;  // the entries' blocks
    QRectF marks; // exclusive-group marks
    QRectF ticks; // minute ticks and their labels
};
TimelineLayout timelineLayout(const QPainter& painter, const QRectF& area);

// The loop as a timeline in `area`. Runs of entries narrower than a unit are drawn as one
// hatched run: each unit column of it split from top to bottom among the entries it
// holds, in proportion to their time in it, so that every item keeps showing its colour.
void drawLoopTimeline(QPainter& painter, const QRectF& area, const LoopReport& report,
                      const ItemSelection& selection = {});

struct ShareBar {
    QString label;
    QRgb colour = 0;
    double share = 0.0;   // percent of the loop
    double perHour = 0.0; // plays per hour
};

// Bars of the selected items (all when empty) and of the categories (only `category` when
// given), sorted by share, the largest first; equal shares keep the report's order.
QList<ShareBar> itemShareBars(const LoopReport& report, const ItemSelection& selection = {});
QList<ShareBar> categoryShareBars(const LoopReport& report, const QString* category = nullptr);

// The text written after a bar: share "%.2f" and plays per hour "%.2f".
QString shareBarText(const ShareBar& bar);

// The share that fills a whole bar: the largest of `bars` (100 when none has any).
double fullShareOf(const QList<ShareBar>& bars);

// Draws `count` bars from `first` as rows of equal height filling `area`; a bar of
// `fullShare` fills the room left by the label column and the text.
void drawShareBars(QPainter& painter, const QRectF& area, const QList<ShareBar>& bars,
                   qsizetype first, qsizetype count, double fullShare);

// The gaps of item `itemIndex` in `area`; a line of text when it has no entries.
void drawItemGaps(QPainter& painter, const QRectF& area, const LoopReport& report,
                  qsizetype itemIndex);

// The text of an item without entries in the gaps picture.
inline const QString kItemNotPlayed = QStringLiteral("Položka se ve smyčce nehraje.");

} // namespace clipvane
