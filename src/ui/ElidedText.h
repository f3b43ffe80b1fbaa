#pragma once
// ElidedText: data shown in a control of fixed width (a file name on a progress line, a
// panel name on a check box) that is too long for the control ends with "…" instead of
// being cut at the control's edge, and the whole text is then the control's tool tip.
// The text is fitted again whenever the control changes its size or font.

#include <QString>

class QCheckBox;
class QLabel;

namespace clipvane {

// Shows `text` on a one-line label.
void showElided(QLabel* label, const QString& text);
// Shows `text` beside a check box's indicator.
void showElided(QCheckBox* box, const QString& text);

} // namespace clipvane
