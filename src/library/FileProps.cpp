/*
 * Sorts file names into media kinds by extension, converts keys between the "\" form and the local
 * "/" form, and checks keys before they are used. A key may be used on disk only if it stays
 * inside its base folder, and may go into the panel script only if it has no quote or control
 * character. leavesBaseFolder and isSafeKey both work on the converted form that keyToLocal gives.
 * The cache paths join kCacheFolder with that converted key, so they rely on callers having
 * checked the key first.
 */
#include "library/FileProps.h"

#include <QStringList>

#include <algorithm>

namespace clipvane {

MediaKind mediaKindOf(const QString& fileName)
{
    // The two lists share no extension, so the order of the loops does not change the result;
    // "a.jpeg" or "a.tif" match neither list.
    static const QStringList videos = {QStringLiteral(".avi"), QStringLiteral(".wmv"),
                                       QStringLiteral(".mpg"), QStringLiteral(".mkv"),
                                       QStringLiteral(".mov"), QStringLiteral(".mp4")};
    static const QStringList pictures = {QStringLiteral(".bmp"),  QStringLiteral(".jpg"),
                                         QStringLiteral(".gif"),  QStringLiteral(".png"),
                                         QStringLiteral(".tiff"), QStringLiteral(".ico"),
                                         QStringLiteral(".wmf"),  QStringLiteral(".emf")};
    for (const QString& ext : videos) {
        if (fileName.endsWith(ext, Qt::CaseInsensitive))
            return MediaKind::Video;
    }
    for (const QString& ext : pictures) {
        if (fileName.endsWith(ext, Qt::CaseInsensitive))
            return MediaKind::Picture;
    }
    // An empty name, or one with no listed suffix, gives None.
    return MediaKind::None;
}

QString keyToLocal(const QString& key)
{
    QString local = key;
    // Every "\" becomes "/", so "Reklamy\zima.avi" becomes "Reklamy/zima.avi".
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

bool leavesBaseFolder(const QString& key)
{
    const QString local = keyToLocal(key);
    // A key that starts with "\" counts as absolute too, because the check runs after conversion.
    if (local.startsWith(QLatin1Char('/')))
        return true;
    // "C:\..." names a place on another drive; a colon elsewhere is just a character.
    if (local.size() >= 3 && local.at(0).isLetter() && local.at(1) == QLatin1Char(':') &&
        local.at(2) == QLatin1Char('/'))
        return true;
    // "a\..\b" splits into "a", "..", "b" and is refused; "a..b" is a single level and passes.
    const QStringList levels = local.split(QLatin1Char('/'));
    return levels.contains(QStringLiteral(".."));
}

bool isSafeKey(const QString& key)
{
    if (key.isEmpty() || leavesBaseFolder(key))
        return false;
    // This also refuses a "." level, as in "a\.\b".
    return !keyToLocal(key).split(QLatin1Char('/')).contains(QStringLiteral("."));
}

namespace {

bool isControl(QChar c)
{
    // Covers C0 (tab, CR and LF included), DEL and the C1 range 0x7F–0x9F, plus the Unicode line
    // and paragraph separators.
    return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0) ||
           c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

} // namespace

bool isScriptSafeKey(const QString& key)
{
    // An empty key counts as script-safe.
    return std::none_of(key.begin(), key.end(),
                        [](QChar c) { return isControl(c) || c == QLatin1Char('"'); });
}

QString printableKey(const QString& key)
{
    QString shown;
    shown.reserve(key.size());
    for (const QChar c : key) {
        // A tab shows as "\x09"; U+2028 shows as "\x2028", because the width of 2 is only a
        // minimum.
        if (isControl(c))
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QString controlsAsSpaces(const QString& text)
{
    QString line = text;
    // Replaces character for character, so the length stays the same.
    std::replace_if(line.begin(), line.end(), isControl, QLatin1Char(' '));
    return line;
}

QString cacheRecordPath(const QString& key)
{
    // "Reklamy\zima.avi" gives "CACHE/Reklamy/zima.avi.xml". The key is not checked here;
    // loadFileProps and saveFileProps call isSafeKey before they use it.
    return kCacheFolder + QLatin1Char('/') + keyToLocal(key) + QStringLiteral(".xml");
}

QString thumbnailPath(const QString& key)
{
    return kCacheFolder + QLatin1Char('/') + keyToLocal(key) + QStringLiteral(".png");
}

} // namespace clipvane
