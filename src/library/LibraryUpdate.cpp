#include "library/LibraryUpdate.h"

#include "library/FileProps.h"
#include "library/FilePropsCache.h"
#include "library/FileSystem.h"
#include "library/MediaProbe.h"
#include "platform/HandOver.h"
#include "platform/ProgressSink.h"
#include "platform/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

namespace clipvane {
namespace {

// What measuring one file did, merged into the summary by the calling thread.
struct FileOutcome {
    qsizetype index = 0; // in walk order, to report failures in that order
    MediaKind kind = MediaKind::None;
    bool measured = false;
    QList<CacheWriteFailure> failures;
};

// The pass's measurements (one file each) on a thread pool of its own, as wide as the
// pass's jobs: the pass may itself run on a thread of the global pool, and measuring files
// there as well would let a narrow global pool hold the measuring back behind the pass
// that waits for it. Only the calling thread submits, collects and stops; a measurement
// touches nothing but its own file's cache files. Outcomes come back in the order the
// measurements finish; the pass puts them in walk order.
class MeasurePool {
public:
    using Measurement = std::function<FileOutcome()>;

    explicit MeasurePool(int threads) { m_pool.setMaxThreadCount(std::max(threads, 1)); }
    ~MeasurePool() { stop(); }
    MeasurePool(const MeasurePool&) = delete;
    MeasurePool& operator=(const MeasurePool&) = delete;

    int threadCount() const { return m_pool.maxThreadCount(); }
    // Measurements submitted and not collected yet.
    int inFlight() const { return m_inFlight; }

    void submit(Measurement measurement)
    {
        ++m_inFlight;
        m_pool.start([this, measurement = std::move(measurement)]() mutable {
            FileOutcome outcome = measurement();
            measurement = nullptr;
            m_finished.push(std::move(outcome));
        });
    }

    // The measurements finished so far; with `wait`, after waiting for one when none has
    // and some are in flight (a measurement's time is bounded by the probe).
    std::vector<FileOutcome> collect(bool wait)
    {
        std::vector<FileOutcome> finished =
            wait && m_inFlight > 0 ? m_finished.waitAndTake() : m_finished.take();
        m_inFlight -= int(finished.size());
        return finished;
    }

