// The loop preview: the player as the preview window runs it (frames drawn on the worker
// thread, shown by the event loop of this one), on loops of 2,000 entries of 10 s H.264
// clips with a key frame every 2 s.
//  - memory: a loop of 1080p clips played at 1x, frames drawn at 1920x1080; the peak
//    resident size of the process (target below 300 MB);
//  - 1x for 60 s, 720p: frames shown, frames dropped (due frames never shown) and the
//    worst lag of the screen behind the clock (target: no frame dropped);
//  - 8x for 20 s, 720p: frames shown, frames drawn but overtaken, and the worst lag
//    (target: within 0.5 s of loop time);
//  - jumps: 200 jumps to random times of the 720p loop while paused, from the call to the
//    frame on the screen (targets: median 150 ms, worst 300 ms).
//
// usage: bench_preview [SECONDS AT 1x]   (default 60)

#include "BenchClips.h"
#include "library/MediaProbe.h"
#include "model/ProjectData.h"
#include "playback/LoopPlayback.h"
#include "playback/LoopPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/resource.h>

using namespace clipvane;

namespace {

constexpr int kEntries = 2000;
constexpr double kFrameSeconds = 0.04; // the clips' 25 frames a second

struct Clip {
    QString name;
    double seconds = 0.0;
    QSize size;
};

// One encoder run cut into 10 s clips with key frames every 2 s; each measured as the
// library would measure it.
QList<Clip> makeClips(const QString& ffmpeg, const QDir& folder, int count, QSize size)
{
    QList<Clip> clips;
    const int seconds = count * 10;
    const QString source = QStringLiteral("testsrc2=s=%1x%2:r=25:d=%3")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(seconds);
    if (!clipvane::bench::runToEnd(ffmpeg, {QStringLiteral("-v"),
                                            QStringLiteral("error"),
                                            QStringLiteral("-nostdin"),
                                            QStringLiteral("-y"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("lavfi"),
                                            QStringLiteral("-i"),
                                            source,
                                            QStringLiteral("-c:v"),
                                            QStringLiteral("libx264"),
                                            QStringLiteral("-preset"),
                                            QStringLiteral("ultrafast"),
                                            QStringLiteral("-pix_fmt"),
                                            QStringLiteral("yuv420p"),
                                            QStringLiteral("-force_key_frames"),
                                            QStringLiteral("expr:gte(t,n_forced*2)"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("segment"),
                                            QStringLiteral("-segment_time"),
                                            QStringLiteral("10"),
                                            QStringLiteral("-reset_timestamps"),
                                            QStringLiteral("1"),
                                            folder.filePath(QStringLiteral("clip%03d.mp4"))}))
        return clips;
    FfmpegMediaProbe probe;
    for (const QString& name : folder.entryList({QStringLiteral("clip*.mp4")}, QDir::Files)) {
        ProbeResult measured;
        if (probe.probeVideo(folder.filePath(name), QString(), measured) != 0)
            return {};
        clips.append(Clip{name, measured.duration, QSize(measured.width, measured.height)});
    }
    return clips;
}

// 2,000 entries, the clips in turn.
LoopPlayback loopOf(const QList<Clip>& clips, const QDir& folder)
{
    ProjectData project;
    for (int i = 0; i < kEntries; ++i) {
        const Clip& clip = clips.at(i % clips.size());
        PrjBuildTAG entry;
        entry.PATH = clip.name;
        entry.TIME = clip.seconds;
        entry.itemIndex = i % int(clips.size());
        entry.fileInfo.TYPE = kTypeVideo;
        entry.fileInfo.VALID = 1;
        entry.fileInfo.TIME = clip.seconds;
        entry.fileInfo.WIDTH = quint32(clip.size.width());
        entry.fileInfo.HEIGHT = quint32(clip.size.height());
        project.loop.append(entry);
    }
    project.loopCount = kEntries;
    return playbackOf(project, folder.path());
}

void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double peakResidentMb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Frames of 25 fps video that lie between two shown frames and were never shown.
qint64 framesBetween(const LoopPlayback& playback, int entryA, double timeA, int entryB,
                     double timeB)
{
    const auto frames = [](double seconds) {
        return qint64(std::llround(seconds / kFrameSeconds));
    };
    if (entryA == entryB)
        return std::max<qint64>(0, frames(timeB - timeA) - 1);
    const PlaybackEntry& a = playback.entries.at(entryA);
    const PlaybackEntry& b = playback.entries.at(entryB);
    qint64 missed = std::max<qint64>(0, frames(a.end() - timeA) - 1) + frames(timeB - b.start);
    // Whole entries passed over (never within the measured minute, but counted if so).
    for (int e = entryA + 1; e < entryB; ++e)
        missed += frames(playback.entries.at(e).length);
    return missed;
}

struct PlayFigures {
    qint64 shown = 0;
    qint64 overtaken = 0;
    qint64 neverShown = 0;
    double worstLag = 0.0;
    double clockError = 0.0; // loop time reached against speed x wall time
};

PlayFigures play(LoopPlayer& player, int speed, double seconds)
{
    player.setSpeed(speed);
    player.seek(0.0);
    // The first frame is there before the clock starts.
    {
        QEventLoop wait;
        QObject::connect(&player, &LoopPlayer::frameChanged, &wait, &QEventLoop::quit);
        QTimer::singleShot(5000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    PlayFigures figures;
    int lastEntry = player.frameEntry();
    double lastTime = player.frameTime();
    const QMetaObject::Connection counting =
        QObject::connect(&player, &LoopPlayer::frameChanged, [&](const QImage&, int entry) {
            const double time = player.frameTime();
            if (speed == 1)
                figures.neverShown +=
                    framesBetween(player.playback(), lastEntry, lastTime, entry, time);
            lastEntry = entry;
            lastTime = time;
        });
    player.resetStatistics();
    const double start = player.position();
    QElapsedTimer wall;
    wall.start();
    player.play();
    runFor(seconds);
    const double reached = player.position();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    player.pause();
    QObject::disconnect(counting);
    const LoopPlayer::Statistics statistics = player.statistics();
    figures.shown = statistics.framesShown;
    figures.overtaken = statistics.framesDropped;
    figures.worstLag = statistics.worstLag;
    figures.clockError = std::abs((reached - start) - elapsed * speed);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    // Frames are drawn for a window: a GUI application, off screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double playSeconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 60.0;
    if (!(playSeconds > 0)) {
        std::fprintf(stderr, "usage: bench_preview [SECONDS AT 1x]\n");
        return 2;
    }
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "bench_preview: the ffmpeg tool is needed\n");
        return 1;
    }
    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    const QDir root(temp.path());
    root.mkdir(QStringLiteral("hd"));
    root.mkdir(QStringLiteral("fullhd"));
    const QDir hd(root.filePath(QStringLiteral("hd")));
    const QDir fullHd(root.filePath(QStringLiteral("fullhd")));
    const QList<Clip> hdClips = makeClips(ffmpeg, hd, 12, {1280, 720});
    const QList<Clip> fullHdClips = makeClips(ffmpeg, fullHd, 3, {1920, 1080});
    if (hdClips.size() < 12 || fullHdClips.size() < 3) {
        std::fprintf(stderr, "bench_preview: could not make the clips\n");
        return 1;
    }
    std::printf("loops: %d entries of 10 s H.264 clips, 25 fps, a key frame every 2 s "
                "(%lld clips of 1280x720, %lld of 1920x1080)\n",
                kEntries, qlonglong(hdClips.size()), qlonglong(fullHdClips.size()));
    const double baseMb = peakResidentMb();

    // Memory first: the peak resident size only grows.
    {
        LoopPlayer player(loopOf(fullHdClips, fullHd));
        player.setFrameSize({1920, 1080});
        const PlayFigures figures = play(player, 1, 20.0);
        const double peak = peakResidentMb();
        std::printf("1080p at 1x, 20 s, frames of 1920x1080: %lld frames shown, %lld never "
                    "shown; peak resident %.0f MB (%.0f MB before playing; target < 300 MB) %s\n",
                    qlonglong(figures.shown), qlonglong(figures.neverShown), peak, baseMb,
                    peak < 300 ? "ok" : "MISSED");
    }

    LoopPlayer player(loopOf(hdClips, hd));
    player.setFrameSize({1280, 720});
    {
        const PlayFigures figures = play(player, 1, playSeconds);
        std::printf("720p at 1x, %.0f s: %lld frames shown, %lld dropped (%lld due frames never "
                    "shown, %lld overtaken), worst lag %.3f s, clock off by %.3f s "
                    "(target: none dropped) %s\n",
                    playSeconds, qlonglong(figures.shown),
                    qlonglong(figures.neverShown + figures.overtaken),
                    qlonglong(figures.neverShown), qlonglong(figures.overtaken), figures.worstLag,
                    figures.clockError,
                    figures.neverShown + figures.overtaken == 0 ? "ok" : "MISSED");
    }
    {
        const PlayFigures figures = play(player, 8, 20.0);
        std::printf("720p at 8x, 20 s: %lld frames shown, %lld overtaken, worst lag %.3f s of "
                    "loop time, clock off by %.3f s (target: lag <= 0.5 s) %s\n",
                    qlonglong(figures.shown), qlonglong(figures.overtaken), figures.worstLag,
                    figures.clockError, figures.worstLag <= 0.5 ? "ok" : "MISSED");
    }

    // Jumps while paused: from the call to the frame on the screen.
    QList<double> jumpMs;
    QRandomGenerator random(20261214);
    const double length = player.playback().length;
    int failed = 0;
    for (int i = 0; i < 200; ++i) {
        const double target = random.bounded(length);
        QEventLoop wait;
        QObject::connect(&player, &LoopPlayer::frameChanged, &wait, &QEventLoop::quit);
        QTimer::singleShot(5000, &wait, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        player.seek(target);
        wait.exec();
        jumpMs.append(timer.nsecsElapsed() / 1e6);
        const PlaybackEntry& entry = player.playback().entries.at(player.frameEntry());
        if (player.frameEntry() != player.playback().entryAt(target) ||
            player.frameTime() > target + 1e-6 ||
            target - player.frameTime() > kFrameSeconds + 1e-6 || entry.localPath.isEmpty())
            ++failed;
    }
    std::sort(jumpMs.begin(), jumpMs.end());
    const double median = jumpMs.at(jumpMs.size() / 2);
    const double worst = jumpMs.last();
    std::printf("jumps to random times, 720p, paused: median %.1f ms, 90th percentile %.1f ms, "
                "worst %.1f ms (targets: median <= 150 ms, worst <= 300 ms) %s\n",
                median, jumpMs.at(jumpMs.size() * 9 / 10), worst,
                median <= 150 && worst <= 300 ? "ok" : "MISSED");
    std::printf("peak resident size of the whole run: %.0f MB\n", peakResidentMb());
    if (failed != 0) {
        std::fprintf(stderr, "bench_preview: %d jumps showed another frame than asked\n", failed);
        return 1;
    }
    return 0;
}
