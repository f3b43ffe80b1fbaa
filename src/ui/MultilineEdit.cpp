#include "ui/MultilineEdit.h"

#include <QPlainTextEdit>
#include <QTextCursor>

namespace clipvane {

QString toEditLines(const QString& stored)
{
    QString text = stored;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString toStoredLines(const QString& edited)
{
    QString text = toEditLines(edited);
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

qsizetype storedLength(const QString& edited)
{
    return edited.size() + edited.count(QLatin1Char('\n'));
}

TextVar crlfTextVar(const TextVar& stored)
{
    return {[get = stored.get] { return toEditLines(get()); },
            [set = stored.set](const QString& value) { set(toStoredLines(value)); },
            stored.capacity};
}

void limitMultilineInput(QPlainTextEdit* edit, int maxStoredChars)
{
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, maxStoredChars] {
        const QString text = edit->toPlainText();
        qsizetype excess = storedLength(text) - maxStoredChars;
        if (excess <= 0)
            return;
        // What was just typed or pasted ends at the cursor: take it back from there,
        // never half of a surrogate pair; a text set by the program is cut at its end.
        const int end = edit->textCursor().position();
        qsizetype start = end;
        while (excess > 0 && start > 0) {
            excess -= text.at(start - 1) == QLatin1Char('\n') ? 2 : 1;
            --start;
        }
        if (start > 0 && text.at(start - 1).isHighSurrogate())
            --start;
        if (excess > 0) {
            // Not enough before the cursor: cut the end instead.
            qsizetype keep = text.size();
            while (storedLength(text.left(keep)) > maxStoredChars)
                --keep;
            if (keep > 0 && text.at(keep - 1).isHighSurrogate())
                --keep;
            QTextCursor cut(edit->document());
            cut.setPosition(int(keep));
            cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cut.removeSelectedText();
            return;
        }
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(int(start));
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        edit->setTextCursor(cursor);
    });
}

} // namespace clipvane