    // Waits for the measurements under way and ends the pool's threads.
    void stop() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
    HandOver<FileOutcome> m_finished;
    int m_inFlight = 0; // calling thread only
};

quint32 lowSize(const QString& path)
{
    return static_cast<quint32>(static_cast<quint64>(QFileInfo(path).size()));
}

bool saveRecord(const QString& key, const FilePropsTAG& record, FileOutcome& outcome)
{
    const Result<void> saved = saveFileProps(key, record);
    if (saved)
        return true;
    outcome.failures.append({cacheRecordPath(key), saved.reason(), key, true});
    return false;
}

// Gives a written cache file the media file's time, which makes the entry fresh. A time
// that could not be set leaves the entry stale, and is reported as the file's failure; a
// file that is not there (a thumbnail the probe could not make) is left as it is.
bool stampRecorded(const QString& mediaPath, const QString& path, const QString& key,
                   FileOutcome& outcome)
{
    const Result<void, StampFailure> stamped = stampLike(mediaPath, path);
    if (stamped || stamped.kind() == StampFailure::Missing)
        return true;
    outcome.failures.append({path, stamped.reason(), key, false});
    return false;
}

// The record so far, whose user's fields a new measurement keeps. A record that is
// missing or cannot be read gives the cleared one, which the measurement replaces:
// keeping the unreadable file would leave the entry stale for ever.
FilePropsTAG recordSoFar(const QString& key)
{
    FilePropsTAG record;
    static_cast<void>(loadFileProps(key, record));
    return record;
}

// Measures a stale video and writes its record and thumbnail. Runs on a worker.
// `folderFailure`: why the thumbnail's folder could not be made (empty when it was).
void measureVideo(MediaProbe* probe, const QString& key, const QString& mediaPath,
                  const QString& folderFailure, FileOutcome& outcome)
{
    const QString thumbnail = thumbnailPath(key);
    ProbeResult measured;
    const bool valid = probe && probe->probeVideo(mediaPath, thumbnail, measured) == 0;
    if (!valid)
        measured = ProbeResult();

    FilePropsTAG record = recordSoFar(key);
    record.TYPE = kTypeVideo;
    record.VALID = valid ? 1 : 0;
    record.FSIZE = lowSize(mediaPath);
    record.WIDTH = static_cast<quint32>(measured.width);
    record.HEIGHT = static_cast<quint32>(measured.height);
    record.TIME = measured.duration;
    record.FPS = measured.fps;
    record.IS_AUDIO = static_cast<quint32>(measured.hasAudio);
    // Stamping is what makes an entry fresh: a record that was not written must not be
    // taken for current, so neither it nor the new thumbnail gets the video's time.
    if (!saveRecord(key, record, outcome))
        return;
    // The thumbnail is what tells the video fresh: it is stamped only after the record.
    if (!stampRecorded(mediaPath, cacheRecordPath(key), key, outcome) ||
        !stampRecorded(mediaPath, thumbnail, key, outcome))
        return;
    if (measured.thumbnailFailed)
        outcome.failures.append({thumbnail, folderFailure, key, false});
    else
        outcome.measured = true;
}

// Decodes a stale picture and writes its record. Runs on a worker, or on the calling
// thread for a picture that needs a quiet process.
void measurePicture(MediaProbe* probe, const QString& key, const QString& mediaPath,
                    FileOutcome& outcome)
{
    FilePropsTAG record = recordSoFar(key); // TIME, FPS and IS_AUDIO stay as they were
    record.TYPE = kTypePicture;
    record.FSIZE = lowSize(mediaPath);
    const DecodedPicture picture = probe ? probe->decodePicture(mediaPath) : DecodedPicture();
    record.VALID = picture.success ? 1 : 0;
    record.WIDTH = picture.success ? static_cast<quint32>(picture.width) : 0;
    record.HEIGHT = picture.success ? static_cast<quint32>(picture.height) : 0;
    if (!saveRecord(key, record, outcome))
        return; // not stamped: the old record stays stale and is measured again
    if (!stampRecorded(mediaPath, cacheRecordPath(key), key, outcome))
        return;
    outcome.measured = true;
}

struct FileEntry {
    QString name;
    QString relDir;
};

class UpdatePass {
public:
    UpdatePass(const LibraryUpdateContext& context, LibraryUpdateSummary& summary, int workers)
        : m_context(context), m_summary(summary), m_pool(workers)
    {
    }

    // Examines every file of `files` in order, measuring the stale ones on the pool.
    // Returns false when the pass was stopped before its end.
    bool updateFiles(const QList<FileEntry>& files)
    {
        m_total = int(std::min<qsizetype>(files.size(), INT_MAX));
        if (ProgressSink* progress = m_context.progress)
            progress->setRange(progressRangeFor(m_total));
        bool stopped = false;
        for (qsizetype i = 0; i < files.size() && !stopped; ++i) {
            if (stopRequested()) {
                stopped = true;
                break;
            }
            stopped = !updateFile(i, files[i]);
            merge(m_pool.collect(false));
        }
        // The files being measured are finished and recorded, stopped or not.
        while (m_pool.inFlight() > 0)
            waitForWorkers();
        m_pool.stop();
        std::sort(m_failures.begin(), m_failures.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& failure : m_failures)
            m_summary.cacheWriteFailures.append(failure.second);
        return !stopped;
    }

