/*
 * Resolves a file name in a folder regardless of letter case.
 */
#include "platform/FileNames.h"

#include <QDir>
#include <QFileInfo>

namespace clipvane {

QString findFileNoCase(const QString& folder, const QString& name)
{
    const QString exact = QDir(folder).filePath(name);
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return QDir(folder).filePath(entry);
    }
    // When no entry matches, the exact path is still returned, so a caller can create the file
    // under that name.
    return exact;
}

} // namespace clipvane
