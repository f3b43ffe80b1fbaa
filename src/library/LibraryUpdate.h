#pragma once
// The library update pass: every file below the data folder whose cache entry is
// missing or older than the file is measured again (the user's fields of its record
// survive), and cache files whose media file has gone are moved to the trash.
//
// A video's cache entry is fresh when its thumbnail carries the video's modification
// time; a picture's when its record does. A pass over an unchanged library therefore
// measures nothing.

#include <QList>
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

// A cache file the pass could not write, and why.
struct CacheWriteFailure {
    QString path;   // the record file or thumbnail, below "CACHE"
    QString reason; // the system's text; empty when not known
};

struct LibraryUpdateSummary {
    int filesSeen = 0;        // every file below the data folder, media or not
    int videosMeasured = 0;   // measured and recorded
    int picturesMeasured = 0; // measured and recorded
    // Cache files that could not be written. Such a file's entry is not stamped fresh,
    // so the next pass measures it again; the pass itself goes on.
    QList<CacheWriteFailure> cacheWriteFailures;
    int cacheFilesTrashed = 0;
    int cacheFilesNotTrashed = 0; // the trash refused them
    bool cleanupSkipped = false;  // the data folder did not exist
};

inline const QString kUpdateProgressTitle = QStringLiteral("Kontrola a aktualizace souborů");
inline const QString kUpdateProgressLine1 = QStringLiteral("Aktualizuji soubor");

LibraryUpdateSummary updateLibrary(const LibraryUpdateContext& context);

} // namespace clipvane
