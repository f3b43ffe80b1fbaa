#pragma once
// Input helpers for widget tests: what a user does with the keyboard.

#include <QLineEdit>
#include <QString>
#include <QTest>

namespace clipvane::test {

// Replaces an edit's text by typing, as a user does: focus, select all, delete, type.
inline void retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace clipvane::test
