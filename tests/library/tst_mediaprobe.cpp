// The real media probe on real files: small videos made by the ffmpeg tool, pictures
// written by Qt, and damaged or unusual files that must fail quickly and cleanly.

#include "library/MediaProbe.h"
#include "library/MetafileHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace clipvane;

namespace {

const QColor kPictureColour(219, 36, 85);

// A result no probe would produce, to see that a failing probe leaves it alone.
ProbeResult untouchedResult()
{
    ProbeResult result;
    result.duration = 7.5;
    result.width = 7;
    result.height = 5;
    result.fps = 3.0;
    result.hasAudio = 1;
    return result;
}

QStringList lavfiVideo(const QString& size, const QString& rate, const QString& seconds)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=s=%1:r=%2:d=%3").arg(size, rate, seconds)};
}

QStringList lavfiTone(const QString& seconds)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=f=440:d=%1").arg(seconds)};
}

// Command-line words separated by single spaces.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '));
}

// Little-endian record writer for the two metafile builders below.
class LittleEndian {
public:
    LittleEndian& u16(int value) { return put<quint16>(quint16(value)); }
    LittleEndian& u32(quint32 value) { return put<quint32>(value); }
    LittleEndian& i16(int value) { return put<qint16>(qint16(value)); }
    LittleEndian& i32(int value) { return put<qint32>(value); }
    QByteArray bytes;

private:
    template <typename T> LittleEndian& put(T value)
    {
        char raw[sizeof(T)];
        qToLittleEndian(value, raw);
        bytes.append(raw, sizeof(T));
        return *this;
    }
};

// A COLORREF: 0x00BBGGRR.
quint32 colorRef(QColor colour)
{
    return quint32(colour.red()) | quint32(colour.green()) << 8 | quint32(colour.blue()) << 16;
}

// A placeable WMF of width x height pixels (96 units an inch) filled by one rectangle.
QByteArray placeableWmf(int width, int height, QColor colour)
{
    LittleEndian records;
    records.u32(5).u16(0x020B).i16(0).i16(0);                        // SETWINDOWORG y, x
    records.u32(5).u16(0x020C).i16(height).i16(width);               // SETWINDOWEXT y, x
    records.u32(7).u16(0x02FC).u16(0).u32(colorRef(colour)).u16(0);  // CREATEBRUSHINDIRECT
    records.u32(4).u16(0x012D).u16(0);                               // SELECTOBJECT
    records.u32(7).u16(0x041B).i16(height).i16(width).i16(0).i16(0); // RECTANGLE b, r, t, l
    records.u32(3).u16(0x0000);                                      // EOF

    LittleEndian placeable;
    placeable.u32(0x9AC6CDD7).u16(0).i16(0).i16(0).i16(width).i16(height).u16(96).u32(0);
    quint16 checksum = 0;
    for (int i = 0; i < 20; i += 2)
        checksum ^= qFromLittleEndian<quint16>(placeable.bytes.constData() + i);
    placeable.u16(checksum);
    LittleEndian header;
    header.u16(1)
        .u16(9)
        .u16(0x0300)
        .u32(quint32(18 + records.bytes.size()) / 2)
        .u16(1)
        .u32(7)
        .u16(0);
    return placeable.bytes + header.bytes + records.bytes;
}

// An EMF of width x height pixels, made on a reference device of 4 pixels a millimetre,
// filled by one rectangle, with an optional line of text near its top left corner.
// The CRC-32 of PNG chunks (before its final inversion).
quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

