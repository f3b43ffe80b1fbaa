/*
 * Builds video and picture file properties marked VALID, and project items with a chosen path,
 * time, repeat, priority and exclusive value, so each test states only the fields it checks.
 */
#pragma once
// Small builders for project items and file properties used across tests.

#include "model/ProjectData.h"

namespace clipvane::test {

inline FilePropsTAG videoProps(double seconds, const QString& category = QString())
{
    FilePropsTAG p;
    p.TYPE = kTypeVideo;
    p.VALID = 1;
    p.TIME = seconds;
    p.KATEGORY = category;
    return p;
}

// Unlike videoProps, this leaves TIME at its FilePropsTAG default.
inline FilePropsTAG pictureProps(const QString& category = QString())
{
    FilePropsTAG p;
    p.TYPE = kTypePicture;
    p.VALID = 1;
    p.KATEGORY = category;
    return p;
}

// The item's TIME is set apart from props.TIME; nothing here copies one into the other.
inline PrjInfoTAG makeItem(const QString& path, double time, quint32 repeat = 1,
                           quint32 priority = 0, quint32 exclusive = 0,
                           const FilePropsTAG& props = FilePropsTAG())
{
    PrjInfoTAG item;
    item.PATH = path;
    item.TIME = time;
    item.REPEAT = repeat;
    item.PRIORITY = priority;
    item.EXCLUSIVE = exclusive;
    item.fileInfo = props;
    return item;
}

} // namespace clipvane::test
