#pragma once
// The vocabulary the library list and the project's item list share: a column's
// heading, width and alignment, and the images of the small image list both lists use.

#include <QString>
#include <Qt>

namespace clipvane {

struct ItemColumn {
    QString header;
    int width; // in pixels of a font six pixels wide on average; the least width shown
    Qt::Alignment alignment;
    // A text the column must show whole, as wide as its usual widest (empty: none).
    QString sample = {};
};

// Indexes into the small image list shared by the library list and the item list.
enum ItemIcon : int {
    NoIcon = -1,
    IconNotValid = 0,
    IconVideo = 1,
    IconPicture = 2,
    IconAudio = 3,
};

} // namespace clipvane
