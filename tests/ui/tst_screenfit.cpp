// Every dialog on a 1366 x 768 laptop screen: small enough for it with a title bar, borders
// and a desktop panel, opened on the screen even over a window at its corner, every
// control inside, none covering another, group titles clear of the controls in their
// boxes, and every text shown whole or ending with "…" with the whole text as its tool
// tip. The open, project and report dialogs grow: their lists take the room, the buttons
// follow the edges and stay inside.
//
// The screen: Qt's offscreen platform reads a JSON screen configuration
// ("offscreen:configfile=FILE"); main() below gives it one 1366 x 768 screen when the test
// runs offscreen, so that a dialog is placed on a laptop's screen. On any other platform
// the screen is the one there is. The sizes are checked against a fixed bound either way:
// a 768 pixel high screen leaves about 700 pixels to a window once a desktop panel has
// taken its part, and the title bar and borders take about 40 of them.
#include "library/Config.h"
#include "library/MediaProbe.h"
#include "model/GenerateCommand.h"
#include "model/ProjectData.h"
#include "playback/LoopPlayback.h"
#include "report/LoopReport.h"
#include "ui/ClipvaneDlg.h"
#include "ui/DlgCTabCtrl.h"
#include "ui/ListCtrlEx.h"
#include "ui/MyCDialog.h"
#include "ui/OpenDlg.h"
#include "ui/PanelStatusDlg.h"
#include "ui/PreviewDlg.h"
#include "ui/ProgressDlg.h"
#include "ui/ProjectDlg.h"
#include "ui/ReportDlg.h"
#include "ui/SaveAsDlg.h"
#include "ui/SettingsDialogs.h"
#include "ui/SftpTabDlg.h"
#include "ui/SouborDlg.h"

#include "Builders.h"
#include "FixedClock.h"
#include "RecordingShell.h"
#include "ScriptedDialogs.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "WorkingFolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <functional>
#include <memory>

using namespace clipvane;
using namespace clipvane::test;

namespace {

// The most a window's client area may take on a 1366 x 768 screen: 1366 x 700 less the
// title bar and the borders.
constexpr QSize kLaptopRoom(1366 - 10, 700 - 40);

QString nameOf(const QWidget* widget)
{
    const auto* group = qobject_cast<const QGroupBox*>(widget);
    const QString text = group ? group->title() : widget->property("text").toString();
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
             text.left(40));
}

// The controls shown in `window`: its own child widgets and those of the dialogs it shows
// as pages, in their parents' coordinates.
QList<QWidget*> shownControls(QWidget* window)
{
    QList<QWidget*> controls;
    const auto addChildren = [&](QWidget* parent) {
        for (QWidget* widget : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!widget->isWindow() && widget->isVisibleTo(window))
                controls.append(widget);
        }
    };
    addChildren(window);
    for (MyCDialog* page : window->findChildren<MyCDialog*>()) {
        if (page->isVisibleTo(window))
            addChildren(page);
    }
    return controls;
}

QRect onWindow(QWidget* window, const QWidget* widget)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Pairs of sibling controls that cover one another; a group box holds the controls inside
// it and covers none.
QSet<QString> coveringPairs(const QList<QWidget*>& controls)
{
    QSet<QString> pairs;
    for (QWidget* widget : controls) {
        for (QWidget* other : controls) {
            if (other == widget || other->parentWidget() != widget->parentWidget() ||
                qobject_cast<QGroupBox*>(widget) || qobject_cast<QGroupBox*>(other))
                continue;
            if (widget->geometry().intersects(other->geometry()) && widget < other)
                pairs.insert(nameOf(widget) + QStringLiteral(" / ") + nameOf(other));
        }
    }
    return pairs;
}

