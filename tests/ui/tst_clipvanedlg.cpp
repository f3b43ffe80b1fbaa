// The main window on a real working folder: start-up with and without folders, the
// start-up library update, menu state and project half, library search, preview
// geometry, what refreshes the times, closing with unsaved changes, the keyboard
// commands, and a whole edit from opening a program to the file on disk.

#include "library/Config.h"
#include "library/MediaProbe.h"
#include "library/UpdateJob.h"
#include "model/ProjectFile.h"
#include "ui/ClipvaneDlg.h"
#include "ui/ListCtrlEx.h"
#include "ui/PreviewBox.h"

#include "FixedClock.h"
#include "RecordingShell.h"
#include "ScriptedDialogs.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "WidgetInput.h"
#include "WorkingFolder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QTextOption>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>

using namespace clipvane;
using namespace clipvane::test;

Q_DECLARE_METATYPE(clipvane::Answer)

namespace {

void writePicture(const QString& path, QSize size, QColor colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path));
}

// Measures pictures as the real probe does, taking its time over each.
class SlowProbe final : public MediaProbe {
public:
    int probeVideo(const QString& mediaPath, const QString& thumbnailPath,
                   ProbeResult& result) override
    {
        QThread::msleep(100);
        return m_probe.probeVideo(mediaPath, thumbnailPath, result);
    }
    DecodedPicture decodePicture(const QString& path) override
    {
        QThread::msleep(100);
        return m_probe.decodePicture(path);
    }

private:
    FfmpegMediaProbe m_probe;
};

// Measures pictures as the real probe does; while held, a picture's measuring waits to be
// let go (at most a long while, so that a window that never lets go fails the test
// instead of hanging it).
class HeldProbe final : public MediaProbe {
public:
    std::atomic<bool> hold{false};
    std::atomic<bool> measuring{false};
    std::atomic<bool> neverLetGo{false};
    QSemaphore letGo;

    int probeVideo(const QString& mediaPath, const QString& thumbnailPath,
                   ProbeResult& result) override
    {
        return m_probe.probeVideo(mediaPath, thumbnailPath, result);
    }
    DecodedPicture decodePicture(const QString& path) override
    {
        if (hold.load()) {
            measuring.store(true);
            if (!letGo.tryAcquire(1, 15000))
                neverLetGo.store(true);
            measuring.store(false);
        }
        return m_probe.decodePicture(path);
    }

private:
    FfmpegMediaProbe m_probe;
};

// A working folder with a configuration, a data folder of pictures and a programs root
// holding the program "jaro" with one item.
struct Workspace {
    ScopedWorkingFolder folder;
    QString data;
    QString programs;

    explicit Workspace(bool withConfig = true)
    {
        data = folder.filePath(QStringLiteral("Data"));
        programs = folder.filePath(QStringLiteral("Programy"));
        writePicture(data + QStringLiteral("/cesta.png"), {100, 50}, Qt::red);
        writePicture(data + QStringLiteral("/dub.png"), {40, 40}, Qt::green);
        writePicture(data + QStringLiteral("/krab.png"), {60, 30}, Qt::blue);
        writePicture(data + QStringLiteral("/Obrázky/modrá.png"), {20, 20}, Qt::blue);
        QDir().mkpath(programs + QStringLiteral("/jaro"));
        writeFile(programs + QStringLiteral("/jaro/clipvane.prj"),
                  QByteArray("#10,0,1,10,0,0,0,0\r\n10,2,0,dub.png\r\n"));
        if (withConfig) {
            ConfigTAG config;
            config.DATA = data;
            config.PROG = programs;
            config.REPEAT = 3;
            config.BTIME = 12;
            saveConfig(config);
        }
    }
};

// The window with scripted people around it.
struct Window {
    ScriptedPrompt prompt;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(12, 0))};
    FfmpegMediaProbe probe;
    std::unique_ptr<CClipvaneDlg> window;

    explicit Window(MediaProbe* otherProbe = nullptr)
    {
        MainWindowContext context;
        context.prompt = &prompt;
        context.shell = &shell;
        context.clock = &clock;
        context.probe = otherProbe ? otherProbe : &probe;
        context.dialogs = &dialogs;
        window = std::make_unique<CClipvaneDlg>(context);
    }

    // Shows the window and waits for the start-up library update.
    bool start()
    {
        window->show();
        return QTest::qWaitFor([this] { return window->startupUpdateDone(); }, 10000);
    }
    // Runs the library update command and waits for its pass to end.
    bool update()
    {
        command(CClipvaneDlg::CommandUpdate)->trigger();
        return QTest::qWaitFor([this] { return !window->updateRunning(); }, 30000);
    }
    // The same, with the window active, as keys and focus moves need it.
    bool startActive()
    {
        if (!start())
            return false;
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }

    template <class Widget = QWidget> Widget* control(int number) const
    {
        return window->control<Widget>(number);
    }
    ListCtrlEx* libraryList() const { return control<ListCtrlEx>(CClipvaneDlg::LibraryList); }
    ListCtrlEx* itemList() const { return control<ListCtrlEx>(CClipvaneDlg::ItemList); }
    QAction* command(int number) const { return window->command(number); }
    QString cell(ListCtrlEx* list, int row, int column = 0) const
    {
        return list->model()->index(row, column).data().toString();
    }
    int selectedLibraryRow() const
    {
        const QModelIndexList rows = libraryList()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    void click(int number) const
    {
        QTest::mouseClick(control<QPushButton>(number), Qt::LeftButton);
    }
};

} // namespace

class TestClipvaneDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startWithoutConfiguration();
    void startUpUpdatesAndListsTheLibrary();
    void badConfigurationValuesAreToldOnce();
    void treeSelectionListsThatFolder();
    void unrecordableFileIsListedAndNamedOnce();
    void updateShowsNewFoldersKeepingTheSelection();
    void stoppedUpdateSaysSo();
    void quitDuringUpdateTakesNoUnfinishedResult();
    void listsTakeTheRoomTheWindowGrowsBy();
    void windowFitsALaptopScreen();
    void statisticsReadWithoutScrollingSideways();
    void menuAndProjectHalf();
    void searchNarrowsWhileTyping();
    void previewGeometry_data();
    void previewGeometry();
    void previewShowsTheSelectedPicture();
    void totalRefreshesPerKeystrokeFillModeDoesNot();
    void closingAsksAboutUnsavedChanges_data();
    void closingAsksAboutUnsavedChanges();
    void enterDoesNotClose();
    void impossibleNumbersAreRefused_data();
    void impossibleNumbersAreRefused();
    void reopenedProjectShowsNoStaleSelection();
    void wholeEditReachesTheFile();
};

void TestClipvaneDlg::startWithoutConfiguration()
{
    Workspace workspace(false);
    Window w;
    QVERIFY(w.start());

    QCOMPARE(w.prompt.records.size(), 1);
    QCOMPARE(w.prompt.records[0].text, kDataPathsMissingMessage);
    QCOMPARE(w.prompt.records[0].caption, QStringLiteral("Chyba"));
    QVERIFY(w.window->pathsInvalid());
    QCOMPARE(w.control<QTreeWidget>(CClipvaneDlg::Tree)->topLevelItemCount(), 0);
    QCOMPARE(w.libraryList()->rowCount(), 0);
    QCOMPARE(w.itemList()->rowCount(), 0);
    QVERIFY(!QDir(QStringLiteral("CACHE")).exists());

    // New and Open do nothing until the folders are set.
    w.command(CClipvaneDlg::CommandNew)->trigger();
    w.command(CClipvaneDlg::CommandOpen)->trigger();
    QVERIFY(!w.window->session().projectOpen());
    QCOMPARE(w.dialogs.openShown, 0);
    QCOMPARE(w.window->windowTitle(), QStringLiteral("Clipvane " CLIPVANE_VERSION_TEXT));
    QCOMPARE(w.prompt.records.size(), 1);
}

void TestClipvaneDlg::badConfigurationValuesAreToldOnce()
{
    // A rate limit that is no whole number: no limit, and the user is told at the start.
    Workspace workspace;
    QByteArray config = readFile(kConfigPath);
    QVERIFY(config.contains("<RATE>0</RATE>"));
    config.replace(config.indexOf("<RATE>0</RATE>"), 14, "<RATE>1e30</RATE>");
    writeFile(kConfigPath, config);
    Window w;
    QVERIFY(w.start());
    QCOMPARE(w.prompt.records.size(), 1);
    QCOMPARE(w.prompt.records[0].caption, QStringLiteral("Varování"));
    QVERIFY2(w.prompt.records[0].text.startsWith(
                 QStringLiteral("panel 1 má v souboru nastavení neplatné omezení rychlosti RATE")),
             qPrintable(w.prompt.records[0].text));
    QCOMPARE(w.window->config().SFTP[0].RATE, 0u);
}

void TestClipvaneDlg::startUpUpdatesAndListsTheLibrary()
{
    Workspace workspace;
    Window w;
    // Nothing is measured before the window is shown.
    w.window->ensureInitialized();
    QVERIFY(!QFileInfo::exists(QStringLiteral("CACHE/cesta.png.xml")));
    QVERIFY(w.start());

    QVERIFY(w.prompt.records.isEmpty());
    QVERIFY(QFileInfo::exists(QStringLiteral("CACHE/cesta.png.xml")));
    QVERIFY(QFileInfo::exists(QStringLiteral("CACHE/Obrázky/modrá.png.xml")));
    auto* tree = w.control<QTreeWidget>(CClipvaneDlg::Tree);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("DATA"));
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
    QCOMPARE(w.libraryList()->rowCount(), 3);
    QCOMPARE(w.cell(w.libraryList(), 0), QStringLiteral("cesta.png"));
    QCOMPARE(w.cell(w.libraryList(), 0, 1), QStringLiteral("100 x 50"));
    QCOMPARE(w.selectedLibraryRow(), 0);
    QCOMPARE(w.control<QLineEdit>(CClipvaneDlg::FileName)->text(), QStringLiteral("cesta.png"));
    QVERIFY(w.control(CClipvaneDlg::FileProperties)->isVisible());
    QCOMPARE(w.window->windowTitle(), QStringLiteral("Clipvane " CLIPVANE_VERSION_TEXT));
}

