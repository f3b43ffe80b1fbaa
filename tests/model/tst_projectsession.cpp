// The life of the open project: New, Open, Close, Save, Save As, the unsaved-changes
// check decided by comparing files, and the title and menu state.
#include "model/ProjectEditor.h"
#include "model/ProjectFile.h"
#include "model/ProjectSession.h"

#include "Builders.h"
#include "ScriptedDialogs.h"
#include "ScriptedPrompt.h"

#include <QtTest>

#include <sys/stat.h>

using namespace clipvane;
using clipvane::test::makeItem;
using clipvane::test::PromptRecord;
using clipvane::test::ScriptedDialogs;
using clipvane::test::ScriptedPrompt;
using clipvane::test::videoProps;

namespace {

// Every test builds its own Fixture, and the temporary folder serves as the programs root. Members
// are built in declaration order: the editor needs project and prompt, and the session needs the
// editor, so reordering the fields would hand them unbuilt objects. The defaults lambda supplies
// the root and the numbers 3, 2 and 12, which the tests later find in FILLMODE, REPEAT and BTIME.
struct Fixture {
    QTemporaryDir dir;
    ProjectData project;
    ScriptedPrompt prompt;
    ScriptedDialogs dialogs;
    ProjectEditor editor{project, prompt};
    // The lambda captures this and reads dir.path() each time the session asks for defaults, so
    // the session always sees this fixture's folder.
    ProjectSession session{editor, prompt, dialogs, [this] {
                               return ProjectDefaults{dir.path(), 3, 2, 12};
                           }};

    // Builds the path of a file inside a program's folder by the session's own folderOf rule,
    // rooted at the temporary folder. For example, name "jaro" and file "clipvane.prj" give
    // folderOf(root, "jaro") + "/clipvane.prj".
    QString programFile(const QString& name, const QString& file) const
    {
        return ProjectSession::folderOf(dir.path(), name) + QLatin1Char('/') + file;
    }
    // Adds two items of 10 s and 20 s. After a save and a reopen, savedUnchangedDoesNotAsk expects
    // a base length of 2*10 + 2*20 = 60 from them.
    void addItems()
    {
        editor.insertSelectedFile(QStringLiteral("a.avi"), videoProps(10.0));
        editor.insertSelectedFile(QStringLiteral("b.avi"), videoProps(20.0));
    }
};

} // namespace

// Each slot ending in _data fills the table of rows that QTest runs through the slot of the same
// name.
class ProjectSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newProjectTakesDefaults();
    void savedUnchangedDoesNotAsk();
    void changesAreDetectedByFileComparison_data();
    void changesAreDetectedByFileComparison();
    void strayScratchNameOfOtherCase();
    void failedSavesAreTold();
    void neverSavedProject();
    void unsavedQuestionCancels_data();
    void unsavedQuestionCancels();
    void legacyFileCountsAsUnsaved();
    void openCancelledKeepsProject();
    void openMissingFileGivesDefaults();
    void refusedFileOpensNothing();
    void projectFileInPlaceOfAFifoAsks();
    void hostileScratchFiles_data();
    void hostileScratchFiles();
    void titleAndMenus();
    void pathsInvalidBlocksNewAndOpen();
};

void ProjectSessionTest::newProjectTakesDefaults()
{
    Fixture f;
    // TOTAL is set before New to show that newProject leaves it alone while it sets the other
    // header values from the defaults.
    f.project.TOTAL = 30;
    f.session.newProject();
    QVERIFY(f.session.projectOpen());
    QCOMPARE(f.project.FILLMODE, 3u);
    QCOMPARE(f.project.REPEAT, 2u);
    QCOMPARE(f.project.BTIME, 12u);
    QCOMPARE(f.project.TOTAL, 30u); // kept
    QVERIFY(f.session.projectName().isEmpty());
    // New with no project open has nothing to lose, so nothing is asked.
    QCOMPARE(f.prompt.records.size(), 0);

    // After Close and New the requested length of the closed project is still set.
    f.project.TOTAL = 45;
    f.session.closeProject();
    f.session.newProject();
    QCOMPARE(f.project.TOTAL, 45u);
}