// With `lines`, that many LINETO records follow (a drawing far larger than its file).
QByteArray enhancedMetafile(int width, int height, QColor colour, const QString& text = {},
                            int lines = 0)
{
    LittleEndian body;
    body.u32(39).u32(24).u32(1).u32(0).u32(colorRef(colour)).u32(0);   // CREATEBRUSHINDIRECT
    body.u32(37).u32(12).u32(1);                                       // SELECTOBJECT
    body.u32(43).u32(24).i32(0).i32(0).i32(width - 1).i32(height - 1); // RECTANGLE
    int records = 5;
    if (lines > 0) {
        body.u32(27).u32(16).i32(0).i32(0); // MOVETOEX
        ++records;
        for (int i = 0; i < lines; ++i)
            body.u32(54).u32(16).i32(i % width).i32((i / width) % height); // LINETO
        records += lines;
    }
    if (!text.isEmpty()) {
        // EXTTEXTOUTW: bounds, graphics mode, scales, then the text record with the
        // UTF-16 string (padded to 4 bytes) and one advance per character.
        const int chars = int(text.size());
        const int stringOffset = 76;
        const int dxOffset = stringOffset + (chars * 2 + 3) / 4 * 4;
        const int size = dxOffset + chars * 4;
        body.u32(84).u32(quint32(size)).i32(0).i32(0).i32(width - 1).i32(height - 1);
        body.u32(1).u32(0x3F800000).u32(0x3F800000);                     // GM_COMPATIBLE, 1.0
        body.i32(2).i32(2).u32(quint32(chars)).u32(stringOffset).u32(0); // origin, text
        body.i32(0).i32(0).i32(-1).i32(-1).u32(quint32(dxOffset));
        for (QChar c : text)
            body.u16(c.unicode());
        if (chars % 2)
            body.u16(0);
        for (int i = 0; i < chars; ++i)
            body.i32(8);
        ++records;
    }
    body.u32(14).u32(20).u32(0).u32(16).u32(20); // EOF
    const int headerSize = 108;
    LittleEndian header;
    header.u32(1).u32(headerSize);
    header.i32(0).i32(0).i32(width - 1).i32(height - 1);   // bounds, pixels
    header.i32(0).i32(0).i32(width * 25).i32(height * 25); // frame, 0.01 mm
    header.u32(0x464D4520).u32(0x10000).u32(quint32(headerSize + body.bytes.size()));
    header.u32(quint32(records)).u16(2).u16(0).u32(0).u32(0).u32(0); // handles, no text
    header.i32(1000).i32(1000).i32(250).i32(250);                    // device pixels, millimetres
    header.u32(0).u32(0).u32(0).i32(250000).i32(250000);             // no pixel format, micrometres
    return header.bytes + body.bytes;
}
} // namespace

class MediaProbeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void hugeMetafileIsDrawnInTheChild();
    void framesAboveThePixelBoundAreRefused();
    void frameBoundHoldsForWhatIsDecoded();
    void picturesHaveTheTimeLimit();
    void measuresVideo_data();
    void measuresVideo();
    void thumbnailKeepsPixelsInPlace();
    void failsWithoutThumbnail_data();
    void failsWithoutThumbnail();
    void timeLimitStopsProbe();
    void packetLimitCostsOnlyThumbnail();
    void replacesOldThumbnail();

    void decodesPicture_data();
    void decodesPicture();
    void decodesLargeJpeg();
    void drawsMetafileTextWithoutGui();
    void helperDrawsTextsOnlyWhenAsked();
    void helperAnswersAreChecked_data();
    void helperAnswersAreChecked();
    void refusesBrokenPicture_data();
    void refusesBrokenPicture();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Runs the ffmpeg tool with args and the output file name last; fails the test
    // when the tool fails.
    bool makeMedia(const QString& name, const QStringList& args);
    void writeBytes(const QString& name, const QByteArray& bytes);

    QTemporaryDir m_dir;
    QString m_ffmpeg;
};

bool MediaProbeTest::makeMedia(const QString& name, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(m_ffmpeg, QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                        QStringLiteral("-nostdin"), QStringLiteral("-y")} +
                                args + QStringList{path(name)});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("ffmpeg could not make %s", qPrintable(name));
        return false;
    }
    return true;
}

void MediaProbeTest::writeBytes(const QString& name, const QByteArray& bytes)
{
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void MediaProbeTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The ffmpeg tool is installed with the FFmpeg libraries (scripts/install-deps.sh).
    m_ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QVERIFY2(!m_ffmpeg.isEmpty(), "the ffmpeg tool is needed to make the test videos");

    QImage cover(64, 48, QImage::Format_RGB32);
    cover.fill(Qt::green);
    QVERIFY(cover.save(path(QStringLiteral("cover.png"))));
}

