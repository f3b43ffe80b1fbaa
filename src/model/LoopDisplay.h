#pragma once
// What the project dialog shows of a generated loop: the columns of its loop list, the
// text and icon of every cell, which rows are marked as exclusive neighbours, and the
// text of the four loop times beside their labels. The dialog's list only asks.

#include "library/ListColumns.h"
#include "model/ProjectData.h"

#include <QString>

#include <array>

namespace clipvane {

// Columns of the loop list, left to right.
enum LoopListColumn : int {
    LoopStart,
    LoopFile,
    LoopTime,
    LoopRepetition,
    LoopDescription,
    LoopCategory,
};
inline constexpr int kLoopColumnCount = LoopCategory + 1;

// Header, width in pixels and alignment of each column of the loop list.
const std::array<ItemColumn, kLoopColumnCount>& loopColumns();

// Column 0 the start time as minutes and seconds ("01:05.50"), 1 the PATH, 2 the play
// time, 3 "repetition / repetitions", 4 the description, 5 the category.
QString loopCellText(const PrjBuildTAG& entry, int column);
// The icon of column 1 (not valid, picture or video); NoIcon elsewhere.
int loopCellIcon(const PrjBuildTAG& entry, int column);

// True when the entry at `row` belongs to an exclusive group (> 0) that the entry before
// or after it shares: there the builder could not keep the group apart. Only the first
// `loopCount` entries count; rows outside them are never marked.
bool sharesExclusiveGroup(const ProjectData& project, int row);

// The four times of the loop: requested, base, total and remaining length, separated by
// blank lines so that each stands on the line of its label in the dialog ("Požadovaná
// délka smyčky", "Výsledná délka základní", "Výsledná délka celková", "Zbytkový čas").
QString loopTimesText(const ProjectData& project);

} // namespace clipvane
