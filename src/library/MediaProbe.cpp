#include "library/MediaProbe.h"

#include "library/FfmpegSupport.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace clipvane {

namespace {

// A FIFO, a device or a folder named like a media file would block a read in the
// kernel, where no interrupt callback reaches; only regular files are opened.
bool isRegularFile(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The time budget of one probe; FFmpeg polls it through the interrupt callback during
// every blocking operation, and the first-frame loop checks it between packets.
class Deadline {
public:
    explicit Deadline(int limitMs)
        : m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs))
    {
    }
    bool expired() const { return std::chrono::steady_clock::now() >= m_end; }
    std::chrono::steady_clock::duration remaining() const
    {
        return m_end - std::chrono::steady_clock::now();
    }

    static int interruptCallback(void* opaque)
    {
        return static_cast<const Deadline*>(opaque)->expired() ? 1 : 0;
    }

private:
    std::chrono::steady_clock::time_point m_end;
};

// A file whose reads fail once the deadline has passed: a picture decoder reads as it
// decodes, so a decode that takes too long stops at its next read, as FFmpeg's interrupt
// callback stops a video.
class DeadlineFile final : public QFile {
public:
    DeadlineFile(const QString& path, const Deadline& deadline) : QFile(path), m_deadline(deadline)
    {
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_deadline.expired()) {
            setErrorString(QStringLiteral("time limit"));
            return -1;
        }
        return QFile::readData(data, maxSize);
    }

private:
    const Deadline& m_deadline;
};

using namespace ffmpeg;

// FFmpeg prints warnings about every damaged file to stderr; the library pass is
// silent about such files (they are recorded as not valid), so only fatal messages
// are let through.
void quietenFfmpegOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

bool isUsableRate(AVRational rate)
{
    return rate.num > 0 && rate.den > 0;
}

double durationOf(const AVFormatContext* format, const AVStream* video)
{
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return double(format->duration) / AV_TIME_BASE;
    if (video->duration != AV_NOPTS_VALUE && video->duration > 0)
        return double(video->duration) * av_q2d(video->time_base);
    return 0.0;
}

// The first video stream that is a real picture sequence: cover art and other attached
// pictures come as one-frame video streams and are skipped. -1 when there is none.
int firstVideoStream(const AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

bool hasDecodableAudio(const AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* parameters = format->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO &&
            avcodec_find_decoder(parameters->codec_id) != nullptr)
            return true;
    }
    return false;
}

// Decodes the first frame of the video stream, reading at most packetLimit packets.
// The process-wide budget of decoded pixels: what the measuring jobs decode at the same
// time, together, in bytes. A reservation larger than the whole budget is cut to it, so it
// runs alone.
class PixelBudget {
public:
    static PixelBudget& instance()
    {
        static PixelBudget budget;
        return budget;
    }

    class Reservation {
    public:
        Reservation(PixelBudget& budget, qint64 bytes)
            : m_budget(budget), m_bytes(std::min(bytes, budget.m_total))
        {
            std::unique_lock lock(m_budget.m_mutex);
            m_budget.m_freed.wait(lock,
                                  [this] { return m_budget.m_used + m_bytes <= m_budget.m_total; });
            m_budget.m_used += m_bytes;
        }
        ~Reservation()
        {
            {
                const std::lock_guard lock(m_budget.m_mutex);
                m_budget.m_used -= m_bytes;
            }
            m_budget.m_freed.notify_all();
        }
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;

    private:
        PixelBudget& m_budget;
        qint64 m_bytes;
    };

private:
    const qint64 m_total = qint64(FfmpegMediaProbe::kPictureAllocationLimitMb) * 1024 * 1024;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    qint64 m_used = 0; // guarded by m_mutex
};

bool fitsFrameLimit(qint64 width, qint64 height, qint64 mostPixels = kMostFramePixels)
{
    return width > 0 && height > 0 && width * height <= mostPixels;
}

// Bytes of the budget one decoded pixel stands for while a file is measured: the decoder's
// frame (up to 6 bytes a pixel for deep colour), its RGB copy and the picture written.
constexpr qint64 kBytesPerMeasuredPixel = 8;
// What any decoder of a file may produce without more being known: a frame of 4096 x 2304
// pixels, more than any panel shows; a larger frame needs the stream to declare it.
constexpr qint64 kUndeclaredFramePixels = 4096LL * 2304;