void TestClipvaneDlg::treeSelectionListsThatFolder()
{
    Workspace workspace;
    Window w;
    QVERIFY(w.start());
    auto* tree = w.control<QTreeWidget>(CClipvaneDlg::Tree);
    QTreeWidgetItem* pictures = tree->topLevelItem(0)->child(0);
    QVERIFY(pictures);
    QCOMPARE(pictures->text(0), QStringLiteral("Obrázky"));
    tree->setCurrentItem(pictures);

    QCOMPARE(w.libraryList()->rowCount(), 1);
    QCOMPARE(w.cell(w.libraryList(), 0), QStringLiteral("modrá.png"));
    QCOMPARE(w.selectedLibraryRow(), 0);
    QCOMPARE(w.window->browser().selection().name, QStringLiteral("Obrázky\\modrá.png"));
    QCOMPARE(w.control<PreviewBox>(CClipvaneDlg::Preview)->picture().size(), QSize(20, 20));

    // The open button hands the selected file's full path to the desktop; a desktop
    // without a program for it is said to.
    w.click(CClipvaneDlg::OpenFile);
    const QString path = QDir(workspace.data).filePath(QStringLiteral("Obrázky/modrá.png"));
    QCOMPARE(w.shell.opened, QStringList{path});
    QVERIFY(w.prompt.records.isEmpty());
    w.shell.openSucceeds = false;
    w.click(CClipvaneDlg::OpenFile);
    QCOMPARE(w.prompt.records.size(), 1);
    QCOMPARE(w.prompt.records[0].text, openFailedText(path));
}

void TestClipvaneDlg::listsTakeTheRoomTheWindowGrowsBy()
{
    Workspace workspace;
    Window w;
    QVERIFY(w.start());
    w.command(CClipvaneDlg::CommandNew)->trigger();
    const QSize base = w.window->minimumSize();
    w.window->resize(base);
    const auto geometryOf = [&w](int number) { return w.control(number)->geometry(); };
    const int numbers[] = {
        CClipvaneDlg::Tree,        CClipvaneDlg::LibraryList,    CClipvaneDlg::ItemList,
        CClipvaneDlg::Search,      CClipvaneDlg::Statistics,     CClipvaneDlg::RepeatUp,
        CClipvaneDlg::Generate,    CClipvaneDlg::FileProperties, CClipvaneDlg::Total,
        CClipvaneDlg::PictureTime, CClipvaneDlg::Preview,        CClipvaneDlg::Remove};
    QHash<int, QRect> before;
    for (const int number : numbers)
        before.insert(number, geometryOf(number));

    w.window->resize(base + QSize(400, 300));
    const auto grownBy = [&](int number) {
        const QRect now = geometryOf(number);
        const QRect was = before.value(number);
        return QList<int>{now.x() - was.x(), now.y() - was.y(), now.width() - was.width(),
                          now.height() - was.height()};
    };
    // The lists take the room, the library half and the project half sharing its height;
    // the tree and the preview grow in height; the rest keeps its size and its place
    // beside its neighbours.
    QCOMPARE(grownBy(CClipvaneDlg::LibraryList), (QList<int>{0, 0, 400, 150}));
    QCOMPARE(grownBy(CClipvaneDlg::ItemList), (QList<int>{0, 150, 400, 150}));
    QCOMPARE(grownBy(CClipvaneDlg::Tree), (QList<int>{0, 0, 0, 150}));
    QCOMPARE(grownBy(CClipvaneDlg::Preview), (QList<int>{0, 0, 0, 150}));
    QCOMPARE(grownBy(CClipvaneDlg::Statistics), (QList<int>{400, 150, 0, 150}));
    QCOMPARE(grownBy(CClipvaneDlg::Search), (QList<int>{400, 150, 0, 0}));
    QCOMPARE(grownBy(CClipvaneDlg::FileProperties), (QList<int>{0, 150, 0, 0}));
    QCOMPARE(grownBy(CClipvaneDlg::Total), (QList<int>{400, 150, 0, 0}));
    QCOMPARE(grownBy(CClipvaneDlg::RepeatUp), (QList<int>{0, 300, 0, 0}));
    QCOMPARE(grownBy(CClipvaneDlg::Remove), (QList<int>{0, 300, 0, 0}));
    QCOMPARE(grownBy(CClipvaneDlg::PictureTime), (QList<int>{400, 300, 0, 0}));
    QCOMPARE(grownBy(CClipvaneDlg::Generate), (QList<int>{400, 300, 0, 0}));
    // Nothing overlaps what it did not overlap: the item list ends above its buttons.
    QVERIFY(geometryOf(CClipvaneDlg::ItemList).bottom() < geometryOf(CClipvaneDlg::RepeatUp).top());
    QVERIFY(geometryOf(CClipvaneDlg::ItemList).right() < geometryOf(CClipvaneDlg::Total).left());

    // Back to the least size, everything is where it was.
    w.window->resize(base);
    for (const int number : numbers)
        QCOMPARE(geometryOf(number), before.value(number));
}

