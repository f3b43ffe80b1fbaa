#include "ui/MessageBoxPrompt.h"

#include <QMessageBox>
#include <QPushButton>

namespace clipvane {
namespace {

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
                                                     Kind kind, Answer defaultAnswer)
{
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
        box->setDefaultButton(defaultAnswer == Answer::Yes ? yes : no);
        box->setEscapeButton(no);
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
    const auto box = build(m_owner, text, caption, icon, Kind::Question, defaultAnswer);
    box->exec();
    return box->clickedButton() == box->button(QMessageBox::Yes) ? Answer::Yes : Answer::No;
}

void MessageBoxPrompt::tell(const QString& text, const QString& caption, PromptIcon icon)
{
    const auto box = build(m_owner, text, caption, icon, Kind::Message);
    box->exec();
}

} // namespace clipvane
