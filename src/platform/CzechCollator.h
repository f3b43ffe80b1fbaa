#pragma once
// The Czech collation used to sort names and paths: case-insensitive, c < č < d.
// Created on first use and kept for the rest of the run.

#include <QCollator>
#include <QString>

namespace clipvane {

const QCollator& czechCollator();

// True when a sorts before b in the Czech collation.
inline bool czechLess(const QString& a, const QString& b)
{
    return czechCollator().compare(a, b) < 0;
}

} // namespace clipvane