void TestClipvaneDlg::windowFitsALaptopScreen()
{
    Workspace workspace;
    Window w;
    QVERIFY(w.start());
    w.command(CClipvaneDlg::CommandNew)->trigger();

    // The least size leaves room for a title bar, borders and a desktop panel on a
    // 1366 x 768 screen: at most 1366 x 700 with the frame.
    const QSize least = w.window->minimumSize();
    QVERIFY2(least.width() <= 1366 - 10 && least.height() <= 700 - 40,
             qPrintable(QStringLiteral("%1 x %2").arg(least.width()).arg(least.height())));
    w.window->resize(least);
    QCOMPARE(w.window->size(), least);

    // At that size every control is inside the window, none covers another (group boxes
    // hold others), and every label and button shows its text whole.
    const QRect client = w.window->rect();
    QList<QWidget*> shown;
    for (QWidget* widget : w.window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (widget->isVisible() && widget != w.window->menuBar())
            shown.append(widget);
    }
    QVERIFY(shown.size() > 40);
    for (QWidget* widget : shown) {
        QVERIFY2(client.contains(widget->geometry()), qPrintable(widget->objectName()));
        if (qobject_cast<QGroupBox*>(widget))
            continue;
        for (QWidget* other : shown) {
            if (other != widget && !qobject_cast<QGroupBox*>(other))
                QVERIFY2(
                    !widget->geometry().intersects(other->geometry()),
                    qPrintable(widget->objectName() + QStringLiteral(" / ") + other->objectName()));
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QSize needed = label->fontMetrics()
                                     .boundingRect(label->rect(), Qt::TextWordWrap, label->text())
                                     .size();
            QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height() + 2,
                     qPrintable(label->text()));
        }
        // (The delete button breaks its text into lines.)
        if (auto* button = qobject_cast<QPushButton*>(widget);
            button && !button->text().isEmpty() && widget != w.control(CClipvaneDlg::Remove))
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(),
                     qPrintable(button->text()));
    }

    // It opens at the template's size or larger on a large screen, at what the screen
    // holds with the frame on a small one, never below the least size.
    const QSize frame(10, 40);
    const QSize large = w.window->openingSize(QRect(0, 0, 2560, 1400), frame);
    QCOMPARE(large, QSize(1792, 980));
    const QSize laptop = w.window->openingSize(QRect(0, 0, 1366, 740), frame);
    QVERIFY(laptop.width() <= 1366 - frame.width() && laptop.height() <= 740 - frame.height());
    QCOMPARE(w.window->openingSize(QRect(0, 0, 800, 600), frame), least);
}

void TestClipvaneDlg::statisticsReadWithoutScrollingSideways()
{
    Workspace workspace;
    Window w;
    QVERIFY(w.start());
    w.command(CClipvaneDlg::CommandNew)->trigger();
    w.window->resize(w.window->minimumSize());
    auto* statistics = w.control<QPlainTextEdit>(CClipvaneDlg::Statistics);
    // Lines as the loop times give them: a category name of 20 characters, a long time
    // and the share, and a short one; the columns line up and nothing needs scrolling.
    statistics->setPlainText(QStringLiteral("Zpravodajství města \t1234 min  56.78 s \t 63.4%\r\n"
                                            "*nezařazeno* \t12 min  00.00 s \t 36.6%")
                                 .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QApplication::processEvents();
    QCOMPARE(statistics->horizontalScrollBar()->maximum(), 0);
    const QList<QTextOption::Tab> tabs = statistics->document()->defaultTextOption().tabs();
    QCOMPARE(tabs.size(), 2);
    const QFontMetrics metrics(statistics->font());
    QVERIFY(tabs[0].position > metrics.horizontalAdvance(QStringLiteral("Zpravodajství města ")));
    QVERIFY(tabs[1].position - tabs[0].position >
            metrics.horizontalAdvance(QStringLiteral("1234 min  56.78 s ")));
}

void TestClipvaneDlg::updateShowsNewFoldersKeepingTheSelection()
{
    Workspace workspace;
    Window w;
    QVERIFY(w.start());
    auto* tree = w.control<QTreeWidget>(CClipvaneDlg::Tree);
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Obrázky"));

    // A folder that appeared since start-up is in the tree after "Aktualizovat soubory",
    // in its place among its siblings; the folder selected before stays selected.
    writePicture(workspace.data + QStringLiteral("/Nové/nový.png"), {10, 10}, Qt::gray);
    QVERIFY(w.update());
    QStringList nodes;
    for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
        nodes << tree->topLevelItem(0)->child(i)->text(0);
    QCOMPARE(nodes, (QStringList{QStringLiteral("Nové"), QStringLiteral("Obrázky")}));
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Obrázky"));
    QCOMPARE(w.cell(w.libraryList(), 0), QStringLiteral("modrá.png"));
}

void TestClipvaneDlg::stoppedUpdateSaysSo()
{
    Workspace workspace;
    SlowProbe probe;
    Window w(&probe);
    QVERIFY(w.start());
    for (int i = 0; i < 20; ++i)
        writePicture(workspace.data + QStringLiteral("/nový%1.png").arg(i), {8, 8}, Qt::gray);

    // "Zrušit" is pressed while the pass measures the new pictures; the window repaints
    // and its progress window answers meanwhile.
    bool pressed = false;
    QTimer presser;
    presser.setInterval(20);
    connect(&presser, &QTimer::timeout, this, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* toggle = top->findChild<QPushButton*>(QStringLiteral("30005"));
            if (!pressed && toggle && toggle->isVisible() && top->isVisible()) {
                toggle->click();
                pressed = true;
            }
        }
    });
    presser.start();
    QVERIFY(w.update());
    presser.stop();
    QVERIFY(pressed);
    QCOMPARE(w.prompt.records.size(), 1);
    QCOMPARE(w.prompt.records[0].text, kUpdateStoppedText);
    // The pass stopped before the end: some pictures are not in the cache yet.
    int recorded = 0;
    for (int i = 0; i < 20; ++i)
        recorded += QFileInfo::exists(
                        workspace.folder.filePath(QStringLiteral("CACHE/nový%1.png.xml").arg(i)))
                        ? 1
                        : 0;
    QVERIFY2(recorded < 20, qPrintable(QString::number(recorded)));
}

