#pragma once
// The properties record of one media file (FilePropsTAG), one entry of the library
// file list (FileInfoTAG), the media kinds by extension, and the names derived from a
// media file's key: its cache record and its thumbnail.
//
// A key is the file's path relative to the data folder with "\" between levels, in
// memory and in every file, e.g. "Reklamy\zima.avi".

#include "platform/FixedText.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace clipvane {

enum class MediaKind { None, Video, Picture };

struct FilePropsTAG {
    quint32 TYPE = 0;  // 0 = video, 1 = picture
    quint32 VALID = 0; // 1 when the file could be measured
    quint32 FSIZE = 0; // low 32 bits of the file size
    FixedText<100> DESCRIPTION;
    FixedText<60> KATEGORY;
    quint32 WIDTH = 0;
    quint32 HEIGHT = 0;
    double TIME = 0.0; // video duration in seconds; 0 for pictures
    double FPS = 0.0;
    quint32 IS_AUDIO = 0;
    quint8 PROGRAM = 0; // 1 when the program texts below belong to the file
    FixedText<400> PRG_BEFORE;
    FixedText<400> PRG_AFTER;

    bool isPicture() const { return TYPE == 1; }
    // Whether the record holds something the user typed (a description, a category or a
    // program block), which nothing but the user may throw away.
    bool holdsUserFields() const
    {
        return !DESCRIPTION.isEmpty() || !KATEGORY.isEmpty() || PROGRAM != 0 ||
               !PRG_BEFORE.isEmpty() || !PRG_AFTER.isEmpty();
    }
    friend bool operator==(const FilePropsTAG&, const FilePropsTAG&) = default;
};

// TYPE values.
inline constexpr quint32 kTypeVideo = 0;
inline constexpr quint32 kTypePicture = 1;

struct FileInfoTAG {
    FixedText<260> name; // file name without its folder
    QDateTime modified;  // last-write time of the media file, local time
    FilePropsTAG props;
};

// Media kind of a file name by its extension, without regard to case.
MediaKind mediaKindOf(const QString& fileName);

// Key <-> paths. A key uses "\" between levels; the local file system uses "/".
QString keyToLocal(const QString& key);
QString localToKey(const QString& relativePath);
QString toRemoteSlashes(const QString& key);

// A key may be read from disk only when it stays inside its base folder: it is not
// absolute and has no "." or ".." level. Anything else behaves as a missing file.
bool isSafeKey(const QString& key);
// True when the key is absolute or climbs out of its base folder with a ".." level.
bool leavesBaseFolder(const QString& key);

// Whether the panel script can carry the key: it quotes names with '"' and ends its lines
// with CR LF, so a name with '"' or any control character would change the script.
bool isScriptSafeKey(const QString& key);
// Why a file whose key is not script-safe is not measured (the library lists it as not
// valid).
inline const QString kScriptUnsafeNameReason =
    QStringLiteral("název obsahuje řídicí znak nebo uvozovky, které skript panelu nepřenese");
// The key as it can be shown on one line: control characters written as "\xNN".
QString printableKey(const QString& key);
// The text with every control character (line breaks and tabs included) written as a
// space: what may stand in one line of the panel script.
QString controlsAsSpaces(const QString& text);

// "CACHE\<key>.xml" and "CACHE\<key>.png", as local paths relative to the working folder.
QString cacheRecordPath(const QString& key);
QString thumbnailPath(const QString& key);

inline const QString kCacheFolder = QStringLiteral("CACHE");

} // namespace clipvane
