// clipvane-cli: the same core as the desktop application, run in the working folder
// (same configuration, cache and programs) for automation and scripted checks.

#include "cli/CliSupport.h"

#include <QGuiApplication>

#include <cstdio>

namespace {

const char kUsage[] =
    "usage: clipvane-cli VERB [ARGUMENTS]\n"
    "\n"
    "Runs in the working folder: configuration BIN/CFG/ClipvaneCfg.xml, cache CACHE/.\n"
    "\n"
    "verbs:\n"
    "  update [--jobs N]                     library update pass; progress lines on stderr\n"
    "  probe FILE...                         measurements of media files, one line each\n"
    "  library [SUBFOLDER]                   rows of the library list of one data folder\n"
    "  programs [FOLDER] [--search TEXT] [--sort name|date]\n"
    "                                        programs of one folder, or a search\n"
    "  times PROGRAM                         loop times, category statistics and items\n"
    "  generate PROGRAM [--seed N] [--stdout] build the loop and write program.prg\n"
    "  visualize PROGRAM [--seed N] [--out FILE]\n"
    "                                        build the loop and draw it as visual.png\n"
    "  report PROGRAM [--seed N] [--csv FILE] [--pdf FILE] [--category NAME] [--png FILE]\n"
    "                                        build the loop and print plays, shares, gaps\n"
    "                                        and exclusive groups; a PDF statement, a picture\n"
    "  preview PROGRAM --at SECONDS --out FILE.png [--seed N]\n"
    "                                        draw the frame the panel shows at a loop time\n"
    "  resave PROGRAM                        load the project and save it as XML\n"
    "  send PROGRAM [--panel N]...           send the program to the panels over SFTP\n"
    "  unlock PANEL                          remove a panel's lock, after a question\n"
    "  journal [--panel N]... [--since DATE] [--until DATE] [--tsv]\n"
    "                                        the record of sends and clean-ups\n"
    "  status [PROGRAM] [--panel N]... [--tsv]\n"
    "                                        what each panel holds, its free space\n"
    "  clean --panel N... [--dry-run] [--program NAME]...\n"
    "                                        remove media no program on the panel names\n"
    "\n"
    "options:\n"
    "  -h, --help                            this help; VERB --help describes one verb\n"
    "  --version                             the version of clipvane-cli\n"
    "\n"
    "PROGRAM is a program name below the programs root (2024\\jaro or 2024/jaro).\n"
    "Exit status: 0 success, 1 the operation failed, 2 usage error.\n";

// Qt's own warnings may quote a file name or a server's text: they reach the terminal
// escaped, like everything else printed.
void printQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    clipvane::cli::printErr(qFormatLogMessage(type, context, message) + QLatin1Char('\n'));
}

} // namespace

int main(int argc, char* argv[])
{
    // The report's statement and pictures are drawn with text, which needs the GUI
    // application; the companion never opens a window, so it never needs a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a desktop session Qt complains while starting that it has no runtime folder
    // (it makes one in the temporary folder); that says nothing to this program's user.
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths:")))
                return;
            printQtMessage(type, context, message);
        });
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(printQtMessage);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    using namespace clipvane::cli;
    if (args.isEmpty()) {
        printErr(QString::fromUtf8(kUsage));
        return kExitUsage;
    }
    const QString verb = args.takeFirst();
    if (isHelp(verb)) {
        printOut(QString::fromUtf8(kUsage));
        return kExitOk;
    }
    if (verb == QLatin1String("--version")) {
        printOut(QStringLiteral("clipvane-cli " CLIPVANE_VERSION_TEXT "\n"));
        return kExitOk;
    }
    if (verb == QLatin1String("update"))
        return updateVerb(args);
    if (verb == QLatin1String("probe"))
        return probeVerb(args);
    if (verb == QLatin1String("library"))
        return libraryVerb(args);
    if (verb == QLatin1String("programs"))
        return programsVerb(args);
    if (verb == QLatin1String("times"))
        return timesVerb(args);
    if (verb == QLatin1String("generate"))
        return generateVerb(args);
    if (verb == QLatin1String("visualize"))
        return visualizeVerb(args);
    if (verb == QLatin1String("report"))
        return reportVerb(args);
    if (verb == QLatin1String("preview"))
        return previewVerb(args);
    if (verb == QLatin1String("resave"))
        return resaveVerb(args);
    if (verb == QLatin1String("send"))
        return sendVerb(args);
    if (verb == QLatin1String("unlock"))
        return unlockVerb(args);
    if (verb == QLatin1String("journal"))
        return journalVerb(args);
    if (verb == QLatin1String("status"))
        return statusVerb(args);
    if (verb == QLatin1String("clean"))
        return cleanVerb(args);
    printErr(QStringLiteral("unknown verb \"%1\"\n\n").arg(verb) + QString::fromUtf8(kUsage));
    return kExitUsage;
}
