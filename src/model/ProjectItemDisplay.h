#pragma once
// What the project's item list shows: its columns, the text of every cell and the icon
// of the first two columns. The list widget only asks; it keeps no project logic.

#include "library/ListColumns.h"
#include "model/ProjectData.h"

#include <QString>

#include <array>

namespace clipvane {

// Columns of the item list, left to right.
enum ItemListColumn : int {
    ItemFile,
    ItemTime,
    ItemRepeat,
    ItemPriority,
    ItemGroup,
    ItemDescription,
    ItemCategory,
};
inline constexpr int kItemColumnCount = ItemCategory + 1;

const std::array<ItemColumn, kItemColumnCount>& itemColumns();
QString itemCellText(const PrjInfoTAG& item, int column);
int itemCellIcon(const PrjInfoTAG& item, int column);

} // namespace clipvane
