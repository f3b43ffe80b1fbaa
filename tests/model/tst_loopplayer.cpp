// The preview of a generated loop: the play sequence derived as the script runs it, the
// frame at chosen times of a loop of real clips (entry boundaries, a fill wait, a picture
// and a video of another shape, a missing file, the loop's wrap), the same frame whichever
// way it is reached, and the threaded player's jumps and order.
#include "MakeMedia.h"

#include "library/MediaProbe.h"
#include "model/ProjectData.h"
#include "playback/LoopFrames.h"
#include "playback/LoopPlayback.h"
#include "playback/LoopPlayer.h"
#include "playback/VideoFrames.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace clipvane;

namespace {

PrjBuildTAG loopEntry(const QString& key, quint32 type, double seconds, QSize size,
                      qint32 fillTicks = 0, qint32 itemIndex = 0)
{
    PrjBuildTAG entry;
    entry.PATH = key;
    entry.TIME = seconds;
    entry.fileInfo.TYPE = type;
    entry.fileInfo.VALID = 1;
    entry.fileInfo.WIDTH = quint32(size.width());
    entry.fileInfo.HEIGHT = quint32(size.height());
    entry.fileInfo.TIME = type == kTypeVideo ? seconds : 0.0;
    entry.fillTicks = fillTicks;
    entry.itemIndex = itemIndex;
    return entry;
}

// Colours of decoded video are near, not equal, to the colours encoded.
bool near(QRgb actual, QRgb expected, int tolerance = 40)
{
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

qsizetype warningPixels(const QImage& frame)
{
    qsizetype count = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            count += near(frame.pixel(x, y), kPreviewWarningColour, 30) ? 1 : 0;
    return count;
}

} // namespace

class LoopPlayerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void playbackFollowsTheScript();
    void panelSizeIsTheMostCommon_data();
    void panelSizeIsTheMostCommon();
    void typedPanelSize_data();
    void typedPanelSize();
    void frameAtChosenTimes_data();
    void frameAtChosenTimes();
    void missingFileShowsItsNameInWarningColour();
    void seekingBackAndForthGivesTheSameFrame();
    void framesBeyondTheBoundAreNotDecoded();
    void playerShowsTheJumpTargetWhilePaused();
    void playerPlaysEntriesInOrderAndWraps();

private:
    QString data(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    ProjectData m_project;
    LoopPlayback m_playback;
};

// The loop of the frame tests, 160 x 90 like most of its clips:
//   0.0 - 2.0  barvy.mp4: red for a second, then blue          (entry 0)
//   2.0 - 2.5  fill wait of 25 ticks                            (entry 1)
//   2.5 - 4.0  obraz.png, 80 x 60 yellow (4:3 in a 16:9 panel)  (entry 2)
//   4.0 - 5.0  chybi.mp4, gone since it was measured            (entry 3)
//   5.0 - 6.0  zelena.avi, 120 x 90 green (MPEG-4 in AVI)       (entry 4)
//   6.0 - 9.0  pocitadlo.mp4, a frame counter, a key frame each second (entry 5)
void LoopPlayerTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(test::makeColourClip(data(QStringLiteral("barvy.mp4")), {160, 90},
                                 {QStringLiteral("red"), QStringLiteral("blue")}, 1.0));
    QImage yellow(80, 60, QImage::Format_RGB32);
    yellow.fill(qRgb(255, 255, 0));
    QVERIFY(yellow.save(data(QStringLiteral("obraz.png"))));
    QVERIFY(
        test::makeMedia(data(QStringLiteral("zelena.avi")),
                        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("color=c=green:s=120x90:r=25:d=1"), QStringLiteral("-c:v"),
                         QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("2")}));
    QVERIFY(
        test::makeMedia(data(QStringLiteral("pocitadlo.mp4")),
                        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("testsrc=s=160x90:r=25:d=3"), QStringLiteral("-c:v"),
                         QStringLiteral("libx264"), QStringLiteral("-preset"),
                         QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("25"),
                         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}));

    m_project.loop = {
        loopEntry(QStringLiteral("barvy.mp4"), kTypeVideo, 2.0, {160, 90}, 25, 0),
        loopEntry(QStringLiteral("obraz.png"), kTypePicture, 1.5, {80, 60}, 0, 1),
        loopEntry(QStringLiteral("chybi.mp4"), kTypeVideo, 1.0, {320, 240}, 0, 2),
        loopEntry(QStringLiteral("zelena.avi"), kTypeVideo, 1.0, {120, 90}, 0, 3),
        loopEntry(QStringLiteral("pocitadlo.mp4"), kTypeVideo, 3.0, {160, 90}, 0, 4),
    };
    m_project.loopCount = int(m_project.loop.size());
    m_playback = playbackOf(m_project, m_dir.path());
    QCOMPARE(m_playback.entries.size(), 6);
    QCOMPARE(m_playback.length, 9.0);
    QCOMPARE(m_playback.panelSize, QSize(160, 90));
}