// Whether `shown` is the whole of a text or its start ending with "…" while the tool tip
// holds the whole text.
bool wholeOrElided(const QString& shown, const QString& toolTip)
{
    if (!shown.endsWith(QChar(0x2026)))
        return true;
    return !toolTip.isEmpty() && toolTip.startsWith(shown.chopped(1)) && toolTip != shown;
}

// The text of a control does not run past its edge, or ends with "…" and has the whole
// text as its tool tip.
void checkTextWhole(QWidget* widget)
{
    const QFontMetrics metrics = widget->fontMetrics();
    QString problem;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        const QString text = label->text();
        if (text.isEmpty() || label->textFormat() != Qt::PlainText)
            return;
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height() + 2)
                problem = QStringLiteral("wraps to more lines than its height holds");
        } else {
            const QStringList lines = text.split(QLatin1Char('\n'));
            for (const QString& line : lines) {
                if (metrics.horizontalAdvance(line) > room.width())
                    problem = QStringLiteral("a line is wider than the label");
            }
            if (int(lines.size()) * metrics.height() > room.height() + 2)
                problem = QStringLiteral("its lines are taller than the label");
        }
        QVERIFY2(wholeOrElided(text, label->toolTip()), qPrintable(nameOf(label)));
    } else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
        const auto* button = static_cast<QAbstractButton*>(widget);
        if (button->sizeHint().width() > button->width())
            problem = QStringLiteral("the text runs past the button");
        QVERIFY2(wholeOrElided(button->text(), button->toolTip()), qPrintable(nameOf(button)));
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        if (!button->text().isEmpty() &&
            metrics.horizontalAdvance(button->text()) >= button->width())
            problem = QStringLiteral("the text is as wide as the button");
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        if (metrics.horizontalAdvance(group->title()) >= group->width())
            problem = QStringLiteral("the title is wider than the box");
    }
    QVERIFY2(problem.isEmpty(), qPrintable(nameOf(widget) + QStringLiteral(": ") + problem));
}

// A group box draws its title above its frame: whatever stands on the box stands within
// the frame, below the title.
void checkGroupBoxes(const QList<QWidget*>& controls)
{
    for (QWidget* widget : controls) {
        auto* group = qobject_cast<QGroupBox*>(widget);
        if (!group)
            continue;
        const QRect inside = group->contentsRect().translated(group->pos());
        for (QWidget* other : controls) {
            if (other == group || other->parentWidget() != group->parentWidget() ||
                !other->geometry().intersects(group->geometry()))
                continue;
            QVERIFY2(inside.contains(other->geometry()),
                     qPrintable(nameOf(other) + QStringLiteral(" in ") + nameOf(group)));
        }
    }
}

// Everything a window must hold at the size it has now: every control inside it, none
// covering another, group titles clear of the controls below them, texts whole.
void checkArrangement(QWidget* window)
{
    const QList<QWidget*> controls = shownControls(window);
    QVERIFY(!controls.isEmpty());
    for (QWidget* widget : controls) {
        QVERIFY2(window->rect().contains(onWindow(window, widget)), qPrintable(nameOf(widget)));
        checkTextWhole(widget);
        if (QTest::currentTestFailed())
            return;
    }
    const QSet<QString> covering = coveringPairs(controls);
    QVERIFY2(covering.isEmpty(), qPrintable(QStringList(covering.values()).join(u'\n')));
    checkGroupBoxes(controls);
}

// A window at the lower right corner of the screen, as a main window may stand; the
// dialogs open over it.
std::unique_ptr<QWidget> cornerWindow()
{
    auto window = std::make_unique<QWidget>();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window->setGeometry(QRect(screen.bottomRight() - QPoint(400, 300), QSize(400, 300)));
    window->show();
    return window;
}

// Texts as long as their fields hold.
const QString kLongPanel = QStringLiteral("Obchodní centrum Zlatý Anděl, pasáž u vchodu B2");
const QString kLongFile =
    QStringLiteral("Reklamy\\2024\\jaro\\Velikonoční akce obchodního centra - dlouhá verze.avi");