// The most pixels a decoder of a stream declaring width x height may produce: the declared
// size with room for the decoder's alignment, at least kUndeclaredFramePixels, at most
// `mostPixels`. The budget reserved for the stream is counted from it, so that what a
// decoder actually produces never exceeds what was reserved.
qint64 decoderPixelCap(qint64 width, qint64 height, qint64 mostPixels)
{
    const qint64 declared = width > 0 && height > 0 ? (width + 128) * (height + 128) : 0;
    return std::min(std::max(declared, kUndeclaredFramePixels), mostPixels);
}

// Options that bound each stream's decoder during the stream analysis to its cap; one
// dictionary per stream, as avformat_find_stream_info takes them.
class StreamOptions {
public:
    StreamOptions(const AVFormatContext* format, qint64 mostPixels)
        : m_options(format->nb_streams, nullptr)
    {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters* parameters = format->streams[i]->codecpar;
            if (parameters->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            const qint64 cap = decoderPixelCap(parameters->width, parameters->height, mostPixels);
            av_dict_set_int(&m_options[i], "max_pixels", cap, 0);
            m_reservedBytes += cap * kBytesPerMeasuredPixel;
        }
        // A container without a header (MPEG program streams) makes its streams as they
        // are met during the analysis, and their decoders take no options: such a stream
        // may decode up to the bound, and the analysis is counted for that.
        if (format->ctx_flags & AVFMTCTX_NOHEADER)
            m_reservedBytes = std::max(m_reservedBytes, mostPixels * kBytesPerMeasuredPixel);
    }
    ~StreamOptions()
    {
        for (AVDictionary*& options : m_options)
            av_dict_free(&options);
    }
    StreamOptions(const StreamOptions&) = delete;
    StreamOptions& operator=(const StreamOptions&) = delete;

    AVDictionary** data() { return m_options.empty() ? nullptr : m_options.data(); }
    qint64 reservedBytes() const { return m_reservedBytes; }

private:
    std::vector<AVDictionary*> m_options;
    qint64 m_reservedBytes = 0;
};

// Gives the memory of a large decode back to the system before its share of the budget is
// released. The decoders' buffers of a few megabytes come from the heap of the worker's
// thread, which keeps what was freed: without this, every worker would hold on to the
// memory of the largest frame it ever decoded, beyond what the budget counts.
class ReturnMemoryAfterwards {
public:
    explicit ReturnMemoryAfterwards(qint64 reservedBytes) : m_large(reservedBytes >= kLargeBytes) {}
    ~ReturnMemoryAfterwards()
    {
        if (m_large)
            ::malloc_trim(0);
    }
    ReturnMemoryAfterwards(const ReturnMemoryAfterwards&) = delete;
    ReturnMemoryAfterwards& operator=(const ReturnMemoryAfterwards&) = delete;

private:
    // Below this the kept memory is small beside the budget, and trimming costs time.
    static constexpr qint64 kLargeBytes = 128LL * 1024 * 1024;
    bool m_large;
};

// The first video stream whose declared frame exceeds `mostPixels`: such a file is refused
// before anything of it is decoded.
bool declaresTooLargeFrame(const AVFormatContext* format, qint64 mostPixels)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && parameters->width > 0 &&
            parameters->height > 0 &&
            !fitsFrameLimit(parameters->width, parameters->height, mostPixels))
            return true;
    }
    return false;
}

