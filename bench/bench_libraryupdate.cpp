// Library update over an unchanged library of 10,000 media files in nested folders,
// against the cost of listing and stating the same files with find(1), in one run.
//
// The first pass fills the cache with a probe that measures nothing; the timed passes
// find every entry fresh, so they cost one directory walk and the freshness tests.

#include "QuietSeams.h"
#include "library/FileSystem.h"
#include "library/LibraryUpdate.h"
#include "library/MediaProbe.h"
#include "platform/Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace clipvane;
using clipvane::test::QuietShell;

namespace {

// Answers every probe at once with fixed values, so the warm-up pass decodes nothing and the media
// files can be a single byte each.
class InstantProbe final : public MediaProbe {
public:
    // Gives every file the same fixed result and, when the file can be opened, writes a three-byte
    // file at the thumbnail path the caller passes.
    int probeVideo(const QString&, const QString& thumbnailPath, ProbeResult& result) override
    {
        result = ProbeResult{10.0, 1280, 720, 25.0, 0};
        QFile png(thumbnailPath);
        if (png.open(QIODevice::WriteOnly))
            png.write("png");
        return 0;
    }
    DecodedPicture decodePicture(const QString&) override { return {true, QImage(), 64, 64}; }
};

// Runs one update pass with the same context as the warm-up and returns its wall time in seconds.
double timeUpdate(const QString& data, MediaProbe& probe, Shell& shell)
{
    LibraryUpdateContext context;
    context.dataFolder = data;
    context.probe = &probe;
    context.shell = &shell;
    QElapsedTimer timer;
    timer.start();
    const LibraryUpdateSummary summary = updateLibrary(context);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // A file measured again means its cache entry was not found fresh, so the time includes
    // probing; this is reported on stderr but the time is still returned.
    if (summary.videosMeasured + summary.picturesMeasured != 0)
        std::fprintf(stderr, "unexpected: %d files measured again\n",
                     summary.videosMeasured + summary.picturesMeasured);
    return seconds;
}

// CACHE is a relative path, so it resolves in the current directory, the temporary folder. The %T@
// format makes find read every entry's modification time.
double timeFind(const QString& data)
{
    QElapsedTimer timer;
    timer.start();
    QProcess find;
    // Output goes to the null device so that writing 10,000 lines is not timed.
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start(QStringLiteral("find"),
               {data, QStringLiteral("CACHE"), QStringLiteral("-printf"), QStringLiteral("%T@\n")});
    find.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString data = dir.filePath(QStringLiteral("data"));

    constexpr int kFolders = 100;
    constexpr int kFilesPerFolder = 100;
    for (int f = 0; f < kFolders; ++f) {
        // f / 10 and f % 10 spread the 100 folders over 10 rok folders of 10 mesic folders each: f
        // = 37 gives data/rok3/mesic7.
        const QString folder = QStringLiteral("%1/rok%2/mesic%3").arg(data).arg(f / 10).arg(f % 10);
        QDir().mkpath(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const QString name =
                QStringLiteral("%1/spot%2.%3")
                    .arg(folder)
                    .arg(i)
                    .arg(i % 2 == 0 ? QStringLiteral("avi") : QStringLiteral("png"));
            QFile file(name);
            file.open(QIODevice::WriteOnly);
            file.write("x");
        }
    }
    InstantProbe probe;
    QuietShell shell;
    {
        LibraryUpdateContext context;
        context.dataFolder = data;
        context.probe = &probe;
        context.shell = &shell;
        updateLibrary(context); // fills the cache
    }

    double bestUpdate = 1e9;
    double bestFind = 1e9;
    // find and the update alternate in every round so both meet the same state of the system's
    // file caches. Each keeps its own best time.
    for (int round = 0; round < 5; ++round) {
        bestFind = std::min(bestFind, timeFind(data));
        bestUpdate = std::min(bestUpdate, timeUpdate(data, probe, shell));
    }
    std::printf("library update, %d unchanged media files: %.3f s (best of 5)\n",
                kFolders * kFilesPerFolder, bestUpdate);
    std::printf("find DATA CACHE -printf '%%T@\\n':              %.3f s (best of 5)\n", bestFind);
    std::printf("ratio update / find: %.2f (target at most 3)\n", bestUpdate / bestFind);
    return 0;
}
