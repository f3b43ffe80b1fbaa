#pragma once
// Shared pieces of clipvane-cli: the verbs, its prompt on stderr, text output, and how a
// PROGRAM argument becomes a program folder below the programs root.

#include "library/Config.h"
#include "model/ProjectData.h"
#include "platform/Job.h"
#include "platform/UserPrompt.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace clipvane::cli {

// Exit statuses of every verb.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

int probeVerb(const QStringList& args);
int timesVerb(const QStringList& args);
int generateVerb(const QStringList& args);
int visualizeVerb(const QStringList& args);
int reportVerb(const QStringList& args);
int resaveVerb(const QStringList& args);
int updateVerb(const QStringList& args);
int libraryVerb(const QStringList& args);
int programsVerb(const QStringList& args);
int sendVerb(const QStringList& args);
int previewVerb(const QStringList& args);
int unlockVerb(const QStringList& args);

// Messages go to stderr; a question cannot be answered here and counts as No.
class CliPrompt final : public UserPrompt {
public:
    Answer ask(const QString& text, const QString& caption, PromptIcon icon) override;
    void tell(const QString& text, const QString& caption, PromptIcon icon) override;
};

// Ctrl+C stops `job` while this object lives; a second Ctrl+C ends the process at once
// (the handler is reset by the first).
class InterruptRequest {
public:
    explicit InterruptRequest(Job& job);
    ~InterruptRequest();
    InterruptRequest(const InterruptRequest&) = delete;
    InterruptRequest& operator=(const InterruptRequest&) = delete;

private:
    struct Saved;
    Saved* m_previous;
};

// The job's questions and messages go to `prompt`, on the job's thread.
void answerFrom(Job& job, UserPrompt& prompt);

// Text for a terminal: every control character written as "\xNN" (as printableKey
// writes it), so that a name or a server's text cannot move the cursor, clear the screen
// or ring the bell; only the line structure stays — tabs, line feeds and the carriage
// return of a CR LF pair.
QString terminalText(const QString& text);

// Write `text` through terminalText, on stdout and stderr.
void printOut(const QString& text);
void printErr(const QString& text);

// Whether an argument asks for help.
bool isHelp(const QString& arg);

// A transfer rate given on the command line, in bytes per second: digits with an optional
// fraction and an optional suffix k or K (1024) or m or M (1024 * 1024), e.g. "200000",
// "500k", "1.5M"; a fraction of a byte is dropped. 0 means no limit. Nothing for any
// other text, for a value beyond 64 bits, and for a positive value below one byte per
// second (it would read as no limit).
std::optional<qint64> parseRate(const QString& text);

// A program named on the command line, resolved against the configuration.
struct ProgramRef {
    ConfigTAG config;
    QString name;   // with "\" between levels, as the window shows it
    QString folder; // absolute local path
};

// A program's project as the command line works on it.
struct LoadedProgram {
    ProgramRef ref;
    ProjectData project;
};

// Resolves and loads a program's project, extended by priority and with its statistics;
// prints the reason and returns nothing when either fails.
std::optional<LoadedProgram> loadProgram(const QString& argument);

// Builds the loop as the generate command does; prints the reason and returns false when
// it is not built.
bool buildLoopOf(LoadedProgram& loaded, std::optional<quint32> seed);

// Loads the configuration of the working folder (as loadConfig does) and warns once on
// stderr when it holds panel passwords and others may read it.
bool loadCliConfig(ConfigTAG& config);

// Loads the configuration of the working folder and resolves `argument`
// ("2024\jaro" or "2024/jaro"). On failure prints the reason and returns nothing.
std::optional<ProgramRef> resolveProgram(const QString& argument);

} // namespace clipvane::cli
