#include "platform/Shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace clipvane {

bool SystemShell::openFile(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool SystemShell::moveToTrash(const QString& path)
{
    // Without the data folder of the desktop, Qt "succeeds" by moving the file into a
    // folder below the working folder. Create it first, and accept only a trash path
    // that is absolute.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir().mkpath(dataHome))
        return false;
    QString pathInTrash;
    if (!QFile::moveToTrash(path, &pathInTrash))
        return false;
    return QFileInfo(pathInTrash).isAbsolute() && !QFileInfo::exists(path);
}

} // namespace clipvane
