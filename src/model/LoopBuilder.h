#pragma once
// The two halves of ProjectData::buildLoop.
//
// Planning turns every repetition of every item into one entry of `buildPool` at the time
// where it should start (repetitions of an item evenly apart, items of an exclusive group
// interleaved). Ordering then picks the entries one by one into `loop`, hands out the
// waiting time of the fill mode and sets the start times. buildLoop runs both with one
// random source; they are separate so that the planned times can be inspected.

#include "model/ProjectData.h"

#include <QtGlobal>

#include <vector>

namespace clipvane {

class LoopRandom;

// What planning found out that ordering needs.
struct LoopPlan {
    quint32 loopSeconds = 0;   // the loop length in whole seconds (whole minutes * 60)
    qint32 fillCount = 0;      // number of entries that the fill mode lets be lengthened
    bool fixedOffsets = false; // no length requested: items start without random offsets
};

// Exclusive groups 1..9 keep items apart; 0 is none. Larger numbers can only come from a
// project file and count as none.
inline constexpr quint32 kExclusiveGroups = 10;
quint32 builderGroup(const PrjInfoTAG& item);

// Whether fill mode `fillMode` lets the entries of `item` be lengthened. Unknown modes
// lengthen nothing.
bool mayBeLengthened(quint32 fillMode, const PrjInfoTAG& item);

// Empties `loop` and `buildPool` and fills `buildPool` with one entry per repetition, each
// at its target time. Draws one fraction per item in list order (none without a requested
// length), then one per exclusive group that has items, in ascending group number.
// Relies on extRepeat and baseLength from the last refresh of the times.
LoopPlan planLoopEntries(ProjectData& project, LoopRandom& random);

// Moves the entries of `buildPool` into `loop` in play order, adds the waiting time, sets
// start times, `exclusiveBroken` and `loopCount`. `buildPool` is empty afterwards.
void orderLoopEntries(ProjectData& project, const LoopPlan& plan);

// The play order of a planned pool, as pool indices. At each pick the entry with the
// smallest score |play time - target| / q / (1.5 * extRepeat) comes next, the first in
// the pool among equal scores; when no entry scores below 1e20 (times that are not
// numbers), the first entry left. Two ways to the same order:
//  - by scan: every entry scored at every pick (quadratic; takes any times);
//  - by classes: entries of one extRepeat share their divisors, so each class offers only
//    its nearest free entries above and below the play time (n log n times the number of
//    distinct extRepeat values); the times must be finite numbers.
std::vector<qint32> playOrderByScan(const QList<PrjBuildTAG>& pool, quint32 loopSeconds);
std::vector<qint32> playOrderByClasses(const QList<PrjBuildTAG>& pool, quint32 loopSeconds);

} // namespace clipvane
