/*
 * Shows the desktop application's questions and messages as modal QMessageBoxes. build assembles a
 * box that is not yet shown: icon, caption, the text as plain text with CR LF turned into LF, the
 * Czech button labels, and the default and escape buttons. ask, askStyled and tell each build a
 * box on the owner held at that moment, run it with exec and let it be destroyed on return. Both
 * ask overloads end in askStyled with the YesNo buttons, and askStyled maps the clicked button
 * back to an Answer.
 */
#include "ui/MessageBoxPrompt.h"

#include <QMessageBox>
#include <QPushButton>

namespace clipvane {
namespace {

// Error maps to Critical; a value outside the four cases falls through to NoIcon.
QMessageBox::Icon boxIcon(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::Question:
        return QMessageBox::Question;
    case PromptIcon::Warning:
        return QMessageBox::Warning;
    case PromptIcon::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

MessageBoxPrompt::MessageBoxPrompt(QWidget* owner) : m_owner(owner) {}

std::unique_ptr<QMessageBox> MessageBoxPrompt::build(QWidget* owner, const QString& text,
                                                     const QString& caption, PromptIcon icon,
                                                     Kind kind, Answer defaultAnswer,
                                                     QuestionButtons buttons)
{
    // The caller's unique_ptr owns the box; when it goes after exec, the box is deleted and leaves
    // its owner's children.
    auto box = std::make_unique<QMessageBox>(owner);
    box->setIcon(boxIcon(icon));
    box->setWindowTitle(caption);
    // The system's texts end their lines with CR LF; a label wants plain LF. Plain text,
    // so that a file name is never taken for markup.
    box->setTextFormat(Qt::PlainText);
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    box->setText(shown);

    if (kind == Kind::Question) {
        QPushButton* yes = box->addButton(QMessageBox::Yes);
        QPushButton* no = box->addButton(QMessageBox::No);
        yes->setText(QStringLiteral("Ano"));
        no->setText(QStringLiteral("Ne"));
        QPushButton* cancel = nullptr;
        if (buttons == QuestionButtons::YesNoCancel) {
            cancel = box->addButton(QMessageBox::Cancel);
            cancel->setText(QStringLiteral("Storno"));
        }
        // A Cancel default needs the Storno button: with YesNo only, Cancel is not Yes, so the
        // ternary picks Ne and the next test keeps it.
        QPushButton* byDefault = defaultAnswer == Answer::Yes ? yes : no;
        if (defaultAnswer == Answer::Cancel && cancel)
            byDefault = cancel;
        box->setDefaultButton(byDefault);
        box->setEscapeButton(cancel ? cancel : no);
    } else {
        QPushButton* ok = box->addButton(QMessageBox::Ok);
        ok->setText(QStringLiteral("OK"));
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    }
    return box;
}

Answer MessageBoxPrompt::ask(const QString& text, const QString& caption, PromptIcon icon)
{
    return ask(text, caption, icon, Answer::Yes);
}

Answer MessageBoxPrompt::ask(const QString& text, const QString& caption, PromptIcon icon,
                             Answer defaultAnswer)
{
    return askStyled(text, caption, icon, QuestionStyle{QuestionButtons::YesNo, defaultAnswer});
}

Answer MessageBoxPrompt::askStyled(const QString& text, const QString& caption, PromptIcon icon,
                                   const QuestionStyle& style)
{
    const auto box =
        build(m_owner, text, caption, icon, Kind::Question, style.defaultAnswer, style.buttons);
    box->exec();
    // clickedButton is null when the box was closed without a button, so both tests check it
    // first.
    const QAbstractButton* clicked = box->clickedButton();
    if (clicked && clicked == box->button(QMessageBox::Yes))
        return Answer::Yes;
    if (clicked && clicked == box->button(QMessageBox::No))
        return Answer::No;
    // "Storno", Escape, the close box, or a box closed by other means: with "Storno" on
    // offer that is a cancel, otherwise the question's safe "Ne".
    return style.buttons == QuestionButtons::YesNoCancel ? Answer::Cancel : Answer::No;
}

void MessageBoxPrompt::tell(const QString& text, const QString& caption, PromptIcon icon)
{
    // A message ignores the default answer and button set, so build's defaults are enough here.
    const auto box = build(m_owner, text, caption, icon, Kind::Message);
    box->exec();
}

} // namespace clipvane