void MediaProbeTest::hugeMetafileIsDrawnInTheChild()
{
    // One header and 1,000,000 line records: 16 MB of EMF, hundreds of MB of SVG. The
    // drawing is parsed and drawn in the converting child, under its time limit and
    // memory ceiling; the process that asked grows by the picture at most.
    writeBytes(QStringLiteral("lines.emf"),
               enhancedMetafile(400, 300, Qt::black, QString(), 1000000));
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    FfmpegMediaProbe probe(FfmpegMediaProbe::Limits{5000, 3000});
    const DecodedPicture picture = probe.decodePicture(path(QStringLiteral("lines.emf")));
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const long grownMb = (after.ru_maxrss - before.ru_maxrss) / 1024;
    QVERIFY2(grownMb < 100, qPrintable(QStringLiteral("grew by %1 MB").arg(grownMb)));
    if (picture.success)
        QCOMPARE(QSize(picture.width, picture.height), QSize(400, 300));
}

void MediaProbeTest::framesAboveThePixelBoundAreRefused()
{
    // 16400 x 8200 is just above 16384 x 8192: a video of one such frame (small on disk,
    // hundreds of MB decoded) and a picture of 16000 x 16000 one-bit pixels (32 MB
    // decoded, within the reader's allocation limit) are refused before decoding.
    QVERIFY(makeMedia(QStringLiteral("huge.avi"),
                      words("-f lavfi -i color=black:s=16400x8200 -frames:v 1 -c:v png "
                            "-pix_fmt monob")));
    FfmpegMediaProbe probe;
    ProbeResult result;
    const QString thumbnail = path(QStringLiteral("huge.png"));
    QCOMPARE(probe.probeVideo(path(QStringLiteral("huge.avi")), thumbnail, result),
             kProbeFrameTooLarge);
    QVERIFY(!QFileInfo::exists(thumbnail));

    // A one-bit grey PNG: signature, IHDR, one IDAT of zero rows, IEND.
    const auto chunk = [](const QByteArray& type, const QByteArray& data) {
        QByteArray out;
        out.resize(4);
        qToBigEndian<quint32>(quint32(data.size()), out.data());
        out += type + data;
        QByteArray crc(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(~crc32Of(type + data)), crc.data());
        return out + crc;
    };
    constexpr int kSide = 16000;
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(kSide, header.data());
    qToBigEndian<quint32>(kSide, header.data() + 4);
    header[8] = 1; // bit depth; colour type 0 (grey), no interlace
    const QByteArray rows(qsizetype(kSide) * (1 + kSide / 8), '\0');
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                           chunk("IDAT", qCompress(rows, 9).mid(4)) + chunk("IEND", {});
    writeBytes(QStringLiteral("huge.png"), png);
    QCOMPARE(QImageReader(path(QStringLiteral("huge.png"))).size(), QSize(kSide, kSide));
    QVERIFY(!probe.decodePicture(path(QStringLiteral("huge.png"))).success);
}

void MediaProbeTest::frameBoundHoldsForWhatIsDecoded()
{
    // The bound made small: a 64 x 64 clip is beyond it, refused with no thumbnail; within
    // the usual bound it is measured as ever. The clip is one red MJPEG frame, made by
    // `ffmpeg -f lavfi -i color=c=red:s=64x64:d=0.04:r=25 -frames:v 1 -c:v mjpeg
    // -pix_fmt yuvj420p -fflags +bitexact -flags:v +bitexact red-64x64.avi`.
    const QString clip = QStringLiteral(CLIPVANE_TEST_DATA "/red-64x64.avi");
    FfmpegMediaProbe::Limits limits;
    limits.mostFramePixels = 32 * 32;
    FfmpegMediaProbe bounded(limits);
    ProbeResult result;
    const QString thumbnail = path(QStringLiteral("small-thumb.png"));
    QCOMPARE(bounded.probeVideo(clip, thumbnail, result), kProbeFrameTooLarge);
    QVERIFY(!QFileInfo::exists(thumbnail));
    FfmpegMediaProbe usual;
    QCOMPARE(usual.probeVideo(clip, thumbnail, result), 0);
    QCOMPARE(QImage(thumbnail).size(), QSize(64, 64));
}