void ProjectSessionTest::savedUnchangedDoesNotAsk()
{
    Fixture f;
    f.session.newProject();
    f.addItems();
    // The dialog answers form a queue; Save on a project that was never saved goes through Save As
    // and takes the first answer as the program name.
    f.dialogs.saveAsAnswers = {QStringLiteral("jaro")};
    f.session.save(); // never saved: Save As
    QCOMPARE(f.dialogs.saveAsShown, 1);
    QCOMPARE(f.session.projectName(), QStringLiteral("jaro"));
    QVERIFY(
        QFileInfo::exists(f.programFile(QStringLiteral("jaro"), QStringLiteral("clipvane.prj"))));
    QVERIFY(
        QFileInfo::exists(f.programFile(QStringLiteral("jaro"), QStringLiteral("program.prg"))));

    // Closing right after a save finds the written file equal to the saved one, so nothing is
    // asked, and the scratch file used for the comparison is gone afterwards.
    f.session.closeProject();
    QCOMPARE(f.prompt.records.size(), 0);
    QVERIFY(
        !QFileInfo::exists(f.programFile(QStringLiteral("jaro"), QStringLiteral("clipvane.tmp"))));
    QVERIFY(!f.session.projectOpen());

    // Reopen: the same items come back, and closing again does not ask either.
    f.dialogs.openAnswers = {QStringLiteral("jaro")};
    // The reopened program is checked through the item count and the summed length, not item by
    // item.
    f.session.openProject();
    QCOMPARE(f.project.ITEMS, 2);
    QCOMPARE(f.project.baseLength, 2 * 10.0 + 2 * 20.0);
    f.session.windowClosing();
    QCOMPARE(f.prompt.records.size(), 0);
}

void ProjectSessionTest::changesAreDetectedByFileComparison_data()
{
    // "change" chooses one edit in the switch below; "asks" says whether that edit must make the
    // unsaved-changes question appear on Close.
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("asks");
    QTest::newRow("reorder") << 0 << true;
    QTest::newRow("repeat") << 1 << true;
    QTest::newRow("header") << 2 << true;
    // Changing only a file's properties (length, text) is not reflected in the compared file, so
    // the close does not ask.
    QTest::newRow("file properties only") << 3 << false;
    QTest::newRow("fill mode") << 4 << true;
}

void ProjectSessionTest::changesAreDetectedByFileComparison()
{
    QFETCH(int, change);
    QFETCH(bool, asks);

    Fixture f;
    f.session.newProject();
    f.addItems();
    f.dialogs.saveAsAnswers = {QStringLiteral("program")};
    // This save under "program" is the baseline that every row's edit is compared against.
    f.session.saveAs();

    switch (change) {
    case 0:
        // With the second item selected, moving it up swaps the two items.
        f.editor.setSelection({1});
        f.editor.moveItem(Direction::Up);
        break;
    case 1:
        f.editor.setSelection({0});
        f.editor.editSelected(EditCode::RepeatUp);
        break;
    case 2:
        f.project.TOTAL = 99;
        break;
    case 3:
        f.editor.updateFileInfo(QStringLiteral("a.avi"), videoProps(11.0, QStringLiteral("X")));
        break;
    case 4:
        f.project.FILLMODE = 1;
        break;
    }

    // Yes is queued for every row; in the rows that do not ask it stays unused.
    f.prompt.answers = {Answer::Yes};
    f.session.closeProject();
    QCOMPARE(f.prompt.askCount(), asks ? 1 : 0);
    if (asks) {
        QCOMPARE(f.prompt.records[0].text,
                 QStringLiteral("Projekt \"program\" není uložen !\r\n\r\nUložit ?"));
        QCOMPARE(f.prompt.records[0].caption, QStringLiteral("Uložit"));
        QCOMPARE(f.prompt.records[0].icon, PromptIcon::Question);
        QCOMPARE(f.prompt.records[0].style.buttons, QuestionButtons::YesNoCancel);
        // Yes saved it: a second check does not ask.
        f.session.confirmUnsaved();
        // The count stays 1 because the Yes answer saved the project, so the second check finds
        // the files equal.
        QCOMPARE(f.prompt.askCount(), 1);
    }
    QVERIFY(!f.session.projectOpen());
}