FramePtr decodeFirstFrame(AVFormatContext* format, int streamIndex, const Deadline& deadline,
                          int packetLimit, qint64 pixelCap)
{
    const AVStream* stream = format->streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return nullptr;
    // One thread: frame threading would queue several packets before the first frame
    // comes out, and starting threads costs more than decoding one frame.
    decoder->thread_count = 1;
    // The decoder refuses a frame larger than what was reserved for it, whatever the
    // file declared.
    decoder->max_pixels = pixelCap;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return nullptr;

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return nullptr;

    for (int packetsRead = 0; packetsRead < packetLimit && !deadline.expired(); ++packetsRead) {
        const int status = av_read_frame(format, packet.get());
        if (status < 0) {
            // End of the file (or a read error): drain what the decoder still holds.
            avcodec_send_packet(decoder.get(), nullptr);
            if (avcodec_receive_frame(decoder.get(), frame.get()) == 0)
                return frame;
            return nullptr;
        }
        if (packet->stream_index != streamIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        // A damaged packet is skipped; a later one may still decode.
        if (sent < 0 && sent != AVERROR(EAGAIN))
            continue;
        if (avcodec_receive_frame(decoder.get(), frame.get()) == 0)
            return frame;
    }
    return nullptr;
}

// Converts a decoded frame to an RGB picture of the same size.
QImage frameToImage(const AVFrame* frame)
{
    if (frame->width <= 0 || frame->height <= 0 || frame->format < 0)
        return QImage();
    ScalerPtr scaler(sws_getContext(
        frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
        frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler)
        return QImage();

    useDeclaredColours(scaler.get(), frame);

    // The scaler's vector code writes whole blocks and may run past the end of a row of
    // an odd width, so it draws into a padded, aligned buffer that is then copied.
    uint8_t* planes[4] = {};
    int strides[4] = {};
    if (av_image_alloc(planes, strides, frame->width, frame->height + 1, AV_PIX_FMT_RGB24, 64) < 0)
        return QImage();
    const int rows =
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    QImage image;
    if (rows == frame->height)
        image = QImage(planes[0], frame->width, frame->height, strides[0], QImage::Format_RGB888)
                    .copy();
    av_freep(&planes[0]);
    return image;
}

// Writes the PNG through a temporary file and a rename: a failed or interrupted write
// leaves no thumbnail (or the previous one) behind, never a truncated picture.
bool savePng(const QImage& image, const QString& path)
{
    AtomicFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "png");
    writer.setCompression(21);
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// ---- Metafiles -------------------------------------------------------------------
//
// Qt has no reader for Windows metafiles. libwmf draws a WMF into pixels; libemf2svg
// turns an EMF into SVG, which Qt draws. The converters are old C code that
// parses untrusted bytes, so each conversion runs in a forked child with a time limit:
// if it crashes or hangs, the picture is merely not valid and the pass goes on.

enum class Metafile { None, Wmf, Emf };

Metafile metafileKindOf(const QString& path)
{
    if (path.endsWith(QLatin1String(".wmf"), Qt::CaseInsensitive))
        return Metafile::Wmf;
    if (path.endsWith(QLatin1String(".emf"), Qt::CaseInsensitive))
        return Metafile::Emf;
    return Metafile::None;
}

// What a conversion hands back: the picture's size in pixels and either its SVG text or
// its pixels.
struct MetafileOutput {
    QSize size;
    enum Form : qint32 { Svg, Pixels } form = Svg;
    QByteArray payload;
};

// The same bound as for other pictures: 4 bytes a pixel.
bool fitsPictureLimit(QSize size)
{
    return qint64(size.width()) * size.height() * 4 <=
           qint64(FfmpegMediaProbe::kPictureAllocationLimitMb) * 1024 * 1024;
}

constexpr qint64 kMetafileInputLimit = 64 * 1024 * 1024;
constexpr qint64 kMetafileOutputLimit =
    qint64(FfmpegMediaProbe::kPictureAllocationLimitMb) * 1024 * 1024 + 64;
constexpr double kMetafileDpi = 96.0;

// A WMF is drawn by libwmf's own raster device (its SVG output would round every colour
// to the nearest named SVG colour) into width x height pixels of 0xFFRRGGBB.
// This and emfToSvg run in a child process that exits right after, so what the converter
// allocated is not released on the early returns.
std::optional<MetafileOutput> wmfToPixels(QByteArray data)
{
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_gd_function;
    wmfAPI* api = nullptr;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None)
        return std::nullopt;
    wmfD_Rect bounds{};
    unsigned int width = 0;
    unsigned int height = 0;
    if (wmf_mem_open(api, reinterpret_cast<unsigned char*>(data.data()), long(data.size())) !=
            wmf_E_None ||
        wmf_scan(api, 0, &bounds) != wmf_E_None ||
        wmf_display_size(api, &width, &height, kMetafileDpi, kMetafileDpi) != wmf_E_None ||
        width == 0 || height == 0 || !fitsPictureLimit(QSize(int(width), int(height))))
        return std::nullopt;
    wmf_gd_t* device = WMF_GD_GetData(api);
    device->type = wmf_gd_image;
    device->bbox = bounds;
    device->width = width;
    device->height = height;
    if (wmf_play(api, 0, &bounds) != wmf_E_None || !device->gd_image)
        return std::nullopt;
    const int* pixels = wmf_gd_image_pixels(device->gd_image);
    if (!pixels)
        return std::nullopt;
    // gd keeps 7 bits of transparency (0 = opaque) above the colour; the page is white.
    MetafileOutput output{QSize(int(width), int(height)), MetafileOutput::Pixels, {}};
    output.payload.resize(qsizetype(width) * height * 4);
    quint32* target = reinterpret_cast<quint32*>(output.payload.data());
    for (qsizetype i = 0, count = qsizetype(width) * height; i < count; ++i) {
        const quint32 pixel = quint32(pixels[i]);
        const quint32 transparency = (pixel >> 24) & 0x7F;
        const auto blend = [transparency](quint32 channel) {
            return (channel * (127 - transparency) + 255 * transparency) / 127;
        };
        target[i] = 0xFF000000u | blend((pixel >> 16) & 0xFF) << 16 |
                    blend((pixel >> 8) & 0xFF) << 8 | blend(pixel & 0xFF);
    }
    return output;
}

// The picture size of an EMF from its header: the frame (in 0.01 mm) at the resolution
// of the reference device the file was made on, or else the inclusive bounds in pixels.
QSize emfSize(const QByteArray& data)
{
    if (data.size() < 88)
        return QSize();
    const auto at = [&data](int offset) {
        return qFromLittleEndian<qint32>(data.constData() + offset);
    };
    if (at(0) != 1 || at(40) != 0x464D4520) // EMR_HEADER, " EMF"
        return QSize();
    // EMR_HEADER: bounds (left, top, right, bottom) at 8, frame at 24, reference
    // device size in pixels at 72 and in millimetres at 80.
    const qint64 frameWidth = qint64(at(32)) - at(24);
    const qint64 frameHeight = qint64(at(36)) - at(28);
    const qint32 devicePixelsX = at(72);
    const qint32 devicePixelsY = at(76);
    const qint32 deviceMillimetresX = at(80);
    const qint32 deviceMillimetresY = at(84);
    if (frameWidth > 0 && frameHeight > 0 && devicePixelsX > 0 && devicePixelsY > 0 &&
        deviceMillimetresX > 0 && deviceMillimetresY > 0) {
        const double width = frameWidth / 100.0 * devicePixelsX / deviceMillimetresX;
        const double height = frameHeight / 100.0 * devicePixelsY / deviceMillimetresY;
        if (width >= 1 && height >= 1 && width < 1e6 && height < 1e6)
            return QSize(int(std::lround(width)), int(std::lround(height)));
    }
    const qint64 boundsWidth = qint64(at(16)) - at(8) + 1;
    const qint64 boundsHeight = qint64(at(20)) - at(12) + 1;
    if (boundsWidth > 0 && boundsHeight > 0 && boundsWidth < 1000000 && boundsHeight < 1000000)
        return QSize(int(boundsWidth), int(boundsHeight));
    return QSize();
}

std::optional<MetafileOutput> emfToSvg(QByteArray data)
{
    const QSize size = emfSize(data);
    if (size.isEmpty() || !fitsPictureLimit(size))
        return std::nullopt;
    generatorOptions options;
    std::memset(&options, 0, sizeof options);
    options.nameSpace = const_cast<char*>("");
    options.emfplus = true;
    options.svgDelimiter = true;
    char* text = nullptr;
    size_t length = 0;
    const int converted = emf2svg(data.data(), size_t(data.size()), &text, &length, &options);
    std::optional<MetafileOutput> result;
    if (converted == 1 && text && length > 0)
        result = MetafileOutput{size, MetafileOutput::Svg, QByteArray(text, qsizetype(length))};
    std::free(text);
    return result;
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

QByteArray withoutTexts(const QByteArray& svg);

// An EMF drawn into pixels, all of it in the child: the SVG the converter writes can be
// far larger than the file (a million line records), and parsing and drawing it are
// bounded there by the child's time limit and memory ceiling, not in the process that
// asked. `keepTexts` is false where Qt cannot lay out text (no GUI application).
std::optional<MetafileOutput> emfToPixels(QByteArray data, bool keepTexts)
{
    const std::optional<MetafileOutput> svg = emfToSvg(std::move(data));
    if (!svg)
        return std::nullopt;
    QSvgRenderer renderer(keepTexts ? svg->payload : withoutTexts(svg->payload));
    if (!renderer.isValid())
        return std::nullopt;
    // A metafile draws on a page: white where it draws nothing.
    QImage image(svg->size, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(svg->size)));
    }
    // RGB32 rows of a width in whole pixels carry no padding: the pixels go as they are.
    MetafileOutput output{svg->size, MetafileOutput::Pixels, {}};
    output.payload =
        QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return output;
}

