#pragma once
// UserPrompt: the seam through which the core asks a person a Yes/No question or tells
// them something. The desktop implements it with message boxes, the command-line
// companion on stderr, and tests with a scripted prompt.

#include <QString>

namespace clipvane {

enum class PromptIcon { Information, Question, Warning, Error };
enum class Answer { Yes, No };

class UserPrompt {
public:
    virtual ~UserPrompt() = default;
    virtual Answer ask(const QString& text, const QString& caption, PromptIcon icon) = 0;
    virtual void tell(const QString& text, const QString& caption, PromptIcon icon) = 0;
};

} // namespace clipvane
