#pragma once
// What the project's item list shows: its columns, the text of every cell and the icon
// of the first two columns. The list widget only asks; it keeps no project logic.

#include "library/ListColumns.h"
#include "model/ProjectData.h"

#include <QString>

#include <array>

namespace clipvane {

inline constexpr int kItemColumnCount = 7;

const std::array<ItemColumn, kItemColumnCount>& itemColumns();
QString itemCellText(const PrjInfoTAG& item, int column);
int itemCellIcon(const PrjInfoTAG& item, int column);

} // namespace clipvane