void ProjectSessionTest::strayScratchNameOfOtherCase()
{
    // A file whose name differs from the scratch file only in case is not the scratch
    // file: it is neither written nor removed, and the check still compares its own.
    Fixture f;
    f.session.newProject();
    f.addItems();
    f.dialogs.saveAsAnswers = {QStringLiteral("program")};
    f.session.saveAs();
    // The stray name differs from "clipvane.tmp" only in letter case, so on a case-sensitive file
    // system it is a separate file that the check must leave with its own contents.
    const QString stray = f.programFile(QStringLiteral("program"), QStringLiteral("Clipvane.TMP"));
    QFile file(stray);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("stray");
    file.close();

    // Close still compares and does not ask, since the project was just saved.
    f.session.closeProject();
    QCOMPARE(f.prompt.records.size(), 0);
    QVERIFY(!QFileInfo::exists(
        f.programFile(QStringLiteral("program"), QStringLiteral("clipvane.tmp"))));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("stray"));
}

void ProjectSessionTest::failedSavesAreTold()
{
    Fixture f;
    f.session.newProject();
    f.addItems();

    // Save As into a folder whose parent does not exist: told, and still never saved.
    f.dialogs.saveAsAnswers = {QStringLiteral("chybi\\jaro")};
    f.session.saveAs();
    QCOMPARE(f.prompt.records.size(), 1);
    const PromptRecord told = f.prompt.records.takeFirst();
    QCOMPARE(told.kind, PromptRecord::Tell);
    QCOMPARE(told.caption, QStringLiteral("Chyba"));
    QCOMPARE(told.icon, PromptIcon::Error);
    // The message shows the path with native separators and ends with the file name and the reason
    // on its own line.
    QVERIFY2(told.text.startsWith(QStringLiteral("Projekt se nepodařilo uložit do souboru\r\n") +
                                  QDir::toNativeSeparators(f.dir.path())),
             qPrintable(told.text));
    QVERIFY2(told.text.endsWith(QStringLiteral("clipvane.prj\r\n(soubor nebo složka neexistuje)")),
             qPrintable(told.text));
    QVERIFY(f.session.projectName().isEmpty());
    // A failed Save As leaves the project unnamed, so the title keeps only the program name and
    // version.
    QCOMPARE(f.session.titleText(), QStringLiteral("Clipvane " CLIPVANE_VERSION_TEXT));

    // Save of a saved program whose project file cannot be replaced: told, the project
    // stays unsaved, and the next check asks.
    f.dialogs.saveAsAnswers = {QStringLiteral("jaro")};
    f.session.saveAs();
    QCOMPARE(f.prompt.records.size(), 0);
    const QString projectFile =
        f.programFile(QStringLiteral("jaro"), QStringLiteral("clipvane.prj"));
    // The saved bytes are kept to prove later that the failed save did not touch the file.
    const QByteArray saved = [&] {
        QFile file(projectFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // The file is moved aside and an empty folder takes its path, so the next Save must fail.
    QVERIFY(QFile::rename(projectFile, projectFile + QStringLiteral(".old")));
    QVERIFY(QDir().mkdir(projectFile)); // a folder in its place cannot be replaced
    // TOTAL changes the header, so the project differs from the saved file.
    f.project.TOTAL = 77;
    f.session.save();
    QCOMPARE(f.prompt.records.size(), 1);
    QCOMPARE(f.prompt.records[0].kind, PromptRecord::Tell);
    QVERIFY(f.prompt.records[0].text.startsWith(
        QStringLiteral("Projekt se nepodařilo uložit do souboru\r\n")));
    QCOMPARE(f.session.projectName(), QStringLiteral("jaro"));
    // The original file is put back so that confirmUnsaved compares against it: TOTAL 77 still
    // differs and it asks, and answering No leaves the bytes as they were.
    QVERIFY(QDir().rmdir(projectFile));
    QVERIFY(QFile::rename(projectFile + QStringLiteral(".old"), projectFile));
    f.prompt.records.clear();
    f.prompt.answers = {Answer::No};
    f.session.confirmUnsaved();
    QCOMPARE(f.prompt.askCount(), 1);
    QFile file(projectFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
}

void ProjectSessionTest::neverSavedProject()
{
    Fixture f;
    f.session.newProject();
    // A new project with no items closes without asking, even though it was never saved.
    f.session.closeProject(); // no items: nothing to lose
    QCOMPARE(f.prompt.records.size(), 0);

    f.session.newProject();
    f.addItems();
    f.prompt.answers = {Answer::Yes};
    f.dialogs.saveAsAnswers = {QStringLiteral("novy")};
    // Yes on a never-saved project leads to Save As, taking "novy". After that, New proceeds and
    // leaves an empty, unnamed project.
    f.session.newProject(); // asks, Yes leads to Save As, then the new project starts
    QCOMPARE(f.prompt.askCount(), 1);
    // An unnamed project appears as "(nový projekt)" in the question.
    QCOMPARE(f.prompt.records[0].text,
             QStringLiteral("Projekt (nový projekt) není uložen !\r\n\r\nUložit ?"));
    QCOMPARE(f.dialogs.saveAsShown, 1);
    QVERIFY(
        QFileInfo::exists(f.programFile(QStringLiteral("novy"), QStringLiteral("clipvane.prj"))));
    // The items of the saved project are gone after New, although they were written under "novy".
    QCOMPARE(f.project.ITEMS, 0);
    QVERIFY(f.session.projectName().isEmpty());

    // No: nothing is saved, and the command still proceeds.
    f.addItems();
    f.prompt.answers = {Answer::No};
    f.session.closeProject();
    // No skips saving, so the Save As count stays at the single earlier one.
    QCOMPARE(f.dialogs.saveAsShown, 1);
    QVERIFY(!f.session.projectOpen());
}

void ProjectSessionTest::unsavedQuestionCancels_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("savedBefore");

    // Four commands times four ways of refusing give 16 rows. savedBefore decides whether Yes
    // leads to a plain Save or to Save As.
    for (const QString& command : {QStringLiteral("new"), QStringLiteral("open"),
                                   QStringLiteral("close"), QStringLiteral("window")}) {
        const QByteArray c = command.toUtf8();
        QTest::newRow(c + ", Storno") << command << QStringLiteral("cancel") << true;
        QTest::newRow(c + ", Storno, never saved") << command << QStringLiteral("cancel") << false;
        // No Save As answer is queued, so the dialog is cancelled; that counts as cancelling the
        // command.
        QTest::newRow(c + ", Ano, Save As cancelled")
            << command << QStringLiteral("save as cancelled") << false;
        // This row relies on projectFile from the savedBefore branch; the folder put in its place
        // makes the save fail.
        QTest::newRow(c + ", Ano, save fails") << command << QStringLiteral("save fails") << true;
    }
}

void ProjectSessionTest::unsavedQuestionCancels()
{
    QFETCH(QString, command);
    QFETCH(QString, how);
    QFETCH(bool, savedBefore);

    Fixture f;
    f.session.newProject();
    f.addItems();
    QString projectFile;
    if (savedBefore) {
        f.dialogs.saveAsAnswers = {QStringLiteral("jaro")};
        QVERIFY(f.session.saveAs());
        projectFile = f.programFile(QStringLiteral("jaro"), QStringLiteral("clipvane.prj"));
    }
    f.editor.setSelection({0});
    // RepeatUp takes the item's repeat from the default 2 to 3, which the end of the test checks
    // is still there.
    f.editor.editSelected(EditCode::RepeatUp); // unsaved now
    const QString nameBefore = f.session.projectName();

    if (how == QLatin1String("cancel")) {
        f.prompt.answers = {Answer::Cancel};
    } else {
        f.prompt.answers = {Answer::Yes};
        if (how == QLatin1String("save fails")) {
            // A folder in the project file's place cannot be replaced.
            QVERIFY(QFile::remove(projectFile));
            QVERIFY(QDir().mkdir(projectFile));
        }
    }
    // An Open answer is queued so that a command that wrongly went on to its dialog would show up
    // in openShown.
    f.dialogs.openAnswers = {QStringLiteral("jaro")};

    // Only windowClosing reports a result, namely whether the window may close; the other commands
    // are checked through the session state.
    bool windowMayClose = true;
    if (command == QLatin1String("new"))
        f.session.newProject();
    else if (command == QLatin1String("open"))
        f.session.openProject();
    else if (command == QLatin1String("close"))
        f.session.closeProject();
    else
        windowMayClose = f.session.windowClosing();

    // Asked once; the command did nothing.
    QCOMPARE(f.prompt.askCount(), 1);
    // The project is still open, unchanged, and under the same name for every command and every
    // way of refusing.
    QVERIFY(f.session.projectOpen());
    if (command == QLatin1String("window"))
        QVERIFY(!windowMayClose);
    QCOMPARE(f.session.projectName(), nameBefore);
    QCOMPARE(f.project.ITEMS, 2);
    QCOMPARE(f.project.items[0].REPEAT, 3u);
    QCOMPARE(f.dialogs.openShown, 0);
    // When saved before, only the initial Save As was shown. When never saved, Cancel shows none,
    // and Yes shows the one Save As that was then cancelled.
    QCOMPARE(f.dialogs.saveAsShown, savedBefore ? 1 : (how == QLatin1String("cancel") ? 0 : 1));
}

void ProjectSessionTest::legacyFileCountsAsUnsaved()
{
    Fixture f;
    QDir(f.dir.path()).mkpath(QStringLiteral("stary"));
    QFile legacy(f.programFile(QStringLiteral("stary"), QStringLiteral("clipvane.prj")));
    QVERIFY(legacy.open(QIODevice::WriteOnly));
    // A file in the older comma-separated form. Its header starts with "#", its first number
    // becomes TOTAL and its last four become sendToPanel, as checked below.
    legacy.write("#10,2,3,15,1,0,0,1\r\n12.5,2,1,spots\\a.avi\r\n");
    legacy.close();

    f.dialogs.openAnswers = {QStringLiteral("stary")};
    f.session.openProject();
    QCOMPARE(f.project.TOTAL, 10u);
    QCOMPARE(f.project.sendToPanel, (std::array<quint32, 4>{1, 0, 0, 1}));
    QCOMPARE(f.project.ITEMS, 1);

    f.prompt.answers = {Answer::Yes};
    // The opened legacy file differs from what the session would write now, so Close asks. Yes
    // rewrites it in the XML form.
    f.session.closeProject();
    QCOMPARE(f.prompt.askCount(), 1);
    QVERIFY(readFirstLine(legacy.fileName())->startsWith("<?xml"));
}

void ProjectSessionTest::openCancelledKeepsProject()
{
    Fixture f;
    f.session.newProject();
    f.addItems();
    f.dialogs.saveAsAnswers = {QStringLiteral("p")};
    f.session.saveAs();
    // No Open answer is queued, so the dialog is cancelled and the open project stays as it was.
    f.session.openProject(); // the dialog is cancelled
    QCOMPARE(f.dialogs.openShown, 1);
    QCOMPARE(f.session.projectName(), QStringLiteral("p"));
    QCOMPARE(f.project.ITEMS, 2);
}

void ProjectSessionTest::openMissingFileGivesDefaults()
{
    Fixture f;
    // TOTAL is set before Open to show that opening a folder without a project file resets it to
    // 0, unlike New.
    f.project.TOTAL = 20;
    QDir(f.dir.path()).mkpath(QStringLiteral("2024/prazdny"));
    // The backslash in the name becomes a subfolder, so the project folder is root +
    // "/2024/prazdny".
    f.dialogs.openAnswers = {QStringLiteral("2024\\prazdny")};
    f.session.openProject();
    QVERIFY(f.session.projectOpen());
    QCOMPARE(f.session.projectFolder(), f.dir.path() + QStringLiteral("/2024/prazdny"));
    QCOMPARE(f.project.TOTAL, 0u);
    QCOMPARE(f.project.FILLMODE, 3u);
    QCOMPARE(f.project.REPEAT, 2u);
    QCOMPARE(f.project.BTIME, 12u);
    QCOMPARE(f.project.ITEMS, 0);

    // A name that leaves the programs root is never read.
    f.session.openProgram(QStringLiteral("..\\..\\etc"));
    QCOMPARE(f.project.ITEMS, 0);
    QCOMPARE(f.project.REPEAT, 2u);
}

void ProjectSessionTest::refusedFileOpensNothing()
{
    // A count no project may hold: told, and no project is open, so nothing of the file
    // can be saved over it.
    Fixture f;
    QDir(f.dir.path()).mkpath(QStringLiteral("velky"));
    // 4294967295 is the largest 32-bit unsigned value, used as the item count the loader must
    // refuse.
    const QByteArray file = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<HEAD>\r\n"
                            "\t<ITEMS>4294967295</ITEMS>\r\n</HEAD>\r\n";
    QFile prj(f.programFile(QStringLiteral("velky"), QStringLiteral("clipvane.prj")));
    QVERIFY(prj.open(QIODevice::WriteOnly));
    prj.write(file);
    prj.close();
    f.dialogs.openAnswers = {QStringLiteral("velky")};
    f.session.openProject();
    QCOMPARE(f.prompt.records.size(), 1);
    QCOMPARE(f.prompt.records[0].kind, PromptRecord::Tell);
    QCOMPARE(f.prompt.records[0].caption, QStringLiteral("Chyba"));
    QVERIFY(f.prompt.records[0].text.startsWith(
        QStringLiteral("Projekt nelze otevřít ze souboru\r\n")));
    QVERIFY(!f.session.projectOpen());
    QVERIFY(f.session.projectName().isEmpty());
    QCOMPARE(f.session.titleText(), QStringLiteral("Clipvane " CLIPVANE_VERSION_TEXT));
    // The refused file is left byte for byte as it was.
    QVERIFY(prj.open(QIODevice::ReadOnly));
    QCOMPARE(prj.readAll(), file);
}

void ProjectSessionTest::projectFileInPlaceOfAFifoAsks()
{
    // The saved project file turned into a FIFO: the check for unsaved changes does not
    // wait for a writer that never comes; the two files cannot be compared, so it asks.
    Fixture f;
    f.session.newProject();
    f.addItems();
    f.dialogs.saveAsAnswers = {QStringLiteral("jaro")};
    f.session.saveAs();
    const QString prj = f.programFile(QStringLiteral("jaro"), QStringLiteral("clipvane.prj"));
    QVERIFY(QFile::remove(prj));
    // A FIFO with owner-only read and write permissions replaces the saved project file; opening
    // it for reading would block until a writer appears.
    QCOMPARE(::mkfifo(QFile::encodeName(prj).constData(), 0600), 0);
    f.prompt.answers = {Answer::No};
    // No is answered, so nothing is written, the project closes, and no scratch file is left
    // behind.
    f.session.closeProject();
    QCOMPARE(f.prompt.records.size(), 1);
    QCOMPARE(f.prompt.records[0].kind, PromptRecord::Ask);
    QVERIFY(!f.session.projectOpen());
    QVERIFY(
        !QFileInfo::exists(f.programFile(QStringLiteral("jaro"), QStringLiteral("clipvane.tmp"))));
}

void ProjectSessionTest::hostileScratchFiles_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("directory") << 0;
    QTest::newRow("FIFO") << 1;
    QTest::newRow("dangling link") << 2;
}

void ProjectSessionTest::hostileScratchFiles()
{
    // Whatever stands at the scratch file's name, the check for unsaved changes ends, and
    // the saved project file stays as it was.
    QFETCH(int, kind);
    Fixture f;
    f.session.newProject();
    f.addItems();
    f.dialogs.saveAsAnswers = {QStringLiteral("jaro")};
    f.session.saveAs();
    const QString prj = f.programFile(QStringLiteral("jaro"), QStringLiteral("clipvane.prj"));
    const QString scratch = f.programFile(QStringLiteral("jaro"), QStringLiteral("clipvane.tmp"));
    QFile saved(prj);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();
    // Kind 0 puts a folder at the scratch name, 1 a FIFO, 2 a symbolic link to a target that does
    // not exist.
    if (kind == 0)
        QVERIFY(QDir().mkdir(scratch));
    else if (kind == 1)
        QCOMPARE(::mkfifo(QFile::encodeName(scratch).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(scratch + QStringLiteral(".gone"), scratch));
    f.prompt.answers = {Answer::No};
    f.session.closeProject();
    QVERIFY(!f.session.projectOpen());
    // Whether a question comes depends on the kind, so the test allows either none or one.
    QVERIFY(f.prompt.records.size() <= 1);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), before);
}