// The address space a converting child may use beyond what it inherits: three times the
// largest picture allowed (the drawing, its SVG text and the parsed document) and room for
// the converter's own data.
constexpr qint64 kMetafileChildMemory =
    3 * qint64(FfmpegMediaProbe::kPictureAllocationLimitMb) * 1024 * 1024 + 512 * 1024 * 1024;

// Bounds the child's memory: the address space it has now (inherited from the parent)
// plus kMetafileChildMemory. An allocation beyond fails, and the child with it.
void limitChildMemory()
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const qint64 inherited = qint64(pages) * ::sysconf(_SC_PAGESIZE);
    const rlim_t limit = rlim_t(inherited + kMetafileChildMemory);
    const rlimit bound{limit, limit};
    ::setrlimit(RLIMIT_AS, &bound);
}

// Runs the conversion in a child process. The child sends the width, the height and the
// form (three 32-bit numbers), then the payload, through a pipe and exits with 0. A child
// that fails, crashes, runs out of its memory, sends too much or outlives the deadline
// gives no result.
std::optional<MetafileOutput> convertIsolated(Metafile kind, const QByteArray& data,
                                              const Deadline& deadline)
{
    const bool keepTexts = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(fds[0]);
        limitChildMemory();
        const std::optional<MetafileOutput> converted =
            kind == Metafile::Wmf ? wmfToPixels(data) : emfToPixels(data, keepTexts);
        if (!converted)
            ::_exit(1);
        const qint32 header[3] = {converted->size.width(), converted->size.height(),
                                  converted->form};
        const bool sent =
            writeAll(fds[1], reinterpret_cast<const char*>(header), sizeof header) &&
            writeAll(fds[1], converted->payload.constData(), converted->payload.size());
        ::_exit(sent ? 0 : 1);
    }

    ::close(fds[1]);
    QByteArray received;
    bool complete = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining());
        if (left.count() <= 0)
            break;
        pollfd waiting{fds[0], POLLIN, 0};
        const int ready = ::poll(&waiting, 1, int(std::min<qint64>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[65536];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            complete = got == 0;
            break;
        }
        if (received.size() + got > kMetafileOutputLimit)
            break;
        received.append(buffer, got);
    }
    ::close(fds[0]);
    if (!complete)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const qsizetype headerSize = 3 * sizeof(qint32);
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || received.size() < headerSize)
        return std::nullopt;
    MetafileOutput output;
    output.size = QSize(qFromUnaligned<qint32>(received.constData()),
                        qFromUnaligned<qint32>(received.constData() + sizeof(qint32)));
    output.form = MetafileOutput::Form(qFromUnaligned<qint32>(received.constData() + 8));
    output.payload = received.mid(headerSize);
    return output;
}

