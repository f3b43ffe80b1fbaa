#pragma once
// Multi-line edits of the dialogs. The records keep the lines of a text ended by CR LF
// (the panel's script takes a program block as it stands), while a QPlainTextEdit
// works with LF: the bound variable converts between the two, and the input limit
// counts the text as it is stored, each line break as two characters.

#include "platform/FixedText.h"
#include "ui/MyCDialog.h"

class QPlainTextEdit;

namespace clipvane {

// CR LF (and a lone CR) as LF, for the edit.
QString toEditLines(const QString& stored);
// LF as CR LF, for the record.
QString toStoredLines(const QString& edited);
// Characters `edited` takes once stored.
qsizetype storedLength(const QString& edited);

// A text variable for a multi-line edit: shown with LF, stored with CR LF.
TextVar crlfTextVar(const TextVar& stored);
template <int N> TextVar crlfTextVar(FixedText<N>& text)
{
    return crlfTextVar(TextVar::of(text));
}

// Keeps the edit's text within `maxStoredChars` stored characters: typing or pasting
// beyond it is cut back at the cursor, as a single-line edit refuses the extra
// characters.
void limitMultilineInput(QPlainTextEdit* edit, int maxStoredChars);

} // namespace clipvane
