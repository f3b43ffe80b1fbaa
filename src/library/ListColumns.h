#pragma once
// The vocabulary the library list and the project's item list share: a column's
// heading, width and alignment, the images of the small image list both lists use, and
// which image a media file shows.

#include "library/FileProps.h"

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

// The image of a media file's kind: not valid (never measured), video or picture.
inline ItemIcon mediaIcon(const FilePropsTAG& props)
{
    if (props.VALID == 0)
        return IconNotValid;
    return props.TYPE == kTypeVideo ? IconVideo : IconPicture;
}

// The images of a list whose first column names the file and whose second carries the
// sound mark (the library list and the project's item list): the file's kind in column
// 0, the musical note of a file with sound in column 1, NoIcon elsewhere.
inline ItemIcon mediaListIcon(const FilePropsTAG& props, int column)
{
    if (column == 0)
        return mediaIcon(props);
    if (column == 1 && props.IS_AUDIO != 0)
        return IconAudio;
    return NoIcon;
}

} // namespace clipvane
