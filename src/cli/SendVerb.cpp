// clipvane-cli send: the transfer of a program and its media files to the panels, as
// the project dialog's send command runs it, without questions; with --dry-run, the list
// of files that such a send would upload, changing nothing.

#include "cli/CliSupport.h"
#include "library/FileProps.h"
#include "model/ProjectData.h"
#include "model/ProjectFile.h"
#include "platform/ProgressSink.h"
#include "platform/Shell.h"
#include "store/SftpClient.h"
#include "store/Transfer.h"

#include <QLocale>

namespace clipvane::cli {
namespace {

const char kSendNoPanelCli[] =
    "Nic nebylo odesláno – není nastaven ani zvolen žádný panel s názvem.";

const char kSendUsage[] =
    "usage: clipvane-cli send PROGRAM [--dry-run] [--panel N]... [--limit-rate RATE]\n"
    "\n"
    "Sends the program's media files and its program.prg and program.xml to the panels\n"
    "over SFTP, as the project dialog's send command does: changed files only, each\n"
    "through a .part upload and a rename. Without --panel every panel that has a name\n"
    "in the configuration is served; --panel N (1 to 4, repeatable) chooses panels\n"
    "(a chosen panel without a name is skipped); with no panel to serve nothing is sent\n"
    "and the exit status is 1.\n"
    "--limit-rate RATE: bytes per second for each panel's uploads together, instead of\n"
    "the panels' own limits (k = 1024, M = 1024 * 1024: 500k, 1.5M); 0 for no limit.\n"
    "Progress lines on stderr. Nothing is asked: the completion text or the error text\n"
    "is printed on stderr; transfer_error.txt and sftp_log.txt are written in the\n"
    "working folder after failures. A connection lost on the way is made again (up to 5\n"
    "times per panel, waiting 1 to 16 s) and the file continued. A panel whose folder\n"
    "listing takes longer than 60 s (or cannot be read) is refused. Ctrl+C stops the\n"
    "send within a second at any step (connecting, listing, making folders, renaming,\n"
    "waiting); a file is stopped between its blocks (its .part stays on the panel, its\n"
    "old file untouched; the next send continues it). A panel whose disk has too little\n"
    "free space for the send (with the larger of 1% and 16 MiB to spare) is not sent to.\n"
    "Exit status 0 when everything was sent, 1 otherwise.\n"
    "\n"
    "--dry-run connects and lists, and prints on stdout one line per file that would be\n"
    "sent, PANEL<TAB>REMOTE_PATH<TAB>BYTES<TAB>REASON (REASON missing, size or time;\n"
    "resume when the file's .part on the panel is continued, BYTES then what is left),\n"
    "then one line per panel, PANEL<TAB>FILES<TAB>BYTES; on stderr each panel's free\n"
    "space and whether the send fits. It creates, uploads and records\n"
    "nothing: a server whose host key is not known yet is refused (connect to it once\n"
    "with a real send first). Exit status 0 when every panel was reached, 1 otherwise.\n";

// One line per file sent: the position of the bar, its range, what is being served (the
// panel) and the file's path; the pass's title when its window would open. Ctrl+C sets
// the stop the pass asks for.
class CliProgress final : public ProgressSink {
public:
    std::atomic<bool> stop{false};

