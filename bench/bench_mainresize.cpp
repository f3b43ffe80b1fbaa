// Resizing the main window, offscreen, with a library folder of 10,000 measured pictures
// in the library list and a project of 2,000 items in the item list.
//
// Twenty resize steps go from the window's least size up towards 2560 x 1440 and back,
// each to a different size. A step is timed from resize() to the window repainted at its
// new size with every visible control painted; at each step's size the window is then
// repainted once more without a change of size, as the reference measured in the same
// run. Both lists are virtual, so a step should cost about what painting a screenful of
// rows costs, whatever the number of rows.

#include "Builders.h"
#include "QuietSeams.h"
#include "library/Config.h"
#include "library/LibraryUpdate.h"
#include "library/MediaProbe.h"
#include "model/ProjectFile.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "platform/UserPrompt.h"
#include "ui/ClipvaneDlg.h"
#include "ui/ListCtrlEx.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

using namespace clipvane;
using clipvane::test::QuietPrompt;
using clipvane::test::QuietShell;

namespace {

constexpr int kLibraryFiles = 10000;
constexpr int kProjectItems = 2000;
const QString kProgramName = QStringLiteral("velky");
constexpr QSize kLargest(2560, 1440);
constexpr double kTargetMs = 50.0;

// The open dialog answers the benchmark's program; nothing is ever saved.
class OpenBigProgram final : public ProjectDialogs {
public:
    std::optional<QString> chooseProgramToOpen(const QString&) override { return kProgramName; }
    std::optional<QString> chooseSaveAsName(const QString&, const SaveAttempt&) override
    {
        return std::nullopt;
    }
};

// Records which widgets received a paint event, so that a step can show that its
// repaint reached every visible control.
class PaintRecorder final : public QObject {
public:
    QSet<QObject*> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted.insert(watched);
        return false;
    }
};

