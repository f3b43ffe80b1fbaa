#include "playback/VideoFrames.h"

#include "library/FfmpegSupport.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include <sys/stat.h>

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

// Decoding on from the frame on the screen is cheaper than a seek as long as the time asked
// for lies within about one key-frame interval ahead.
constexpr double kForwardDecodeSeconds = 2.5;

using namespace ffmpeg;

bool isRegularFile(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void quietenFfmpegOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// A decoded frame and the time it starts, in seconds from the video's first frame.
struct TimedFrame {
    FramePtr frame;
    double start = 0.0;
    quint64 serial = 0; // which decoded frame it is: addresses of freed frames come back
    explicit operator bool() const { return bool(frame); }
};

void freeImageBuffer(void* buffer)
{
    av_free(buffer);
}

} // namespace

struct VideoFrames::State {
    Limits limits;
    FormatPtr format;
    CodecPtr decoder;
    PacketPtr packet;
    ScalerPtr scaler;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    qint64 origin = 0;       // the stream's first timestamp
    double frameStep = 0.04; // seconds of one frame, for frames without a timestamp
    QSize nativeSize;

    TimedFrame shown;      // the frame on the screen at the last time asked for
    TimedFrame next;       // the frame after it, already decoded
    bool draining = false; // the file is read to its end; the decoder gives what it holds
    bool atEnd = false;    // nothing more comes after `next` (or after `shown`)
    double lastStart = -1.0;
    int seeks = 0;

    // The call's budget.
    std::chrono::steady_clock::time_point deadline;
    int packetsRead = 0;

    quint64 decoded = 0; // frames decoded so far

    // The last conversion, kept while the same frame is asked for at the same size.
    QImage converted;
    quint64 convertedSerial = 0;
    QSize convertedSize;

    static int interruptCallback(void* opaque)
    {
        const auto* state = static_cast<const State*>(opaque);
        return std::chrono::steady_clock::now() >= state->deadline ? 1 : 0;
    }
    bool overBudget() const
    {
        return packetsRead >= limits.packetLimit || std::chrono::steady_clock::now() >= deadline;
    }

    double secondsOf(const AVFrame* frame)
    {
        qint64 stamp = frame->best_effort_timestamp;
        if (stamp == AV_NOPTS_VALUE)
            stamp = frame->pts;
        const double start = stamp == AV_NOPTS_VALUE ? lastStart + frameStep
                                                     : double(stamp - origin) * av_q2d(timeBase);
        lastStart = start;
        return start;
    }

    // The next decoded frame; an empty one at the end of the file, after a read that did
    // not end in time, or when nothing more can be decoded.
    TimedFrame receive()
    {
        FramePtr frame(av_frame_alloc());
        if (!frame)
            return {};
        for (;;) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            // A frame beyond the bound (the decoder's own check aside) is not shown.
            if (received == 0 && qint64(frame->width) * frame->height > limits.mostFramePixels) {
                atEnd = true;
                return {};
            }
            if (received == 0) {
                const double start = secondsOf(frame.get());
                return {std::move(frame), start, ++decoded};
            }
            if (received != AVERROR(EAGAIN) || draining) {
                atEnd = true;
                return {};
            }
            if (overBudget())
                return {};
            const int read = av_read_frame(format.get(), packet.get());
            if (read < 0) {
                // The end of the file (or a read error): the decoder gives what it holds.
                draining = true;
                avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            ++packetsRead;
            if (packet->stream_index == streamIndex)
                avcodec_send_packet(decoder.get(), packet.get()); // a damaged packet is skipped
            av_packet_unref(packet.get());
        }
    }

    // Decodes on until `shown` is the last frame that starts at or before `seconds` and
    // `next` the one after it (when there is one).
    void advanceTo(double seconds)
    {
        for (;;) {
            if (!next) {
                if (atEnd)
                    return;
                next = receive();
                if (!next)
                    return;
            }
            if (shown && next.start > seconds)
                return;
            if (!shown || next.start <= seconds) {
                shown = std::move(next);
                next = {};
                continue;
            }
        }
    }