void MediaProbeTest::picturesHaveTheTimeLimit()
{
    // A decode still reading when the time limit has passed stops there: with no time at
    // all, nothing is read.
    QImage noise(600, 400, QImage::Format_RGB32);
    quint32 state = 7;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 214013u + 2531011u;
            noise.setPixel(x, y, state);
        }
    }
    QVERIFY(noise.save(path(QStringLiteral("noise.png"))));
    QVERIFY(!FfmpegMediaProbe(FfmpegMediaProbe::Limits{0, 3000})
                 .decodePicture(path(QStringLiteral("noise.png")))
                 .success);
    const DecodedPicture decoded =
        FfmpegMediaProbe().decodePicture(path(QStringLiteral("noise.png")));
    QVERIFY(decoded.success);
    QCOMPARE(decoded.image, noise);
}

void MediaProbeTest::measuresVideo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("hasAudio");

    QTest::newRow("mp4 720p with sound")
        << QStringLiteral("sound.mp4")
        << lavfiVideo(QStringLiteral("1280x720"), QStringLiteral("25"), QStringLiteral("2")) +
               lavfiTone(QStringLiteral("2")) + words("-c:v mpeg4 -q:v 10 -c:a aac")
        << 1280 << 720 << 25.0 << 2.0 << 1;
    QTest::newRow("mkv silent, NTSC rate")
        << QStringLiteral("silent.MKV")
        << lavfiVideo(QStringLiteral("320x240"), QStringLiteral("30000/1001"),
                      QStringLiteral("1")) +
               words("-c:v mpeg4")
        << 320 << 240 << 29.97 << 1.0 << 0;
    QTest::newRow("avi with mp3 sound")
        << QStringLiteral("clip.avi")
        << lavfiVideo(QStringLiteral("352x288"), QStringLiteral("15"), QStringLiteral("2")) +
               lavfiTone(QStringLiteral("2")) + words("-c:v mpeg4 -c:a libmp3lame -shortest")
        << 352 << 288 << 15.0 << 2.0 << 1;
    QTest::newRow("mpeg program stream")
        << QStringLiteral("clip.mpg")
        << lavfiVideo(QStringLiteral("352x288"), QStringLiteral("25"), QStringLiteral("1")) +
               lavfiTone(QStringLiteral("1")) + words("-c:v mpeg2video -c:a mp2")
        << 352 << 288 << 25.0 << 1.0 << 1;
    QTest::newRow("wmv") << QStringLiteral("clip.wmv")
                         << lavfiVideo(QStringLiteral("320x240"), QStringLiteral("25"),
                                       QStringLiteral("1")) +
                                lavfiTone(QStringLiteral("1")) + words("-c:v wmv2 -c:a wmav2")
                         << 320 << 240 << 25.0 << 1.0 << 1;
    QTest::newRow("mov, odd width")
        << QStringLiteral("clip.mov")
        << lavfiVideo(QStringLiteral("330x250"), QStringLiteral("24"), QStringLiteral("1")) +
               words("-c:v mpeg4 -an")
        << 330 << 250 << 24.0 << 1.0 << 0;
    // The cover picture is a video stream of its own: the measurements and the thumbnail
    // must come from the moving picture.
    QTest::newRow("mp4 with cover art")
        << QStringLiteral("cover.mp4")
        << lavfiVideo(QStringLiteral("320x240"), QStringLiteral("25"), QStringLiteral("1")) +
               QStringList{QStringLiteral("-i"), path(QStringLiteral("cover.png"))} +
               words("-map 0 -map 1 -c:v:0 mpeg4 -c:v:1 png -disposition:v:1 attached_pic")
        << 320 << 240 << 25.0 << 1.0 << 0;
}

void MediaProbeTest::measuresVideo()
{
    QFETCH(QString, name);
    QFETCH(QStringList, args);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, fps);
    QFETCH(double, duration);
    QFETCH(int, hasAudio);
    QVERIFY(makeMedia(name, args));

    FfmpegMediaProbe probe;
    ProbeResult result;
    const QString thumbnail = path(name + QStringLiteral(".png"));
    QCOMPARE(probe.probeVideo(path(name), thumbnail, result), 0);
    QCOMPARE(result.width, width);
    QCOMPARE(result.height, height);
    QVERIFY2(qAbs(result.fps - fps) < 0.01, qPrintable(QString::number(result.fps)));
    // Containers add a little for audio priming and packet padding.
    QVERIFY2(qAbs(result.duration - duration) < 0.1, qPrintable(QString::number(result.duration)));
    QCOMPARE(result.hasAudio, hasAudio);

    const QImage picture(thumbnail, "png");
    QVERIFY2(!picture.isNull(), "no PNG thumbnail");
    QCOMPARE(picture.size(), QSize(width, height));
}