void TestClipvaneDlg::quitDuringUpdateTakesNoUnfinishedResult()
{
    Workspace workspace;
    HeldProbe probe;
    Window w(&probe);
    QVERIFY(w.start());
    writePicture(workspace.data + QStringLiteral("/nový.png"), {8, 8}, Qt::gray);
    probe.hold.store(true);

    // The application is told to quit while the update measures the new picture: the
    // window's thread goes on (the command has returned), and nothing takes the pass's
    // result while the pass runs.
    w.command(CClipvaneDlg::CommandUpdate)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return probe.measuring.load(); }, 10000));
    QCoreApplication::exit(0);
    QCoreApplication::processEvents();
    QVERIFY(w.window->updateRunning());
    QCOMPARE(w.prompt.records.size(), 0);
    for (int row = 0; row < w.libraryList()->rowCount(); ++row)
        QVERIFY(w.cell(w.libraryList(), row) != QStringLiteral("nový.png"));

    // Closing the window now returns once the measuring has been let go: nothing of the
    // work waits for the window's thread.
    probe.letGo.release();
    w.window.reset();
    QVERIFY(!probe.neverLetGo.load());
    QVERIFY(!probe.measuring.load());
}

void TestClipvaneDlg::unrecordableFileIsListedAndNamedOnce()
{
    // A name of 255 bytes is a file, but no cache record can carry it.
    Workspace workspace;
    const QString longName = QString(251, QLatin1Char('d')) + QStringLiteral(".png");
    writePicture(workspace.data + QLatin1Char('/') + longName, {10, 10}, Qt::gray);
    Window w;
    QVERIFY(w.start());
    QCOMPARE(w.prompt.records.size(), 1);
    QCOMPARE(w.prompt.records[0].kind, PromptRecord::Tell);
    QVERIFY(w.prompt.records[0].text.contains(longName));
    QCOMPARE(w.libraryList()->rowCount(), 4);
    QCOMPARE(w.cell(w.libraryList(), 1), longName);     // in name order
    QCOMPARE(w.cell(w.libraryList(), 1, 1), QString()); // not measured
    QCOMPARE(w.libraryList()->model()->index(1, 0).data(Qt::DecorationRole).isNull(), false);

    // Told once per update.
    QVERIFY(w.update());
    QCOMPARE(w.prompt.records.size(), 2);
    QCOMPARE(w.libraryList()->rowCount(), 4);
}

void TestClipvaneDlg::menuAndProjectHalf()
{
    Workspace workspace;
    Window w;
    QVERIFY(w.start());
    const auto projectHalfShown = [&w] {
        return w.control(CClipvaneDlg::ItemList)->isVisible() &&
               w.control(CClipvaneDlg::Total)->isVisible() &&
               w.control(CClipvaneDlg::Generate)->isVisible();
    };
    struct Expect {
        bool open;
        QString title;
    };
    const auto check = [&](const Expect& expect) {
        QCOMPARE(w.command(CClipvaneDlg::CommandClose)->isEnabled(), expect.open);
        QCOMPARE(w.command(CClipvaneDlg::CommandSave)->isEnabled(), expect.open);
        QCOMPARE(w.command(CClipvaneDlg::CommandSaveAs)->isEnabled(), expect.open);
        QCOMPARE(w.command(CClipvaneDlg::CommandDataPaths)->isEnabled(), !expect.open);
        QVERIFY(w.command(CClipvaneDlg::CommandNew)->isEnabled());
        QVERIFY(w.command(CClipvaneDlg::CommandOpen)->isEnabled());
        QVERIFY(!w.command(CClipvaneDlg::CommandCategories)->isEnabled());
        QCOMPARE(projectHalfShown(), expect.open);
        // The insert button needs a project and a selected library row (row 0 is).
        QCOMPARE(w.control(CClipvaneDlg::Insert)->isVisible(), expect.open);
        // The "Projekt" frame stays; only what is inside it goes.
        QCOMPARE(w.window->windowTitle(), expect.title);
    };

    check({false, QStringLiteral("Clipvane " CLIPVANE_VERSION_TEXT)});
    w.command(CClipvaneDlg::CommandNew)->trigger();
    check({true, QStringLiteral("Clipvane " CLIPVANE_VERSION_TEXT)});
    // New takes the defaults of the configuration into the controls.
    QCOMPARE(w.control<QLineEdit>(CClipvaneDlg::Repeat)->text(), QStringLiteral("3"));
    QCOMPARE(w.control<QLineEdit>(CClipvaneDlg::PictureTime)->text(), QStringLiteral("12"));

    w.dialogs.openAnswers = {QStringLiteral("jaro")};
    w.prompt.answers = {Answer::No}; // the empty new project is not worth saving
    w.command(CClipvaneDlg::CommandOpen)->trigger();
    check({true, QStringLiteral("Clipvane " CLIPVANE_VERSION_TEXT " - jaro")});
    QCOMPARE(w.itemList()->rowCount(), 1);
    QCOMPARE(w.cell(w.itemList(), 0), QStringLiteral("dub.png"));
    QCOMPARE(w.control<QLineEdit>(CClipvaneDlg::Total)->text(), QStringLiteral("10"));

    w.prompt.defaultAnswer = Answer::No;
    w.command(CClipvaneDlg::CommandClose)->trigger();
    check({false, QStringLiteral("Clipvane " CLIPVANE_VERSION_TEXT)});

    // Without a selected library row the insert button stays hidden with a project.
    w.window->browser().clearSelection();
    w.libraryList()->selectionModel()->clearSelection();
    w.command(CClipvaneDlg::CommandNew)->trigger();
    QVERIFY(projectHalfShown());
    QVERIFY(!w.control(CClipvaneDlg::Insert)->isVisible());
}