    void cleanFile(const QString& name, const QString& relDir)
    {
        if (!name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive) &&
            !name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
            return;
        const QString cachePath = joinLocal(kCacheFolder, relDir, name);
        QString candidate = joinLocal(m_context.dataFolder, relDir, name);
        candidate.chop(4);
        if (pathExists(candidate))
            return;
        // What the user typed about a file outlives the file's absence; a thumbnail stays
        // with its record.
        QString recordPath = cachePath;
        if (name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
            recordPath.chop(4);
            recordPath += QStringLiteral(".xml");
        }
        FilePropsTAG record;
        if (loadFilePropsFile(recordPath, record) && record.holdsUserFields()) {
            ++m_summary.cacheFilesKept;
            return;
        }
        if (m_context.shell && m_context.shell->moveToTrash(absolutePath(cachePath)))
            ++m_summary.cacheFilesTrashed;
        else
            ++m_summary.cacheFilesNotTrashed;
    }

private:
    // Returns false when the pass was stopped while the file waited for a worker.
    bool updateFile(qsizetype index, const FileEntry& file)
    {
        const QString& name = file.name;
        const QString key = file.relDir.isEmpty() ? name : file.relDir + QLatin1Char('\\') + name;
        const QString mediaPath = joinLocal(m_context.dataFolder, file.relDir, name);
        const MediaKind kind = mediaKindOf(name);

        // A name the panel script cannot carry is never measured: the file is listed as
        // not valid and named after the pass, at every pass, until it is renamed.
        if (kind != MediaKind::None && !isScriptSafeKey(key)) {
            announce(printableKey(name));
            refuse(index, key);
            fileDone();
            return true;
        }

        bool stale = false;
        if (kind == MediaKind::Video)
            stale = isFresh(mediaPath, thumbnailPath(key)) == Freshness::Stale;
        else if (kind == MediaKind::Picture)
            stale = isFresh(mediaPath, cacheRecordPath(key)) == Freshness::Stale;
        if (!stale) {
            announce(name);
            fileDone();
            return true;
        }

        MediaProbe* probe = m_context.probe;
        while (m_pool.inFlight() >= m_pool.threadCount()) {
            waitForWorkers();
            if (stopRequested())
                return false;
        }
        announce(name);
        QString folderFailure;
        if (kind == MediaKind::Video) {
            // A folder that cannot be made is why the thumbnail will be missing.
            if (const Result<void> made = makeFolderChain(thumbnailPath(key)); !made)
                folderFailure = made.reason();
            // The thumbnail of the file's earlier content must not survive as the
            // reference of the new one: when no new frame can be taken, the video stays
            // stale.
            QFile::remove(thumbnailPath(key));
        }
        m_pool.submit([probe, index, kind, key, mediaPath, folderFailure] {
            return measure(probe, index, kind, key, mediaPath, folderFailure);
        });
        return true;
    }

    void refuse(qsizetype index, const QString& key)
    {
        FilePropsTAG record = recordSoFar(key); // the user's fields stay
        if (record.VALID != 0 || !pathExists(cacheRecordPath(key))) {
            record.VALID = 0;
            // When it cannot be written, the key is listed all the same.
            static_cast<void>(saveFileProps(key, record));
        }
        m_failures.append({index, CacheWriteFailure{cacheRecordPath(key), kScriptUnsafeNameReason,
                                                    key, true, true}});
    }

    static FileOutcome measure(MediaProbe* probe, qsizetype index, MediaKind kind,
                               const QString& key, const QString& mediaPath,
                               const QString& folderFailure)
    {
        FileOutcome outcome;
        outcome.index = index;
        outcome.kind = kind;
        if (kind == MediaKind::Video)
            measureVideo(probe, key, mediaPath, folderFailure, outcome);
        else
            measurePicture(probe, key, mediaPath, outcome);
        return outcome;
    }

    void announce(const QString& name)
    {
        ++m_summary.filesSeen;
        if (ProgressSink* progress = m_context.progress) {
            progress->setLine1(kUpdateProgressLine1);
            progress->setLine2(name);
        }
    }

    void fileDone()
    {
        ++m_done;
        if (ProgressSink* progress = m_context.progress)
            progress->setPos(progressPositionFor(m_done, m_total));
    }

    void merge(const std::vector<FileOutcome>& outcomes)
    {
        for (const FileOutcome& outcome : outcomes) {
            if (outcome.measured) {
                if (outcome.kind == MediaKind::Video)
                    ++m_summary.videosMeasured;
                else
                    ++m_summary.picturesMeasured;
            }
            for (const CacheWriteFailure& failure : outcome.failures)
                m_failures.append({outcome.index, failure});
            fileDone();
        }
    }

    // Waits until a worker has finished a measurement.
    void waitForWorkers() { merge(m_pool.collect(true)); }

    bool stopRequested()
    {
        if (!m_summary.cancelled && m_context.progress && m_context.progress->cancelRequested())
            m_summary.cancelled = true;
        return m_summary.cancelled;
    }

