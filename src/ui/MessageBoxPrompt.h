#pragma once
// MessageBoxPrompt: the UserPrompt seam of the desktop application. A question is a modal
// message box with the buttons "Ano" and "Ne" (and "Storno" when it can be cancelled), a
// message one with "OK"; the caption and text are shown as given, the icon follows
// PromptIcon.

#include "platform/UserPrompt.h"

#include <QPointer>

#include <memory>

class QMessageBox;
class QWidget;

namespace clipvane {

class MessageBoxPrompt final : public UserPrompt {
public:
    enum class Kind { Question, Message };

    // `owner` (may be null) is the window the boxes belong to and are centred on.
    explicit MessageBoxPrompt(QWidget* owner = nullptr);

    void setOwner(QWidget* owner) { m_owner = owner; }
    QWidget* owner() const { return m_owner.data(); }

    // "Ano" is the default button.
    Answer ask(const QString& text, const QString& caption, PromptIcon icon) override;
    // The same question with the default button chosen by the caller (for questions
    // whose safe answer is No).
    Answer ask(const QString& text, const QString& caption, PromptIcon icon, Answer defaultAnswer);
    Answer askStyled(const QString& text, const QString& caption, PromptIcon icon,
                     const QuestionStyle& style) override;
    void tell(const QString& text, const QString& caption, PromptIcon icon) override;

    // The box a question or message is shown in, not yet shown. For a question the
    // default button is the one of `defaultAnswer`; Escape and the close box answer "Ne",
    // or "Storno" when the question has that button.
    static std::unique_ptr<QMessageBox> build(QWidget* owner, const QString& text,
                                              const QString& caption, PromptIcon icon, Kind kind,
                                              Answer defaultAnswer = Answer::Yes,
                                              QuestionButtons buttons = QuestionButtons::YesNo);

private:
    QPointer<QWidget> m_owner;
};

} // namespace clipvane
