#pragma once
// The library update pass: every file below the data folder whose cache entry is
// missing or older than the file is measured again (the user's fields of its record
// survive), and cache files whose media file has gone are moved to the trash.
//
// A video's cache entry is fresh when its thumbnail carries the video's modification
// time; a picture's when its record does. A pass over an unchanged library therefore
// measures nothing.

#include <QString>

namespace clipvane {

class MediaProbe;
class ProgressSink;
class Shell;

struct LibraryUpdateContext {
    QString dataFolder;        // DATA, absolute
    bool pathsInvalid = false; // the data or programs folder was found missing
    MediaProbe* probe = nullptr;
    Shell* shell = nullptr;
    ProgressSink* progress = nullptr; // optional
};

struct LibraryUpdateSummary {
    int filesSeen = 0; // every file below the data folder, media or not
    int videosMeasured = 0;
    int picturesMeasured = 0;
    int cacheFilesTrashed = 0;
    int cacheFilesNotTrashed = 0; // the trash refused them
    bool cleanupSkipped = false;  // the data folder did not exist
};

inline const QString kUpdateProgressTitle = QStringLiteral("Kontrola a aktualizace souborů");
inline const QString kUpdateProgressLine1 = QStringLiteral("Aktualizuji soubor");

LibraryUpdateSummary updateLibrary(const LibraryUpdateContext& context);

} // namespace clipvane
