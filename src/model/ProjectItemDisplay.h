#pragma once
// What the project's item list shows: its columns, the text of every cell and the icon
// of the first two columns. The list widget only asks; it keeps no project logic.

#include "model/ProjectData.h"

#include <QString>
#include <Qt>

#include <array>

namespace clipvane {

struct ItemColumn {
    QString header;
    int width;
    Qt::Alignment alignment;
};

// Indexes into the small image list shared with the library list.
enum ItemIcon : int {
    NoIcon = -1,
    IconNotValid = 0,
    IconVideo = 1,
    IconPicture = 2,
    IconAudio = 3,
};

inline constexpr int kItemColumnCount = 7;

const std::array<ItemColumn, kItemColumnCount>& itemColumns();
QString itemCellText(const PrjInfoTAG& item, int column);
int itemCellIcon(const PrjInfoTAG& item, int column);

} // namespace clipvane
