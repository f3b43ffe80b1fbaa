/*
 * Reads a local file's size, times and kind with stat, and judges the panel's copy current when
 * its size and whole-second modification time match.
 */
#include "store/LocalFile.h"

#include <QFile>

#include <sys/stat.h>

namespace clipvane {

std::optional<LocalFile> statLocal(const QString& path)
{
    struct stat local {};
    if (::stat(QFile::encodeName(path).constData(), &local) != 0)
        return std::nullopt;
    return LocalFile{static_cast<qint64>(local.st_size),
                     static_cast<qint64>(local.st_mtim.tv_sec),
                     local.st_mtim.tv_nsec,
                     S_ISREG(local.st_mode),
                     static_cast<qint64>(local.st_ctim.tv_sec),
                     local.st_ctim.tv_nsec};
}

bool panelCopyCurrent(const LocalFile& local, qint64 remoteSize, const QDateTime& remoteTime)
{
    // Nanoseconds are not compared: a local time of 10.9 s and a remote time of 10 s count as
    // equal.
    return remoteSize == local.size && remoteTime.isValid() &&
           remoteTime.toSecsSinceEpoch() == local.modified;
}

} // namespace clipvane
