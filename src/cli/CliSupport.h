#pragma once
// Shared pieces of clipvane-cli: the verbs, its prompt on stderr, text output, and how a
// PROGRAM argument becomes a program folder below the programs root.

#include "library/Config.h"
#include "model/ProjectData.h"
#include "platform/UserPrompt.h"

#include <QCommandLineParser>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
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
int journalVerb(const QStringList& args);
int statusVerb(const QStringList& args);
int cleanVerb(const QStringList& args);

// Messages go to stderr; a question cannot be answered here and counts as No.
class CliPrompt final : public UserPrompt {
public:
    Answer ask(const QString& text, const QString& caption, PromptIcon icon) override;
    void tell(const QString& text, const QString& caption, PromptIcon icon) override;
};

// Ctrl+C sets `stop` while this object lives; a second Ctrl+C ends the process at once
// (the handler is reset by the first).
class InterruptRequest {
public:
    explicit InterruptRequest(std::atomic<bool>& stop);
    ~InterruptRequest();
    InterruptRequest(const InterruptRequest&) = delete;
    InterruptRequest& operator=(const InterruptRequest&) = delete;

private:
    struct Saved;
    Saved* m_previous;
};

// Text for a terminal: every control character written as "\xNN" (as printableKey
// writes it), so that a name or a server's text cannot move the cursor, clear the screen
// or ring the bell; only the line structure stays — tabs, line feeds and the carriage
// return of a CR LF pair.
QString terminalText(const QString& text);

// Write `text` through terminalText, on stdout and stderr.
void printOut(const QString& text);
void printErr(const QString& text);
// Prints why the verb failed (one or more lines) on stderr; the exit status of a failure.
int reportFailure(const QString& reason);

// Whether an argument asks for help.
bool isHelp(const QString& arg);

// The arguments of one verb, as every verb reads them: "--name value" or "--name=value",
// options before or after the other arguments, "--" ends the options (a name that begins
// with "-" follows it), and -h or --help anywhere prints the verb's usage text on stdout.
// An unknown option, an option without its value (or with an empty one) and a value given
// to a flag are usage errors: the reason and the usage text on stderr, exit status 2.
class VerbArguments {
public:
    explicit VerbArguments(const char* usage);
    VerbArguments(const VerbArguments&) = delete;
    VerbArguments& operator=(const VerbArguments&) = delete;

    // A flag ("--dry-run").
    void addFlag(const QString& name);
    // An option with a value. `needs` says what its value must be ("--seed needs a whole
    // number"); it is the reason given when the value is missing, and badValue() gives it.
    void addValue(const QString& name, const QString& needs = QString());

    // Nothing when the verb goes on; otherwise the verb is done, its help or the usage
    // error printed, and this is its exit status.
    [[nodiscard]] std::optional<int> parse(const QStringList& args);

    bool isSet(const QString& name) const { return m_parser.isSet(name); }
    // The last value given (an option given twice counts once, the later).
    QString value(const QString& name) const { return m_parser.value(name); }
    QStringList values(const QString& name) const { return m_parser.values(name); }
    std::optional<QString> optionalValue(const QString& name) const;
    QStringList positional() const { return m_parser.positionalArguments(); }

    // Prints `reason` (when there is one) and the usage text on stderr; the exit status of
    // a usage error.
    int usageError(const QString& reason = QString()) const;
    // The usage error of an option whose value the verb cannot use.
    int badValue(const QString& name) const;

private:
    QString needs(const QString& name) const;

    const char* m_usage;
    QCommandLineParser m_parser;
    QHash<QString, QString> m_needs; // option name -> what its value must be
    QStringList m_valued;            // names of the options that take a value
};

// The arguments of a verb that builds a loop: PROGRAM and "--seed N".
struct LoopArguments {
    QString program;
    std::optional<quint32> seed; // the current time when not given
};

// Reads a loop verb's arguments beside the options the verb added to `arguments`. Nothing
// when the verb goes on with `loop`; otherwise its exit status, help or usage error
// printed.
[[nodiscard]] std::optional<int> parseLoopArguments(VerbArguments& arguments,
                                                    const QStringList& args, LoopArguments& loop);

// The panels given by `option` ("--panel N", repeatable, 1 to 4), each once, in the order
// given; empty when none was given; nothing when a value is not a panel's number.
std::optional<QList<int>> chosenPanels(const VerbArguments& arguments, const QString& option);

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
// fails with the reason the verb prints when either fails.
[[nodiscard]] Result<LoadedProgram> loadProgram(const QString& argument);

// Builds the loop as the generate command does; prints the reason and returns false when
// it is not built.
bool buildLoopOf(LoadedProgram& loaded, std::optional<quint32> seed);

// Loads the configuration of the working folder (as loadConfig does). Warnings are for
// the user whatever the verb does next, so they are printed here, once a run: the
// configuration's own, and that it holds panel passwords others may read.
[[nodiscard]] ConfigRead loadCliConfig(ConfigTAG& config);

// Loads the configuration of the working folder and resolves `argument`
// ("2024\jaro" or "2024/jaro"); fails with the reason the verb prints.
[[nodiscard]] Result<ProgramRef> resolveProgram(const QString& argument);

} // namespace clipvane::cli
