/*
 * Turns a loop time into a frame-sized image for the panel. frameAt asks the LoopPlayback for the
 * entry and the offset into it, and entryFrame then chooses by the entry's kind. A wait gives the
 * cached black frame and a video gives a frame decoded from one of the files videoOf keeps open. A
 * picture, or a video that yields no frame, gets the image stillOf decodes and fits, or a warning
 * frame. Both caches keep the most recently used item first and drop the last one when full.
 */
#include "playback/LoopFrames.h"

#include "library/FileProps.h"
#include "library/MediaProbe.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace clipvane {
namespace {

// Videos kept open: the one playing, the one before (a step back), the next one.
constexpr qsizetype kOpenVideos = 3;
// Pictures already fitted into a frame, kept with their path and frame size; the same picture in
// another frame size is drawn again.
constexpr qsizetype kDrawnStills = 4;
// A frame counts as started this much before its time: loop times are sums of entry starts
// and frame offsets, and a sum may come out a rounding step short of the frame's start.
constexpr double kTimeSlack = 1e-6;

// `picture` scaled into a black frame with its proportions kept.
QImage fittedIntoFrame(const QImage& picture, QSize frameSize, Qt::TransformationMode mode)
{
    const QRect target = fitInto(frameSize, picture.size());
    // When the fitted rectangle fills the whole frame, no border is painted; the picture is only
    // scaled, or returned as it is when it already has the frame's size.
    if (target.size() == frameSize)
        return picture.size() == frameSize ? picture
                                           : picture.scaled(frameSize, Qt::IgnoreAspectRatio, mode);
    QImage frame(frameSize, QImage::Format_RGB32);
    frame.fill(Qt::black);
    if (target.isEmpty())
        return frame;
    QPainter painter(&frame);
    painter.drawImage(target.topLeft(),
                      picture.size() == target.size()
                          ? picture
                          : picture.scaled(target.size(), Qt::IgnoreAspectRatio, mode));
    return frame;
}

} // namespace

QImage warningFrame(QSize frameSize, const QStringList& lines)
{
    QImage frame(frameSize, QImage::Format_RGB32);
    frame.fill(Qt::black);
    // Qt lays out text only in a GUI application (the command line makes one for this).
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || lines.isEmpty() ||
        frameSize.isEmpty())
        return frame;
    QPainter painter(&frame);
    QFont font = painter.font();
    // The text height follows the frame: a 1080-pixel frame gives 67-pixel text, and small frames
    // never go below 10 pixels.
    font.setPixelSize(std::max(10, frameSize.height() / 16));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(kPreviewWarningColour));
    const QFontMetrics metrics(font);
    // A 1920-wide frame keeps 96 pixels on each side and cuts each line to 1728; the block of
    // lines is centred vertically.
    const int margin = frameSize.width() / 20;
    const int width = frameSize.width() - 2 * margin;
    const int lineHeight = metrics.lineSpacing();
    int y = (frameSize.height() - lineHeight * int(lines.size())) / 2;
    for (const QString& line : lines) {
        const QString shown = metrics.elidedText(line, Qt::ElideMiddle, width);
        painter.drawText(QRect(margin, y, width, lineHeight), Qt::AlignCenter, shown);
        y += lineHeight;
    }
    return frame;
}

LoopFrameRenderer::LoopFrameRenderer(const LoopPlayback& playback, MediaProbe& probe,
                                     VideoFrames::Limits videoLimits)
    : m_playback(playback), m_probe(probe), m_videoLimits(videoLimits)
{
}

LoopFrameRenderer::~LoopFrameRenderer() = default;

QImage LoopFrameRenderer::blackFrame(QSize frameSize)
{
    // Redrawn only when the size changes; with Qt's implicit sharing, every return shares the one
    // image.
    if (m_black.size() != frameSize) {
        m_black = QImage(frameSize, QImage::Format_RGB32);
        m_black.fill(Qt::black);
    }
    return m_black;
}

VideoFrames* LoopFrameRenderer::videoOf(const QString& path)
{
    const auto found = std::find_if(m_videos.begin(), m_videos.end(),
                                    [&](const OpenVideo& video) { return video.path == path; });
    if (found != m_videos.end()) {
        // Rotating the found video to the head keeps the list in order of last use without
        // reopening anything.
        if (found != m_videos.begin())
            std::rotate(m_videos.begin(), found, found + 1);
        return m_videos.front().frames.get();
    }
    if (qsizetype(m_videos.size()) >= kOpenVideos)
        m_videos.pop_back();
    // A file that fails to open is stored as a null pointer too, so it is not tried again while it
    // stays in the list; the caller gets null.
    m_videos.insert(m_videos.begin(), OpenVideo{path, VideoFrames::open(path, m_videoLimits)});
    return m_videos.front().frames.get();
}