// Qt lays out text only in a GUI application; elsewhere (the command-line companion,
// tests) drawing an SVG text would abort the program, so texts are left out there.
QByteArray withoutTexts(const QByteArray& svg)
{
    QXmlStreamReader reader(svg);
    QByteArray filtered;
    QXmlStreamWriter writer(&filtered);
    int skipDepth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.hasError())
            return QByteArray();
        if (skipDepth > 0) {
            if (reader.isStartElement())
                ++skipDepth;
            else if (reader.isEndElement())
                --skipDepth;
            continue;
        }
        if (reader.isStartElement() && reader.name() == QLatin1String("text")) {
            skipDepth = 1;
            continue;
        }
        writer.writeCurrentToken(reader);
    }
    return filtered;
}

DecodedPicture decodeMetafile(const QString& path, Metafile kind, int timeLimitMs)
{
    DecodedPicture picture;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMetafileInputLimit)
        return picture;
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return picture;

    const Deadline deadline(timeLimitMs);
    const std::optional<MetafileOutput> converted = convertIsolated(kind, data, deadline);
    if (!converted || converted->size.isEmpty() || !fitsPictureLimit(converted->size))
        return picture;
    const QSize size = converted->size;

    // Both converters hand back pixels; the process that asked never parses a drawing.
    if (converted->form != MetafileOutput::Pixels ||
        converted->payload.size() != qsizetype(size.width()) * size.height() * 4)
        return picture;
    const QImage image = QImage(reinterpret_cast<const uchar*>(converted->payload.constData()),
                                size.width(), size.height(), QImage::Format_RGB32)
                             .copy();
    if (image.isNull())
        return picture;

    picture.success = true;
    picture.width = size.width();
    picture.height = size.height();
    picture.image = std::move(image);
    return picture;
}

} // namespace

