#pragma once
// The library update pass: every file below the data folder whose cache entry is
// missing or older than the file is measured again (the user's fields of its record
// survive), and cache files whose media file has gone are moved to the trash.
//
// A video's cache entry is fresh when its thumbnail carries the video's modification
// time; a picture's when its record does. A pass over an unchanged library therefore
// measures nothing.
//
// The pass first lists every file below the data folder (symbolic links followed, loops
// left out), so that its progress counts files examined out of files to examine. The
// walk, the freshness tests and the progress stay on the calling thread; the files that
// need measuring are measured and recorded on worker threads, each file's cache files
// written by one worker exactly as a one-job pass writes them; the calling thread sleeps
// while every worker is busy. A stop asked through the sink ends the pass after the files
// being measured at that moment; it keeps every record written and removes none.
//
// The clean-up never removes a record that holds a user's field (description, category,
// program block), nor the thumbnail beside it: such a record waits for its file to come
// back (a data folder switched away and back, a disk mounted again). It removes nothing
// at all when the data folder is missing, cannot be listed or holds no file.

#include "library/FileSystem.h"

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
    ProgressSink* progress = nullptr; // optional; its cancelRequested stops the pass
    // Worker threads that measure files; 0 means defaultUpdateJobs(). A probe that does
    // not allow concurrent calls is always used by one worker.
    int jobs = 0;
    // The most entries the walk of the data folder may read (files, folders and links of
    // every level); a larger library is refused.
    qint64 mostEntries = kMostWalkEntries;
};

// A cache file the pass could not write, and why.
struct CacheWriteFailure {
    QString path;        // the record file or thumbnail, below "CACHE"
    QString reason;      // the system's text; empty when not known
    QString key;         // the media file's key ("Reklamy\zima.avi")
    bool record = false; // the record itself (not only the thumbnail) was not written
    // The file was not measured at all: its name cannot be carried by the panel script.
    // Its record, when one can be written, says it is not valid.
    bool refused = false;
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
    // Cache files of missing media kept because their record holds a user's field.
    int cacheFilesKept = 0;
    // The clean-up did not run: the data folder did not exist, could not be listed or
    // held no file, or the pass was stopped (a partial walk must never take a record for
    // an orphan).
    bool cleanupSkipped = false;
    bool cancelled = false; // stopped through the progress sink before its end
    // The data folder held more entries than this bound: nothing was measured or cleaned
    // up (walkTooLargeText says so). 0 when the walk was whole.
    qint64 tooManyEntries = 0;
};

inline const QString kUpdateProgressTitle = QStringLiteral("Kontrola a aktualizace souborů");
inline const QString kUpdateProgressLine1 = QStringLiteral("Aktualizuji soubor");

// One worker per core the process may run on, at most kMaxDefaultUpdateJobs.
inline constexpr int kMaxDefaultUpdateJobs = 8;
int defaultUpdateJobs();

// The bar's range and position for `done` files of `total`: the count itself, scaled
// down to the bar's 16-bit range for larger libraries.
int progressRangeFor(int total);
int progressPositionFor(int done, int total);

LibraryUpdateSummary updateLibrary(const LibraryUpdateContext& context);

// The media files of the pass that have no record because it could not be created, and
// those refused for their names, in walk order, with the reason; the library lists them
// as files that could not be measured.
QList<CacheWriteFailure> unrecordedFiles(const LibraryUpdateSummary& summary);

// What the user is told once after a pass that left files unrecorded; empty for none.
QString unrecordedFilesText(const QList<CacheWriteFailure>& unrecorded);

} // namespace clipvane