void TestClipvaneDlg::searchNarrowsWhileTyping()
{
    Workspace workspace;
    Window w;
    QVERIFY(w.start());
    auto* search = w.control<QLineEdit>(CClipvaneDlg::Search);
    w.libraryList()->selectRow(1);
    QCOMPARE(w.selectedLibraryRow(), 1);

    struct Step {
        QString key;
        int row;
        QString name;
    };
    const Step steps[] = {
        {QStringLiteral("a"), 0, QStringLiteral("cesta.png")},
        {QStringLiteral("b"), 2, QStringLiteral("krab.png")},
        {QStringLiteral("z"), 2, QStringLiteral("krab.png")}, // "abz" is found nowhere
    };
    search->setFocus();
    for (const Step& step : steps) {
        QTest::keyClicks(search, step.key);
        QCOMPARE(w.selectedLibraryRow(), step.row);
        QCOMPARE(w.control<QLineEdit>(CClipvaneDlg::FileName)->text(), step.name);
    }
    QCOMPARE(search->text(), QStringLiteral("abz"));
}

void TestClipvaneDlg::previewGeometry_data()
{
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("drawn");
    QTest::newRow("small picture enlarged, centred across")
        << QSize(380, 150) << QSize(100, 50) << QRect(40, 0, 300, 150);
    QTest::newRow("large picture reduced, centred down")
        << QSize(380, 150) << QSize(1900, 300) << QRect(0, 45, 380, 60);
    QTest::newRow("extents truncated") << QSize(100, 100) << QSize(3, 7) << QRect(29, 0, 42, 100);
    QTest::newRow("same proportions fill the box")
        << QSize(190, 75) << QSize(380, 150) << QRect(0, 0, 190, 75);
    QTest::newRow("no picture") << QSize(380, 150) << QSize(0, 0) << QRect();
}

void TestClipvaneDlg::previewGeometry()
{
    QFETCH(QSize, box);
    QFETCH(QSize, picture);
    QFETCH(QRect, drawn);
    QCOMPARE(previewRect(box, picture), drawn);
}

void TestClipvaneDlg::previewShowsTheSelectedPicture()
{
    Workspace workspace;
    Window w;
    QVERIFY(w.start());
    auto* preview = w.control<PreviewBox>(CClipvaneDlg::Preview);
    QCOMPARE(preview->picture().size(), QSize(100, 50));

    // The red picture is drawn where the geometry says, and nowhere else.
    const QImage shot = preview->grab().toImage();
    const QRect drawn = previewRect(preview->size(), QSize(100, 50));
    QCOMPARE(QColor(shot.pixel(drawn.center())), QColor(Qt::red));
    const QPoint outside = drawn.left() > 3 ? QPoint(drawn.left() - 3, drawn.center().y())
                                            : QPoint(drawn.center().x(), drawn.top() - 3);
    QVERIFY(QColor(shot.pixel(outside)) != QColor(Qt::red));

    w.libraryList()->selectRow(1);
    QCOMPARE(preview->picture().size(), QSize(40, 40));
    // A file whose picture is gone leaves the box empty.
    QFile::remove(workspace.data + QStringLiteral("/krab.png"));
    w.libraryList()->selectRow(2);
    QVERIFY(preview->picture().isNull());
}

void TestClipvaneDlg::totalRefreshesPerKeystrokeFillModeDoesNot()
{
    Workspace workspace;
    Window w;
    QVERIFY(w.start());
    w.dialogs.openAnswers = {QStringLiteral("jaro")};
    w.command(CClipvaneDlg::CommandOpen)->trigger();
    auto* times = w.control<QLabel>(CClipvaneDlg::Times);
    auto* total = w.control<QLineEdit>(CClipvaneDlg::Total);
    ProjectData& project = w.window->project();

    // The requested length changes behind the window's back: only a refresh shows it.
    const QString before = times->text();
    project.TOTAL = 7;
    auto* fillMode = w.control<QComboBox>(CClipvaneDlg::FillMode);
    fillMode->setFocus();
    QTest::keyClick(fillMode, Qt::Key_Down);
    QCOMPARE(project.FILLMODE, 1u);
    QCOMPARE(times->text(), before);

    total->setFocus();
    total->selectAll();
    QTest::keyClick(total, Qt::Key_Delete);
    QTest::keyClick(total, Qt::Key_2);
    QCOMPARE(project.TOTAL, 2u);
    QVERIFY(times->text().startsWith(QStringLiteral("2 min  00.00 s")));
    QTest::keyClick(total, Qt::Key_5);
    QCOMPARE(project.TOTAL, 25u);
    QVERIFY(times->text().startsWith(QStringLiteral("25 min  00.00 s")));
}