FfmpegMediaProbe::FfmpegMediaProbe() : FfmpegMediaProbe(Limits{}) {}

FfmpegMediaProbe::FfmpegMediaProbe(Limits limits) : m_limits(limits)
{
    quietenFfmpegOnce();
}

int FfmpegMediaProbe::probeVideo(const QString& mediaPath, const QString& thumbnailPath,
                                 ProbeResult& result)
{
    if (!isRegularFile(mediaPath))
        return AVERROR(ENOENT);

    const Deadline deadline(m_limits.timeLimitMs);
    AVFormatContext* rawFormat = avformat_alloc_context();
    if (!rawFormat)
        return AVERROR(ENOMEM);
    rawFormat->interrupt_callback.callback = &Deadline::interruptCallback;
    rawFormat->interrupt_callback.opaque = const_cast<Deadline*>(&deadline);

    // Media files may only refer to local files: a playlist disguised as a video must
    // not make the pass reach out to the network. The "file:" prefix keeps a name with
    // a colon from being taken for another protocol.
    AVDictionary* rawOptions = nullptr;
    av_dict_set(&rawOptions, "protocol_whitelist", "file", 0);
    std::unique_ptr<AVDictionary, DictionaryFreer> options;
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(mediaPath);
    const int opened = avformat_open_input(&rawFormat, url.constData(), nullptr, &rawOptions);
    options.reset(rawOptions);
    if (opened < 0) // avformat_open_input frees the context on failure
        return deadline.expired() ? kProbeTimedOut : opened;
    FormatPtr format(rawFormat);

    // The frame size a container declares is known before anything is decoded.
    const qint64 mostPixels = std::min(m_limits.mostFramePixels, kMostFramePixels);
    if (declaresTooLargeFrame(format.get(), mostPixels))
        return kProbeFrameTooLarge;
    {
        // The analysis decodes frames too: each decoder is bounded to its stream's cap, and
        // what the caps allow is counted against the process's budget while it runs.
        StreamOptions streamOptions(format.get(), mostPixels);
        const PixelBudget::Reservation analysing(PixelBudget::instance(),
                                                 streamOptions.reservedBytes());
        const ReturnMemoryAfterwards analysed(streamOptions.reservedBytes());
        const int found = avformat_find_stream_info(format.get(), streamOptions.data());
        if (found < 0)
            return deadline.expired() ? kProbeTimedOut : found;
    }

    const int videoIndex = firstVideoStream(format.get());
    if (videoIndex < 0)
        return kProbeNoVideoStream;
    const AVStream* video = format->streams[videoIndex];
    // A video stream nothing can decode, or one without a picture size, cannot be shown.
    if (!avcodec_find_decoder(video->codecpar->codec_id))
        return AVERROR_DECODER_NOT_FOUND;
    if (video->codecpar->width <= 0 || video->codecpar->height <= 0)
        return AVERROR_INVALIDDATA;
    if (!fitsFrameLimit(video->codecpar->width, video->codecpar->height, mostPixels))
        return kProbeFrameTooLarge;

    ProbeResult measured;
    measured.duration = durationOf(format.get(), video);
    measured.width = video->codecpar->width;
    measured.height = video->codecpar->height;
    if (isUsableRate(video->avg_frame_rate))
        measured.fps = av_q2d(video->avg_frame_rate);
    else if (isUsableRate(video->r_frame_rate))
        measured.fps = av_q2d(video->r_frame_rate);
    measured.hasAudio = hasDecodableAudio(format.get()) ? 1 : 0;

    if (!thumbnailPath.isEmpty()) {
        // The decoded frame, its RGB copy and the PNG being written share the process's
        // budget of decoded pixels with the other jobs.
        const qint64 cap = decoderPixelCap(measured.width, measured.height, mostPixels);
        const PixelBudget::Reservation pixels(PixelBudget::instance(),
                                              cap * kBytesPerMeasuredPixel);
        const ReturnMemoryAfterwards decoded(cap * kBytesPerMeasuredPixel);
        // Failing to make a thumbnail does not make the measurements wrong.
        const FramePtr frame =
            decodeFirstFrame(format.get(), videoIndex, deadline, m_limits.packetLimit, cap);
        // A frame beyond the bound (the file declared a smaller one) is not a picture of
        // the file that may be shown: the file is not valid.
        if (frame && !fitsFrameLimit(frame->width, frame->height, mostPixels))
            return kProbeFrameTooLarge;
        if (frame) {
            const QImage image = frameToImage(frame.get());
            if (!image.isNull())
                measured.thumbnailFailed = !savePng(image, thumbnailPath);
        }
    }

    result = measured;
    return 0;
}