LoopFrameRenderer::DrawnStill LoopFrameRenderer::stillOf(const PlaybackEntry& entry,
                                                         QSize frameSize)
{
    const auto found = std::find_if(m_stills.begin(), m_stills.end(), [&](const DrawnStill& still) {
        return still.path == entry.localPath && still.frameSize == frameSize;
    });
    if (found != m_stills.end()) {
        if (found != m_stills.begin())
            std::rotate(m_stills.begin(), found, found + 1);
        return m_stills.front();
    }
    DrawnStill still{entry.localPath, frameSize, QImage(), false};
    // A video comes here only when its frames could not be decoded.
    const DecodedPicture decoded = entry.kind != PlaybackKind::Picture || entry.localPath.isEmpty()
                                       ? DecodedPicture()
                                       : m_probe.decodePicture(entry.localPath);
    if (decoded.success && !decoded.image.isNull()) {
        still.image = fittedIntoFrame(decoded.image.convertToFormat(QImage::Format_RGB32),
                                      frameSize, Qt::SmoothTransformation);
    } else {
        still.missing = true;
        // The text above the key tells a file that exists but could not be decoded apart from one
        // that is absent.
        const bool exists = !entry.localPath.isEmpty() && QFileInfo(entry.localPath).isFile();
        still.image =
            warningFrame(frameSize, {exists ? kPreviewUnreadableText : kPreviewMissingText,
                                     printableKey(entry.key)});
    }
    if (m_stills.size() >= kDrawnStills)
        m_stills.removeLast();
    m_stills.prepend(still);
    return still;
}

LoopFrame LoopFrameRenderer::frameAt(double seconds, QSize frameSize)
{
    const int entry = m_playback.entryAt(seconds);
    if (entry < 0) {
        LoopFrame frame;
        frame.image = blackFrame(frameSize);
        return frame;
    }
    return entryFrame(entry, m_playback.loopTime(seconds) - m_playback.entries.at(entry).start,
                      frameSize);
}

LoopFrame LoopFrameRenderer::entryFrame(int entry, double offset, QSize frameSize)
{
    LoopFrame frame;
    if (entry < 0 || entry >= m_playback.entries.size()) {
        frame.image = blackFrame(frameSize);
        return frame;
    }
    const PlaybackEntry& shown = m_playback.entries.at(entry);
    // Clamped so that a time slightly before or beyond the entry still asks for one of its own
    // frames.
    offset = std::clamp(offset, 0.0, shown.length);
    frame.entry = entry;
    frame.start = shown.start;
    frame.end = shown.end();

    if (shown.kind == PlaybackKind::Wait) {
        frame.image = blackFrame(frameSize);
        return frame;
    }
    if (shown.kind == PlaybackKind::Video && !shown.localPath.isEmpty()) {
        if (VideoFrames* video = videoOf(shown.localPath)) {
            const QRect target = fitInto(frameSize, video->nativeSize());
            if (const std::optional<VideoFrames::Frame> decoded =
                    video->frameAt(offset + kTimeSlack, target.size())) {
                // The decoded frame's span is clamped into the entry and moved to loop time. For
                // an entry at 10 s of 5 s, a frame from 1.96 to 2.0 s becomes 11.96 to 12.0. When
                // it was asked for at offset 2.0, that end is not after the time asked, so it
                // becomes 15. An end that is not finite also becomes the entry's end.
                frame.start = shown.start + std::clamp(decoded->start, 0.0, shown.length);
                frame.end = std::isfinite(decoded->end)
                                ? shown.start + std::clamp(decoded->end, 0.0, shown.length)
                                : shown.end();
                // A frame must end after the time asked for, or playing would not move on.
                if (frame.end <= shown.start + offset)
                    frame.end = shown.end();
                // The decoder was asked for the fitted size, so the image needs black borders only
                // when that size falls short of the frame; it is placed with fast scaling.
                frame.image =
                    target.size() == frameSize
                        ? decoded->image
                        : fittedIntoFrame(decoded->image, frameSize, Qt::FastTransformation);
                return frame;
            }
        }
        // Open before, unreadable now, or never a video: shown like a missing file.
    }
    // stillOf decodes only pictures, so a video reaching it gets the warning frame.
    const DrawnStill still = stillOf(shown, frameSize);
    frame.image = still.image;
    frame.missing = still.missing;
    return frame;
}

} // namespace clipvane
