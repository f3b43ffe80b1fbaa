#include "library/FileProps.h"

#include <QStringList>

namespace clipvane {

MediaKind mediaKindOf(const QString& fileName)
{
    static const QStringList videos = {QStringLiteral(".avi"), QStringLiteral(".wmv"),
                                       QStringLiteral(".mpg"), QStringLiteral(".mkv"),
                                       QStringLiteral(".mov"), QStringLiteral(".mp4")};
    static const QStringList pictures = {
        QStringLiteral(".bmp"), QStringLiteral(".jpg"), QStringLiteral(".gif"),
        QStringLiteral(".png"), QStringLiteral(".tiff"), QStringLiteral(".ico"),
        QStringLiteral(".wmf"), QStringLiteral(".emf")};
    for (const QString& ext : videos) {
        if (fileName.endsWith(ext, Qt::CaseInsensitive))
            return MediaKind::Video;
    }
    for (const QString& ext : pictures) {
        if (fileName.endsWith(ext, Qt::CaseInsensitive))
            return MediaKind::Picture;
    }
    return MediaKind::None;
}

QString keyToLocal(const QString& key)
{
    QString local = key;
    local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return local;
}

QString localToKey(const QString& relativePath)
{
    QString key = relativePath;
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return key;
}

QString toRemoteSlashes(const QString& key)
{
    return keyToLocal(key);
}

bool isSafeKey(const QString& key)
{
    if (key.isEmpty())
        return false;
    const QString local = keyToLocal(key);
    if (local.startsWith(QLatin1Char('/')))
        return false;
    // A drive letter ("C:...") names a place outside the data folder as well.
    if (local.size() >= 2 && local.at(1) == QLatin1Char(':'))
        return false;
    const QStringList levels = local.split(QLatin1Char('/'));
    for (const QString& level : levels) {
        if (level == QLatin1String("..") || level == QLatin1String("."))
            return false;
    }
    return true;
}

QString cacheRecordPath(const QString& key)
{
    return kCacheFolder + QLatin1Char('/') + keyToLocal(key) + QStringLiteral(".xml");
}

QString thumbnailPath(const QString& key)
{
    return kCacheFolder + QLatin1Char('/') + keyToLocal(key) + QStringLiteral(".png");
}

} // namespace clipvane
