#pragma once
// PreviewBox: the grey box of the main window that shows the selected library file's
// picture (or a video's thumbnail), scaled to fit the box with its proportions kept,
// centred, smoothly scaled, and blended with its alpha channel.

#include "playback/LoopPlayback.h"

#include <QFrame>
#include <QImage>
#include <QRect>
#include <QSize>

namespace clipvane {

// Where a picture of `picture` pixels is drawn inside a box of `box` pixels (relative to
// the box's top left): scaled by min(W / w, H / h), so a small picture is enlarged and a
// large one reduced; each drawn extent truncated toward zero; centred with integer
// division. Empty for an empty picture or box. The panel preview fits its frames the same
// way.
inline QRect previewRect(const QSize& box, const QSize& picture)
{
    return fitInto(box, picture);
}

class PreviewBox final : public QFrame {
    Q_OBJECT
public:
    explicit PreviewBox(QWidget* parent = nullptr);

    // Replaces the picture (a null image shows the empty box) and repaints.
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

} // namespace clipvane
