#pragma once
// ScreenPlacement: a dialog opens wholly on the screen. The toolkit centres a dialog on
// its parent window and then pulls it onto the screen counting only the left and top
// parts of the frame, so that a dialog over a window at the screen's corner keeps its
// right or bottom border off the screen. A dialog kept on the screen is moved, as it
// is shown, so that its frame lies within the screen's available area (the frame
// estimated from the parent window's while the window manager has not framed the dialog
// yet).

#include <QRect>

class QWidget;

namespace clipvane {

// `frame` moved the least way that puts it within `available`; its top left corner in
// `available` when it is larger.
[[nodiscard]] QRect placedWithin(const QRect& frame, const QRect& available);

// Keeps the window `dialog` on the screen each time it is shown.
void keepOnScreen(QWidget* dialog);

} // namespace clipvane
