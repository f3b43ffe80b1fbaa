#pragma once
// What several windows share in their look: the emphasised font of their main buttons
// and the category statistics edit.

class QFont;
class QPlainTextEdit;

namespace clipvane {

class DialogUnits;

// `font` 1.2 times as high (truncated toward zero) with weight 600.
QFont emphasisFont(const QFont& font);

// The read-only category statistics: lines broken only where the text breaks them, a
// vertical scroll bar, and tab stops at 80 and 138 dialog units, or further out while the
// text shown has a category name or a time wider than its column.
void setUpStatisticsEdit(QPlainTextEdit* edit, const DialogUnits& units);

} // namespace clipvane