void LoopPlayerTest::playbackFollowsTheScript()
{
    ProjectData project;
    project.loop = {
        // "WAIT" takes whole milliseconds of a picture's time.
        loopEntry(QStringLiteral("a.png"), kTypePicture, 2.0009, {}, 3),
        // A name the script cannot carry: the writer leaves the block out, wait included.
        loopEntry(QStringLiteral("zlo\"m.mp4"), kTypeVideo, 4.0, {}, 50),
        // Outside the data folder: played as a missing file, never read.
        loopEntry(QStringLiteral("..\\tajne.mp4"), kTypeVideo, 1.5, {}),
        // Neither video nor picture: the script writes its wait alone.
        loopEntry(QStringLiteral("neznamy.xyz"), 7, 9.0, {}, 10),
    };
    const LoopPlayback playback = playbackOf(project, QStringLiteral("/data"));

    struct Expected {
        PlaybackKind kind;
        double start;
        double length;
        int loopIndex;
    };
    const QList<Expected> expected = {
        {PlaybackKind::Picture, 0.0, 2.0, 0},
        {PlaybackKind::Wait, 2.0, 0.06, 0},
        {PlaybackKind::Video, 2.06, 1.5, 2},
        {PlaybackKind::Wait, 3.56, 0.2, 3},
    };
    QCOMPARE(playback.entries.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const PlaybackEntry& entry = playback.entries.at(i);
        QCOMPARE(entry.kind, expected[i].kind);
        QVERIFY2(qAbs(entry.start - expected[i].start) < 1e-9, qPrintable(QString::number(i)));
        QVERIFY2(qAbs(entry.length - expected[i].length) < 1e-9, qPrintable(QString::number(i)));
        QCOMPARE(entry.loopIndex, expected[i].loopIndex);
    }
    QCOMPARE(playback.entries.at(0).localPath, QStringLiteral("/data/a.png"));
    QVERIFY(playback.entries.at(2).localPath.isEmpty());
    QVERIFY(qAbs(playback.length - 3.76) < 1e-9);
    // Past the end the loop starts again; the entry of a boundary is the one that starts.
    QCOMPARE(playback.entryAt(3.76 + 0.5), 0);
    QCOMPARE(playback.entryAt(2.06), 2);
}

void LoopPlayerTest::panelSizeIsTheMostCommon_data()
{
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<QSize>("panel");
    QTest::newRow("most entries") << QList<QSize>{{640, 480}, {1280, 720}, {1280, 720}}
                                  << QSize(1280, 720);
    QTest::newRow("a tie goes to the first met")
        << QList<QSize>{{800, 600}, {1920, 1080}, {1920, 1080}, {800, 600}} << QSize(800, 600);
    QTest::newRow("nothing measured") << QList<QSize>{{}, {}} << kDefaultPanelSize;
}

void LoopPlayerTest::panelSizeIsTheMostCommon()
{
    QFETCH(QList<QSize>, sizes);
    QFETCH(QSize, panel);
    QList<PlaybackEntry> entries;
    for (const QSize& size : sizes) {
        PlaybackEntry entry;
        entry.kind = PlaybackKind::Video;
        entry.size = size;
        entries.append(entry);
        // Fill waits have no size and never count.
        entries.append(PlaybackEntry());
    }
    QCOMPARE(panelSizeOf(entries), panel);
}

void LoopPlayerTest::typedPanelSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    QTest::newRow("x") << QStringLiteral("1920x1080") << QSize(1920, 1080);
    QTest::newRow("×, spaces") << QStringLiteral("  64 × 16384 ") << QSize(64, 16384);
    QTest::newRow("X and *") << QStringLiteral("800X600") << QSize(800, 600);
    QTest::newRow("*") << QStringLiteral("800*600") << QSize(800, 600);
    QTest::newRow("too small") << QStringLiteral("15x100") << QSize();
    QTest::newRow("too large") << QStringLiteral("100x16385") << QSize();
    QTest::newRow("one side") << QStringLiteral("1920") << QSize();
    QTest::newRow("negative") << QStringLiteral("-1920x1080") << QSize();
    QTest::newRow("words") << QStringLiteral("full HD") << QSize();
}

