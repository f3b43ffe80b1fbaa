#pragma once
// Driving dialogs in widget tests: a step that runs once the next modal dialog is shown
// (from inside its exec()), a dialog's control found by its number, and typing text of
// any script.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

namespace clipvane::test {

// Runs `step` on the modal dialog shown next. A step that does not end the dialog
// (because a check in it failed) leaves it to be rejected, so the test goes on.
inline void whenModalShown(std::function<void(QDialog*)> step)
{
    QTimer::singleShot(0, qApp, [step] {
        QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        step(dialog);
        if (dialog && dialog->isVisible())
            dialog->reject();
    });
}

template <class Widget> Widget* controlOf(QWidget* dialog, int number)
{
    return dialog->findChild<Widget*>(QString::number(number), Qt::FindDirectChildrenOnly);
}

// Types `text` character by character, as the keyboard of any script does; unlike
// QTest::keyClicks it takes characters beyond Latin-1 (č, ř, ✓). A line break presses
// Enter.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(widget, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace clipvane::test