void MediaProbeTest::thumbnailKeepsPixelsInPlace()
{
    // Left half red, right half blue, at a width whose RGB rows need padding: a wrong
    // row stride would shear the halves, a wrong channel order would swap the colours.
    const QString name = QStringLiteral("halves.avi");
    QVERIFY(
        makeMedia(name, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("color=c=red:s=330x250:r=25:d=1"), QStringLiteral("-vf"),
                         QStringLiteral("drawbox=x=165:y=0:w=165:h=250:color=blue:t=fill"),
                         QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"),
                         QStringLiteral("2")}));
    FfmpegMediaProbe probe;
    ProbeResult result;
    const QString thumbnail = path(QStringLiteral("halves.png"));
    QCOMPARE(probe.probeVideo(path(name), thumbnail, result), 0);
    const QImage picture(thumbnail, "png");
    QCOMPARE(picture.size(), QSize(330, 250));
    for (const QPoint& point : {QPoint(20, 5), QPoint(150, 125), QPoint(20, 245)}) {
        const QColor colour = picture.pixelColor(point);
        QVERIFY2(colour.red() > 200 && colour.blue() < 60, qPrintable(colour.name()));
    }
    for (const QPoint& point : {QPoint(180, 5), QPoint(310, 125), QPoint(310, 245)}) {
        const QColor colour = picture.pixelColor(point);
        QVERIFY2(colour.blue() > 200 && colour.red() < 60, qPrintable(colour.name()));
    }
}

void MediaProbeTest::failsWithoutThumbnail_data()
{
    QTest::addColumn<QString>("name");

    QVERIFY(
        makeMedia(QStringLiteral("audio.mp4"), lavfiTone(QStringLiteral("1")) + words("-c:a aac")));
    // The only picture stream is the cover, which is no video.
    QVERIFY(makeMedia(QStringLiteral("audiocover.mp4"),
                      lavfiTone(QStringLiteral("1")) +
                          QStringList{QStringLiteral("-i"), path(QStringLiteral("cover.png"))} +
                          words("-map 0 -map 1 -c:a aac -c:v png -disposition:v attached_pic")));
    QByteArray noise(64 * 1024, '\0');
    quint32 state = 12345;
    for (char& byte : noise) {
        state = state * 214013u + 2531011u;
        byte = char(state >> 16);
    }
    writeBytes(QStringLiteral("noise.avi"), noise);
    writeBytes(QStringLiteral("empty.mkv"), QByteArray());
    // A well-formed header cut off before any frame data or index.
    QVERIFY(
        makeMedia(QStringLiteral("whole.mp4"),
                  lavfiVideo(QStringLiteral("320x240"), QStringLiteral("25"), QStringLiteral("1")) +
                      words("-c:v mpeg4")));
    QFile whole(path(QStringLiteral("whole.mp4")));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    writeBytes(QStringLiteral("cut.mp4"), whole.read(whole.size() / 2));
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.avi")));
    // Opening a FIFO for reading blocks until a writer comes; the probe must not wait.
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo.avi"))).constData(), 0600), 0);

    QTest::newRow("audio only") << QStringLiteral("audio.mp4");
    QTest::newRow("audio with cover art") << QStringLiteral("audiocover.mp4");
    QTest::newRow("random bytes") << QStringLiteral("noise.avi");
    QTest::newRow("empty file") << QStringLiteral("empty.mkv");
    QTest::newRow("cut before the index") << QStringLiteral("cut.mp4");
    QTest::newRow("missing file") << QStringLiteral("missing.avi");
    QTest::newRow("folder") << QStringLiteral("folder.avi");
    QTest::newRow("fifo") << QStringLiteral("fifo.avi");
}

void MediaProbeTest::failsWithoutThumbnail()
{
    QFETCH(QString, name);
    FfmpegMediaProbe probe;
    ProbeResult result = untouchedResult();
    const QString thumbnail = path(name + QStringLiteral(".png"));
    QVERIFY(probe.probeVideo(path(name), thumbnail, result) < 0);
    QCOMPARE(result, untouchedResult());
    QVERIFY(!QFileInfo::exists(thumbnail));
}