void LoopPlayerTest::typedPanelSize()
{
    QFETCH(QString, text);
    QFETCH(QSize, size);
    const std::optional<QSize> parsed = parsePanelSize(text);
    QCOMPARE(parsed.value_or(QSize()), size);
    if (parsed)
        QCOMPARE(parsePanelSize(panelSizeText(*parsed)), parsed);
}

void LoopPlayerTest::frameAtChosenTimes_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QRgb>("colour");
    const QRgb red = qRgb(255, 0, 0);
    const QRgb blue = qRgb(0, 0, 255);
    const QRgb black = qRgb(0, 0, 0);
    const QPoint centre(80, 45);
    QTest::newRow("first frame") << 0.0 << 0 << centre << red;
    QTest::newRow("last red frame") << 0.99 << 0 << centre << red;
    QTest::newRow("first blue frame") << 1.0 << 0 << centre << blue;
    QTest::newRow("last frame of the clip") << 1.999 << 0 << centre << blue;
    QTest::newRow("fill wait") << 2.2 << 1 << centre << black;
    QTest::newRow("picture") << 2.5 << 2 << centre << qRgb(255, 255, 0);
    QTest::newRow("beside a narrower picture") << 3.9 << 2 << QPoint(5, 45) << black;
    QTest::newRow("missing file") << 4.0 << 3 << QPoint(2, 2) << black;
    QTest::newRow("narrower video") << 5.5 << 4 << centre << qRgb(0, 128, 0);
    QTest::newRow("beside a narrower video") << 5.5 << 4 << QPoint(5, 45) << black;
    QTest::newRow("the loop starts again") << 9.5 << 0 << centre << red;
}

void LoopPlayerTest::frameAtChosenTimes()
{
    QFETCH(double, time);
    QFETCH(int, entry);
    QFETCH(QPoint, point);
    QFETCH(QRgb, colour);
    FfmpegMediaProbe probe;
    LoopFrameRenderer renderer(m_playback, probe);
    const LoopFrame frame = renderer.frameAt(time, m_playback.panelSize);
    QCOMPARE(frame.entry, entry);
    QCOMPARE(frame.image.size(), QSize(160, 90));
    const QRgb actual = frame.image.pixel(point);
    QVERIFY2(near(actual, colour), qPrintable(QStringLiteral("#%1").arg(actual, 8, 16)));
    // The frame stands from its start up to where the next one takes over, within its entry.
    const PlaybackEntry& shown = m_playback.entries.at(entry);
    const double folded = m_playback.loopTime(time);
    QVERIFY(frame.start >= shown.start && frame.start <= folded + 1e-9);
    QVERIFY(frame.end > folded && frame.end <= shown.end());
}

void LoopPlayerTest::missingFileShowsItsNameInWarningColour()
{
    FfmpegMediaProbe probe;
    LoopFrameRenderer renderer(m_playback, probe);
    const LoopFrame missing = renderer.frameAt(4.5, {320, 180});
    QVERIFY(missing.missing);
    QVERIFY(warningPixels(missing.image) > 100);
    // The whole entry is the one picture.
    QCOMPARE(missing.start, 4.0);
    QCOMPARE(missing.end, 5.0);
    QCOMPARE(warningPixels(renderer.frameAt(2.2, {320, 180}).image), 0);
}

