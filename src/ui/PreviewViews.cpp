#include "ui/PreviewViews.h"

#include "report/LoopCharts.h"
#include "report/LoopPicture.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace clipvane {
namespace {

constexpr QRgb kOutsideScreen = 0xFF303030;
constexpr QRgb kTimelineBackground = 0xFF202020;
constexpr QRgb kCursorColour = 0xFFFFFFFF;
// Jumps during a drag: at most one per this many milliseconds.
constexpr int kDragJumpMs = 120;

} // namespace

PanelFrameView::PanelFrameView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PanelFrameView::setPanelSize(QSize size)
{
    if (size.isEmpty() || size == m_panelSize)
        return;
    m_panelSize = size;
    update();
    Q_EMIT frameSizeChanged(frameSizeWanted());
}

void PanelFrameView::setFrame(const QImage& frame)
{
    m_frame = frame;
    update(screenRect());
}

QRect PanelFrameView::screenRect() const
{
    return fitInto(size(), m_panelSize);
}

QSize PanelFrameView::frameSizeWanted() const
{
    return (QSizeF(screenRect().size()) * devicePixelRatioF()).toSize();
}

void PanelFrameView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect screen = screenRect();
    const QRegion outside = QRegion(rect()) - QRegion(screen);
    for (const QRect& part : outside)
        painter.fillRect(part, QColor::fromRgb(kOutsideScreen));
    if (screen.isEmpty())
        return;
    if (m_frame.isNull()) {
        painter.fillRect(screen, Qt::black);
        return;
    }
    // A frame drawn for another size (the window was just resized, the next one is on its
    // way) is scaled for the moment.
    QImage shown = m_frame;
    shown.setDevicePixelRatio(devicePixelRatioF());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(screen), shown);
}

void PanelFrameView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Q_EMIT frameSizeChanged(frameSizeWanted());
}

LoopTimelineView::LoopTimelineView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
}

void LoopTimelineView::setPlayback(const LoopPlayback* playback, std::optional<LoopReport> report)
{
    m_playback = playback;
    m_report = std::move(report);
    m_bandFor = QSize();
    m_blocks = QPixmap();
    update();
}

void LoopTimelineView::setPosition(double seconds)
{
    if (seconds == m_position)
        return;
    const int before = xOf(m_position);
    m_position = seconds;
    const int after = xOf(m_position);
    if (before != after) {
        update(QRect(before - 2, 0, 5, height()));
        update(QRect(after - 2, 0, 5, height()));
    }
}

QRectF LoopTimelineView::bandRect() const
{
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (!m_report)
        return area;
    if (m_bandFor != size()) {
        QPixmap probe(1, 1);
        QPainter measuring(&probe);
        measuring.setFont(font());
        m_band = timelineLayout(measuring, area).band;
        m_bandFor = size();
    }
    return m_band;
}

double LoopTimelineView::bandSeconds() const
{
    // The report counts the same entries with the same waits; its length is the one its
    // blocks are drawn to.
    if (m_report && m_report->duration > 0.0)
        return m_report->duration;
    return m_playback ? m_playback->length : 0.0;
}

double LoopTimelineView::timeAt(int x) const
{
    if (!m_playback || m_playback->isEmpty())
        return 0.0;
    const QRectF band = bandRect();
    const double fraction = band.width() > 1 ? (x - band.left()) / band.width() : 0.0;
    return std::clamp(std::clamp(fraction, 0.0, 1.0) * bandSeconds(), 0.0,
                      std::nextafter(m_playback->length, 0.0));
}

int LoopTimelineView::xOf(double seconds) const
{
    const QRectF band = bandRect();
    const double length = bandSeconds();
    if (!m_playback || m_playback->isEmpty() || !(length > 0.0))
        return int(band.left());
    return int(std::lround(band.left() + std::min(seconds / length, 1.0) * band.width()));
}

void LoopTimelineView::drawBlocks()
{
    const qreal ratio = devicePixelRatioF();
    m_blocks = QPixmap((QSizeF(size()) * ratio).toSize());
    m_blocks.setDevicePixelRatio(ratio);
    m_blocks.fill(QColor::fromRgb(kTimelineBackground));
    if (!m_playback || m_playback->isEmpty())
        return;
    QPainter painter(&m_blocks);
    painter.setFont(font());
    if (m_report) {
        // The report's timeline needs a light ground for its ticks and their labels.
        painter.fillRect(rect(), palette().window());
        drawLoopTimeline(painter, QRectF(rect()).adjusted(1, 1, -1, -1), *m_report);
        return;
    }
    const QRectF band = bandRect();
    const double scale = band.width() / m_playback->length;
    for (const PlaybackEntry& entry : m_playback->entries) {
        const QColor colour = entry.kind == PlaybackKind::Wait
                                  ? QColor(Qt::black)
                                  : QColor::fromRgb(loopItemRgb(entry.itemIndex));
        // At least a hair wide, so that a short entry in a long loop is still seen.
        const double width = std::max(entry.length * scale, 1.0 / ratio);
        painter.fillRect(
            QRectF(band.left() + entry.start * scale, band.top(), width, band.height()), colour);
    }
}

void LoopTimelineView::paintEvent(QPaintEvent*)
{
    if (m_blocks.isNull() || m_blocks.deviceIndependentSize().toSize() != size())
        drawBlocks();
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_blocks);
    if (!m_playback || m_playback->isEmpty())
        return;
    // The cursor on top of the blocks: a white line with a dark edge, seen on any colour.
    const int x = xOf(m_position);
    const QRect band = bandRect().toAlignedRect();
    painter.fillRect(QRect(x - 2, band.top(), 5, band.height()), QColor(0, 0, 0));
    painter.fillRect(QRect(x - 1, band.top(), 3, band.height()), QColor::fromRgb(kCursorColour));
}

void LoopTimelineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_blocks = QPixmap();
}

void LoopTimelineView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_lastDragJump.start();
    m_lastJump = timeAt(event->position().toPoint().x());
    Q_EMIT jumpRequested(m_lastJump);
}

void LoopTimelineView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const double time = timeAt(event->position().toPoint().x());
    // The cursor follows the mouse at once; the picture at most every few frames.
    setPosition(time);
    if (!m_lastDragJump.isValid() || m_lastDragJump.elapsed() >= kDragJumpMs) {
        m_lastDragJump.start();
        m_lastJump = time;
        Q_EMIT jumpRequested(time);
    }
}

void LoopTimelineView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_lastDragJump.isValid())
        return;
    m_lastDragJump.invalidate();
    // Where the drag ended, unless the last jump went there already.
    const double time = timeAt(event->position().toPoint().x());
    if (time != m_lastJump)
        Q_EMIT jumpRequested(time);
}

} // namespace clipvane