    const LibraryUpdateContext& m_context;
    LibraryUpdateSummary& m_summary;
    MeasurePool m_pool;
    int m_total = 0;
    int m_done = 0;
    QList<std::pair<qsizetype, CacheWriteFailure>> m_failures;
};

// Every file below the data folder; nothing when the folder itself cannot be listed, and
// nothing when it holds more entries than `budget` allows (the budget then says so).
QList<FileEntry> listFiles(const QString& dataFolder, WalkBudget& budget)
{
    QList<FileEntry> files;
    walkDirectory(
        dataFolder, QString(),
        [&files](const QString& name, const QString&, const QString& relDir) {
            files.append({name, relDir});
        },
        WalkMode::FilesDeep, &budget);
    if (budget.spent())
        files.clear();
    return files;
}

} // namespace

QList<CacheWriteFailure> unrecordedFiles(const LibraryUpdateSummary& summary)
{
    QList<CacheWriteFailure> unrecorded;
    for (const CacheWriteFailure& failure : summary.cacheWriteFailures) {
        // A record that could not be replaced still lists its file; one never created
        // leaves the file out of the library.
        if (failure.refused || (failure.record && !pathExists(failure.path)))
            unrecorded.append(failure);
    }
    return unrecorded;
}

QString unrecordedFilesText(const QList<CacheWriteFailure>& unrecorded)
{
    if (unrecorded.isEmpty())
        return QString();
    constexpr qsizetype kListed = 10;
    QString text = QStringLiteral("Tyto soubory nelze zařadit do knihovny, v seznamu jsou proto "
                                  "označeny jako neplatné:\r\n");
    for (qsizetype i = 0; i < unrecorded.size() && i < kListed; ++i) {
        const CacheWriteFailure& failure = unrecorded[i];
        text += QStringLiteral("\r\n") + printableKey(failure.key);
        if (!failure.reason.isEmpty())
            text += QStringLiteral("  (%1)").arg(failure.reason);
    }
    if (unrecorded.size() > kListed)
        text += QStringLiteral("\r\n… a dalších %1 souborů").arg(unrecorded.size() - kListed);
    return text;
}

int defaultUpdateJobs()
{
    // The cores this process may run on (its affinity), not all of the machine's.
    return std::clamp(QThread::idealThreadCount(), 1, kMaxDefaultUpdateJobs);
}

int progressRangeFor(int total)
{
    return std::clamp(total, 0, kProgressMaximumRange);
}

int progressPositionFor(int done, int total)
{
    if (total <= kProgressMaximumRange)
        return done;
    return int(qint64(done) * kProgressMaximumRange / total);
}

LibraryUpdateSummary updateLibrary(const LibraryUpdateContext& context)
{
    LibraryUpdateSummary summary;
    if (context.pathsInvalid)
        return summary;

    int workers = context.jobs > 0 ? context.jobs : defaultUpdateJobs();
    if (!context.probe || !context.probe->allowsConcurrentCalls())
        workers = 1;
    UpdatePass pass(context, summary, workers);
    const bool dataExists = !context.dataFolder.isEmpty() && QFileInfo(context.dataFolder).isDir();
    if (dataExists) {
        if (ProgressSink* progress = context.progress)
            progress->open(kUpdateProgressTitle);
        QDir().mkdir(kCacheFolder);
        WalkBudget budget(context.mostEntries);
        const QList<FileEntry> files = listFiles(context.dataFolder, budget);
        // A library larger than the bound is refused as a whole: nothing is measured and
        // nothing cleaned up on a listing that is not whole.
        if (budget.spent())
            summary.tooManyEntries = budget.bound();
        const bool complete = !budget.spent() && pass.updateFiles(files);
        // Without the data folder every cache file would look orphaned, and after a
        // stopped pass the walk proves nothing about the files it did not reach. A data
        // folder that cannot be listed (no read access) lists no file, like one that holds
        // none (a disk not mounted): as good as missing, nothing is removed.
        if (complete && !files.isEmpty()) {
            // A record and a thumbnail for each media file, and their folders.
            WalkBudget cacheBudget(3 * context.mostEntries);
            walkDirectory(
                kCacheFolder, QString(),
                [&pass](const QString& name, const QString&, const QString& relDir) {
                    pass.cleanFile(name, relDir);
                },
                WalkMode::FilesDeep, &cacheBudget);
        } else {
            summary.cleanupSkipped = true;
        }
    } else {
        summary.cleanupSkipped = true;
    }
    if (context.progress)
        context.progress->close();
    return summary;
}

} // namespace clipvane
