/*
 * Places the controls of a template-built dialog as its window grows. anchored maps one base
 * rectangle, an anchor and a growth to a new rectangle. AnchoredControls records each control's
 * widget, anchor and base rectangle, taken from its present geometry or from a PlacedControl
 * table. place() then applies anchored to every entry, with the growth being the window size minus
 * the base size set by setBaseSize. makeResizable turns the dialog into a resizable window that
 * starts at its least size.
 */
#include "ui/Anchors.h"

#include "ui/DialogTemplate.h"

#include <QWidget>

#include <algorithm>

namespace clipvane {

QRect anchored(const QRect& base, const Anchor& anchor, QSize grown)
{
    QRect placed = base;
    // Growth below zero is clamped to 0, so a window smaller than its base size leaves every
    // control at its base.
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
        // Halves round down: a growth of 7 moves the control by 3.
        placed.moveLeft(base.left() + dx / 2);
        break;
    case Across::HalfWiden:
        placed.setWidth(base.width() + dx / 2);
        break;
    case Across::HalfMoveHalfWiden:
        placed.moveLeft(base.left() + dx / 2);
        // The left edge takes the lower half and the width the upper half, so the right edge
        // follows the whole growth. For dx = 7, left moves by 3 and the width grows by 4.
        placed.setWidth(base.width() + (dx - dx / 2));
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
        // The same split downwards: for dy = 5, the top moves by 2 and the height grows by 3, so
        // the bottom moves by 5.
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
    // Controls past the end of the anchor table, or anchors past the last control, are ignored.
    const auto count =
        std::min<qsizetype>(dialogTemplate.controlCount(), qsizetype(anchors.size()));
    for (qsizetype i = 0; i < count; ++i)
        add(dialogTemplate.controlAt(i), anchors[size_t(i)]);
}

void AnchoredControls::addPlaced(const DialogTemplate& dialogTemplate,
                                 std::span<const PlacedControl> places, QPoint offset)
{
    const auto count = std::min<qsizetype>(dialogTemplate.controlCount(), qsizetype(places.size()));
    const std::span<const ControlDesc> descs = dialogTemplate.desc().controls;
    for (qsizetype i = 0; i < count; ++i) {
        QWidget* widget = dialogTemplate.controlAt(i);
        if (!widget)
            continue;
        const PlacedControl& place = places[size_t(i)];
        // The place is in the template's dialog units; it is turned into pixels first and then
        // shifted by the offset.
        QRect base = dialogTemplate.toPixels(QRect(place.x, place.y, place.width, place.height))
                         .translated(offset);
        const ControlKind kind = descs[size_t(i)].kind;
        // Only the height is taken from the widget as it stands; position and width still come
        // from the place.
        if (kind == ControlKind::DropList || kind == ControlKind::ComboBox)
            base.setHeight(widget->height());
        widget->setGeometry(base);
        add(widget, place.anchor, base);
    }
}

void AnchoredControls::place(QSize windowSize) const
{
    const QSize grown = windowSize - m_baseSize;
    for (const Entry& entry : m_entries) {
        // Entries hold QPointer, so a widget destroyed since it was added is skipped.
        if (entry.widget)
            entry.widget->setGeometry(anchored(entry.base, entry.anchor, grown));
    }
}

void makeResizable(QWidget* window, QSize least)
{
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    window->setMinimumSize(least);
    // Clears any maximum size set earlier, so the window can grow without bound.
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window->resize(least);
}

} // namespace clipvane
