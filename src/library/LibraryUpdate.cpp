#include "library/LibraryUpdate.h"

#include "library/FileProps.h"
#include "library/FilePropsCache.h"
#include "library/FileSystem.h"
#include "library/MediaProbe.h"
#include "platform/ProgressSink.h"
#include "platform/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace clipvane {
namespace {

constexpr int kProgressRange = 100;

class UpdatePass {
public:
    UpdatePass(const LibraryUpdateContext& context, LibraryUpdateSummary& summary)
        : m_context(context), m_summary(summary)
    {
    }

    void updateFile(const QString& name, const QString& relDir)
    {
        const QString key = relDir.isEmpty() ? name : relDir + QLatin1Char('\\') + name;
        const QString mediaPath = joinLocal(m_context.dataFolder, relDir, name);

        ++m_summary.filesSeen;
        if (ProgressSink* progress = m_context.progress) {
            progress->setLine1(kUpdateProgressLine1);
            progress->setLine2(name);
            // The bar is full after the hundredth file and stays full.
            progress->setPos(std::min(m_summary.filesSeen, kProgressRange));
        }

        switch (mediaKindOf(name)) {
        case MediaKind::Video:
            updateVideo(key, mediaPath);
            break;
        case MediaKind::Picture:
            updatePicture(key, mediaPath);
            break;
        case MediaKind::None:
            break;
        }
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
        if (m_context.shell && m_context.shell->moveToTrash(absolutePath(cachePath)))
            ++m_summary.cacheFilesTrashed;
        else
            ++m_summary.cacheFilesNotTrashed;
    }

private:
    static quint32 lowSize(const QString& path)
    {
        return static_cast<quint32>(static_cast<quint64>(QFileInfo(path).size()));
    }

    void updateVideo(const QString& key, const QString& mediaPath)
    {
        const QString thumbnail = thumbnailPath(key);
        if (isFresh(mediaPath, thumbnail) != 1)
            return;
        makeFolderChain(thumbnail);
        // The thumbnail of the file's earlier content must not survive as the reference
        // of the new one: when no new frame can be taken, the video stays stale.
        QFile::remove(thumbnail);
        ProbeResult measured;
        const bool valid =
            m_context.probe && m_context.probe->probeVideo(mediaPath, thumbnail, measured) == 0;
        if (!valid)
            measured = ProbeResult();

        FilePropsTAG record;
        loadFileProps(key, record); // keeps the user's fields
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
        if (!saveRecord(key, record))
            return;
        stampLike(mediaPath, cacheRecordPath(key));
        stampLike(mediaPath, thumbnail);
        if (measured.thumbnailFailed)
            m_summary.cacheWriteFailures.append({thumbnail, QString()});
        else
            ++m_summary.videosMeasured;
    }

    bool saveRecord(const QString& key, const FilePropsTAG& record)
    {
        QString reason;
        if (saveFileProps(key, record, &reason))
            return true;
        m_summary.cacheWriteFailures.append({cacheRecordPath(key), reason});
        return false;
    }

    void updatePicture(const QString& key, const QString& mediaPath)
    {
        const QString recordPath = cacheRecordPath(key);
        if (isFresh(mediaPath, recordPath) != 1)
            return;
        FilePropsTAG record;
        loadFileProps(key, record); // TIME, FPS and IS_AUDIO stay as they were
        record.TYPE = kTypePicture;
        record.FSIZE = lowSize(mediaPath);
        const DecodedPicture picture =
            m_context.probe ? m_context.probe->decodePicture(mediaPath) : DecodedPicture();
        record.VALID = picture.success ? 1 : 0;
        record.WIDTH = picture.success ? static_cast<quint32>(picture.width) : 0;
        record.HEIGHT = picture.success ? static_cast<quint32>(picture.height) : 0;
        if (!saveRecord(key, record))
            return; // not stamped: the old record stays stale and is measured again
        stampLike(mediaPath, recordPath);
        ++m_summary.picturesMeasured;
    }

    const LibraryUpdateContext& m_context;
    LibraryUpdateSummary& m_summary;
};

} // namespace

LibraryUpdateSummary updateLibrary(const LibraryUpdateContext& context)
{
    LibraryUpdateSummary summary;
    if (context.pathsInvalid)
        return summary;

    UpdatePass pass(context, summary);
    const bool dataExists = !context.dataFolder.isEmpty() && QFileInfo(context.dataFolder).isDir();
    if (dataExists) {
        if (ProgressSink* progress = context.progress) {
            progress->open(kUpdateProgressTitle);
            progress->setRange(kProgressRange);
        }
        QDir().mkdir(kCacheFolder);
        walkDirectory(
            context.dataFolder, QString(),
            [&pass](const QString& name, const QString&, const QString& relDir) {
                pass.updateFile(name, relDir);
            },
            WalkMode::FilesDeep);
        // Without the data folder every cache file would look orphaned: keep them.
        walkDirectory(
            kCacheFolder, QString(),
            [&pass](const QString& name, const QString&, const QString& relDir) {
                pass.cleanFile(name, relDir);
            },
            WalkMode::FilesDeep);
    } else {
        summary.cleanupSkipped = true;
    }
    if (context.progress)
        context.progress->close();
    return summary;
}

} // namespace clipvane
