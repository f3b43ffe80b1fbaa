#include "library/MediaProbe.h"

#include "library/FfmpegSupport.h"
#include "library/MetafileHelper.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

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
// Qt has no reader for Windows metafiles. They are drawn by a helper program of their
// own (library/MetafileHelper.h) with a time limit: if its converter crashes or hangs,
// the picture is merely not valid and the pass goes on.

std::optional<MetafileKind> metafileKindOf(const QString& path)
{
    if (path.endsWith(QLatin1String(".wmf"), Qt::CaseInsensitive))
        return MetafileKind::Wmf;
    if (path.endsWith(QLatin1String(".emf"), Qt::CaseInsensitive))
        return MetafileKind::Emf;
    return std::nullopt;
}

DecodedPicture decodeMetafile(const QString& path, MetafileKind kind, int timeLimitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
    DecodedPicture picture;
    const Result<QString> helper = metafileHelperPath();
    if (!helper) {
        // Every metafile fails alike; the reason is said once.
        static std::once_flag told;
        std::call_once(told, [&helper] { qWarning("%s", qUtf8Printable(helper.reason())); });
        return picture;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0 || file.size() > kMetafileInputLimit)
        return picture;
    // Qt lays out text only in a GUI application; elsewhere (the command-line companion,
    // tests) drawing an SVG text would abort the helper, so texts are left out there.
    const bool keepTexts = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QImage image = drawMetafileInHelper(helper.value(), kind, file.handle(), keepTexts, deadline);
    if (image.isNull())
        return picture;

    picture.success = true;
    picture.width = image.width();
    picture.height = image.height();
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

DecodedPicture FfmpegMediaProbe::decodePicture(const QString& path)
{
    DecodedPicture picture;
    if (!isRegularFile(path))
        return picture;
    if (const std::optional<MetafileKind> metafile = metafileKindOf(path))
        return decodeMetafile(path, *metafile, m_limits.timeLimitMs);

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
