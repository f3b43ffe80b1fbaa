#include "ui/Anchors.h"

#include "ui/DialogTemplate.h"

#include <QWidget>

#include <algorithm>

namespace clipvane {

QRect anchored(const QRect& base, const Anchor& anchor, QSize grown)
{
    QRect placed = base;
    const int dx = std::max(0, grown.width());
    const int dy = std::max(0, grown.height());
    switch (anchor.across) {
    case Across::Keep:
        break;
    case Across::Widen:
        placed.setWidth(base.width() + dx);
        break;
    case Across::Move:
        placed.moveLeft(base.left() + dx);
        break;
    case Across::HalfMove:
        placed.moveLeft(base.left() + dx / 2);
        break;
    case Across::HalfWiden:
        placed.setWidth(base.width() + dx / 2);
        break;
    }
    switch (anchor.down) {
    case Down::Keep:
        break;
    case Down::Lengthen:
        placed.setHeight(base.height() + dy);
        break;
    case Down::HalfMove:
        placed.moveTop(base.top() + dy / 2);
        break;
    case Down::HalfLengthen:
        placed.setHeight(base.height() + dy / 2);
        break;
    case Down::HalfMoveHalfLengthen:
        placed.moveTop(base.top() + dy / 2);
        placed.setHeight(base.height() + (dy - dy / 2));
        break;
    case Down::Move:
        placed.moveTop(base.top() + dy);
        break;
    }
    return placed;
}

void AnchoredControls::add(QWidget* widget, Anchor anchor)
{
    if (widget)
        add(widget, anchor, widget->geometry());
}

void AnchoredControls::add(QWidget* widget, Anchor anchor, const QRect& base)
{
    if (widget)
        m_entries.append({widget, anchor, base});
}

void AnchoredControls::add(const DialogTemplate& dialogTemplate, std::span<const Anchor> anchors)
{
    const auto count =
        std::min<qsizetype>(dialogTemplate.controlCount(), qsizetype(anchors.size()));
    for (qsizetype i = 0; i < count; ++i)
        add(dialogTemplate.controlAt(i), anchors[size_t(i)]);
}

void AnchoredControls::place(QSize windowSize) const
{
    const QSize grown = windowSize - m_baseSize;
    for (const Entry& entry : m_entries) {
        if (entry.widget)
            entry.widget->setGeometry(anchored(entry.base, entry.anchor, grown));
    }
}

} // namespace clipvane