void TestClipvaneDlg::closingAsksAboutUnsavedChanges_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<Answer>("answer");
    QTest::newRow("close box, Ne") << false << Answer::No;
    QTest::newRow("Escape, Ne") << true << Answer::No;
    // Escape in the question is "Storno": a second Escape or close box asks again and
    // never ends the application with the project unsaved.
    QTest::newRow("close box, Storno") << false << Answer::Cancel;
    QTest::newRow("Escape, Storno") << true << Answer::Cancel;
}

void TestClipvaneDlg::closingAsksAboutUnsavedChanges()
{
    QFETCH(bool, escape);
    QFETCH(Answer, answer);
    Workspace workspace;
    Window w;
    QVERIFY(w.start());
    QSignalSpy finished(w.window.get(), &QDialog::finished);
    w.command(CClipvaneDlg::CommandNew)->trigger();
    w.click(CClipvaneDlg::Insert);
    QCOMPARE(w.window->project().items.size(), 1);

    const auto closeOnce = [&] {
        if (escape)
            QTest::keyClick(w.control(CClipvaneDlg::Search), Qt::Key_Escape);
        else
            w.window->close();
    };
    w.prompt.answers = {answer};
    closeOnce();
    QCOMPARE(w.prompt.askCount(), 1);
    QCOMPARE(w.prompt.records.last().caption, QStringLiteral("Uložit"));
    QCOMPARE(w.prompt.records.last().text,
             QStringLiteral("Projekt (nový projekt) není uložen !\r\n\r\nUložit ?"));
    QCOMPARE(w.prompt.records.last().style.buttons, QuestionButtons::YesNoCancel);
    if (answer == Answer::No) {
        QCOMPARE(finished.count(), 1);
        QVERIFY(!w.window->isVisible());
        return;
    }
    w.prompt.answers = {Answer::Cancel};
    closeOnce();
    QCOMPARE(w.prompt.askCount(), 2);
    QCOMPARE(finished.count(), 0);
    QVERIFY(w.window->isVisible());
    QCOMPARE(w.window->project().items.size(), 1);
    QVERIFY(w.window->session().projectOpen());
}

void TestClipvaneDlg::enterDoesNotClose()
{
    Workspace workspace;
    Window w;
    QVERIFY(w.start());
    w.command(CClipvaneDlg::CommandNew)->trigger();
    QSignalSpy finished(w.window.get(), &QDialog::finished);
    auto* total = w.control<QLineEdit>(CClipvaneDlg::Total);
    total->setFocus();
    QTest::keyClick(total, Qt::Key_Return);
    QTest::keyClick(w.control<QLineEdit>(CClipvaneDlg::Search), Qt::Key_Enter);
    QCOMPARE(finished.count(), 0);
    QVERIFY(w.window->isVisible());
}

void TestClipvaneDlg::impossibleNumbersAreRefused_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    const int repeat = CClipvaneDlg::Repeat;
    const int pictureTime = CClipvaneDlg::PictureTime;
    const int total = CClipvaneDlg::Total;
    QTest::newRow("repetitions -1")
        << repeat << QStringLiteral("-1") << QStringLiteral("Vložte číslo mezi 1 a 1000000.");
    QTest::newRow("repetitions 0")
        << repeat << QStringLiteral("0") << QStringLiteral("Vložte číslo mezi 1 a 1000000.");
    QTest::newRow("picture time 99999999999") << pictureTime << QStringLiteral("99999999999")
                                              << QStringLiteral("Vložte číslo mezi 5 a 4294920.");
    QTest::newRow("loop length -5")
        << total << QStringLiteral("-5") << QStringLiteral("Vložte číslo mezi 0 a 71582.");
    QTest::newRow("loop length 99999999999")
        << total << QStringLiteral("99999999999") << QStringLiteral("Vložte číslo mezi 0 a 71582.");
}

void TestClipvaneDlg::impossibleNumbersAreRefused()
{
    QFETCH(int, number);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    Workspace workspace;
    Window w;
    QVERIFY(w.startActive());
    w.dialogs.openAnswers = {QStringLiteral("jaro")};
    w.command(CClipvaneDlg::CommandOpen)->trigger();
    ProjectData& project = w.window->project();

    // What is typed reaches the project only while it makes sense (a prefix such as
    // "999999" of "99999999999" may); leaving the edit says why the rest was refused and
    // returns to it.
    const auto withinLimits = [&project] {
        return project.TOTAL <= kMostLoopMinutes && project.REPEAT >= kLeastRepeat &&
               project.REPEAT <= kMostRepeat && project.BTIME >= kLeastPictureTime &&
               project.BTIME <= kMostPictureTime;
    };
    QVERIFY(withinLimits());
    auto* edit = w.control<QLineEdit>(number);
    retype(edit, typed);
    QVERIFY(withinLimits());
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(w.prompt.records.size(), 1);
    QCOMPARE(w.prompt.records[0].text, message);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));
    QVERIFY(withinLimits());
    QVERIFY(!w.control<QLabel>(CClipvaneDlg::Times)->text().contains(QStringLiteral("-0 min")));
}