void MediaProbeTest::timeLimitStopsProbe()
{
    const QString name = QStringLiteral("limit.mp4");
    QVERIFY(makeMedia(
        name, lavfiVideo(QStringLiteral("320x240"), QStringLiteral("25"), QStringLiteral("1")) +
                  words("-c:v mpeg4")));
    FfmpegMediaProbe probe(FfmpegMediaProbe::Limits{0, 3000});
    ProbeResult result = untouchedResult();
    const QString thumbnail = path(QStringLiteral("limit.png"));
    QCOMPARE(probe.probeVideo(path(name), thumbnail, result), kProbeTimedOut);
    QCOMPARE(result, untouchedResult());
    QVERIFY(!QFileInfo::exists(thumbnail));
}

void MediaProbeTest::packetLimitCostsOnlyThumbnail()
{
    const QString name = QStringLiteral("packets.mkv");
    QVERIFY(makeMedia(
        name, lavfiVideo(QStringLiteral("320x240"), QStringLiteral("25"), QStringLiteral("1")) +
                  words("-c:v mpeg4")));
    FfmpegMediaProbe probe(FfmpegMediaProbe::Limits{15000, 0});
    ProbeResult result;
    const QString thumbnail = path(QStringLiteral("packets.png"));
    QCOMPARE(probe.probeVideo(path(name), thumbnail, result), 0);
    QCOMPARE(result.width, 320);
    QCOMPARE(result.height, 240);
    QVERIFY(!QFileInfo::exists(thumbnail));
}

void MediaProbeTest::replacesOldThumbnail()
{
    const QString name = QStringLiteral("again.mp4");
    QVERIFY(makeMedia(
        name, lavfiVideo(QStringLiteral("160x120"), QStringLiteral("25"), QStringLiteral("1")) +
                  words("-c:v mpeg4")));
    const QString thumbnail = path(QStringLiteral("again.png"));
    writeBytes(QStringLiteral("again.png"), QByteArrayLiteral("an older, longer thumbnail"));

    FfmpegMediaProbe probe;
    ProbeResult result;
    QCOMPARE(probe.probeVideo(path(name), thumbnail, result), 0);
    QCOMPARE(QImage(thumbnail, "png").size(), QSize(160, 120));
    // Written through a temporary file that is renamed over the old one.
    const QStringList leftovers =
        QDir(m_dir.path()).entryList({QStringLiteral("again.png*")}, QDir::Files);
    QCOMPARE(leftovers, QStringList{QStringLiteral("again.png")});
}

void MediaProbeTest::decodesPicture_data()
{
    QTest::addColumn<QString>("name");

    // An odd size, so that a swapped width and height or a rounded size shows; a colour
    // that the GIF palette holds exactly.
    QImage source(37, 23, QImage::Format_ARGB32);
    source.fill(kPictureColour);
    for (const char* ext : {"png", "jpg", "bmp", "tiff", "ico"}) {
        const QString name = QStringLiteral("picture.") + QLatin1String(ext);
        QVERIFY2(source.save(path(name)), ext);
        QTest::newRow(ext) << name;
    }
    // Qt reads GIF but does not write it.
    QVERIFY(makeMedia(QStringLiteral("picture.gif"),
                      {QStringLiteral("-i"), path(QStringLiteral("picture.png"))}));
    QTest::newRow("gif") << QStringLiteral("picture.gif");
    // Pictures are recognised by their content, whatever the extension says.
    QFile::copy(path(QStringLiteral("picture.png")), path(QStringLiteral("png inside.JPG")));
    QTest::newRow("png named JPG") << QStringLiteral("png inside.JPG");
    // Windows metafiles have no Qt reader; they are converted and drawn.
    writeBytes(QStringLiteral("picture.wmf"), placeableWmf(37, 23, kPictureColour));
    QTest::newRow("wmf") << QStringLiteral("picture.wmf");
    writeBytes(QStringLiteral("picture.EMF"), enhancedMetafile(37, 23, kPictureColour));
    QTest::newRow("emf") << QStringLiteral("picture.EMF");
}

