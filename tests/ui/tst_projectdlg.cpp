// The project dialog over a generated loop: what the loop list shows and which rows it
// marks, the times beside their labels, the panel check boxes bound to the send flags,
// saving "program.prg" with its question and failures and the send button that waits
// for a save, the picture, and a whole send from the dialog to the OpenSSH test server.
#include "library/Config.h"
#include "model/ProjectData.h"
#include "report/LoopPicture.h"
#include "store/SftpClient.h"
#include "store/Transfer.h"
#include "ui/ListCtrlEx.h"
#include "ui/ProjectDlg.h"

#include "Builders.h"
#include "FixedClock.h"
#include "LoopbackSockets.h"
#include "RecordingShell.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "TestSshd.h"
#include "WindowTicks.h"
#include "WorkingFolder.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace clipvane;
using namespace clipvane::test;

namespace {

// Name of the program folder under PROG; the dialog shows it as the project name, and saving
// writes PROG/jaro/program.prg.
const QString kProgram = QStringLiteral("jaro");
// Background of loop rows whose exclusive group matches a neighbouring row's group;
// exclusiveNeighbours compares every cell with it.
const ListColour kPink = listColour(255, 224, 224);

// Builds one loop entry: time is where it starts in the loop and TIME is its length, both in
// seconds. EXCLUSIVE is its group, with 0 for none. Both repeat counts start at 1, and the file
// properties describe a video of the given length.
PrjBuildTAG entryOf(const QString& path, double time, double length, quint32 exclusive = 0)
{
    PrjBuildTAG entry;
    entry.PATH = path;
    entry.time = time;
    entry.TIME = length;
    entry.repNo = 1;
    entry.extRepeat = 1;
    entry.EXCLUSIVE = qint32(exclusive);
    entry.fileInfo = videoProps(length);
    return entry;
}

void setLoop(ProjectData& project, const QList<PrjBuildTAG>& entries)
{
    // Keeps loopCount equal to the number of entries. The dialog lists only the first loopCount
    // entries, so an entry appended without this call stays out of the list.
    project.loop = entries;
    project.loopCount = qint32(entries.size());
}

// A folder the test server's account can write into, even when the test runs as root.
void makeOpenFolder(const QString& path)
{
    // On failure QVERIFY returns from this helper alone. The failure is still recorded for the
    // running test.
    QVERIFY(QDir().mkpath(path));
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x7777)));
}

// Records the titles of the windows that were shown.
class ShownWindows final : public QObject {
public:
    // Filters the events of every object in the application for as long as this recorder lives.
    // The destructor removes the filter, so no event reaches a destroyed recorder.
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    QStringList titles;

protected:
    // Returning false passes every event on to its receiver, so recording changes nothing the
    // dialog or its progress window does. Only Show events of top-level windows add a title.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget && widget->isWindow())
            titles.append(widget->windowTitle());
        return false;
    }
};

// A working folder with a data folder and the program folder "jaro", and the dialog over
// a project with scripted people around it.
struct Fixture {
    // Declared first, so it is destroyed last, after the dialog and everything else that uses its
    // files.
    ScopedWorkingFolder folder;
    ConfigTAG config;
    ProjectData project;
    ScriptedPrompt prompt;
    RecordingShell shell;
    // The fixed clock makes the time written into program.prg predictable; saveProgram checks it
    // in the script's header line.
    FixedClock clock{QDateTime(QDate(2026, 3, 5), QTime(9, 4, 3))};
    // Kept in a unique_ptr so that a test can destroy the dialog partway through with reset(), and
    // open() can replace it with a new one.
    std::unique_ptr<ProjectDlg> dialog;
    // Stays empty unless a test sets it before open(); the silent-panel tests use it to shorten or
    // lengthen the connection time-outs.
    std::optional<SftpSettings> sftpSettings;

    Fixture()
    {
        config.DATA = folder.filePath(QStringLiteral("data"));
        config.PROG = folder.filePath(QStringLiteral("prog"));
        // Creating PROG/jaro here is what lets a save succeed; saveProgram removes PROG to make
        // the write fail.
        QDir().mkpath(config.DATA);
        QDir().mkpath(config.PROG + QLatin1Char('/') + kProgram);
        // Default project: one 10 s video among the items, and the same file as the single loop
        // entry, starting at 0.
        project.appendItem(makeItem(QStringLiteral("a.avi"), 10.0, 1, 0, 0, videoProps(10.0)));
        setLoop(project, {entryOf(QStringLiteral("a.avi"), 0.0, 10.0)});
    }

