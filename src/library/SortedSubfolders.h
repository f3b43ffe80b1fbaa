#pragma once
// The sub-folders of one folder in a person's order: the library's folder tree and the
// program store's folder tree both list their levels this way.

#include "library/FileSystem.h"

#include <QStringList>

namespace clipvane {

// The names of the folders directly in `root` joined with `relDir` ("\" levels), sorted
// by the Czech collation (the file system lists them in no order; equal names keep the
// order they were listed in). The folders are those walkDirectory reports in
// WalkMode::Folders, read within `budget` (the walk's own bound when none is given).
QStringList sortedSubfolders(const QString& root, const QString& relDir,
                             WalkBudget* budget = nullptr);

} // namespace clipvane
