// Library update over a delivery of new clips: the pass with its default worker threads
// (one per core, at most 8) against the same pass with one job, on the same files in the
// same run, with the real probe. The two cache folders must be the same byte for byte,
// modification times included. Target: at least 1.7 times faster on 2 cores.
//
// usage: bench_parallelupdate [COUNT]   (default 200 clips, 1280x720, 2 to 5 s, H.264
//                                        with AAC sound)

#include "BenchClips.h"
#include "QuietSeams.h"
#include "library/LibraryUpdate.h"
#include "library/MediaProbe.h"
#include "platform/Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMap>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <sys/stat.h>

using namespace clipvane;
using clipvane::test::QuietShell;

namespace {

// One encoder run cut into COUNT clips of 2, 3, 4 and 5 seconds in turn: every clip is a
// new file with content of its own, and making them costs one process start.
bool makeClips(const QString& ffmpeg, const QString& folder, int count)
{
    QStringList cuts;
    int end = 0;
    for (int i = 0; i < count; ++i) {
        end += 2 + i % 4;
        cuts.append(QString::number(end));
    }
    const QString times = cuts.join(QLatin1Char(','));
    return clipvane::bench::encodeClips(ffmpeg, folder, end, times,
                                        QStringLiteral("-segment_times"), times);
}

// Relative path -> bytes and modification time in nanoseconds.
using Snapshot = QMap<QString, std::pair<QByteArray, qint64>>;

Snapshot snapshotOf(const QString& root)
{
    Snapshot files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        files.insert(QDir(root).relativeFilePath(path),
                     {file.readAll(), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
    }
    return files;
}

double timedPass(const QString& data, int jobs, LibraryUpdateSummary& summary)
{
    FfmpegMediaProbe probe;
    QuietShell shell;
    LibraryUpdateContext context;
    context.dataFolder = data;
    context.probe = &probe;
    context.shell = &shell;
    context.jobs = jobs;
    QElapsedTimer timer;
    timer.start();
    summary = updateLibrary(context);
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench_parallelupdate [COUNT]\n");
        return 2;
    }
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "bench_parallelupdate: the ffmpeg tool is needed\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
    const QString data = dir.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    if (!makeClips(ffmpeg, data, count) || QDir(data).entryList(QDir::Files).size() != count) {
        std::fprintf(stderr, "bench_parallelupdate: could not make %d clips\n", count);
        return 1;
    }

    // Each way twice, in turns, every pass from an empty cache: the best of each counts,
    // so that neither profits from going second.
    LibraryUpdateSummary oneJob;
    LibraryUpdateSummary parallel;
    double oneJobSeconds = 1e9;
    double parallelSeconds = 1e9;
    for (int round = 0; round < 2; ++round) {
        QDir(QStringLiteral("CACHE-one-job")).removeRecursively();
        oneJobSeconds = std::min(oneJobSeconds, timedPass(data, 1, oneJob));
        QDir().rename(QStringLiteral("CACHE"), QStringLiteral("CACHE-one-job"));
        QDir(QStringLiteral("CACHE")).removeRecursively();
        parallelSeconds = std::min(parallelSeconds, timedPass(data, 0, parallel));
        if (round == 0)
            QDir(QStringLiteral("CACHE")).removeRecursively();
    }

    const Snapshot expected = snapshotOf(dir.filePath(QStringLiteral("CACHE-one-job")));
    const Snapshot actual = snapshotOf(dir.filePath(QStringLiteral("CACHE")));
    const bool same = expected == actual && expected.size() == 2 * count;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (actual.value(it.key()) != it.value()) {
            std::fprintf(stderr, "differs: %s\n", qPrintable(it.key()));
            break;
        }
    }
    const double ratio = parallelSeconds > 0 ? oneJobSeconds / parallelSeconds : 0.0;
    std::printf("clips: %d new, 1280x720, 2 to 5 s, H.264 + AAC; cores: %d, default jobs: %d\n",
                count, QThread::idealThreadCount(), defaultUpdateJobs());
    std::printf("one job:      %8.3f s  (%6.1f ms per file, %d measured)\n", oneJobSeconds,
                oneJobSeconds * 1000 / count, oneJob.videosMeasured);
    std::printf("default jobs: %8.3f s  (%6.1f ms per file, %d measured)\n", parallelSeconds,
                parallelSeconds * 1000 / count, parallel.videosMeasured);
    std::printf("ratio: %.2fx faster (target: at least 1.7x on 2 cores) %s\n", ratio,
                ratio >= 1.7 ? "ok" : "MISSED");
    std::printf("cache folders byte for byte and time for time the same: %s\n",
                same ? "yes" : "NO");
    if (!same || oneJob.videosMeasured != count || parallel.videosMeasured != count)
        return 1;
    return 0;
}