    // Each call builds a new dialog from the current project, config and settings, so a test must
    // set these first. Assigning to the unique_ptr destroys any earlier dialog after the new one
    // is constructed.
    ProjectDlg& open()
    {
        ProjectDlgContext context;
        context.prompt = &prompt;
        context.shell = &shell;
        context.clock = &clock;
        context.sftpClients = Libssh2SftpClient::factory();
        // A pause that returns at once, so the dialog never really waits when it asks to pause.
        context.pause = [](int) {};
        context.sftpSettings = sftpSettings;
        // Check-box clicks change f.project itself, and those changes remain after the dialog is
        // destroyed, as panelCheckBoxes verifies.
        dialog = std::make_unique<ProjectDlg>(project, kProgram, config, context);
        dialog->show();
        return *dialog;
    }

    // Looks a control up by its ProjectDlg number and casts it to the requested widget type.
    template <class Widget = QWidget> Widget* control(int number) const
    {
        return dialog->control<Widget>(number);
    }
    ListCtrlEx* loopList() const { return control<ListCtrlEx>(ProjectDlg::LoopList); }
    void click(int number) const
    {
        // With no position given, QTest clicks the centre of the button.
        QTest::mouseClick(control<QAbstractButton>(number), Qt::LeftButton);
    }
    QString scriptPath() const
    {
        return config.PROG + QLatin1Char('/') + kProgram + QStringLiteral("/program.prg");
    }
};

} // namespace

// Each slot is one test; a slot that has a _data partner runs once for every row that partner
// adds.
class TestProjectDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loopCells_data();
    void loopCells();
    void showsProject();
    void exclusiveNeighbours_data();
    void exclusiveNeighbours();
    void timesBesideLabels();
    void panelCheckBoxes_data();
    void panelCheckBoxes();
    void saveProgram_data();
    void saveProgram();
    void sendWaitsForSave();
    void visualize();
    void sendsToTestServer();
    void silentPanelLeavesTheWindowFree();
    void closedDuringSendStopsThePass();
};

// Each row names one cell of a three-entry loop (a video, a picture and an invalid file) and the
// text and icon that cell should show.
void TestProjectDlg::loopCells_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    // 65.5 s is shown as minutes and seconds with two decimals: 1 min 5.5 s gives "01:05.50".
    QTest::newRow("start time") << 0 << 0 << QStringLiteral("01:05.50") << -1;
    // 4500 s is 75 minutes; the text keeps counting minutes past 59 instead of adding an hours
    // field.
    QTest::newRow("no hours field") << 1 << 0 << QStringLiteral("75:00.00") << -1;
    // Icon numbers: 1 for a video, 2 for a picture, 0 for a file whose VALID is 0, and -1 where a
    // column has no icon.
    QTest::newRow("video") << 0 << 1 << QStringLiteral("spots\\a.avi") << 1;
    QTest::newRow("picture") << 1 << 1 << QStringLiteral("b.png") << 2;
    QTest::newRow("not valid") << 2 << 1 << QStringLiteral("c.avi") << 0;
    QTest::newRow("length") << 0 << 2 << QStringLiteral("12.50") << -1;
    // The column reads repNo and then extRepeat: 2 and 3 give "2 / 3".
    QTest::newRow("repetitions") << 0 << 3 << QStringLiteral("2 / 3") << -1;
    QTest::newRow("description") << 0 << 4 << QStringLiteral("Jarní akce") << -1;
    QTest::newRow("category") << 0 << 5 << QStringLiteral("Reklama") << -1;
}