const QString kLongPath =
    QStringLiteral("/home/uzivatel/Dokumenty/Obchodní centrum/Programy pro panely/2024/data");

// What the dialogs are built on, with the long names and texts a real installation has.
struct Fixture {
    QTemporaryDir folder;
    ConfigTAG config;
    ProjectData project;
    std::optional<LoopReport> report;
    ScriptedPrompt prompt;
    RecordingShell shell;
    FixedClock clock{QDateTime(QDate(2026, 3, 5), QTime(9, 4, 3))};
    std::unique_ptr<QWidget> parent = cornerWindow();
    std::unique_ptr<QDialog> dialog;
    std::unique_ptr<ProgressDlg> progress;

    Fixture()
    {
        config.DATA = kLongPath;
        config.PROG = folder.filePath(QStringLiteral("prog"));
        for (int panel = 0; panel < kPanelCount; ++panel) {
            SftpInfoTAG& info = config.SFTP[size_t(panel)];
            info.NAME = QStringLiteral("%1 %2").arg(kLongPanel).arg(panel + 1);
            info.SERVER =
                QStringLiteral("panel%1.obchodni-centrum-zlaty-andel.example.cz").arg(panel);
            info.RDATA = QStringLiteral("/DATA");
            info.RPROG = QStringLiteral("/PROGRAMS");
        }
        writeFile(config.PROG +
                  QStringLiteral("/2024/Velikonoční akce obchodního centra/program.prg"));
        writeFile(config.PROG + QStringLiteral("/jaro/program.prg"));

        project.TOTAL = 30;
        project.appendItem(
            makeItem(kLongFile, 25.0, 4, 1, 2,
                     videoProps(25.0, QStringLiteral("Reklama - obchodní centrum"))));
        project.appendItem(makeItem(QStringLiteral("Zprávy\\počasí.png"), 10.0, 6, 0, 2,
                                    pictureProps(QStringLiteral("Zpravodajství města"))));
        project.appendItem(makeItem(QStringLiteral("hodiny.avi"), 5.0, 10, 2, 0, videoProps(5.0)));
        project.extendByPriority();
        project.computeStatistics();
        ScriptedPrompt quiet;
        generateLoop(project, QStringLiteral("jaro"), quiet, 7u);
        report = computeLoopReport(project);
    }

    // Shows the dialog of `name` over the window at the corner; null for an unknown name
    // or a loop without a report.
    QWidget* open(const QString& name)
    {
        QWidget* owner = parent.get();
        if (name == QLatin1String("open")) {
            dialog = std::make_unique<OpenDlg>(config.PROG.str(), shell, owner);
        } else if (name == QLatin1String("save as")) {
            dialog = std::make_unique<SaveAsDlg>(config.PROG.str(), owner);
        } else if (name == QLatin1String("new folder")) {
            dialog = std::make_unique<NewDirDlg>(owner);
        } else if (name == QLatin1String("data paths")) {
            dialog = std::make_unique<ConfigDlg>(config, owner);
        } else if (name == QLatin1String("initial parameters")) {
            dialog = std::make_unique<ParametryDlg>(config, owner);
        } else if (name == QLatin1String("one value")) {
            auto set = std::make_unique<SetDlg>(owner);
            set->prompt = QStringLiteral("Nastavit čas bitmap [s]");
            dialog = std::move(set);
        } else if (name == QLatin1String("panels")) {
            dialog = std::make_unique<SftpTabDlg>(config, owner);
        } else if (name == QLatin1String("file properties")) {
            auto properties = std::make_unique<SouborDlg>(owner);
            properties->record.name = kLongFile.section(QLatin1Char('\\'), -1);
            properties->record.props.DESCRIPTION =
                QStringLiteral("Velikonoční akce obchodního centra, dlouhá verze pro vchod B");
            properties->record.props.KATEGORY = QStringLiteral("Reklama - obchodní centrum");
            dialog = std::move(properties);
        } else if (name == QLatin1String("project")) {
            ProjectDlgContext context;
            context.prompt = &prompt;
            context.shell = &shell;
            context.clock = &clock;
            dialog = std::make_unique<ProjectDlg>(project, QStringLiteral("jaro"), config, context,
                                                  owner);
        } else if (name == QLatin1String("panel status")) {
            dialog =
                std::make_unique<PanelStatusDlg>(config, std::nullopt, PanelStatusContext{}, owner);
        } else if (name == QLatin1String("preview")) {
            dialog = std::make_unique<PreviewDlg>(playbackOf(project, config.DATA), report,
                                                  QStringLiteral("jaro"), owner);
        } else if (name == QLatin1String("report") && report) {
            dialog = std::make_unique<ReportDlg>(*report, QString(), &prompt, owner);
        } else if (name.startsWith(QLatin1String("progress"))) {
            progress = std::make_unique<ProgressDlg>(owner);
            progress->openProgress(QStringLiteral("Přenos dat"));
            if (name.endsWith(QLatin1String("transfer")))
                progress->hideCancel();
            progress->setLine1(QStringLiteral("Přenáším data - %1").arg(kLongPanel));
            progress->setLine2(kLongFile);
            return progress->window();
        }
        if (!dialog)
            return nullptr;
        dialog->show();
        return dialog.get();
    }
};

} // namespace

class TestScreenFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dialogFits_data();
    void dialogFits();
    void listsTakeTheRoom_data();
    void listsTakeTheRoom();
    void longNamesEndWithEllipsis();
    void mainWindowFits();
};

void TestScreenFit::initTestCase()
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1366, 768));
}

void TestScreenFit::dialogFits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("resizable");
    for (const char* name :
         {"save as", "new folder", "data paths", "initial parameters", "one value", "panels",
          "file properties", "progress of an update", "progress of a transfer"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
    for (const char* name : {"open", "project", "report", "preview", "panel status"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
}

void TestScreenFit::dialogFits()
{
    QFETCH(QString, name);
    QFETCH(bool, resizable);
    Fixture f;
    QWidget* dialog = f.open(name);
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    // It opens at its least size, which a laptop's screen holds with the frame.
    const QSize size = dialog->size();
    QVERIFY2(size.width() <= kLaptopRoom.width() && size.height() <= kLaptopRoom.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    QCOMPARE(dialog->minimumSize(), size);
    QCOMPARE(dialog->maximumSize() != size, resizable);
    QCOMPARE(bool(dialog->windowFlags() & Qt::WindowMaximizeButtonHint), resizable);

    // Over a window at the corner of the screen it still opens wholly on the screen.
    const QRect screen = dialog->screen()->availableGeometry();
    QVERIFY2(
        screen.contains(dialog->frameGeometry()),
        qPrintable(QStringLiteral("%1 on %2")
                       .arg(QDebug::toString(dialog->frameGeometry()), QDebug::toString(screen))));

    checkArrangement(dialog);
}

void TestScreenFit::listsTakeTheRoom_data()
{
    // How each control moves and grows (x, y, width, height) when the dialog grows by
    // 301 x 201 pixels: odd numbers, so that controls sharing the growth in halves must
    // still take all of it between them.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QList<QList<int>>>("changes");
    QTest::newRow("open")
        << QStringLiteral("open")
        << QList<int>{OpenDlg::List,       OpenDlg::Tree,       1, OpenDlg::Delete, 2,
                      OpenDlg::SearchEdit, OpenDlg::StartSearch}
        << QList<QList<int>>{{0, 0, 301, 201}, {0, 0, 0, 201}, {301, 201, 0, 0}, {301, 201, 0, 0},
                             {301, 201, 0, 0}, {0, 0, 0, 0},   {0, 0, 0, 0}};
    QTest::newRow("project") << QStringLiteral("project")
                             << QList<int>{ProjectDlg::LoopList,    ProjectDlg::Statistics,
                                           ProjectDlg::SaveProgram, ProjectDlg::Report,
                                           ProjectDlg::Times,       ProjectDlg::Panel1 + 3,
                                           ProjectDlg::Send,        ProjectDlg::ProjectName}
                             << QList<QList<int>>{{0, 0, 301, 201}, {301, 0, 0, 201},
                                                  {301, 0, 0, 0},   {301, 0, 0, 0},
                                                  {301, 0, 0, 0},   {301, 201, 0, 0},
                                                  {301, 201, 0, 0}, {0, 0, 0, 0}};
    QTest::newRow("report") << QStringLiteral("report")
                            << QList<int>{ReportDlg::ItemList,  ReportDlg::CategoryList,
                                          ReportDlg::GroupList, ReportDlg::Export,
                                          ReportDlg::Close,     ReportDlg::Heading,
                                          ReportDlg::ItemBars,  ReportDlg::CategoryBars,
                                          ReportDlg::Timeline,  ReportDlg::Gaps}
                            << QList<QList<int>>{{0, 100, 301, 101}, {0, 201, 150, 0},
                                                 {150, 201, 151, 0}, {301, 201, 0, 0},
                                                 {301, 201, 0, 0},   {0, 0, 301, 0},
                                                 {0, 0, 150, 100},   {150, 0, 151, 100},
                                                 {0, 0, 301, 0},     {0, 100, 301, 0}};
}

void TestScreenFit::listsTakeTheRoom()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, numbers);
    QFETCH(QList<QList<int>>, changes);
    Fixture f;
    auto* dialog = qobject_cast<MyCDialog*>(f.open(name));
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QSize least = dialog->minimumSize();
    QCOMPARE(dialog->size(), least);

    QHash<int, QRect> before;
    for (const int number : numbers)
        before.insert(number, dialog->control(number)->geometry());
    const QSet<QString> coveringAtLeast = coveringPairs(shownControls(dialog));

    dialog->resize(least + QSize(301, 201));
    QTRY_COMPARE(dialog->size(), least + QSize(301, 201));
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const QRect was = before.value(numbers[i]);
        const QRect now = dialog->control(numbers[i])->geometry();
        QCOMPARE((QList<int>{now.x() - was.x(), now.y() - was.y(), now.width() - was.width(),
                             now.height() - was.height()}),
                 changes[i]);
    }
    // Grown, it still holds everything, and nothing covers what it did not cover.
    const QList<QWidget*> controls = shownControls(dialog);
    for (QWidget* widget : controls)
        QVERIFY2(dialog->rect().contains(onWindow(dialog, widget)), qPrintable(nameOf(widget)));
    QCOMPARE(coveringPairs(controls), coveringAtLeast);

    // Back at its least size, everything is where it was.
    dialog->resize(least);
    QTRY_COMPARE(dialog->size(), least);
    for (const int number : numbers)
        QCOMPARE(dialog->control(number)->geometry(), before.value(number));
}

void TestScreenFit::longNamesEndWithEllipsis()
{
    Fixture f;
    f.open(QStringLiteral("progress of a transfer"));
    auto* line2 = qobject_cast<QLabel*>(f.progress->control(ProgressDlg::Line2));
    QVERIFY(line2->text().endsWith(QChar(0x2026)));
    QCOMPARE(line2->toolTip(), kLongFile);
    // A name that fits is shown as it is, without a tool tip.
    f.progress->setLine2(QStringLiteral("hodiny.avi"));
    QCOMPARE(line2->text(), QStringLiteral("hodiny.avi"));
    QVERIFY(line2->toolTip().isEmpty());

    f.open(QStringLiteral("project"));
    auto* box = f.dialog->findChild<QCheckBox*>(QString::number(ProjectDlg::Panel1));
    QVERIFY(box->isVisible());
    QVERIFY(box->text().endsWith(QChar(0x2026)));
    QCOMPARE(box->toolTip(), f.config.SFTP[0].NAME.str());
    // A wider box shows more of the name, and the whole of it once it has the room.
    const QString shorter = box->text();
    box->resize(box->width() + 60, box->height());
    QVERIFY(box->text().size() > shorter.size());
    box->resize(box->sizeHint().width() + 400, box->height());
    QCOMPARE(box->text(), f.config.SFTP[0].NAME.str());
    QVERIFY(box->toolTip().isEmpty());
}

void TestScreenFit::mainWindowFits()
{
    // A working folder with a data folder, a programs folder and the configuration.
    ScopedWorkingFolder folder;
    ConfigTAG config;
    config.DATA = folder.filePath(QStringLiteral("Data"));
    config.PROG = folder.filePath(QStringLiteral("Programy"));
    QDir().mkpath(config.DATA);
    QDir().mkpath(config.PROG);
    QVERIFY(saveConfig(config).ok());

    ScriptedPrompt prompt;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    FixedClock clock{QDateTime(QDate(2026, 12, 14), QTime(9, 0))};
    FfmpegMediaProbe probe;
    MainWindowContext context;
    context.prompt = &prompt;
    context.shell = &shell;
    context.clock = &clock;
    context.probe = &probe;
    context.dialogs = &dialogs;
    CClipvaneDlg window(context);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(QTest::qWaitFor([&] { return window.startupUpdateDone(); }, 10000));
    window.command(CClipvaneDlg::CommandNew)->trigger();

    // Its least size fits a laptop's screen with a title bar and a panel; it opened on
    // the screen, at a size the screen holds.
    const QSize least = window.minimumSize();
    QVERIFY2(least.width() <= kLaptopRoom.width() && least.height() <= kLaptopRoom.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(least.width()).arg(least.height())));
    const QRect available = window.screen()->availableGeometry();
    QVERIFY(available.contains(window.frameGeometry()));

    // At its least size every control, the project half's too, is inside, none covers
    // another and every text is whole.
    window.resize(least);
    QTRY_COMPARE(window.size(), least);
    QList<QWidget*> controls = shownControls(&window);
    controls.removeAll(window.menuBar());
    QVERIFY(controls.size() > 40);
    for (QWidget* widget : controls) {
        QVERIFY2(window.rect().contains(onWindow(&window, widget)), qPrintable(nameOf(widget)));
        // (The delete button breaks its text into lines of its own.)
        if (widget != window.control(CClipvaneDlg::Remove))
            checkTextWhole(widget);
    }
    QCOMPARE(coveringPairs(controls), QSet<QString>());

    // Grown to the whole screen, the lists have the room.
    const QRect itemsBefore = window.control(CClipvaneDlg::ItemList)->geometry();
    const QRect libraryBefore = window.control(CClipvaneDlg::LibraryList)->geometry();
    window.resize(available.size());
    QTRY_COMPARE(window.size(), available.size());
    QVERIFY(window.control(CClipvaneDlg::ItemList)->width() > itemsBefore.width());
    QVERIFY(window.control(CClipvaneDlg::ItemList)->height() > itemsBefore.height());
    QVERIFY(window.control(CClipvaneDlg::LibraryList)->width() > libraryBefore.width());
    for (QWidget* widget : shownControls(&window))
        QVERIFY2(window.rect().contains(onWindow(&window, widget)), qPrintable(nameOf(widget)));
}

int main(int argc, char* argv[])
{
    // One 1366 x 768 screen for the offscreen platform; it reads the file while the
    // application starts.
    QTemporaryFile screens;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screens.open()) {
        screens.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, )"
                      R"("width": 1366, "height": 768, "logicalDpi": 96}]})");
        screens.flush();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
    }
    QApplication application(argc, argv);
    TestScreenFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
