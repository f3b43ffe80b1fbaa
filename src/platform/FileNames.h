#pragma once
// Fixed file names ("program.prg", "clipvane.prj", ...) are found without regard to
// letter case, because folders copied from other systems may say "Clipvane.prj"; new
// files are written with the lower-case names.

#include <QString>

namespace clipvane {

// Full path of the file `name` in `folder`: the existing entry whose name equals `name`
// ignoring case (an exact match first), else `folder`/`name`.
QString findFileNoCase(const QString& folder, const QString& name);

} // namespace clipvane