void TestClipvaneDlg::reopenedProjectShowsNoStaleSelection()
{
    Workspace workspace;
    writeFile(workspace.programs + QStringLiteral("/jaro/clipvane.prj"),
              QByteArray("#10,0,1,10,0,0,0,0\r\n10,2,0,dub.png\r\n10,1,0,krab.png\r\n"));
    Window w;
    QVERIFY(w.start());
    w.dialogs.openAnswers = {QStringLiteral("jaro")};
    w.command(CClipvaneDlg::CommandOpen)->trigger();
    QCOMPARE(w.itemList()->rowCount(), 2);
    const auto rowCentre = [&w](int row) {
        return w.itemList()->visualRect(w.itemList()->model()->index(row, 0)).center();
    };
    QTest::mouseClick(w.itemList()->viewport(), Qt::LeftButton, {}, rowCentre(1));
    QCOMPARE(w.window->editor().selectedRows(), QList<int>{1});

    // Open the same program again (answering "Ne" to its unsaved question), then New
    // and Close: no row of the earlier project stays highlighted.
    for (const int number : {int(CClipvaneDlg::CommandOpen), int(CClipvaneDlg::CommandNew),
                             int(CClipvaneDlg::CommandClose)}) {
        w.prompt.answers = {Answer::No};
        w.dialogs.openAnswers = {QStringLiteral("jaro")};
        w.command(number)->trigger();
        QVERIFY2(w.itemList()->selectionModel()->selectedRows().isEmpty(),
                 qPrintable(QString::number(number)));
        QVERIFY(!w.itemList()->selectionModel()->currentIndex().isValid());
        QVERIFY(w.window->editor().selectedRows().isEmpty());
        if (number == CClipvaneDlg::CommandOpen) {
            // Clicking the row that was highlighted before selects it, and "+" acts on it.
            QTest::mouseClick(w.itemList()->viewport(), Qt::LeftButton, {}, rowCentre(1));
            QCOMPARE(w.window->editor().selectedRows(), QList<int>{1});
            w.click(CClipvaneDlg::RepeatUp);
            QCOMPARE(w.window->project().items[1].REPEAT, 2u);
        }
    }
}

void TestClipvaneDlg::wholeEditReachesTheFile()
{
    Workspace workspace;
    Window w;
    QVERIFY(w.startActive());

    // Ctrl+O opens, as the menu says.
    w.dialogs.openAnswers = {QStringLiteral("jaro")};
    QTest::keyClick(w.window.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(w.window->session().projectName(), QStringLiteral("jaro"));

    // Insert krab.png by double-clicking it, then one more repetition for it.
    w.libraryList()->selectRow(2);
    const QRect rowRect = w.libraryList()->visualRect(w.libraryList()->model()->index(2, 0));
    // A double-click is a press followed by the double-click event on the same row.
    QTest::mousePress(w.libraryList()->viewport(), Qt::LeftButton, {}, rowRect.center());
    QTest::mouseDClick(w.libraryList()->viewport(), Qt::LeftButton, {}, rowRect.center());
    QCOMPARE(w.itemList()->rowCount(), 2);
    QCOMPARE(w.cell(w.itemList(), 1), QStringLiteral("krab.png"));
    QCOMPARE(w.itemList()->selectionModel()->selectedRows().size(), 1);
    w.click(CClipvaneDlg::RepeatUp);
    QCOMPARE(w.window->project().items[1].REPEAT, 2u);

    // Ctrl+S saves, as the menu says.
    QTest::keyClick(w.window.get(), Qt::Key_S, Qt::ControlModifier);
    const QByteArray saved = readFile(workspace.programs + QStringLiteral("/jaro/clipvane.prj"));
    QVERIFY(saved.startsWith("<?xml"));
    QVERIFY(saved.contains("<PATH>krab.png</PATH>"));

    // Reopened from disk, the project holds the change and counts as saved.
    w.dialogs.openAnswers = {QStringLiteral("jaro")};
    w.command(CClipvaneDlg::CommandOpen)->trigger();
    QCOMPARE(w.prompt.askCount(), 0);
    QCOMPARE(w.window->project().items.size(), 2);
    QCOMPARE(w.window->project().items[1].PATH.str(), QStringLiteral("krab.png"));
    QCOMPARE(w.window->project().items[1].REPEAT, 2u);
    QCOMPARE(w.window->project().items[1].TIME, 10.0); // BTIME of the program

    // Ctrl+N starts a new project; without one, Ctrl+S does nothing.
    QTest::keyClick(w.window.get(), Qt::Key_N, Qt::ControlModifier);
    QVERIFY(w.window->session().projectName().isEmpty());
    QVERIFY(w.window->project().items.isEmpty());
    w.command(CClipvaneDlg::CommandClose)->trigger();
    QTest::keyClick(w.window.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(w.dialogs.saveAsShown, 0);
}

QTEST_MAIN(TestClipvaneDlg)
#include "tst_clipvanedlg.moc"