bool FfmpegMediaProbe::needsQuietProcess(const QString& path) const
{
    return metafileKindOf(path) != Metafile::None;
}

DecodedPicture FfmpegMediaProbe::decodePicture(const QString& path)
{
    DecodedPicture picture;
    if (!isRegularFile(path))
        return picture;
    const Metafile metafile = metafileKindOf(path);
    if (metafile != Metafile::None)
        return decodeMetafile(path, metafile, m_limits.timeLimitMs);

    // The limit is process-wide; set once, not by every one of several decoding threads.
    static std::once_flag limitSet;
    std::call_once(limitSet, [] { QImageReader::setAllocationLimit(kPictureAllocationLimitMb); });
    // Pictures have the time limit of videos.
    const Deadline deadline(m_limits.timeLimitMs);
    DeadlineFile file(path, deadline);
    if (!file.open(QIODevice::ReadOnly))
        return picture;
    QImageReader reader(&file, QFileInfo(path).suffix().toLatin1());
    reader.setDecideFormatFromContent(true);
    // The stored pixel size counts, not an orientation the file may ask for.
    reader.setAutoTransform(false);
    // A picture above the pixel bound is not decoded at all; the size a reader announces
    // also bounds how long decoding takes. Pictures of unknown size are bounded by the
    // reader's allocation limit.
    const QSize announced = reader.size();
    if (announced.isValid() && !fitsFrameLimit(announced.width(), announced.height()))
        return picture;
    const qint64 bytes = announced.isValid() ? qint64(announced.width()) * announced.height() * 4
                                             : qint64(kPictureAllocationLimitMb) * 1024 * 1024;
    const PixelBudget::Reservation pixels(PixelBudget::instance(), bytes);
    QImage image;
    if (!reader.read(&image) || image.isNull() || !fitsFrameLimit(image.width(), image.height()))
        return picture;

    picture.success = true;
    picture.width = image.width();
    picture.height = image.height();
    picture.image = std::move(image);
    return picture;
}

} // namespace clipvane