// Visible widgets of the window (the window included) that `recorder` saw no paint of.
int unpaintedWidgets(QWidget* window, const PaintRecorder& recorder)
{
    int missing = recorder.painted.contains(window) ? 0 : 1;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->isVisible() && !child->visibleRegion().isEmpty() &&
            !recorder.painted.contains(child))
            ++missing;
    }
    return missing;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double msSince(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// The data folder of `kLibraryFiles` tiny pictures, each measured once by the library
// update so that the window's own start-up pass finds them all fresh, and the program
// `kProgramName` of `kProjectItems` items on the first pictures.
void buildWorkspace(const QString& root)
{
    const QString data = root + QStringLiteral("/data");
    const QString programs = root + QStringLiteral("/programy");
    QDir().mkpath(data);
    QDir().mkpath(programs + QLatin1Char('/') + kProgramName);

    const auto pictureName = [](int i) {
        return QStringLiteral("obrazek%1.png").arg(i, 5, 10, QLatin1Char('0'));
    };
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString first = data + QLatin1Char('/') + pictureName(0);
    picture.save(first);
    for (int i = 1; i < kLibraryFiles; ++i)
        QFile::copy(first, data + QLatin1Char('/') + pictureName(i));

    ConfigTAG config;
    config.DATA = data;
    config.PROG = programs;
    config.H_DAYS = 1; // every file is new: every row has the highlight background
    saveConfig(config);
    {
        FfmpegMediaProbe probe;
        QuietShell shell;
        LibraryUpdateContext update;
        update.dataFolder = data;
        update.probe = &probe;
        update.shell = &shell;
        updateLibrary(update);
    }

    ProjectData project;
    project.REPEAT = 1;
    project.BTIME = 10;
    project.TOTAL = 600;
    for (int i = 0; i < kProjectItems; ++i) {
        project.appendItem(
            test::makeItem(pictureName(i), 10.0, 1 + i % 3, i % 4, 0, test::pictureProps()));
    }
    if (const Result<void> written =
            writeProjectXml(project, programs + QLatin1Char('/') + kProgramName);
        !written) {
        std::fprintf(stderr, "the project could not be written: %s\n",
                     qPrintable(written.reason()));
        std::exit(1);
    }
}

// Twenty sizes between the least size and kLargest, up and back down, no two alike:
// width and height move by different fractions so both the lists' rows and their columns
// change from step to step.
QList<QSize> stepSizes(QSize least)
{
    static constexpr std::array<std::pair<double, double>, 20> fractions = {{
        {0.10, 0.15}, {0.25, 0.10}, {0.20, 0.35}, {0.45, 0.40}, {0.60, 0.55},
        {0.55, 0.75}, {0.80, 0.70}, {0.90, 0.95}, {1.00, 0.90}, {1.00, 1.00},
        {0.85, 0.97}, {0.95, 0.80}, {0.70, 0.85}, {0.50, 0.60}, {0.62, 0.45},
        {0.35, 0.50}, {0.18, 0.25}, {0.30, 0.12}, {0.05, 0.20}, {0.00, 0.00},
    }};
    QList<QSize> sizes;
    for (const auto& [fw, fh] : fractions) {
        sizes.append(QSize(least.width() + qRound((kLargest.width() - least.width()) * fw),
                           least.height() + qRound((kLargest.height() - least.height()) * fh)));
    }
    return sizes;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QElapsedTimer setup;
    setup.start();
    buildWorkspace(dir.path());
    const double workspaceSeconds = setup.nsecsElapsed() / 1e9;

    QuietPrompt prompt(true);
    QuietShell shell;
    SystemClock clock;
    FfmpegMediaProbe probe;
    OpenBigProgram dialogs;
    MainWindowContext context;
    context.prompt = &prompt;
    context.shell = &shell;
    context.clock = &clock;
    context.probe = &probe;
    context.dialogs = &dialogs;

    CClipvaneDlg window(context);
    window.show();
    auto* libraryList = window.control<ListCtrlEx>(CClipvaneDlg::LibraryList);
    auto* itemList = window.control<ListCtrlEx>(CClipvaneDlg::ItemList);
    const bool started = QTest::qWaitFor(
        [&] { return window.startupUpdateDone() && libraryList->rowCount() == kLibraryFiles; },
        120000);
    if (!started)
        std::fprintf(stderr, "the start-up update did not end with the folder listed\n");
    window.command(CClipvaneDlg::CommandOpen)->trigger();
    QApplication::processEvents();
    const double setupSeconds = setup.nsecsElapsed() / 1e9;

    std::printf("main window resize, offscreen: %d library rows, %d project items\n",
                libraryList->rowCount(), itemList->rowCount());
    std::printf("setup: workspace %.1f s, window with both lists filled %.1f s\n", workspaceSeconds,
                setupSeconds - workspaceSeconds);
    if (libraryList->rowCount() != kLibraryFiles || itemList->rowCount() != kProjectItems) {
        std::fprintf(stderr, "the lists do not hold %d and %d rows\n", kLibraryFiles,
                     kProjectItems);
        return 1;
    }

    // Start from the least size, with the first rows painted and every pending event of
    // the start-up handled.
    const QSize least = window.minimumSize();
    window.resize(least);
    QApplication::processEvents();
    window.repaint();
    QApplication::processEvents();

    PaintRecorder recorder;
    app.installEventFilter(&recorder);
    QList<double> resizeMs;
    QList<double> unchangedMs;
    int unpainted = 0;
    std::printf("\n step  size          resize+paint   repaint at same size\n");
    const QList<QSize> sizes = stepSizes(least);
    for (qsizetype step = 0; step < sizes.size(); ++step) {
        // resize() of a shown window sends its resize event at once, so the controls are
        // placed at the new size when it returns. repaint() then paints the whole window
        // into its backing store and flushes it, synchronously: every visible control is
        // painted (the recorder checks that), the lists asking their models for the rows
        // they show, exactly as a repaint after a real resize does. grab() would paint
        // into a separate pixmap and leave out the flush. The expose and update events
        // the resize queued are handled after the clock stops: they would only paint the
        // same window again.
        recorder.painted.clear();
        QElapsedTimer timer;
        timer.start();
        window.resize(sizes[step]);
        window.repaint();
        resizeMs.append(msSince(timer));
        unpainted += unpaintedWidgets(&window, recorder);
        QApplication::processEvents();

        timer.restart();
        window.repaint();
        unchangedMs.append(msSince(timer));
        QApplication::processEvents();

        std::printf(" %4lld  %4d x %-4d   %8.2f ms    %8.2f ms\n", static_cast<long long>(step + 1),
                    window.width(), window.height(), resizeMs.last(), unchangedMs.last());
        if (window.size() != sizes[step])
            std::fprintf(stderr, "step %lld: the window is %d x %d, not %d x %d\n",
                         static_cast<long long>(step + 1), window.width(), window.height(),
                         sizes[step].width(), sizes[step].height());
    }
    app.removeEventFilter(&recorder);

    const double resizeMedian = median(resizeMs);
    const double resizeWorst = *std::max_element(resizeMs.cbegin(), resizeMs.cend());
    const double reference = median(unchangedMs);
    const auto line = [](const char* label, double ms) {
        std::printf("%-42s %8.2f ms\n", label, ms);
    };
    std::printf("\nvisible controls left unpainted by a step's repaint: %d\n", unpainted);
    line("resize step, median of the 20:", resizeMedian);
    line("resize step, worst:", resizeWorst);
    line("repaint at an unchanged size (median):", reference);
    std::printf("%-42s %8.2f\n",
                "ratio median resize / unchanged repaint:", resizeMedian / reference);
    std::printf("median resize step within %.0f ms: %s\n", kTargetMs,
                resizeMedian <= kTargetMs ? "yes" : "no");
    return 0;
}
