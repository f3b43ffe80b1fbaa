// clipvane-cli unlock: breaking a panel's lock on purpose, after a question answered on
// the terminal, as the button of the panel's SFTP settings page does.

#include "cli/CliSupport.h"
#include "store/PanelUnlock.h"
#include "store/SftpClient.h"

#include <cstdio>

namespace clipvane::cli {
namespace {

// Handed to VerbArguments, which answers a help request or a usage error with this text.
const char kUnlockUsage[] =
    "usage: clipvane-cli unlock PANEL\n"
    "\n"
    "Removes the lock that keeps sends away from panel PANEL (1 to 4): the file\n"
    ".clipvane.lock in the panel's data folder, which a send holds while it changes\n"
    "anything on the panel and which a send that was cut off may leave behind. First\n"
    "asks on stderr, naming the lock's holder and its age; the answer is read from\n"
    "stdin: \"a\" or \"ano\" removes it, anything else (or no answer) keeps it. Only a\n"
    "lock file or an empty folder of that name is removed; a link, a pipe or any other\n"
    "entry is left for removal on the panel by hand. Remove a lock only when no other\n"
    "send to the panel is under way. Exit status 0 when the lock was removed or there\n"
    "was none, 1 otherwise.\n";

// Questions on stderr, answered by a line of stdin; anything but yes is no.
class TerminalPrompt final : public UserPrompt {
public:
    // Title and icon are ignored. At most 63 characters of the answer are read, so a longer line
    // is read only in part and counts as no.
    Answer ask(const QString& text, const QString&, PromptIcon) override
    {
        printErr(text + QStringLiteral(" [a/N] "));
        char line[64] = {};
        // At end of input or on a read error the answer is no, so a closed or empty stdin keeps
        // the lock.
        if (!std::fgets(line, sizeof line, stdin))
            return Answer::No;
        // Blanks, the line end and case are dropped: "Ano\n" becomes "ano" and is a yes, while "y"
        // or "yes" is a no.
        const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
        return answer == QLatin1String("a") || answer == QLatin1String("ano") ? Answer::Yes
                                                                              : Answer::No;
    }
    // Messages go to stderr with a line end added; the title and icon are dropped.
    void tell(const QString& text, const QString&, PromptIcon) override
    {
        printErr(text + QLatin1Char('\n'));
    }
};

} // namespace

int unlockVerb(const QStringList& args)
{
    VerbArguments arguments(kUnlockUsage);
    if (const std::optional<int> done = arguments.parse(args))
        return *done;
    const QStringList positional = arguments.positional();
    bool ok = false;
    // Exactly one positional argument is accepted. Text that is not a number leaves ok false, and
    // "0" or "5" falls outside 1..kPanelCount; both are usage errors.
    const int panel = positional.size() == 1 ? positional.first().toInt(&ok) : 0;
    if (!ok || panel < 1 || panel > kPanelCount)
        return arguments.usageError();
    ConfigTAG config;
    if (!loadCliConfig(config))
        return kExitFailed;
    // Panels are counted from 1 on the command line, so panel 1 takes SFTP[0].
    const PanelTask task = unlockTask(config.SFTP[static_cast<size_t>(panel - 1)], panel);
    const std::unique_ptr<SftpClient> client = Libssh2SftpClient::factory()();
    TerminalPrompt prompt;
    const Result<UnlockOutcome> outcome = unlockPanel(task, *client, SftpSettings(), prompt);
    printErr(unlockOutcomeText(task, outcome) + QLatin1Char('\n'));
    // Success is a result holding an outcome other than Declined. A refusal at the prompt and a
    // failed unlock both give kExitFailed.
    return outcome && outcome.value() != UnlockOutcome::Declined ? kExitOk : kExitFailed;
}

} // namespace clipvane::cli
