#pragma once
// VideoFrames: the frames of one video file, at any time, for the preview of a loop.
//
// Asked for a time, the source gives the frame on the screen at that time (the last frame
// that starts at or before it) and when the next frame takes over. Playing forward decodes
// on from where the last request left off; a time far ahead or behind seeks to the key
// frame before it and decodes forward from there, so any frame costs at most one key-frame
// interval of decoding. Only the frame handed out is converted to pixels, directly at the
// size asked for.
//
// Each call is bounded like the measuring of a file: a time limit polled by FFmpeg and
// between packets, and a cap on the packets read, so a damaged file cannot hold up the
// player. A source is used by one thread at a time.

#include "library/MediaProbe.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace clipvane {

class VideoFrames {
public:
    struct Limits {
        int timeLimitMs = 5000;  // per call
        int packetLimit = 20000; // per call: well above a key-frame interval of any real file
        int decoderThreads = 2;  // the decoder's own threads (0: as many as there are cores)
        // The most pixels of a frame, declared or decoded: a larger one is not decoded, and
        // the video gives no frame (the preview shows it as a damaged file).
        qint64 mostFramePixels = kMostFramePixels;
    };

    // A frame: its picture and its time span in seconds from the video's first frame.
    // `end` is where the next frame starts, or +infinity after the last frame.
    struct Frame {
        QImage image;
        double start = 0.0;
        double end = 0.0;
    };

    // Opens the video at `path`; nothing when it is not a readable video.
    static std::unique_ptr<VideoFrames> open(const QString& path, Limits limits);
    static std::unique_ptr<VideoFrames> open(const QString& path) { return open(path, Limits{}); }
    ~VideoFrames();
    VideoFrames(const VideoFrames&) = delete;
    VideoFrames& operator=(const VideoFrames&) = delete;

    // The frame on the screen `seconds` after the first frame, scaled to `size` (the
    // caller keeps the proportions). Before the first frame: the first; after the last:
    // the last. Nothing when no frame can be decoded there.
    std::optional<Frame> frameAt(double seconds, QSize size);

    QSize nativeSize() const;
    // How many seeks the source made so far (a figure for tests and benchmarks).
    int seekCount() const;

private:
    struct State;
    explicit VideoFrames(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace clipvane