void MediaProbeTest::decodesPicture()
{
    QFETCH(QString, name);
    FfmpegMediaProbe probe;
    const DecodedPicture picture = probe.decodePicture(path(name));
    QVERIFY(picture.success);
    QCOMPARE(picture.width, 37);
    QCOMPARE(picture.height, 23);
    QCOMPARE(picture.image.size(), QSize(37, 23));
    const QColor centre = picture.image.pixelColor(18, 11);
    QVERIFY2(qAbs(centre.red() - kPictureColour.red()) < 16 &&
                 qAbs(centre.green() - kPictureColour.green()) < 16 &&
                 qAbs(centre.blue() - kPictureColour.blue()) < 16,
             qPrintable(centre.name()));
}

void MediaProbeTest::decodesLargeJpeg()
{
    // 10000 x 8000 needs 320 MB decoded, more than QImageReader allows by default.
    {
        QImage large(10000, 8000, QImage::Format_RGB32);
        QVERIFY(!large.isNull());
        large.fill(Qt::darkCyan);
        QVERIFY(large.save(path(QStringLiteral("large.jpg")), "jpg", 5));
    }
    FfmpegMediaProbe probe;
    const DecodedPicture picture = probe.decodePicture(path(QStringLiteral("large.jpg")));
    QVERIFY(picture.success);
    QCOMPARE(picture.width, 10000);
    QCOMPARE(picture.height, 8000);
}

