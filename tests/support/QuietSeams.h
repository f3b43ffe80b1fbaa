#pragma once
// Seams that answer and show nothing, for programs that run the core without a person:
// the benchmarks and the save-path helper of the write-fault test.
//   QuietPrompt   answers every question No; messages go to stderr when `echo` is set.
//   QuietShell    opens nothing (reports success) and refuses the trash.
//   QuietProgress shows nothing.

#include "platform/ProgressSink.h"
#include "platform/Shell.h"
#include "platform/UserPrompt.h"

#include <cstdio>

namespace clipvane::test {

class QuietPrompt final : public UserPrompt {
public:
    explicit QuietPrompt(bool echo = false) : m_echo(echo) {}
    Answer ask(const QString&, const QString&, PromptIcon) override { return Answer::No; }
    void tell(const QString& text, const QString&, PromptIcon) override
    {
        if (m_echo)
            std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    }

private:
    bool m_echo;
};

class QuietShell final : public Shell {
public:
    Result<void> openFile(const QString&) override { return {}; }
    Result<void> moveToTrash(const QString&) override
    {
        return Result<void>::failed(QStringLiteral("test: koš odmítá"));
    }
};

class QuietProgress final : public ProgressSink {
public:
    void open(const QString&) override {}
    void setLine1(const QString&) override {}
    void setLine2(const QString&) override {}
    void setRange(int) override {}
    void setPos(int) override {}
    void hideCancel() override {}
    void close() override {}
};

} // namespace clipvane::test
