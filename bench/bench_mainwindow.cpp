// The main window on a library folder of 10,000 measured pictures, offscreen, against
// `clipvane-cli library` on the same folder, in one run:
//   - start-up: from constructing the window to the list filled with its first row
//     previewed, including the start-up update pass over the unchanged files;
//   - reselect: selecting the folder's tree node again (from a small sibling folder).
// The list is virtual, so both should cost about what listing the folder's cache
// records costs.

#include "QuietSeams.h"
#include "library/Config.h"
#include "library/LibraryUpdate.h"
#include "library/MediaProbe.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "platform/UserPrompt.h"
#include "ui/ClipvaneDlg.h"
#include "ui/ListCtrlEx.h"
#include "ui/PreviewBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

using namespace clipvane;
using clipvane::test::QuietPrompt;
using clipvane::test::QuietShell;

namespace {

// Declines both dialogs, so no program is opened and nothing is saved while the window is timed.
class NoDialogs final : public ProjectDialogs {
public:
    std::optional<QString> chooseProgramToOpen(const QString&) override { return std::nullopt; }
    std::optional<QString> chooseSaveAsName(const QString&, const SaveAttempt&) override
    {
        return std::nullopt;
    }
};

// Seconds for the two timed phases of one window.
struct Timing {
    double startUp = 0;
    double reselect = 0;
};

// Every seam is built anew on each call, so each round starts a fresh window on the same
// workspace.
Timing timeWindow(int files)
{
    QuietPrompt prompt(true);
    QuietShell shell;
    SystemClock clock;
    FfmpegMediaProbe probe;
    NoDialogs dialogs;
    MainWindowContext context;
    context.prompt = &prompt;
    context.shell = &shell;
    context.clock = &clock;
    context.probe = &probe;
    context.dialogs = &dialogs;

    Timing timing;
    QElapsedTimer timer;
    // The clock starts before construction, so start-up includes building and showing the window,
    // the start-up update pass, filling the list and previewing a row.
    timer.start();
    CClipvaneDlg window(context);
    window.show();
    auto* list = window.control<ListCtrlEx>(CClipvaneDlg::LibraryList);
    auto* preview = window.control<PreviewBox>(CClipvaneDlg::Preview);
    // qWaitFor keeps processing events until all three conditions hold or 120 s pass. The row
    // count must equal files exactly, so a partial listing keeps it waiting. On a timeout the
    // elapsed time is still recorded, and a message is printed.
    const bool ready = QTest::qWaitFor(
        [&] {
            return window.startupUpdateDone() && list->rowCount() == files &&
                   !preview->picture().isNull();
        },
        120000);
    QApplication::processEvents(); // the first paint of the filled list
    timing.startUp = timer.nsecsElapsed() / 1e9;
    if (!ready)
        std::fprintf(stderr, "the window did not fill its list (%d rows)\n", list->rowCount());

    auto* tree = window.control<QTreeWidget>(CClipvaneDlg::Tree);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    // Moving to the root's first child, untimed, makes the timed step a real change of selection
    // back to the root.
    tree->setCurrentItem(root->child(0));
    QApplication::processEvents();
    timer.restart();
    tree->setCurrentItem(root);
    // The events that follow the selection change are handled inside the timed span, so relisting
    // the folder and painting it are counted.
    QApplication::processEvents();
    timing.reselect = timer.nsecsElapsed() / 1e9;
    if (list->rowCount() != files)
        std::fprintf(stderr, "reselect listed %d rows\n", list->rowCount());
    return timing;
}

// Runs the CLI with the library argument, discards its output and waits with no time limit. The
// time includes starting the process.
double timeCli(const QString& cli)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(cli, {QStringLiteral("library")});
    process.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // CLIPVANE_CLI_PATH is a macro supplied by the build.
    const QString cli = QStringLiteral(CLIPVANE_CLI_PATH);

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString programs = dir.filePath(QStringLiteral("programy"));
    // jine under data gives the tree a second folder node holding one picture, maly.png.
    QDir().mkpath(data + QStringLiteral("/jine"));
    QDir().mkpath(programs);

    constexpr int kFiles = 10000;
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.save(data + QStringLiteral("/obrazek00000.png"));
    // The names are five-digit and zero-padded, obrazek00000 to obrazek09999, and all are copies
    // of the one saved picture.
    for (int i = 1; i < kFiles; ++i)
        QFile::copy(data + QStringLiteral("/obrazek00000.png"),
                    data + QStringLiteral("/obrazek%1.png").arg(i, 5, 10, QLatin1Char('0')));
    picture.save(data + QStringLiteral("/jine/maly.png"));

    ConfigTAG config;
    config.DATA = data;
    config.PROG = programs;
    config.H_DAYS = 1;
    saveConfig(config);
    {
        FfmpegMediaProbe probe;
        QuietShell shell;
        LibraryUpdateContext update;
        update.dataFolder = data;
        update.probe = &probe;
        update.shell = &shell;
        updateLibrary(update); // measures every picture once
    }

    // In each round the CLI and the window alternate. Each figure keeps its own minimum, so
    // start-up and reselect may come from different rounds.
    Timing best{1e9, 1e9};
    double bestCli = 1e9;
    for (int round = 0; round < 3; ++round) {
        bestCli = std::min(bestCli, timeCli(cli));
        const Timing timing = timeWindow(kFiles);
        best.startUp = std::min(best.startUp, timing.startUp);
        best.reselect = std::min(best.reselect, timing.reselect);
    }
    std::printf("main window, %d measured pictures in one folder (offscreen, best of 3)\n", kFiles);
    std::printf("clipvane-cli library:                       %.3f s\n", bestCli);
    std::printf(
        "start-up to the first row previewed:        %.3f s  ratio %.2f (target at most 2)\n",
        best.startUp, best.startUp / bestCli);
    std::printf(
        "selecting the folder's tree node again:     %.3f s  ratio %.2f (target at most 2)\n",
        best.reselect, best.reselect / bestCli);
    return 0;
}