void MediaProbeTest::drawsMetafileTextWithoutGui()
{
    // Qt cannot lay out text without a GUI application (this test has none): drawing a
    // metafile's text here must not abort the program.
    QVERIFY(!qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
    writeBytes(QStringLiteral("text.emf"),
               enhancedMetafile(120, 40, Qt::yellow, QStringLiteral("Žluťoučký kůň")));
    FfmpegMediaProbe probe;
    const DecodedPicture picture = probe.decodePicture(path(QStringLiteral("text.emf")));
    QVERIFY(picture.success);
    QCOMPARE(picture.image.size(), QSize(120, 40));
}

void MediaProbeTest::helperDrawsTextsOnlyWhenAsked()
{
    // A GUI application has the helper draw texts (in a GUI application of its own, with no
    // display); elsewhere it leaves them out. Black text on a yellow page inside the
    // rectangle's outline.
    const Result<QString> helper = metafileHelperPath();
    QVERIFY2(helper.ok(), qPrintable(helper.reason()));
    writeBytes(QStringLiteral("texts.emf"),
               enhancedMetafile(120, 40, Qt::yellow, QStringLiteral("Žluťoučký kůň")));
    const auto darkInside = [&](const QStringList& arguments) {
        QProcess process;
        process.setStandardInputFile(path(QStringLiteral("texts.emf")));
        process.start(helper.value(), arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return -1;
        const QByteArray answer = process.readAllStandardOutput();
        if (answer.size() != 8 + 120 * 40 * 4 ||
            qFromUnaligned<qint32>(answer.constData()) != 120 ||
            qFromUnaligned<qint32>(answer.constData() + 4) != 40)
            return -1;
        const QImage image(reinterpret_cast<const uchar*>(answer.constData() + 8), 120, 40,
                           QImage::Format_RGB32);
        int dark = 0;
        for (int y = 2; y < 38; ++y) {
            for (int x = 2; x < 118; ++x)
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
        return dark;
    };
    QCOMPARE(darkInside({QStringLiteral("emf")}), 0);
    QVERIFY(darkInside({QStringLiteral("emf"), QStringLiteral("--keep-texts")}) > 0);
}

void MediaProbeTest::helperAnswersAreChecked_data()
{
    // Stand-ins for the helper: only a whole, well-formed answer of a helper that then ends
    // with 0 is a picture. A helper that hangs is killed at the time limit.
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("success");

    const QString oneRedPixel =
        QStringLiteral("printf '\\001\\000\\000\\000\\001\\000\\000\\000\\000\\000\\377\\377'\n");
    QTest::newRow("whole answer") << oneRedPixel << true;
    QTest::newRow("no helper") << QString() << false;
    QTest::newRow("fails after answering") << oneRedPixel + QStringLiteral("exit 1\n") << false;
    QTest::newRow("crashes") << QStringLiteral("kill -SEGV $$\n") << false;
    QTest::newRow("ends without an answer") << QStringLiteral("exit 0\n") << false;
    QTest::newRow("pixels missing")
        << QStringLiteral("printf '\\002\\000\\000\\000\\002\\000\\000\\000\\000\\000\\377\\377'\n")
        << false;
    QTest::newRow("more than the picture") << oneRedPixel + QStringLiteral("printf x\n") << false;
    QTest::newRow("size beyond the bound")
        << QStringLiteral("printf '\\377\\377\\000\\000\\377\\377\\000\\000'; cat /dev/zero\n")
        << false;
    QTest::newRow("hangs") << QStringLiteral("exec sleep 600\n") << false;
    QTest::newRow("answers, then does not end")
        << oneRedPixel + QStringLiteral("exec sleep 600 >&-\n") << false;
}

void MediaProbeTest::helperAnswersAreChecked()
{
    QFETCH(QString, script);
    QFETCH(bool, success);
    const QString helper = path(QStringLiteral("stand-in helper"));
    const QString pidFile = path(QStringLiteral("stand-in.pid"));
    QFile::remove(helper);
    QFile::remove(pidFile);
    if (!script.isEmpty()) {
        writeBytes(QStringLiteral("stand-in helper"),
                   (QStringLiteral("#!/bin/sh\necho $$ > '%1'\n").arg(pidFile) + script).toUtf8());
        QVERIFY(QFile::setPermissions(helper, QFile::ReadOwner | QFile::ExeOwner));
    }
    writeBytes(QStringLiteral("any.wmf"), placeableWmf(4, 4, Qt::red));

    const QByteArray before = qgetenv(kMetafileHelperVariable);
    qputenv(kMetafileHelperVariable, QFile::encodeName(helper));
    const DecodedPicture picture = FfmpegMediaProbe(FfmpegMediaProbe::Limits{3000, 3000})
                                       .decodePicture(path(QStringLiteral("any.wmf")));
    qputenv(kMetafileHelperVariable, before);

    QCOMPARE(picture.success, success);
    QCOMPARE(picture.image.isNull(), !success);
    if (success)
        QCOMPARE(picture.image.pixel(0, 0), qRgb(255, 0, 0));
    // The helper is gone (ended or killed, and collected) when the probe returns.
    QFile pid(pidFile);
    if (pid.open(QIODevice::ReadOnly)) {
        const pid_t started = pid_t(pid.readAll().trimmed().toInt());
        QVERIFY(started > 0);
        QVERIFY(::kill(started, 0) != 0);
    }
}

void MediaProbeTest::refusesBrokenPicture_data()
{
    QTest::addColumn<QString>("name");

    writeBytes(QStringLiteral("text.png"), QByteArrayLiteral("not a picture at all\n"));
    writeBytes(QStringLiteral("empty.bmp"), QByteArray());
    QImage source(40, 30, QImage::Format_RGB32);
    source.fill(Qt::blue);
    QVERIFY(source.save(path(QStringLiteral("whole.png"))));
    QFile whole(path(QStringLiteral("whole.png")));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    writeBytes(QStringLiteral("header only.png"), whole.read(40));
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.gif")));
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo.jpg"))).constData(), 0600), 0);

    writeBytes(QStringLiteral("text.wmf"), QByteArrayLiteral("not a metafile\n"));
    QByteArray emf = enhancedMetafile(40, 30, Qt::red);
    emf[40] = 'X'; // the signature
    writeBytes(QStringLiteral("unsigned.emf"), emf);

    QTest::newRow("text") << QStringLiteral("text.png");
    QTest::newRow("text as wmf") << QStringLiteral("text.wmf");
    QTest::newRow("emf without signature") << QStringLiteral("unsigned.emf");
    QTest::newRow("empty") << QStringLiteral("empty.bmp");
    QTest::newRow("header only") << QStringLiteral("header only.png");
    QTest::newRow("missing") << QStringLiteral("missing.tiff");
    QTest::newRow("folder") << QStringLiteral("folder.gif");
    QTest::newRow("fifo") << QStringLiteral("fifo.jpg");
}

void MediaProbeTest::refusesBrokenPicture()
{
    QFETCH(QString, name);
    FfmpegMediaProbe probe;
    const DecodedPicture picture = probe.decodePicture(path(name));
    QVERIFY(!picture.success);
    QVERIFY(picture.image.isNull());
    QCOMPARE(picture.width, 0);
    QCOMPARE(picture.height, 0);
}

QTEST_GUILESS_MAIN(MediaProbeTest)
#include "tst_mediaprobe.moc"