    bool seekTo(double seconds)
    {
        ++seeks;
        const qint64 target =
            origin + qint64(std::floor(std::max(seconds, 0.0) / av_q2d(timeBase)));
        shown = {};
        next = {};
        draining = false;
        atEnd = false;
        lastStart = -1.0;
        if (av_seek_frame(format.get(), streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(format.get(), streamIndex, origin, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers(decoder.get());
        return true;
    }

    QImage convert(const TimedFrame& timed, QSize size)
    {
        if (timed.serial == convertedSerial && size == convertedSize && !converted.isNull())
            return converted;
        const AVFrame* frame = timed.frame.get();
        if (frame->width <= 0 || frame->height <= 0 || frame->format < 0 || size.isEmpty())
            return QImage();
        SwsContext* context = sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                                   static_cast<AVPixelFormat>(frame->format),
                                                   size.width(), size.height(), AV_PIX_FMT_RGB32,
                                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
        scaler.reset(context);
        if (!context)
            return QImage();

        useDeclaredColours(context, frame);

        // The scaler's vector code writes whole blocks and may run past a row's end: it
        // draws into an aligned buffer with a spare row, which the picture then owns.
        uint8_t* planes[4] = {};
        int strides[4] = {};
        if (av_image_alloc(planes, strides, size.width(), size.height() + 1, AV_PIX_FMT_RGB32, 64) <
            0)
            return QImage();
        const int rows =
            sws_scale(context, frame->data, frame->linesize, 0, frame->height, planes, strides);
        if (rows != size.height()) {
            av_freep(&planes[0]);
            return QImage();
        }
        converted = QImage(planes[0], size.width(), size.height(), strides[0], QImage::Format_RGB32,
                           &freeImageBuffer, planes[0]);
        convertedSerial = timed.serial;
        convertedSize = size;
        return converted;
    }
};

VideoFrames::VideoFrames(std::unique_ptr<State> state) : m_state(std::move(state)) {}

VideoFrames::~VideoFrames() = default;

std::unique_ptr<VideoFrames> VideoFrames::open(const QString& path, Limits limits)
{
    quietenFfmpegOnce();
    if (!isRegularFile(path))
        return nullptr;
    auto state = std::make_unique<State>();
    state->limits = limits;
    state->deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeLimitMs);

    AVFormatContext* rawFormat = avformat_alloc_context();
    if (!rawFormat)
        return nullptr;
    rawFormat->interrupt_callback.callback = &State::interruptCallback;
    rawFormat->interrupt_callback.opaque = state.get();
    // Local files only: a playlist disguised as a video must not reach out to the network.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
    const int opened = avformat_open_input(&rawFormat, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) // avformat_open_input frees the context on failure
        return nullptr;
    state->format.reset(rawFormat);
    // A frame size the container declares beyond the bound is refused before anything is
    // decoded; the analysis and the decoder are bounded to it whatever the file declares.
    const qint64 mostPixels = std::min(limits.mostFramePixels, kMostFramePixels);
    state->limits.mostFramePixels = mostPixels;
    for (unsigned i = 0; i < rawFormat->nb_streams; ++i) {
        const AVCodecParameters* parameters = rawFormat->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(rawFormat->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
            qint64(parameters->width) * parameters->height > mostPixels)
            return nullptr;
    }
    std::vector<AVDictionary*> streamOptions(rawFormat->nb_streams, nullptr);
    for (unsigned i = 0; i < rawFormat->nb_streams; ++i) {
        if (rawFormat->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            av_dict_set_int(&streamOptions[i], "max_pixels", mostPixels, 0);
    }
    const int found = avformat_find_stream_info(
        rawFormat, streamOptions.empty() ? nullptr : streamOptions.data());
    for (AVDictionary*& streamOption : streamOptions)
        av_dict_free(&streamOption);
    if (found < 0)
        return nullptr;

    for (unsigned i = 0; i < rawFormat->nb_streams; ++i) {
        const AVStream* stream = rawFormat->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            state->streamIndex = int(i);
            break;
        }
    }
    if (state->streamIndex < 0)
        return nullptr;
    AVStream* stream = rawFormat->streams[state->streamIndex];
    // Only the video stream is read.
    for (unsigned i = 0; i < rawFormat->nb_streams; ++i)
        rawFormat->streams[i]->discard =
            int(i) == state->streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    state->decoder.reset(avcodec_alloc_context3(codec));
    if (!state->decoder ||
        avcodec_parameters_to_context(state->decoder.get(), stream->codecpar) < 0)
        return nullptr;
    state->decoder->thread_count = limits.decoderThreads;
    state->decoder->max_pixels = mostPixels;
    if (avcodec_open2(state->decoder.get(), codec, nullptr) < 0)
        return nullptr;
    state->packet.reset(av_packet_alloc());
    if (!state->packet)
        return nullptr;

    state->timeBase = stream->time_base;
    if (state->timeBase.num <= 0 || state->timeBase.den <= 0)
        return nullptr;
    state->origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0
                                ? stream->avg_frame_rate
                                : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        state->frameStep = av_q2d(av_inv_q(rate));
    state->nativeSize = QSize(stream->codecpar->width, stream->codecpar->height);
    return std::unique_ptr<VideoFrames>(new VideoFrames(std::move(state)));
}

std::optional<VideoFrames::Frame> VideoFrames::frameAt(double seconds, QSize size)
{
    State& state = *m_state;
    state.deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(state.limits.timeLimitMs);
    state.packetsRead = 0;
    if (!std::isfinite(seconds))
        seconds = 0.0;

    const bool forward = state.shown && seconds >= state.shown.start &&
                         seconds - state.shown.start <= kForwardDecodeSeconds;
    if (!forward && !state.seekTo(seconds))
        return std::nullopt;
    state.advanceTo(seconds);
    // A seek that came out behind the frames (or a time before the first frame): the
    // first frame there is.
    if (!state.shown && state.next) {
        state.shown = std::move(state.next);
        state.next = {};
    }
    // Nothing decoded from the key frame found: the file may not be seekable; from its start.
    if (!state.shown && state.seeks > 0 && seconds > 0.0 && state.seekTo(0.0))
        state.advanceTo(seconds);
    if (!state.shown)
        return std::nullopt;
    if (!state.next && !state.atEnd)
        state.next = state.receive();

    Frame frame;
    frame.start = state.shown.start;
    if (state.next)
        frame.end = state.next.start;
    else if (state.atEnd)
        frame.end = std::numeric_limits<double>::infinity();
    else
        frame.end = frame.start + state.frameStep; // the budget ran out before the next frame
    frame.image = state.convert(state.shown, size);
    if (frame.image.isNull())
        return std::nullopt;
    return frame;
}

QSize VideoFrames::nativeSize() const
{
    return m_state->nativeSize;
}

int VideoFrames::seekCount() const
{
    return m_state->seeks;
}

} // namespace clipvane
