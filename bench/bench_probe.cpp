// Measuring new videos: the in-process probe (measurements and a PNG thumbnail of the
// first frame) against the command-line route of running `ffprobe` for the
// measurements and `ffmpeg -frames:v 1` for the thumbnail, per file, in the same run on
// the same files. Target: the probe is at least 4 times faster.
//
// usage: bench_probe [COUNT]   (default 50 videos, 1280x720, 2 s, H.264 with AAC sound)

#include "BenchClips.h"
#include "library/MediaProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

using namespace clipvane;

namespace {

constexpr int kClipSeconds = 2;

// One encoder run cut into COUNT clips of two seconds: every clip is a new file with
// content of its own, and making them costs one process start.
QStringList makeClips(const QString& ffmpeg, const QDir& folder, int count)
{
    if (!clipvane::bench::encodeClips(ffmpeg, folder.path(), count * kClipSeconds,
                                      QStringLiteral("expr:gte(t,n_forced*%1)").arg(kClipSeconds),
                                      QStringLiteral("-segment_time"),
                                      QString::number(kClipSeconds)))
        return {};
    QStringList clips;
    for (const QString& name : folder.entryList({QStringLiteral("clip*.mp4")}, QDir::Files))
        clips.append(folder.filePath(name));
    return clips;
}

int countThumbnails(const QDir& folder, int width, int height)
{
    int good = 0;
    for (const QString& name : folder.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        if (QImageReader(folder.filePath(name)).size() == QSize(width, height))
            ++good;
    }
    return good;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 50;
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench_probe [COUNT]\n");
        return 2;
    }
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffmpeg.isEmpty() || ffprobe.isEmpty()) {
        std::fprintf(stderr, "bench_probe: the ffmpeg and ffprobe tools are needed\n");
        return 1;
    }

    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    const QDir root(temp.path());
    root.mkdir(QStringLiteral("media"));
    root.mkdir(QStringLiteral("probe"));
    root.mkdir(QStringLiteral("tools"));
    const QDir media(root.filePath(QStringLiteral("media")));
    const QDir probeThumbs(root.filePath(QStringLiteral("probe")));
    const QDir toolThumbs(root.filePath(QStringLiteral("tools")));

    const QStringList clips = makeClips(ffmpeg, media, count);
    if (clips.size() < count) {
        std::fprintf(stderr, "bench_probe: could make only %lld of %d clips\n",
                     qlonglong(clips.size()), count);
        return 1;
    }

    // In-process: measurements and thumbnail of every clip.
    FfmpegMediaProbe probe;
    int failed = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QString& clip : clips) {
        ProbeResult result;
        const QString thumbnail =
            probeThumbs.filePath(QFileInfo(clip).fileName() + QStringLiteral(".png"));
        if (probe.probeVideo(clip, thumbnail, result) != 0 || result.width != 1280)
            ++failed;
    }
    const double probeSeconds = timer.nsecsElapsed() / 1e9;

    // The command-line route: ffprobe for the same measurements, ffmpeg for the frame.
    timer.restart();
    for (const QString& clip : clips) {
        const QString thumbnail =
            toolThumbs.filePath(QFileInfo(clip).fileName() + QStringLiteral(".png"));
        if (!clipvane::bench::runToEnd(
                ffprobe,
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration:stream=codec_type,width,height,avg_frame_"
                                "rate,r_frame_rate"),
                 QStringLiteral("-of"), QStringLiteral("compact"), clip}) ||
            !clipvane::bench::runToEnd(
                ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                         QStringLiteral("-y"), QStringLiteral("-i"), clip,
                         QStringLiteral("-frames:v"), QStringLiteral("1"), thumbnail}))
            ++failed;
    }
    const double toolSeconds = timer.nsecsElapsed() / 1e9;

    const int probePngs = countThumbnails(probeThumbs, 1280, 720);
    const int toolPngs = countThumbnails(toolThumbs, 1280, 720);
    const double ratio = probeSeconds > 0 ? toolSeconds / probeSeconds : 0.0;

    std::printf("videos: %d new clips, 1280x720, %d s, H.264 + AAC\n", count, kClipSeconds);
    std::printf("in-process probe + PNG thumbnail: %8.3f s  (%6.1f ms per file, %d thumbnails)\n",
                probeSeconds, probeSeconds * 1000 / count, probePngs);
    std::printf("ffprobe + ffmpeg -frames:v 1:     %8.3f s  (%6.1f ms per file, %d thumbnails)\n",
                toolSeconds, toolSeconds * 1000 / count, toolPngs);
    std::printf("ratio: %.1fx faster (target: at least 4x) %s\n", ratio,
                ratio >= 4.0 ? "ok" : "MISSED");
    if (failed != 0 || probePngs != count || toolPngs != count) {
        std::fprintf(stderr, "bench_probe: %d runs failed\n", failed);
        return 1;
    }
    return 0;
}