void ProjectSessionTest::titleAndMenus()
{
    Fixture f;
    // With nothing open, Close, Save and Save As are off, Paths is on and the project half is
    // hidden; an open project turns each of these around.
    QCOMPARE(f.session.titleText(), QStringLiteral("Clipvane " CLIPVANE_VERSION_TEXT));
    MenuState closed = f.session.menuState();
    QVERIFY(!closed.closeEnabled && !closed.saveEnabled && !closed.saveAsEnabled);
    QVERIFY(closed.pathsEnabled && !closed.projectHalfVisible);

    f.session.newProject();
    QCOMPARE(f.session.titleText(), QStringLiteral("Clipvane " CLIPVANE_VERSION_TEXT));
    MenuState open = f.session.menuState();
    QVERIFY(open.closeEnabled && open.saveEnabled && open.saveAsEnabled);
    QVERIFY(!open.pathsEnabled && open.projectHalfVisible);

    // The "2024" folder is created first so that Save As into "2024\\jaro" has an existing parent,
    // unlike the failing case in failedSavesAreTold.
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("2024")));
    f.dialogs.saveAsAnswers = {QStringLiteral("2024\\jaro")};
    f.session.saveAs();
    // Once saved, the title adds " - " and the program name exactly as entered, with its
    // backslash.
    QCOMPARE(f.session.titleText(),
             QStringLiteral("Clipvane " CLIPVANE_VERSION_TEXT " - 2024\\jaro"));
}

void ProjectSessionTest::pathsInvalidBlocksNewAndOpen()
{
    Fixture f;
    // pathsInvalid is set directly on the session; both New and Open then do nothing, and the Open
    // dialog is never shown.
    f.session.pathsInvalid = true;
    f.session.newProject();
    f.session.openProject();
    QVERIFY(!f.session.projectOpen());
    QCOMPARE(f.dialogs.openShown, 0);
}

QTEST_GUILESS_MAIN(ProjectSessionTest)
#include "tst_projectsession.moc"
