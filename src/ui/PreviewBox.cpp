#include "ui/PreviewBox.h"

#include <QPainter>

namespace clipvane {

PreviewBox::PreviewBox(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette grey = palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    setPalette(grey);
}

void PreviewBox::setPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

void PreviewBox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (m_picture.isNull())
        return;
    const QRect target = previewRect(size(), m_picture.size());
    if (target.isEmpty())
        return;
    QPainter painter(this);
    // Scaled once to the device pixels of the target, so that the picture stays sharp on
    // a high-density screen; drawing source over keeps the picture's own transparency.
    const qreal ratio = devicePixelRatioF();
    QImage scaled = m_picture.scaled((QSizeF(target.size()) * ratio).toSize(),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(target.topLeft(), scaled);
}

} // namespace clipvane
