#pragma once
// The text of a dialog's edit-type control, whatever widget carries it (a line edit, a
// combo box, a multi-line edit), read and written one way for every binding.

#include <QString>

class QWidget;

namespace clipvane {

QString controlText(QWidget* control);
// A combo box that cannot be edited selects the item with that text (none without one).
void setControlText(QWidget* control, const QString& text);
// Selects the whole text of an edit or of an editable combo box.
void selectWholeText(QWidget* control);

} // namespace clipvane