void LoopPlayerTest::framesBeyondTheBoundAreNotDecoded()
{
    // A one-frame Motion JPEG clip of 64 x 64 whose container says 64 x 64, and a copy
    // whose frame header says 16000 x 16000: what the decoder would produce counts, not
    // what the file declares.
    QTemporaryDir dir;
    const QString honest = dir.filePath(QStringLiteral("honest.avi"));
    QVERIFY(test::makeMedia(
        honest, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("color=c=red:s=64x64:d=0.04:r=25"), QStringLiteral("-frames:v"),
                 QStringLiteral("1"), QStringLiteral("-c:v"), QStringLiteral("mjpeg"),
                 QStringLiteral("-pix_fmt"), QStringLiteral("yuvj420p")}));
    QFile file(honest);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    const qsizetype frameStart = bytes.indexOf("00dc");
    const qsizetype sof = bytes.indexOf(QByteArray("\xff\xc0", 2), frameStart);
    QVERIFY(frameStart > 0 && sof > frameStart);
    bytes.replace(sof + 5, 4, QByteArray("\x3e\x80\x3e\x80", 4)); // height, width 16000
    const QString liar = dir.filePath(QStringLiteral("liar.avi"));
    QFile out(liar);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    out.close();

    const auto firstFrame = [](const QString& path, VideoFrames::Limits limits) {
        const std::unique_ptr<VideoFrames> frames = VideoFrames::open(path, limits);
        return frames ? frames->frameAt(0.0, {32, 32}) : std::nullopt;
    };
    QVERIFY(firstFrame(honest, {}).has_value());
    QVERIFY(!firstFrame(liar, {}).has_value());
    // The bound itself, made small: the honest frame is beyond it.
    VideoFrames::Limits small;
    small.mostFramePixels = 32 * 32;
    QVERIFY(!firstFrame(honest, small).has_value());
}

void LoopPlayerTest::seekingBackAndForthGivesTheSameFrame()
{
    FfmpegMediaProbe probe;
    const QSize size = m_playback.panelSize;
    // Played forward frame by frame from the clip's start...
    LoopFrameRenderer played(m_playback, probe);
    LoopFrame reference;
    for (double t = 6.0; t < 7.33; t += 0.04)
        reference = played.frameAt(t, size);
    // ...frame 33 of the counter, 1.32 s into it.
    QVERIFY(qAbs(reference.start - 7.32) < 1e-6);
    QVERIFY(qAbs(reference.end - 7.36) < 1e-6);

    // ...and reached by jumps: ahead past key frames, back before it, into it from behind.
    LoopFrameRenderer jumping(m_playback, probe);
    for (const double t : {8.7, 7.32, 6.1, 7.33, 8.9, 7.32}) {
        const LoopFrame frame = jumping.frameAt(t, size);
        if (qAbs(t - 7.32) < 0.02) {
            QCOMPARE(frame.image, reference.image);
            QCOMPARE(frame.start, reference.start);
        } else {
            QVERIFY(frame.image != reference.image);
        }
    }
}

void LoopPlayerTest::playerShowsTheJumpTargetWhilePaused()
{
    LoopPlayer player(m_playback);
    QCOMPARE(player.frameSize(), QSize(160, 90));
    QTRY_COMPARE(player.frameEntry(), 0);
    QSignalSpy frames(&player, &LoopPlayer::frameChanged);
    for (const auto& [time, entry, colour] :
         {std::tuple{5.5, 4, qRgb(0, 128, 0)}, std::tuple{1.5, 0, qRgb(0, 0, 255)},
          std::tuple{21.0, 2, qRgb(255, 255, 0)}}) {
        player.seek(time);
        QTRY_COMPARE(player.frameEntry(), entry);
        QVERIFY(near(player.frame().pixel(80, 45), colour));
        QVERIFY(!player.isPlaying());
        QVERIFY(qAbs(player.position() - m_playback.loopTime(time)) < 1e-9);
    }
    // Paused, nothing else comes.
    QCOMPARE(frames.size(), 3);
}

void LoopPlayerTest::playerPlaysEntriesInOrderAndWraps()
{
    LoopPlayer player(m_playback);
    player.setFrameSize({64, 36});
    QList<int> entries;
    connect(&player, &LoopPlayer::frameChanged, this, [&](const QImage& frame, int entry) {
        QCOMPARE(frame.size(), QSize(64, 36));
        if (entries.isEmpty() || entries.last() != entry)
            entries.append(entry);
    });
    player.setSpeed(8);
    player.seekEntry(4);
    player.play();
    // From entry 4 through the end, around to the start and on.
    QTRY_VERIFY_WITH_TIMEOUT(entries.contains(2) && entries.indexOf(2) > entries.indexOf(0), 20000);
    player.pause();
    const int wrap = int(entries.indexOf(0));
    QVERIFY(wrap > 0);
    for (qsizetype i = 1; i < entries.size(); ++i) {
        if (i != wrap)
            QVERIFY2(entries[i] > entries[i - 1], qPrintable(QDebug::toString(entries)));
    }
    // Paused, the clock stands.
    const double stopped = player.position();
    QCoreApplication::processEvents();
    QCOMPARE(player.position(), stopped);
}

QTEST_MAIN(LoopPlayerTest)
#include "tst_loopplayer.moc"
