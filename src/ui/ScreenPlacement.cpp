/*
 * Moves a dialog each time it is shown, so that its framed rectangle fits within the available
 * area of the screen under the frame's centre. keepOnScreen gives each dialog one event filter,
 * and on Show that filter calls placeOnScreen. placeOnScreen adds the frame margins to the client
 * geometry and clamps the result with placedWithin.
 */
#include "ui/ScreenPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace clipvane {
namespace {

// These are the gaps between the frame and the client rectangle on each side; they are all zero
// while the window has no frame yet.
QMargins frameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

void placeOnScreen(QWidget* dialog)
{
    QMargins margins = frameMargins(dialog);
    if (margins.isNull() && dialog->parentWidget())
        margins = frameMargins(dialog->parentWidget()->window());
    const QRect frame = dialog->geometry().marginsAdded(margins);
    // The screen is the one under the frame's centre, else the dialog's own; with neither, nothing
    // moves.
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = dialog->screen();
    if (!screen)
        return;
    const QRect placed = placedWithin(frame, screen->availableGeometry());
    // A window's position is that of its frame.
    if (placed != frame)
        dialog->move(placed.topLeft());
}

class OnScreenKeeper final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The dialog has its place from the toolkit and is not on the screen yet.
        if (event->type() == QEvent::Show && watched == parent())
            placeOnScreen(static_cast<QWidget*>(watched));
        return false;
    }
};

} // namespace

// For example, a frame from 1800 to 2099 in an available area from 0 to 1919 first has its right
// edge set to 1919, giving 1620 to 1919. Left and top are clamped last, so they win when the frame
// is larger than the area.
QRect placedWithin(const QRect& frame, const QRect& available)
{
    QRect placed = frame;
    placed.moveRight(std::min(placed.right(), available.right()));
    placed.moveBottom(std::min(placed.bottom(), available.bottom()));
    placed.moveLeft(std::max(placed.left(), available.left()));
    placed.moveTop(std::max(placed.top(), available.top()));
    return placed;
}

void keepOnScreen(QWidget* dialog)
{
    // The property marks a dialog that already has a keeper, so repeated calls add no second
    // filter.
    const char* const kept = "clipvaneKeptOnScreen";
    if (!dialog || dialog->property(kept).toBool())
        return;
    dialog->setProperty(kept, true);
    // The keeper is the dialog's child, so it is deleted with the dialog.
    dialog->installEventFilter(new OnScreenKeeper(dialog));
}

} // namespace clipvane
