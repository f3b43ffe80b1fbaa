#pragma once
// A UserPrompt for tests: records every question and message and answers questions
// from a planned list (Yes when the plan is used up, unless told otherwise). A planned
// Cancel is only given back to a question that offers "Storno"; a plain question then
// gets No, as its box would.

#include "platform/UserPrompt.h"

#include <QList>
#include <QString>

namespace clipvane::test {

struct PromptRecord {
    enum Kind { Ask, Tell } kind;
    QString text;
    QString caption;
    PromptIcon icon;
    QuestionStyle style{}; // how a question was offered
};

class ScriptedPrompt final : public UserPrompt {
public:
    QList<Answer> answers;
    Answer defaultAnswer = Answer::Yes;
    QList<PromptRecord> records;

    Answer ask(const QString& text, const QString& caption, PromptIcon icon) override
    {
        records.append({PromptRecord::Ask, text, caption, icon});
        const Answer answer = answers.isEmpty() ? defaultAnswer : answers.takeFirst();
        return answer == Answer::Cancel ? Answer::No : answer;
    }
    Answer askStyled(const QString& text, const QString& caption, PromptIcon icon,
                     const QuestionStyle& style) override
    {
        records.append({PromptRecord::Ask, text, caption, icon, style});
        const Answer answer = answers.isEmpty() ? defaultAnswer : answers.takeFirst();
        return answer == Answer::Cancel && style.buttons != QuestionButtons::YesNoCancel
                   ? Answer::No
                   : answer;
    }
    void tell(const QString& text, const QString& caption, PromptIcon icon) override
    {
        records.append({PromptRecord::Tell, text, caption, icon});
    }
    int askCount() const
    {
        int n = 0;
        for (const PromptRecord& r : records)
            n += r.kind == PromptRecord::Ask ? 1 : 0;
        return n;
    }
};

} // namespace clipvane::test
