#pragma once
// UserPrompt: the seam through which the core asks a person a question or tells them
// something. The desktop implements it with message boxes, the command-line companion on
// stderr, and tests with a scripted prompt.

#include <QString>

namespace clipvane {

enum class PromptIcon { Information, Question, Warning, Error };
// Cancel comes only from a question asked with QuestionButtons::YesNoCancel.
enum class Answer { Yes, No, Cancel };

enum class QuestionButtons {
    YesNo,       // "Ano", "Ne"; Escape answers "Ne"
    YesNoCancel, // "Ano", "Ne", "Storno"; Escape and the close box answer "Storno"
};

// How a question is offered: its buttons and the one Enter presses.
struct QuestionStyle {
    QuestionButtons buttons = QuestionButtons::YesNo;
    Answer defaultAnswer = Answer::Yes;
};

class UserPrompt {
public:
    virtual ~UserPrompt() = default;
    // A Yes/No question with "Ano" as the default button.
    virtual Answer ask(const QString& text, const QString& caption, PromptIcon icon) = 0;
    // A question offered in `style`. A prompt that cannot offer more than the plain
    // question answers it as ask() does.
    virtual Answer askStyled(const QString& text, const QString& caption, PromptIcon icon,
                             const QuestionStyle& /*style*/)
    {
        return ask(text, caption, icon);
    }
    virtual void tell(const QString& text, const QString& caption, PromptIcon icon) = 0;
};

} // namespace clipvane