    void open(const QString& title) override { printErr(title + QLatin1Char('\n')); }
    void setLine1(const QString& text) override { m_line1 = text; }
    void setLine2(const QString& text) override
    {
        // An emptied line says nothing.
        if (text.isEmpty())
            return;
        printErr(QStringLiteral("%1/%2\t%3\t%4\n")
                     .arg(m_pos)
                     .arg(m_range)
                     .arg(printableKey(m_line1), printableKey(text)));
    }
    void setRange(int maximum) override { m_range = maximum; }
    void setPos(int position) override { m_pos = position; }
    void hideCancel() override {}
    void close() override {}
    bool cancelRequested() override { return stop.load(); }

private:
    QString m_line1;
    int m_pos = 0;
    int m_range = 0;
};

// The command line opens nothing; the files stay in the working folder.
class NoShell final : public Shell {
public:
    Result<void> openFile(const QString&) override { return {}; }
    Result<void> moveToTrash(const QString&) override
    {
        return Result<void>::failed(QStringLiteral("koš není k dispozici"));
    }
};

// The dry run's word on a panel's disk: its free space and whether the send fits.
QString spaceVerdict(const PanelOutcome& outcome)
{
    const QString title = QStringLiteral("Panel %1").arg(outcome.panel);
    if (!outcome.space)
        return QStringLiteral("%1: volné místo na disku panelu je neznámé (server je nesděluje)")
            .arg(title);
    const QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
    const auto size = [&czech](qint64 value) {
        return czech.formattedDataSize(value, 1, QLocale::DataSizeTraditionalFormat);
    };
    const RemoteSpace& space = *outcome.space;
    if (fitsSpace(outcome.bytesToWrite, space))
        return QStringLiteral("%1: volné místo %2 z %3 - odeslání se vejde")
            .arg(title, size(space.free), size(space.total));
    return QStringLiteral("%1: volné místo %2 z %3 - odeslání se nevejde: %4")
        .arg(title, size(space.free), size(space.total),
             noSpaceReason(outcome.panel, outcome.bytesToWrite, space));
}

// The dry run's lines; 0 when every panel was reached.
int printPlan(const std::vector<PanelOutcome>& outcomes)
{
    int status = kExitOk;
    for (const PanelOutcome& outcome : outcomes) {
        if (!outcome.connected) {
            status = kExitFailed;
            continue;
        }
        // Files that would be refused (not regular files) are named, not planned.
        if (outcome.failures > 0) {
            printErr(outcome.errorText);
            status = kExitFailed;
        }
        qint64 bytes = 0;
        QString text;
        for (const PlannedFile& file : outcome.planned) {
            text += QStringLiteral("%1\t%2\t%3\t%4\n")
                        .arg(outcome.panel)
                        .arg(printableKey(file.remotePath))
                        .arg(file.sendBytes)
                        .arg(sendReasonName(file.reason));
            bytes += file.sendBytes;
        }
        text += QStringLiteral("%1\t%2\t%3\n")
                    .arg(outcome.panel)
                    .arg(outcome.planned.size())
                    .arg(bytes);
        printOut(text);
        printErr(spaceVerdict(outcome) + QLatin1Char('\n'));
    }
    return status;
}

} // namespace

int sendVerb(const QStringList& args)
{
    VerbArguments arguments(kSendUsage);
    const QString panelOption = QStringLiteral("panel");
    const QString rateOption = QStringLiteral("limit-rate");
    arguments.addFlag(QStringLiteral("dry-run"));
    arguments.addValue(panelOption, QStringLiteral("--panel needs a number from 1 to 4"));
    arguments.addValue(rateOption, QStringLiteral("--limit-rate needs bytes per second, e.g. "
                                                  "200000, 500k or 1.5M"));
    if (const std::optional<int> done = arguments.parse(args))
        return *done;
    const QStringList positional = arguments.positional();
    if (positional.size() != 1 || positional.first().isEmpty())
        return arguments.usageError();
    const QString program = positional.first();
    const bool dryRun = arguments.isSet(QStringLiteral("dry-run"));
    const std::optional<QList<int>> given = chosenPanels(arguments, panelOption);
    if (!given)
        return arguments.badValue(panelOption);
    const QList<int>& panels = *given;
    // Replaces the panels' own limits when given.
    std::optional<qint64> rateLimit;
    if (arguments.isSet(rateOption)) {
        rateLimit = parseRate(arguments.value(rateOption));
        if (!rateLimit)
            return arguments.badValue(rateOption);
    }

    const Result<ProgramRef> ref = resolveProgram(program);
    if (!ref)
        return reportFailure(ref.reason());
    ProjectData project;
    if (const ProjectLoad loaded = readProjectAnyForm(project, ref->folder); !loaded) {
        QString refused = loaded.reason();
        printErr(loaded.kind() == ProjectLoadFailure::Refused
                     ? refused.replace(QStringLiteral("\r\n"), QStringLiteral("\n")) +
                           QLatin1Char('\n')
                     : QStringLiteral("Projekt programu \"%1\" nelze otevřít\n").arg(ref->name));
        return kExitFailed;
    }
    int served = 0;
    for (int panel = 1; panel <= kPanelCount; ++panel) {
        const bool named = !ref->config.SFTP[static_cast<size_t>(panel - 1)].NAME.isEmpty();
        // A chosen panel without a name is skipped, as the send command skips it.
        const bool chosen = panels.isEmpty() ? named : panels.contains(panel);
        if (chosen && !named)
            printErr(QStringLiteral("Panel %1 nemá v nastavení název - přeskočen\n").arg(panel));
        project.sendToPanel[static_cast<size_t>(panel - 1)] = chosen ? 1 : 0;
        served += chosen && named ? 1 : 0;
    }
    // With no panel to serve, a pass would "succeed" without sending anything.
    if (served == 0) {
        printErr(QString::fromUtf8(kSendNoPanelCli) + QLatin1Char('\n'));
        return kExitFailed;
    }

    // The command line has no window to keep free: the pass runs on this thread, its
    // messages on stderr as they come.
    CliPrompt prompt;
    NoShell shell;
    CliProgress progress;
    Transfer transfer(project, ref->config, ref->name, Libssh2SftpClient::factory(), prompt, shell,
                      progress);
    if (rateLimit)
        transfer.overrideRateLimit(*rateLimit);
    TransferPass pass;
    std::vector<PanelOutcome> plan;
    {
        const InterruptRequest interrupt(progress.stop);
        if (dryRun)
            plan = transfer.planPass();
        else
            pass = transfer.runPass();
    }
    if (dryRun)
        return printPlan(plan);
    if (pass.succeeded()) {
        printErr(QString::fromUtf8(kSendDone) + QLatin1Char('\n'));
        return kExitOk;
    }
    if (pass.stopped) {
        // Ctrl+C: what was sent and what was not, nothing reported as done.
        printErr(pass.errorText);
        printErr(sendStoppedText(pass) + QLatin1Char('\n'));
        return kExitFailed;
    }
    printErr(pass.errorText);
    if (!pass.errorFile) {
        QString text = errorFileNotWrittenText(pass.errorFile.reason());
        printErr(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + QLatin1Char('\n'));
    }
    printErr(QStringLiteral("Při přenosu došlo k chybám - nebyla přenesena všechna data !\n"));
    return kExitFailed;
}

} // namespace clipvane::cli
