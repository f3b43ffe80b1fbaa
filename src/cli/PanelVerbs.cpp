// clipvane-cli status and clean: what each panel holds and how it stands, and the removal
// of the media that no program on a panel names.

#include "cli/CliSupport.h"
#include "model/ProjectFile.h"
#include "store/PanelClean.h"
#include "store/PanelStatus.h"
#include "store/SftpClient.h"

namespace clipvane::cli {
namespace {

// Printed for -h and after every usage error of status.
const char kStatusUsage[] =
    "usage: clipvane-cli status [PROGRAM] [--panel N]... [--tsv]\n"
    "\n"
    "Tells what each panel holds, over one connection per panel, all panels at once:\n"
    "whether it was reached (and why not) and how long the connection took, the free\n"
    "and total space of its data folder's file system (unknown when the server does not\n"
    "tell it), the programs on it (folders below its program folder that hold\n"
    "program.prg) with their dates and whether each is this computer's (program.prg and\n"
    "program.xml compared by size and time as a send compares them), the media its\n"
    "programs name that are missing there, files of its data folder that no program\n"
    "names (unused), .part files left by sends (partial), the holder of its lock while\n"
    "a send is under way and the last complete send. With PROGRAM, that program's media\n"
    "are compared with this computer's too, and the program is missing when the panel\n"
    "lacks it. Without --panel every panel that has a name in the configuration is\n"
    "asked; --panel N (1 to 4, repeatable) chooses panels. The host key is checked as\n"
    "for a send, but a server whose key is not known yet is refused (send to it once\n"
    "first). Nothing on a panel is changed.\n"
    "--tsv prints one line per fact for scripts, tab-separated:\n"
    "PANEL N NAME ok|unreachable FREE TOTAL LOCK\n"
    "PROGRAM N NAME current|differs|only-on-panel|missing DATE\n"
    "FILE N missing|differs|unused|partial BYTES PATH\n"
    "(FREE, TOTAL and BYTES are bytes or - when unknown; LOCK is - or the holder; DATE is\n"
    "UTC yyyy-MM-ddTHH:mm:ssZ or -; PATH is relative to the data folder, with\n"
    "backslashes). Exit status 0 when every panel asked was reached and nothing is\n"
    "missing or differs there (with PROGRAM: the program is current on each), 1\n"
    "otherwise.\n";

// Printed for -h and after every usage error of clean.
const char kCleanUsage[] =
    "usage: clipvane-cli clean --panel N... [--dry-run] [--program NAME]...\n"
    "\n"
    "Removes from each given panel's data folder the files that no program.prg on the\n"
    "panel names, and .part files that no program names or that are older than 7 days.\n"
    "Every program on the panel is read from the panel itself: when any program.prg\n"
    "there cannot be read or understood, nothing is removed on that panel and the\n"
    "program is named. Only regular files below the data folder go: never a link, a\n"
    "folder or anything outside the data folder (a panel whose data folder is not set\n"
    "or is / is refused). --program NAME (repeatable) removes that program's folder\n"
    "on the panel too (it may hold files only); its media then count as unused in the\n"
    "same run. The panel's lock is taken as a send takes it, so a clean-up never runs\n"
    "beside a send. A server whose host key is not known yet is refused. Prints on\n"
    "stdout one line per file removed, PANEL<TAB>BYTES<TAB>PATH, and on stderr the\n"
    "count and the bytes freed; each clean-up adds a line to the journal.\n"
    "--dry-run prints the files that would be removed and changes nothing (no lock, no\n"
    "journal line). Exit status 0 when every file chosen on every panel was removed\n"
    "(or, with --dry-run, every panel was read), 1 otherwise.\n";

} // namespace

int statusVerb(const QStringList& args)
{
    VerbArguments arguments(kStatusUsage);
    const QString panelOption = QStringLiteral("panel");
    arguments.addValue(panelOption, QStringLiteral("--panel needs a number from 1 to 4"));
    arguments.addFlag(QStringLiteral("tsv"));
    if (const std::optional<int> done = arguments.parse(args))
        return *done;
    const QStringList positional = arguments.positional();
    // At most one PROGRAM is allowed, and an empty one given as "" is a usage error rather than a
    // name to resolve.
    if (positional.size() > 1 || (positional.size() == 1 && positional.first().isEmpty()))
        return arguments.usageError();
    std::optional<QList<int>> panels = chosenPanels(arguments, panelOption);
    if (!panels)
        return arguments.badValue(panelOption);

    StatusRequest request;
    ConfigTAG config;
    // With PROGRAM, the configuration comes from resolveProgram, which loads it; without one,
    // loadCliConfig loads it below. Either way it is read once and its warnings print.
    if (!positional.isEmpty()) {
        const Result<ProgramRef> ref = resolveProgram(positional.first());
        if (!ref)
            return reportFailure(ref.reason());
        ProjectData project;
        // A Refused read prints its own reason with CR LF turned into LF, and other failures print
        // a generic line. Both end with status 1 before any panel is contacted.
        if (const ProjectLoad loaded = readProjectAnyForm(project, ref->folder); !loaded) {
            QString refused = loaded.reason();
            printErr(
                loaded.kind() == ProjectLoadFailure::Refused
                    ? refused.replace(QStringLiteral("\r\n"), QStringLiteral("\n")) +
                          QLatin1Char('\n')
                    : QStringLiteral("Projekt programu \"%1\" nelze otevřít\n").arg(ref->name));
            return kExitFailed;
        }
        // The panels are compared against the PATH of every project item.
        LocalProgram program{ref->name, ref->folder, {}};
        for (const PrjInfoTAG& item : project.items)
            program.items.append(item.PATH);
        request.program = program;
        config = ref->config;
    } else if (!loadCliConfig(config)) {
        return kExitFailed;
    }
    request.localDataDir = config.DATA;
    request.localProgramsDir = config.PROG;
    // Without --panel, every panel with a configured NAME is asked; with --panel, the chosen ones
    // are asked even when unnamed. Example: with names on panels 1 and 3, no option asks 1 and 3,
    // while --panel 2 asks only 2.
    for (int panel = 1; panel <= kPanelCount; ++panel) {
        const SftpInfoTAG& info = config.SFTP[static_cast<size_t>(panel - 1)];
        if (panels->isEmpty() ? !info.NAME.isEmpty() : panels->contains(panel))
            request.panels.push_back(panelStatusTask(info, panel));
    }
    // Having no panel to ask is a failure with status 1, not a usage error.
    if (request.panels.empty()) {
        printErr(QStringLiteral("Není nastaven ani zvolen žádný panel s názvem.\n"));
        return kExitFailed;
    }
    // One call asks every chosen panel, with clients made by Libssh2SftpClient::factory.
    const std::vector<PanelStatus> statuses =
        readPanelStatus(request, Libssh2SftpClient::factory(), SftpSettings());
    printOut(arguments.isSet(QStringLiteral("tsv")) ? statusTsv(statuses) : statusText(statuses));
    // Without PROGRAM an empty name is passed; exit 0 needs every status to be fine.
    const QString asked = request.program ? request.program->name : QString();
    const bool fine = std::all_of(statuses.cbegin(), statuses.cend(),
                                  [&](const PanelStatus& status) { return status.fine(asked); });
    return fine ? kExitOk : kExitFailed;
}

// Panels are cleaned one after another, in the order given, each with its own client. A panel that
// fails prints its reason and sets status 1 without stopping the rest.
int cleanVerb(const QStringList& args)
{
    VerbArguments arguments(kCleanUsage);
    const QString panelOption = QStringLiteral("panel");
    const QString programOption = QStringLiteral("program");
    arguments.addValue(panelOption, QStringLiteral("--panel needs a number from 1 to 4"));
    arguments.addValue(programOption, QStringLiteral("--program needs a program's name"));
    arguments.addFlag(QStringLiteral("dry-run"));
    if (const std::optional<int> done = arguments.parse(args))
        return *done;
    if (!arguments.positional().isEmpty())
        return arguments.usageError();
    std::optional<QList<int>> panels = chosenPanels(arguments, panelOption);
    if (!panels)
        return arguments.badValue(panelOption);
    // A clean-up is never of every panel by default: each one is named.
    if (panels->isEmpty())
        return arguments.usageError(QStringLiteral("clean needs --panel N"));
    // The configuration is loaded only after the options pass, so a usage error never reads it.
    ConfigTAG config;
    if (!loadCliConfig(config))
        return kExitFailed;
    CleanOptions options;
    options.dryRun = arguments.isSet(QStringLiteral("dry-run"));
    options.programs = arguments.values(programOption);
    int status = kExitOk;
    for (const int panel : std::as_const(*panels)) {
        // chosenPanels keeps the number within 1..kPanelCount, so panel - 1 indexes the configured
        // panels as the status loop does.
        const PanelTask task = panelStatusTask(config.SFTP[static_cast<size_t>(panel - 1)], panel);
        const std::unique_ptr<SftpClient> client = Libssh2SftpClient::factory()();
        const Result<CleanOutcome> cleaned = cleanPanel(task, *client, SftpSettings(), options);
        if (!cleaned) {
            printErr(cleaned.reason() + QLatin1Char('\n'));
            status = kExitFailed;
            continue;
        }
        QString lines;
        for (const CleanedFile& file : cleaned.value().files) {
            // Only entries with an empty why become PANEL, BYTES, PATH lines on stdout; entries
            // carrying a why text are not listed here.
            if (file.why.isEmpty())
                lines += QStringLiteral("%1\t%2\t%3\n").arg(panel).arg(file.bytes).arg(file.path);
        }
        printOut(lines);
        printErr(cleanOutcomeText(task, cleaned.value(), options.dryRun));
        // Any file that could not be removed makes the run's status 1, while the remaining panels
        // still go on.
        if (cleaned.value().failures > 0)
            status = kExitFailed;
    }
    return status;
}

} // namespace clipvane::cli
