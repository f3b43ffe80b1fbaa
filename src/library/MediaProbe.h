#pragma once
// The media probe: measuring one video file (and saving a thumbnail of its first
// frame) and decoding one still picture. `MediaProbe` is the seam the library update
// pass and the library browser call; `FfmpegMediaProbe` is the real implementation,
// with the FFmpeg libraries for videos, QImageReader for pictures and the helper program
// clipvane-metafile for Windows metafiles (library/MetafileHelper.h).

#include <QImage>
#include <QString>
#include <QtGlobal>

namespace clipvane {

// The measurements of one video. The caller starts from an all-zero result; the probe
// fills it only when it succeeds.
struct ProbeResult {
    double duration = 0.0; // playing time in seconds
    qint32 width = 0;      // native width of the first video stream
    qint32 height = 0;     // native height of the first video stream
    double fps = 0.0;      // average frame rate; 0 when the file does not tell
    qint32 hasAudio = 0;   // 1 when the file has a sound track that can be decoded
    // A first frame was decoded but its thumbnail could not be written (the file then has
    // no thumbnail; an older one is never left half replaced).
    bool thumbnailFailed = false;

    friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

// One decoded still picture. `image` is null and the size 0 x 0 when `success` is false.
struct DecodedPicture {
    bool success = false;
    QImage image;
    int width = 0;
    int height = 0;
};

class MediaProbe {
public:
    virtual ~MediaProbe() = default;

    // Measures the video at mediaPath. Returns 0 on success, otherwise a negative
    // status; `result` is left untouched on failure. On success a PNG of the first
    // frame at native size is written to thumbnailPath when the frame could be decoded;
    // a missing thumbnail does not fail the probe (a PNG that could not be written sets
    // result.thumbnailFailed). An empty thumbnailPath asks for no
    // thumbnail (the first frame is then not decoded at all).
    virtual int probeVideo(const QString& mediaPath, const QString& thumbnailPath,
                           ProbeResult& result) = 0;

    // Decodes the still picture at path.
    virtual DecodedPicture decodePicture(const QString& path) = 0;

    // True when probeVideo and decodePicture may run on several threads at once (for
    // different files). Probes that keep unguarded state say no, and are then called
    // from one thread at a time.
    virtual bool allowsConcurrentCalls() const { return false; }
};

// Status codes of probeVideo besides FFmpeg's own (negative) error codes.
inline constexpr int kProbeNoVideoStream = -1000; // the file has no video stream
inline constexpr int kProbeTimedOut = -1001;      // the per-file time limit ran out
inline constexpr int kProbeFrameTooLarge = -1002; // the frame has more than kMostFramePixels

// The most pixels a video frame or a picture may have (16384 x 8192, 512 MB decoded; an
// LED panel shows far fewer, and a 10000 x 8000 photo still fits): decoding a larger one
// would cost gigabytes and minutes. Such a file is not valid.
inline constexpr qint64 kMostFramePixels = 16384LL * 8192;

class FfmpegMediaProbe final : public MediaProbe {
public:
    // Limits that keep a damaged file from holding up the update pass: the whole probe
    // of one file may take at most timeLimitMs, and at most packetLimit packets are read
    // while looking for the first decodable frame.
    // mostFramePixels bounds every frame a decoder may produce, whatever the file declares.
    struct Limits {
        int timeLimitMs = 15000;
        int packetLimit = 3000;
        qint64 mostFramePixels = kMostFramePixels;
    };

    FfmpegMediaProbe();
    explicit FfmpegMediaProbe(Limits limits);

    int probeVideo(const QString& mediaPath, const QString& thumbnailPath,
                   ProbeResult& result) override;
    DecodedPicture decodePicture(const QString& path) override;
    // Videos and pictures are measured with per-call state only.
    bool allowsConcurrentCalls() const override { return true; }

    // QImageReader refuses pictures above 128 MB of pixels by default; a 10000 x 8000
    // JPEG needs 320 MB. This is the limit set before every decode, in megabytes. It also
    // holds for the whole process: decoded pixels of pictures and video frames being
    // measured at the same time (several jobs) never exceed it together; a job waits for
    // its share.
    static constexpr int kPictureAllocationLimitMb = 1024;

private:
    Limits m_limits;
};

} // namespace clipvane
