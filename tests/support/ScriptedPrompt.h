#pragma once
// A UserPrompt for tests: records every question and message and answers questions
// from a planned list (Yes when the plan is used up, unless told otherwise).

#include "platform/UserPrompt.h"

#include <QList>
#include <QString>

namespace clipvane::test {

struct PromptRecord {
    enum Kind { Ask, Tell } kind;
    QString text;
    QString caption;
    PromptIcon icon;
};

class ScriptedPrompt final : public UserPrompt {
public:
    QList<Answer> answers;
    Answer defaultAnswer = Answer::Yes;
    QList<PromptRecord> records;

    Answer ask(const QString& text, const QString& caption, PromptIcon icon) override
    {
        records.append({PromptRecord::Ask, text, caption, icon});
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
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