void TestProjectDlg::loopCells()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(int, icon);
    Fixture f;
    PrjBuildTAG video = entryOf(QStringLiteral("spots\\a.avi"), 65.5, 12.5);
    video.repNo = 2;
    video.extRepeat = 3;
    video.fileInfo.DESCRIPTION = QStringLiteral("Jarní akce");
    video.fileInfo.KATEGORY = QStringLiteral("Reklama");
    // Starts at 4500 s, which is the row-1 start time in the data table.
    PrjBuildTAG picture = entryOf(QStringLiteral("b.png"), 4500.0, 7.0);
    picture.fileInfo = pictureProps();
    PrjBuildTAG invalid = entryOf(QStringLiteral("c.avi"), 4507.0, 3.0);
    invalid.fileInfo.VALID = 0;
    setLoop(f.project, {video, picture, invalid});
    f.open();

    // Asks the list's own model for text and image, then checks that the Qt model index returns
    // the same text.
    const ListCellRequest cell = f.loopList()->listModel()->requestCell(
        row, column, ListCellRequest::Text | ListCellRequest::Image);
    QCOMPARE(cell.text, text);
    QCOMPARE(cell.image, icon);
    QCOMPARE(f.loopList()->model()->index(row, column).data().toString(), text);
}

void TestProjectDlg::showsProject()
{
    // This entry is appended after setLoop, so loopCount stays 1 while the loop holds two entries.
    Fixture f;
    // Only the first loopCount entries belong to the loop.
    f.project.loop.append(entryOf(QStringLiteral("zbytek.avi"), 10.0, 1.0));
    ProjectDlg& dialog = f.open();

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Projekt"));
    QCOMPARE(f.control<QLineEdit>(ProjectDlg::ProjectName)->text(), kProgram);
    QVERIFY(f.control<QLineEdit>(ProjectDlg::ProjectName)->isReadOnly());
    QCOMPARE(f.loopList()->model()->rowCount(), 1);
    QStringList headers;
    for (int column = 0; column < f.loopList()->model()->columnCount(); ++column)
        headers << f.loopList()->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{QStringLiteral("Čas"), QStringLiteral("Soubor"),
                                   QStringLiteral("Délka [s]"), QStringLiteral("Počet"),
                                   QStringLiteral("Popis"), QStringLiteral("Kategorie")}));
    QCOMPARE(f.loopList()->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(!f.loopList()->horizontalHeader()->sectionsClickable());

    // The two main buttons: the dialog's font 1.2 times as high (whole points), weight 600.
    for (const int button : {ProjectDlg::SaveProgram, ProjectDlg::Send}) {
        const QFont font = f.control(button)->font();
        QCOMPARE(font.weight(), QFont::DemiBold);
        // For example, a 9 pt dialog font gives 10.8, which is cut to 10 pt for both buttons.
        QCOMPARE(font.pointSizeF(), double(int(dialog.font().pointSizeF() * 1.2)));
    }
    // Send stays disabled until a save of program.prg succeeds in this dialog.
    QVERIFY(!f.control(ProjectDlg::Send)->isEnabled());

    // Enter outside the buttons ends the dialog as OK.
    QTest::keyClick(f.loopList(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
}

void TestProjectDlg::exclusiveNeighbours_data()
{
    QTest::addColumn<QList<int>>("groups");
    QTest::addColumn<QList<int>>("marked");
    // Only adjacent entries with the same non-zero group are marked. Entries 4 and 5 share group
    // 2. Group 1 at entry 1 and group 3 at entry 3 each stand between zeros, so they stay
    // unmarked.
    QTest::newRow("entries 4 and 5 of group 2")
        << QList<int>{0, 1, 0, 3, 2, 2, 0} << QList<int>{4, 5};
    QTest::newRow("group 0 is never marked") << QList<int>{0, 0, 0} << QList<int>{};
    QTest::newRow("different groups") << QList<int>{1, 2, 1, 2} << QList<int>{};
    // A run of any length is marked in full, and the first and last rows count like any other
    // rows.
    QTest::newRow("three in a row, at both ends")
        << QList<int>{1, 1, 1, 0, 4, 4} << QList<int>{0, 1, 2, 4, 5};
    // The list is not treated as a ring: entries 0 and 2 share group 5 but are not next to each
    // other.
    QTest::newRow("last and first are not neighbours") << QList<int>{5, 0, 5} << QList<int>{};
}

void TestProjectDlg::exclusiveNeighbours()
{
    QFETCH(QList<int>, groups);
    QFETCH(QList<int>, marked);
    Fixture f;
    QList<PrjBuildTAG> entries;
    // Entry i starts at i seconds and lasts 1 s, so only the group differs from row to row.
    for (qsizetype i = 0; i < groups.size(); ++i)
        entries.append(
            entryOf(QStringLiteral("f%1.avi").arg(i), double(i), 1.0, quint32(groups[i])));
    setLoop(f.project, entries);
    f.open();

    for (int row = 0; row < groups.size(); ++row) {
        for (int column = 0; column < 6; ++column) {
            const ListCellLook look = f.loopList()->listModel()->cellLook(row, column);
            // Marking changes only the background, in all six columns; text colour and style keep
            // their defaults.
            QCOMPARE(look.background, marked.contains(row) ? kPink : kListDefaultColour);
            QCOMPARE(look.text, kListDefaultColour);
            QCOMPARE(look.style, quint32(ListCellNormal));
        }
    }
}

void TestProjectDlg::timesBesideLabels()
{
    Fixture f;
    // Replaces the default item with two items of different categories, so the statistics name
    // both.
    f.project.clearItems();
    f.project.appendItem(makeItem(QStringLiteral("a.avi"), 40.0, 2, 0, 0,
                                  videoProps(40.0, QStringLiteral("Reklama"))));
    f.project.appendItem(
        makeItem(QStringLiteral("b.png"), 10.0, 1, 0, 0, pictureProps(QStringLiteral("Zprávy"))));
    // TOTAL is the requested loop length in minutes: 2 here gives "2 min  00.00 s".
    f.project.TOTAL = 2;
    // Both steps run before open(); the dialog shows what they leave in the project, including
    // statText.
    f.project.extendByPriority();
    f.project.computeStatistics();
    f.open();

    // Each value stands on the line of its label: requested, base, total, remaining.
    const QStringList labels =
        f.dialog->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)
            .at(1) // after "Projekt"
            ->text()
            .split(QLatin1Char('\n'));
    // The values sit in one right-aligned label, one per line. Empty lines pad it so that each
    // value lines up with its label, nine lines in each.
    auto* times = f.control<QLabel>(ProjectDlg::Times);
    const QStringList values = times->text().split(QLatin1Char('\n'));
    // Remaining time is the requested length minus the resulting length: 120 s − 90 s gives "0 min
    // 30.00 s".
    QCOMPARE(values, (QStringList{QStringLiteral("2 min  00.00 s"), QString(),
                                  QStringLiteral("1 min  30.00 s"), QString(), QString(),
                                  QStringLiteral("1 min  30.00 s"), QString(), QString(),
                                  QStringLiteral("0 min  30.00 s")}));
    QCOMPARE(labels.size(), values.size());
    QCOMPARE(labels.at(0), QStringLiteral("Požadovaná délka smyčky"));
    QCOMPARE(labels.at(2), QStringLiteral("Výsledná délka základní"));
    QCOMPARE(labels.at(5), QStringLiteral("Výsledná délka celková"));
    QCOMPARE(labels.at(8), QStringLiteral("Zbytkový čas"));
    QVERIFY(times->alignment() & Qt::AlignRight);

    auto* statistics = f.control<QPlainTextEdit>(ProjectDlg::Statistics);
    // statText uses CR LF line ends, while the text box holds plain newlines, so the test converts
    // before comparing.
    QCOMPARE(statistics->toPlainText(),
             QString(f.project.statText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QVERIFY(statistics->toPlainText().contains(QStringLiteral("Reklama")));
    // Two tab stops set the statistics out in columns.
    QCOMPARE(statistics->document()->defaultTextOption().tabs().size(), 2);
}

void TestProjectDlg::panelCheckBoxes_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<quint32>>("flags");
    QTest::addColumn<QList<bool>>("checked"); // of the four boxes, shown or not
    // With no panel named, every box is hidden, yet the first still shows as checked, because
    // checking follows the flag, not the name.
    QTest::newRow("no named panel")
        << QStringList{QString(), QString(), QString(), QString()} << QList<quint32>{1, 0, 0, 0}
        << QList<bool>{true, false, false, false};
    QTest::newRow("panels 2 and 4 named")
        << QStringList{QString(), QStringLiteral("Vchod"), QString(), QStringLiteral("Sál")}
        << QList<quint32>{0, 0, 0, 1} << QList<bool>{false, false, false, true};
    // A project file may hold any number; whatever is not 0 is sent, so it shows checked.
    QTest::newRow("any number from a project file")
        << QStringList{QStringLiteral("Vchod"), QString(), QString(), QString()}
        << QList<quint32>{256, 0, 0, 0} << QList<bool>{true, false, false, false};
}

void TestProjectDlg::panelCheckBoxes()
{
    QFETCH(QStringList, names);
    QFETCH(QList<quint32>, flags);
    QFETCH(QList<bool>, checked);
    Fixture f;
    for (int panel = 0; panel < kPanelCount; ++panel) {
        f.config.SFTP[size_t(panel)].NAME = names[panel];
        f.project.sendToPanel[size_t(panel)] = flags[panel];
    }
    f.open();

    for (int panel = 0; panel < kPanelCount; ++panel) {
        auto* box = f.control<QCheckBox>(ProjectDlg::Panel1 + panel);
        const bool named = !names[panel].isEmpty();
        QCOMPARE(box->isVisible(), named);
        QCOMPARE(box->isChecked(), checked[panel]);
        // After open() each flag is 0 or 1: a stored 256 becomes 1.
        QCOMPARE(f.project.sendToPanel[size_t(panel)], checked[panel] ? 1u : 0u);
        if (!named)
            continue;
        QCOMPARE(box->text(), names[panel]);
        // A click is the flag, and the flag stays in the project after the dialog.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QCOMPARE(f.project.sendToPanel[size_t(panel)], checked[panel] ? 0u : 1u);
    }
    // Destroying the dialog must keep the flags exactly as the clicks left them.
    f.dialog.reset();
    // Panel 4's flag after the dialog: unnamed, it keeps 0; named, the click moved it from checked
    // to 0 or from unchecked to 1.
    QCOMPARE(f.project.sendToPanel[3], names[3].isEmpty() ? 0u : checked[3] ? 0u : 1u);
}

void TestProjectDlg::saveProgram_data()
{
    QTest::addColumn<QString>("before"); // "missing", "empty", "old" or "no folder"
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("written");
    // A first save creates an empty program.prg; it is replaced without asking.
    QTest::newRow("no program.prg") << "missing" << Answer::Yes << false << true;
    QTest::newRow("empty program.prg") << "empty" << Answer::Yes << false << true;
    QTest::newRow("existing program, Yes") << "old" << Answer::Yes << true << true;
    QTest::newRow("existing program, No") << "old" << Answer::No << true << false;
    // With PROG removed, the jaro folder is gone, so the write fails without any question being
    // asked.
    QTest::newRow("cannot be written") << "no folder" << Answer::Yes << false << false;
}

void TestProjectDlg::saveProgram()
{
    QFETCH(QString, before);
    QFETCH(Answer, answer);
    QFETCH(bool, asked);
    QFETCH(bool, written);
    Fixture f;
    // Prepares program.prg (or removes the program root) before opening, so the save meets the
    // file in that state when clicked.
    if (before == QLatin1String("empty"))
        writeFile(f.scriptPath(), QByteArray());
    else if (before == QLatin1String("old"))
        writeFile(f.scriptPath(), "OLD");
    else if (before == QLatin1String("no folder"))
        QVERIFY(QDir(f.config.PROG).removeRecursively());
    // The scripted prompt answers the overwrite question; rows that never ask leave this answer
    // unused.
    f.prompt.answers = {answer};
    f.open();

    f.click(ProjectDlg::SaveProgram);

    QCOMPARE(f.prompt.askCount(), asked ? 1 : 0);
    if (asked) {
        const PromptRecord& question = f.prompt.records.first();
        QCOMPARE(question.text, QStringLiteral("Přepsat existující program  \"jaro\"  ?"));
        QCOMPARE(question.caption, QStringLiteral("Uložit program pro Lumatile"));
        QCOMPARE(question.icon, PromptIcon::Warning);
    }
    const QByteArray script = readFile(f.scriptPath());
    if (written) {
        // The header carries the clock's time without leading zeros (9:4:3), and lines end in CR
        // LF. The loop's video produces an AVI line with its path in quotes.
        QVERIFY(script.startsWith(";****** Clipvane project *****\r\n;****** 5.3.2026 9:4:3"));
        QVERIFY(script.contains("AVI \"a.avi\"\r\n"));
    } else if (before == QLatin1String("old")) {
        QCOMPARE(script, QByteArray("OLD"));
    } else {
        // A write that fails is told, never passed over in silence.
        QCOMPARE(f.prompt.records.size(), 1);
        QCOMPARE(f.prompt.records.first().caption, QStringLiteral("Chyba"));
    }
    // Only a successful write in this dialog enables Send, so only the rows that wrote the file
    // expect it enabled.
    QCOMPARE(f.control(ProjectDlg::Send)->isEnabled(), written);
}

void TestProjectDlg::sendWaitsForSave()
{
    Fixture f;
    f.open();
    QVERIFY(!f.control(ProjectDlg::Send)->isEnabled());
    f.click(ProjectDlg::SaveProgram);
    QCOMPARE(f.prompt.askCount(), 0);
    QVERIFY(f.control(ProjectDlg::Send)->isEnabled());

    // The second save asks; declining leaves the send enabled, as it was.
    f.prompt.answers = {Answer::No};
    f.click(ProjectDlg::SaveProgram);
    QCOMPARE(f.prompt.askCount(), 1);
    QVERIFY(f.control(ProjectDlg::Send)->isEnabled());

    // A failed save is told and leaves the send as it was too.
    QVERIFY(QFile::remove(f.scriptPath()));
    // A folder under the script's name makes the write fail, whatever the answer.
    QVERIFY(QDir().mkdir(f.scriptPath())); // a folder in the way of the file
    f.prompt.answers = {Answer::Yes};
    f.click(ProjectDlg::SaveProgram);
    QCOMPARE(f.prompt.records.last().caption, QStringLiteral("Chyba"));
    QVERIFY(f.control(ProjectDlg::Send)->isEnabled());

    // A new dialog starts with the send disabled again.
    f.open();
    // open() built a new dialog, so the enabled Send of the previous one does not carry over.
    QVERIFY(!f.control(ProjectDlg::Send)->isEnabled());
}

void TestProjectDlg::visualize()
{
    Fixture f;
    f.project.TOTAL = 1;
    f.open();
    f.click(ProjectDlg::Visualize);

    // The picture is written to the working folder under kVisualFileName and handed to the shell
    // to open, without any prompt.
    const QString path = f.folder.filePath(kVisualFileName);
    QCOMPARE(f.shell.opened, QStringList{path});
    QCOMPARE(QImage(path).size(), QSize(100, 60));
    QVERIFY(f.prompt.records.isEmpty());
}

void TestProjectDlg::sendsToTestServer()
{
    TestSshd server;
    CLIPVANE_REQUIRE_TEST_SSHD(server);
    // A new folder under the server's root for each run; QTemporaryDir removes it when the test
    // ends.
    QTemporaryDir remote(server.root + QStringLiteral("/dlg-XXXXXX"));
    QVERIFY(remote.isValid());
    // DATA and PROGRAMS must exist beforehand; the send copies the media into DATA and the program
    // into PROGRAMS/jaro.
    makeOpenFolder(remote.path());
    makeOpenFolder(remote.path() + QStringLiteral("/DATA"));
    makeOpenFolder(remote.path() + QStringLiteral("/PROGRAMS"));

    Fixture f;
    writeFile(f.config.DATA + QStringLiteral("/spots/a.avi"), "video bytes");
    writeFile(f.config.DATA + QStringLiteral("/b.png"), "picture bytes");
    f.project.clearItems();
    f.project.appendItem(makeItem(QStringLiteral("spots\\a.avi"), 10.0));
    f.project.appendItem(makeItem(QStringLiteral("b.png"), 5.0, 1, 0, 0, pictureProps()));
    // Backslash paths name subfolders: spots\a.avi is read from DATA/spots/a.avi locally and
    // arrives as DATA/spots/a.avi on the server.
    setLoop(f.project, {entryOf(QStringLiteral("spots\\a.avi"), 0.0, 10.0),
                        entryOf(QStringLiteral("b.png"), 10.0, 5.0)});
    SftpInfoTAG& panel = f.config.SFTP[0];
    panel.NAME = QStringLiteral("Panel u vchodu");
    panel.SERVER = server.host;
    panel.PORT = server.port;
    panel.LOGIN = server.user;
    panel.PASSWD = server.password;
    panel.RDATA = remote.path() + QStringLiteral("/DATA");
    panel.RPROG = remote.path() + QStringLiteral("/PROGRAMS");
    // A named panel that is not checked is not served.
    f.config.SFTP[1].NAME = QStringLiteral("Sál");
    // A panel the test cannot reach; the success message shows it was left out because its box is
    // unchecked.
    f.config.SFTP[1].SERVER = QStringLiteral("127.0.0.1");
    f.config.SFTP[1].PORT = 1;
    f.open();

    auto* box = f.control<QCheckBox>(ProjectDlg::Panel1);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QCOMPARE(f.project.sendToPanel[0], 1u);
    f.click(ProjectDlg::SaveProgram);
    QVERIFY(f.control(ProjectDlg::Send)->isEnabled());

    ShownWindows shown;
    // Yes confirms the send question; No would decline a repeat if a panel failed, and stays
    // unused when the send succeeds.
    f.prompt.answers = {Answer::Yes, Answer::No}; // send; after a failure, do not repeat
    f.click(ProjectDlg::Send);
    // The send runs while the event loop turns; sending() is polled until the pass ends, for up to
    // a minute.
    QVERIFY(QTest::qWaitFor([&] { return !f.dialog->sending(); }, 60000));

    QCOMPARE(f.prompt.records.size(), 2);
    // On failure, prints the message text together with the SFTP log to show what went wrong.
    QVERIFY2(f.prompt.records.at(1).caption != QStringLiteral("Chyba"),
             qPrintable(f.prompt.records.at(1).text + QString::fromUtf8(readFile(kSftpLogFile))));
    QCOMPARE(f.prompt.records.at(0).caption, QStringLiteral("Odeslat data"));
    QCOMPARE(f.prompt.records.at(1).text, QStringLiteral("Přenos dat byl v pořádku dokončen."));
    QVERIFY(shown.titles.contains(QStringLiteral("Přenos dat")));
    QCOMPARE(readFile(remote.path() + QStringLiteral("/DATA/spots/a.avi")),
             QByteArray("video bytes"));
    QCOMPARE(readFile(remote.path() + QStringLiteral("/DATA/b.png")), QByteArray("picture bytes"));
    QCOMPARE(readFile(remote.path() + QStringLiteral("/PROGRAMS/jaro/program.prg")),
             readFile(f.scriptPath()));
    // A successful send opens nothing through the shell.
    QVERIFY(f.shell.opened.isEmpty());
}

void TestProjectDlg::silentPanelLeavesTheWindowFree()
{
    // A panel that takes the connection and never says a word.
    quint32 port = 0;
    // A loopback listener that never answers; port receives the number it listens on.
    const int listener = listenOnLoopback(4, port);
    QVERIFY(listener >= 0);
    Fixture f;
    writeFile(f.config.DATA + QStringLiteral("/a.avi"), "video bytes");
    SftpInfoTAG& panel = f.config.SFTP[0];
    panel.NAME = QStringLiteral("Náměstí");
    panel.SERVER = QStringLiteral("127.0.0.1");
    panel.PORT = port;
    panel.LOGIN = QStringLiteral("panel");
    panel.PASSWD = QStringLiteral("heslo");
    // Three-second time-outs end the pass well within the minute the test waits; known_hosts lives
    // in the working folder and is removed with it.
    SftpSettings settings;
    settings.connectTimeoutMs = 3000;
    settings.idleTimeoutMs = 3000;
    settings.knownHostsPath = f.folder.filePath(QStringLiteral("known_hosts"));
    f.sftpSettings = settings;
    f.open();
    auto* box = f.control<QCheckBox>(ProjectDlg::Panel1);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    f.click(ProjectDlg::SaveProgram);
    f.prompt.answers = {Answer::Yes, Answer::No}; // send; do not repeat

    // Meanwhile the window's thread keeps ticking and the progress window says what it
    // waits for.
    QStringList lines1;
    QStringList lines2;
    // Calls this on the window's thread while the send waits. It collects each new text of the
    // progress window's two labels, found by their object names, and times the gaps between calls.
    WindowTicks ticks([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            if (auto* line1 = top->findChild<QLabel*>(QStringLiteral("30002"));
                line1 && !line1->text().isEmpty() && !lines1.contains(line1->text()))
                lines1.append(line1->text());
            if (auto* line2 = top->findChild<QLabel*>(QStringLiteral("30003"));
                line2 && !line2->text().isEmpty() && !lines2.contains(line2->text()))
                lines2.append(line2->text());
        }
    });
    f.click(ProjectDlg::Send);
    // Both time-outs must run out on the silent panel before sending() turns false.
    QVERIFY(QTest::qWaitFor([&] { return !f.dialog->sending(); }, 60000));
    // Stops the ticks before the listener closes, so later gaps are not counted.
    ticks.stop();
    ::close(listener);

    QVERIFY2(lines1.contains(QStringLiteral("Připojuji se k panelu Náměstí…")),
             qPrintable(lines1.join(QLatin1Char('|'))));
    // The time waited, counting up.
    QVERIFY2(lines2.size() >= 2 && lines2.first().startsWith(QStringLiteral("čekám ")),
             qPrintable(lines2.join(QLatin1Char('|'))));
    // The connection failed and was told, naming its panel.
    QVERIFY(f.prompt.records.size() >= 2);
    // The second prompt is the failure message, which begins with the panel's number and name.
    QVERIFY(f.prompt.records.at(1).text.startsWith(QStringLiteral("Panel 1 – Náměstí")));
    // A gap of 250 ms or more fails the test.
    const qint64 longestGap = ticks.longestGap();
    qInfo("longest wait between two ticks of the window's thread: %lld ms", longestGap);
    // Not a benchmark: a window frozen by the silent panel would miss every tick for the
    // whole wait (seconds).
    QVERIFY2(longestGap < 250, qPrintable(QString::number(longestGap)));
}

void TestProjectDlg::closedDuringSendStopsThePass()
{
    // The dialog goes while its pass waits for a silent panel (with a time-out far beyond
    // the test's): its destruction stops the pass and returns, asking and telling nothing.
    quint32 port = 0;
    const int listener = listenOnLoopback(4, port);
    QVERIFY(listener >= 0);
    Fixture f;
    writeFile(f.config.DATA + QStringLiteral("/a.avi"), "video bytes");
    SftpInfoTAG& panel = f.config.SFTP[0];
    panel.NAME = QStringLiteral("Náměstí");
    panel.SERVER = QStringLiteral("127.0.0.1");
    panel.PORT = port;
    panel.LOGIN = QStringLiteral("panel");
    panel.PASSWD = QStringLiteral("heslo");
    SftpSettings settings;
    // With ten-minute time-outs, only the dialog's destruction can end this pass within the test's
    // waits.
    settings.connectTimeoutMs = 600000;
    settings.idleTimeoutMs = 600000;
    settings.knownHostsPath = f.folder.filePath(QStringLiteral("known_hosts"));
    f.sftpSettings = settings;
    f.open();
    auto* box = f.control<QCheckBox>(ProjectDlg::Panel1);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    f.click(ProjectDlg::SaveProgram);
    f.prompt.answers = {Answer::Yes};

    f.click(ProjectDlg::Send);
    // sending() is already true when the click returns.
    QVERIFY(f.dialog->sending());
    const auto connecting = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* line1 = top->findChild<QLabel*>(QStringLiteral("30002"));
            if (top->isVisible() && line1 && line1->text().startsWith(QStringLiteral("Připojuji")))
                return true;
        }
        return false;
    };
    // Waits until the progress window shows it is connecting, so the dialog is destroyed in the
    // middle of that wait.
    QVERIFY(QTest::qWaitFor(connecting, 30000));
    // Destroying the dialog must end the pass on its own; only afterwards does the test close the
    // listener.
    f.dialog.reset();
    ::close(listener);
    QCOMPARE(f.prompt.records.size(), 1); // the send's question, nothing after it
}

QTEST_MAIN(TestProjectDlg)
#include "tst_projectdlg.moc"
