#pragma once
// LoopFrames: the picture the panel shows at a time of the loop, drawn into a frame of the
// panel's shape. A video frame comes from its file (VideoFrames), a picture through the
// media probe's picture decoding, a fill wait is black. A file that is missing or cannot
// be decoded shows black with its name written in the warning colour, so that a hole in
// the loop is seen before it reaches the panel.
//
// Pictures of another size than the frame are scaled into it with their proportions kept
// and centred (fitInto), black around them.
//
// The renderer keeps the last few videos open and the last pictures drawn, so that playing
// on and stepping back and forth cost no reopening. It is used by one thread at a time.

#include "playback/LoopPlayback.h"
#include "playback/VideoFrames.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

namespace clipvane {

class MediaProbe;

// The colour of the text on a frame of a missing file.
inline constexpr QRgb kPreviewWarningColour = 0xFFFFB000;

// Texts written on the frame of a file that cannot be shown, above its name.
inline const QString kPreviewMissingText = QStringLiteral("Soubor chybí");
inline const QString kPreviewUnreadableText = QStringLiteral("Soubor nelze přehrát");

struct LoopFrame {
    QImage image;         // frame-sized, never null for a loop with entries
    int entry = -1;       // the playback entry shown
    double start = 0.0;   // loop time at which this picture appears
    double end = 0.0;     // loop time at which the next picture takes over (within the entry)
    bool missing = false; // the entry's file could not be shown
};

class LoopFrameRenderer {
public:
    // `playback` and `probe` outlive the renderer.
    LoopFrameRenderer(const LoopPlayback& playback, MediaProbe& probe,
                      VideoFrames::Limits videoLimits = {});
    ~LoopFrameRenderer();
    LoopFrameRenderer(const LoopFrameRenderer&) = delete;
    LoopFrameRenderer& operator=(const LoopFrameRenderer&) = delete;

    // The frame on the screen at loop time `seconds` (folded into the loop), `frameSize`
    // large. An empty loop gives a black frame with entry -1.
    LoopFrame frameAt(double seconds, QSize frameSize);
    // The frame of entry `entry` at `offset` seconds into it.
    LoopFrame entryFrame(int entry, double offset, QSize frameSize);

private:
    struct OpenVideo {
        QString path;
        std::unique_ptr<VideoFrames> frames; // null: the file could not be opened
    };
    struct DrawnStill {
        QString path;
        QSize frameSize;
        QImage image;
        bool missing = false;
    };

    VideoFrames* videoOf(const QString& path);
    DrawnStill stillOf(const PlaybackEntry& entry, QSize frameSize);
    QImage blackFrame(QSize frameSize);

    const LoopPlayback& m_playback;
    MediaProbe& m_probe;
    VideoFrames::Limits m_videoLimits;
    std::vector<OpenVideo> m_videos; // most recently used first
    QList<DrawnStill> m_stills;      // most recently used first
    QImage m_black;
};

// A black frame with `lines` written in the warning colour, centred (the last line, a
// file's name, cut with "…" to the width). Without a GUI application nothing can be
// written: the frame stays black.
QImage warningFrame(QSize frameSize, const QStringList& lines);

} // namespace clipvane
