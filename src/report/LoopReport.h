#pragma once
// LoopReport: what a generated loop gives each item, category and exclusive group, read
// off `loop` as the panel will play it. Operators answer an advertiser's questions with
// it before anything is sent: how often a spot plays per hour and per day, its share of
// the screen time, how evenly its repetitions are spread and whether its exclusive group
// was kept apart.
//
// The panel repeats the loop without a break, so every spacing wraps around: the gap
// after an item's last entry runs to its first entry of the next pass, and the last
// entry of the loop is followed by the first.

#include "platform/Result.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace clipvane {

class ProjectData;

// One item of `items`, also an item without entries.
struct ItemReportLine {
    qsizetype index = 0;
    QString path;
    QString description;  // of the item's file properties
    QString category;     // KATEGORY of the item's file properties, as typed
    qint32 plays = 0;     // its entries in the loop
    double share = 0.0;   // percent of the loop's duration its entries take, waiting included
    double perHour = 0.0; // plays per hour of repeated loop
    double perDay = 0.0;
    // Start-to-start spacing of its entries, wrapping around the loop; none without
    // entries. One entry has the single gap of the whole loop.
    std::optional<double> minGap;
    std::optional<double> maxGap;
    std::optional<double> idealGap; // the loop's duration divided by its plays
};

// One category (KATEGORY of the entries' file properties, compared exactly; the empty
// category is one of them).
struct CategoryReportLine {
    QString name;
    qint32 plays = 0;
    double share = 0.0;
};

// One exclusive group 1..9 that has entries.
struct GroupReportLine {
    qint32 group = 0;
    qint32 entries = 0;
    // Pairs of neighbouring entries both in the group, the pair of the last and the first
    // entry included.
    qint32 adjacent = 0;
    // Whether the group can be kept apart at all in a repeating loop: it has no more
    // entries than the rest of the loop.
    bool feasible = true;
};

// One entry of the loop in play order, as the pictures of the report draw it.
struct LoopReportEntry {
    qint32 itemIndex = 0;
    double start = 0.0; // start time in the loop, in seconds
    double span = 0.0;  // its play time with the waiting time added after it
    qint32 group = 0;   // exclusive group 1..9, 0 for none
};

struct LoopReport {
    double duration = 0.0; // the loop's play time with the waiting time, in seconds
    qint32 entryCount = 0;
    QList<LoopReportEntry> entries;       // in play order
    QList<ItemReportLine> items;          // in item order
    QList<CategoryReportLine> categories; // in Czech collation order of their names
    QList<GroupReportLine> groups;        // in ascending group number
};

// The message when a loop has no duration to report on.
extern const char kLoopReportNoDurationMessage[];

// The report of the project's last generated loop (its first `loopCount` entries). Fails
// with the user's message when the loop lasts no time (no entries, or only entries of no
// length).
[[nodiscard]] Result<LoopReport> makeLoopReport(const ProjectData& project);
// The same where the reason is not shown: nothing when the loop lasts no time.
std::optional<LoopReport> computeLoopReport(const ProjectData& project);

} // namespace clipvane
