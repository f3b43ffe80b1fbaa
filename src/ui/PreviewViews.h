#pragma once
// The two drawn controls of the preview window: the panel's screen, where the frames of
// the loop appear in the panel's shape, and the loop's timeline, its entries as blocks in
// their items' colours with a cursor at the time shown, on which a click or a drag jumps.

#include "playback/LoopPlayback.h"
#include "report/LoopReport.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <optional>

namespace clipvane {

// The panel's screen: the frame scaled into the view with the panel's proportions (as the
// library preview scales its pictures), centred, the rest of the view dark grey. Frames
// are drawn for the device pixels of the panel's rectangle, so painting never scales.
class PanelFrameView final : public QWidget {
    Q_OBJECT
public:
    explicit PanelFrameView(QWidget* parent = nullptr);

    void setPanelSize(QSize size);
    QSize panelSize() const { return m_panelSize; }
    void setFrame(const QImage& frame);
    // Where the panel's screen lies in the view, in the view's coordinates.
    QRect screenRect() const;
    // The size frames should have: screenRect in device pixels.
    QSize frameSizeWanted() const;

Q_SIGNALS:
    // The panel's rectangle changed its size (a resize, another panel size).
    void frameSizeChanged(QSize devicePixels);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize m_panelSize = kDefaultPanelSize;
    QImage m_frame;
};

// The loop along the view's width, the cursor a line at the time shown. With the loop's
// report, the timeline is the report's (blocks in the items' colours, exclusive groups
// marked, minute ticks); without, one block per playback entry in its item's colour, fill
// waits black. The blocks are drawn once per size.
class LoopTimelineView final : public QWidget {
    Q_OBJECT
public:
    explicit LoopTimelineView(QWidget* parent = nullptr);

    // `playback` outlives the view; `report`, when given, is the same loop's.
    void setPlayback(const LoopPlayback* playback, std::optional<LoopReport> report = {});
    void setPosition(double seconds);
    double position() const { return m_position; }
    // The loop time at view coordinate `x` (clamped to the loop), and the reverse.
    double timeAt(int x) const;
    int xOf(double seconds) const;

Q_SIGNALS:
    // A click or a drag asks for a jump.
    void jumpRequested(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Where the loop's blocks lie, and the loop time across their width.
    QRectF bandRect() const;
    double bandSeconds() const;
    void drawBlocks();

    const LoopPlayback* m_playback = nullptr;
    std::optional<LoopReport> m_report;
    mutable QRectF m_band; // bandRect() for a view of m_bandFor
    mutable QSize m_bandFor;
    double m_position = 0.0;
    QPixmap m_blocks;
    // A drag jumps at most every few frames: each jump restarts the decoding, and a jump
    // for every mouse move would never let one finish.
    QElapsedTimer m_lastDragJump; // valid while the button is down
    double m_lastJump = 0.0;
};

} // namespace clipvane
