// The open, save-as and new-folder dialogs on real program trees: the open dialog's
// start (by date, row 0), sorting by the headers, type-ahead and the folder jump, the
// search across folders and opening its result, deletion into a sandboxed trash; the
// save dialog's name rules, its Enter, the new folder it selects; and the session's
// Save As and Open through the desktop's dialogs, with the typed description stored.
#include "DialogInput.h"
#include "RecordingShell.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "WidgetInput.h"
#include "model/ProjectEditor.h"
#include "model/ProjectSession.h"
#include "platform/Shell.h"
#include "store/ProgramSave.h"
#include "store/ProgramStore.h"
#include "ui/ListCtrlEx.h"
#include "ui/OpenDlg.h"
#include "ui/ProgramDialogs.h"
#include "ui/ProgramTree.h"
#include "ui/SaveAsDlg.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace clipvane;
using clipvane::test::controlOf;
using clipvane::test::PromptRecord;
using clipvane::test::readFile;
using clipvane::test::ScriptedPrompt;
using clipvane::test::typeText;
using clipvane::test::whenModalShown;
using clipvane::test::writeFile;

namespace {

// Reads column 0 of each model row in order, which the tests take as the shown order after any
// sorting.
QStringList listedNames(const ListCtrlEx* list)
{
    QStringList names;
    for (int row = 0; row < list->rowCount(); ++row)
        names << list->model()->index(row, 0).data().toString();
    return names;
}

// Empty unless exactly one row is selected, so both no selection and a multiple selection compare
// unequal to any name.
QString selectedName(const ListCtrlEx* list)
{
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().data().toString() : QString();
}

// Clicks the header viewport 5 px inside the column's left edge, so the header handles a real
// press; sectionViewportPosition already accounts for scrolling.
void clickHeader(ListCtrlEx* list, int column)
{
    QHeaderView* header = list->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, 5));
}

// Presses the numbered push button with a real mouse click, so the dialog reacts as it would to a
// user.
void click(QWidget* dialog, int number)
{
    QTest::mouseClick(controlOf<QPushButton>(dialog, number), Qt::LeftButton);
}

QString treeSelection(QDialog* dialog, int number)
{
    const int index = programDirIndex(controlOf<QTreeWidget>(dialog, number)->currentItem());
    return index < 0 ? QStringLiteral("<none>") : programDirs().entries[index].path.str();
}

// Matches the path text exactly against programDirs' entries, where the empty string is the root;
// returns false if no entry matches or the node cannot be selected.
bool selectTreeFolder(QDialog* dialog, int number, const QString& path)
{
    for (int i = 0; i < programDirs().count(); ++i) {
        if (programDirs().entries[i].path.str() == path)
            return selectProgramDirNode(controlOf<QTreeWidget>(dialog, number), i);
    }
    return false;
}

// QDialog::result is named explicitly because the dialogs have their own `result` member holding
// the chosen program name, which hides the base method.
bool accepted(const QDialog& dialog)
{
    return dialog.QDialog::result() == QDialog::Accepted;
}

// A new project in a session on the desktop's dialogs at the programs root `root`:
// `windowPrompt` hears the session, `dialogPrompt` the dialogs.
struct DesktopSession {
    // Declaration order is construction order: the editor needs the project, and the session needs
    // the editor and the dialogs, so these members must keep this order.
    ProjectData project;
    ProjectEditor editor;
    ProgramDialogs dialogs;
    ProjectSession session;

    DesktopSession(const QString& root, UserPrompt& windowPrompt, UserPrompt& dialogPrompt,
                   Shell& shell)
        : editor(project, windowPrompt), dialogs(nullptr, windowPrompt, shell),
          session(editor, windowPrompt, dialogs, [root] {
              ProjectDefaults defaults;
              defaults.programsRoot = root;
              return defaults;
          })
    {
        // The dialogs report to their own prompt while the session and editor use windowPrompt, so
        // a test can tell which side said what.
        dialogs.setDialogPrompt(&dialogPrompt);
        // Starts a new project, so saveAs and openProject have a session to act on.
        session.newProject();
    }
};

} // namespace

// init gives each test a new temporary folder with an empty "prog" root, a fresh scripted prompt
// and a fresh recording shell.
class ProgramDialogsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void openStartsByDateNewestFirst();
    void typeAheadSortsByName_data();
    void typeAheadSortsByName();
    void typedFolderJump();
    void searchAcrossFoldersAndOpen();
    void deleteAsksAndTrashes();
    void deleteDeclinedOrRefused();

    void saveAsNamesInTheSelectedFolder();
    void saveAsRefusesNames_data();
    void saveAsRefusesNames();
    void newFolderIsSelectedExactly();
    void newFolderRefusedOrNotCreated();

    void saveAsOverAnExistingProgramAsks();
    void saveAsRefusesAFolderOfPrograms();
    void failedSaveKeepsTheDialogOpen();
    void sessionSavesAndOpensThroughTheDialogs();

private:
    // The programs root, "prog" inside the per-test temporary folder; every relative program path
    // below is resolved against it.
    QString root() const { return m_dir->filePath(QStringLiteral("prog")); }
    // A program folder with its script written at `written` (local time).
    void addProgram(const QString& relPath, const QDateTime& written = QDateTime());
    // QVERIFY in a void helper only returns from the helper, so the calling test carries on after
    // a failed mkpath.
    void addFolder(const QString& relPath) { QVERIFY(QDir(root()).mkpath(relPath)); }

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedPrompt m_prompt;
    test::RecordingShell m_shell;
};

void ProgramDialogsTest::init()
{
    // The previous test's folder is deleted when its QTemporaryDir is replaced.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(root()));
    m_prompt = ScriptedPrompt();
    // The fresh shell starts with an empty `trashed` list, which the delete tests count.
    m_shell = test::RecordingShell();
}

void ProgramDialogsTest::addProgram(const QString& relPath, const QDateTime& written)
{
    // A program is a folder holding program.prg; a '/' in relPath makes nested folders.
    const QString script = root() + QLatin1Char('/') + relPath + QStringLiteral("/program.prg");
    writeFile(script);
    // Without a valid time the script keeps the moment of writing, so the order among such
    // programs is not fixed.
    if (written.isValid()) {
        // setFileTime works only on an open file, hence the ReadWrite open just before it.
        QFile file(script);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
}

void ProgramDialogsTest::openStartsByDateNewestFirst()
{
    // beta gets the day itself, gama one day earlier and alfa two, so the newest-first order is
    // beta, gama, alfa.
    const QDateTime day(QDate(2024, 3, 1), QTime(10, 0));
    addProgram(QStringLiteral("alfa"), day.addDays(-2));
    addProgram(QStringLiteral("beta"), day);
    addProgram(QStringLiteral("gama"), day.addDays(-1));
    // The project file marks gama, the second row by date, for the project icon.
    writeFile(root() + QStringLiteral("/gama/clipvane.prj"));
    // beta's program.xml supplies the description "Dvě okna" and two enabled WIN blocks, which the
    // windows icon on the description cell depends on.
    writeFile(root() + QStringLiteral("/beta/program.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<LUMATILE6_PROGRAM>\r\n"
              "\t<DESC>Dvě okna</DESC>\r\n\t<WIN>\r\n\t\t<ENABLE>1</ENABLE>\r\n\t</WIN>\r\n"
              "\t<WIN>\r\n\t\t<ENABLE>1</ENABLE>\r\n\t</WIN>\r\n</LUMATILE6_PROGRAM>\r\n");

    // ensureInitialized fills the list without showing the dialog; it is shown only before the key
    // test.
    OpenDlg dialog(root(), m_shell);
    dialog.ensureInitialized();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Otevřít program"));
    QCOMPARE(controlOf<QPushButton>(&dialog, 1)->text(), QStringLiteral("Otevřít"));
    QCOMPARE(controlOf<QPushButton>(&dialog, 2)->text(), QStringLiteral("Zpět"));
    QCOMPARE(controlOf<QPushButton>(&dialog, OpenDlg::Delete)->text(), QStringLiteral("Smazat"));
    ListCtrlEx* list = dialog.list();
    // sortKey 1 is the date column, the start order.
    QCOMPARE(dialog.sortKey, 1);
    QCOMPARE(listedNames(list),
             (QStringList{QStringLiteral("beta"), QStringLiteral("gama"), QStringLiteral("alfa")}));
    QCOMPARE(selectedName(list), QStringLiteral("beta"));
    QCOMPARE(list->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Popis"));

    // The cells: the date, the project icon on the name, the windows icon on the
    // description.
    const QAbstractItemModel* model = list->model();
    // The date is the script's time in UTC, as stored.
    QCOMPARE(model->index(0, 1).data().toString(),
             day.toUTC().toString(QStringLiteral("dd.MM.yyyy hh:mm")));
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("Dvě okna"));
    QVERIFY(!model->index(0, 2).data(Qt::DecorationRole).isNull());
    // Every name keeps the room of an icon, so that names line up: a blank one where the
    // program has no project file.
    const auto opaquePixels = [model](int row) {
        // Renders the name icon at 16x16 and counts pixels with any alpha; a null image gives -1,
        // so a missing icon is told apart from a blank one (0).
        const QImage image = qvariant_cast<QIcon>(model->index(row, 0).data(Qt::DecorationRole))
                                 .pixmap(16, 16)
                                 .toImage();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        return image.isNull() ? -1 : opaque;
    };
    QCOMPARE(opaquePixels(0), 0);
    QVERIFY(opaquePixels(1) > 0);

    // "Popis" sorts nothing; "Název programu" sorts by name and selects row 0.
    list->selectRow(2);
    clickHeader(list, 2);
    QCOMPARE(dialog.sortKey, 1);
    QCOMPARE(selectedName(list), QStringLiteral("alfa"));
    clickHeader(list, 0);
    QCOMPARE(dialog.sortKey, 0);
    QCOMPARE(listedNames(list),
             (QStringList{QStringLiteral("alfa"), QStringLiteral("beta"), QStringLiteral("gama")}));
    QCOMPARE(selectedName(list), QStringLiteral("alfa"));
    // Back to date order puts the newest, beta, first again.
    clickHeader(list, 1);
    QCOMPARE(listedNames(list).first(), QStringLiteral("beta"));

    // Enter in the list opens the selected program; Zpět forgets it.
    dialog.show();
    // Return accepts with the selected row; after the date sort that is row 0, beta.
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(accepted(dialog));
    QCOMPARE(dialog.result, QStringLiteral("beta"));
    // Rejecting clears the stored result.
    dialog.reject();
    QCOMPARE(dialog.result, QString());
}

void ProgramDialogsTest::typeAheadSortsByName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("selected");

    // Typed text selects the first name, in name order, that is not less than it, ignoring case;
    // past the last name the last row is taken. The name order is alfa, cesta, čaj, delta, Spring.
    QTest::newRow("c before č") << QStringLiteral("c") << QStringLiteral("cesta");
    QTest::newRow("č") << QStringLiteral("č") << QStringLiteral("čaj");
    QTest::newRow("case does not count") << QStringLiteral("D") << QStringLiteral("delta");
    QTest::newRow("first not less") << QStringLiteral("b") << QStringLiteral("cesta");
    QTest::newRow("beyond the last") << QStringLiteral("zz") << QStringLiteral("Spring");
}

void ProgramDialogsTest::typeAheadSortsByName()
{
    QFETCH(QString, typed);
    QFETCH(QString, selected);
    const QDateTime day(QDate(2024, 3, 1), QTime(10, 0));
    const QStringList names{QStringLiteral("alfa"), QStringLiteral("čaj"), QStringLiteral("cesta"),
                            QStringLiteral("delta"), QStringLiteral("Spring")};
    // Spring gets the latest day, so it is the one selected at the start.
    for (int i = 0; i < names.size(); ++i)
        addProgram(names[i], day.addDays(i));

    OpenDlg dialog(root(), m_shell);
    dialog.ensureInitialized();
    QCOMPARE(selectedName(dialog.list()), QStringLiteral("Spring")); // newest
    // Typing switches the list to name order before searching it.
    typeText(controlOf<QLineEdit>(&dialog, OpenDlg::SearchEdit), typed);
    QCOMPARE(dialog.sortKey, 0);
    QCOMPARE(listedNames(dialog.list()).first(), QStringLiteral("alfa"));
    QCOMPARE(selectedName(dialog.list()), selected);
}

void ProgramDialogsTest::typedFolderJump()
{
    addProgram(QStringLiteral("top"));
    addProgram(QStringLiteral("2024/jaro"));
    addProgram(QStringLiteral("2024/zima/leden"));
    addProgram(QStringLiteral("2024/zima/unor"));
    OpenDlg dialog(root(), m_shell);
    dialog.ensureInitialized();
    auto* search = controlOf<QLineEdit>(&dialog, OpenDlg::SearchEdit);

    // A text ending in a backslash is a folder jump: the tree moves there, and the field and the
    // search text are cleared.
    typeText(search, QStringLiteral("2024\\"));
    QCOMPARE(dialog.relDir, QStringLiteral("2024"));
    QCOMPARE(treeSelection(&dialog, OpenDlg::Tree), QStringLiteral("2024"));
    QCOMPARE(search->text(), QString());
    QCOMPARE(dialog.searchText.str(), QString());
    QCOMPARE(listedNames(dialog.list()), QStringList{QStringLiteral("jaro")});

    // Below the listed folder, its path left out; letters a-z in any case.
    typeText(search, QStringLiteral("ZI\\"));
    QCOMPARE(dialog.relDir, QStringLiteral("2024\\zima"));
    QCOMPARE(listedNames(dialog.list()),
             (QStringList{QStringLiteral("leden"), QStringLiteral("unor")}));
    QCOMPARE(selectedName(dialog.list()), QStringLiteral("leden"));

    // No such folder: the text stays and the list with it.
    typeText(search, QStringLiteral("x\\"));
    QCOMPARE(search->text(), QStringLiteral("x\\"));
    QCOMPARE(dialog.relDir, QStringLiteral("2024\\zima"));

    // The selected program is named with the listed folder.
    click(&dialog, 1);
    QCOMPARE(dialog.result, QStringLiteral("2024\\zima\\unor"));
}

void ProgramDialogsTest::searchAcrossFoldersAndOpen()
{
    addProgram(QStringLiteral("spring"));
    addProgram(QStringLiteral("2024/spring"));
    addProgram(QStringLiteral("2024/SPRINT"));
    addProgram(QStringLiteral("2024/zima"));
    addProgram(QStringLiteral("archiv/2019/springfield"));
    OpenDlg dialog(root(), m_shell);
    dialog.ensureInitialized();
    auto* search = controlOf<QLineEdit>(&dialog, OpenDlg::SearchEdit);
    auto* tree = controlOf<QTreeWidget>(&dialog, OpenDlg::Tree);
    auto* endSearch = controlOf<QPushButton>(&dialog, OpenDlg::EndSearch);
    QVERIFY(endSearch->isHidden());

    // Nothing typed: no search.
    click(&dialog, OpenDlg::StartSearch);
    QCOMPARE(dialog.searchMode, 0);

    // The search starts with "2024" selected yet also finds "spring" at the root and under archiv,
    // matching "spr" in any case; zima does not match.
    QVERIFY(selectTreeFolder(&dialog, OpenDlg::Tree, QStringLiteral("2024")));
    typeText(search, QStringLiteral("spr"));
    click(&dialog, OpenDlg::StartSearch);
    QCOMPARE(dialog.searchMode, 1);
    QVERIFY(!tree->isEnabled());
    QVERIFY(!endSearch->isHidden());
    QStringList found = listedNames(dialog.list());
    found.sort();
    QCOMPARE(found,
             (QStringList{QStringLiteral("2024\\SPRINT"), QStringLiteral("2024\\spring"),
                          QStringLiteral("archiv\\2019\\springfield"), QStringLiteral("spring")}));

    // Typing during a search is no type-ahead, and sorting keeps the result.
    typeText(search, QStringLiteral("x"));
    // After the typed "x" and a re-sort, the same 4 results remain.
    clickHeader(dialog.list(), 1);
    QCOMPARE(dialog.list()->rowCount(), 4);

    // Found by name, since the result order after sorting by date is not fixed.
    const int row = listedNames(dialog.list()).indexOf(QStringLiteral("2024\\spring"));
    dialog.list()->selectRow(row);
    click(&dialog, 1);
    QVERIFY(accepted(dialog));
    QCOMPARE(dialog.result, QStringLiteral("2024\\spring"));

    // Ending the search lists the tree's folder again.
    click(&dialog, OpenDlg::EndSearch);
    QCOMPARE(dialog.searchMode, 0);
    QVERIFY(tree->isEnabled());
    QVERIFY(endSearch->isHidden());
    QStringList top = listedNames(dialog.list());
    top.sort();
    // Ending the search lists the names in the still-selected folder 2024, without paths.
    QCOMPARE(top, (QStringList{QStringLiteral("SPRINT"), QStringLiteral("spring"),
                               QStringLiteral("zima")}));
}

void ProgramDialogsTest::deleteAsksAndTrashes()
{
    // The home trash follows the freedesktop rule of $XDG_DATA_HOME/Trash, so pointing the
    // variable at a temporary folder keeps the deletion out of the real trash.
    QTemporaryDir trashHome;
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", trashHome.path().toUtf8());
    addProgram(QStringLiteral("2024/spring"));
    writeFile(root() + QStringLiteral("/2024/spring/clipvane.prj"));
    addProgram(QStringLiteral("2024/springtime"));
    addProgram(QStringLiteral("2024/zima"));

    // A real SystemShell, not the recording one, so the folder really moves.
    SystemShell shell;
    OpenDlg dialog(root(), shell);
    dialog.setPrompt(&m_prompt);
    dialog.ensureInitialized();
    typeText(controlOf<QLineEdit>(&dialog, OpenDlg::SearchEdit), QStringLiteral("spring"));
    click(&dialog, OpenDlg::StartSearch);
    dialog.list()->selectRow(listedNames(dialog.list()).indexOf(QStringLiteral("2024\\spring")));

    QString question;
    bool noIsDefault = false;
    // The handler records the box's text and whether its default button is "Ne", then answers Yes.
    whenModalShown([&](QDialog* shown) {
        auto* box = qobject_cast<QMessageBox*>(shown);
        QVERIFY(box);
        question = box->text();
        noIsDefault = box->defaultButton() && box->defaultButton()->text() == QStringLiteral("Ne");
        QCOMPARE(box->windowTitle(), QStringLiteral("Smazat program"));
        box->button(QMessageBox::Yes)->click();
    });
    click(&dialog, OpenDlg::Delete);
    // The variable is restored right after the deletion, before any check can end the test early.
    qputenv("XDG_DATA_HOME", oldHome);

    QCOMPARE(question, QStringLiteral("Vymazat program \"2024\\spring\" ?\n\n(přesunout do koše)"));
    QVERIFY(noIsDefault);
    QVERIFY(!QFileInfo::exists(root() + QStringLiteral("/2024/spring")));
    // The trash keeps the folder under its last name, "spring", with its project file inside.
    QVERIFY(
        QFileInfo::exists(trashHome.path() + QStringLiteral("/Trash/files/spring/clipvane.prj")));
    // The search result stays, without the deleted program.
    QCOMPARE(dialog.searchMode, 1);
    QCOMPARE(listedNames(dialog.list()), QStringList{QStringLiteral("2024\\springtime")});
    // The question came as a message box and the deletion succeeded, so the scripted prompt heard
    // nothing.
    QVERIFY(m_prompt.records.isEmpty());
}

void ProgramDialogsTest::deleteDeclinedOrRefused()
{
    addProgram(QStringLiteral("alfa"));
    addProgram(QStringLiteral("beta"));
    OpenDlg dialog(root(), m_shell);
    dialog.setPrompt(&m_prompt);
    // The stub answers No, then Yes, and No once the list is empty; `asked` counts its calls.
    QList<Answer> answers{Answer::No, Answer::Yes};
    int asked = 0;
    dialog.askDelete = [&](const QString&, const QString&) {
        ++asked;
        return answers.isEmpty() ? Answer::No : answers.takeFirst();
    };
    dialog.ensureInitialized();
    dialog.list()->selectRow(listedNames(dialog.list()).indexOf(QStringLiteral("beta")));

    // The first answer is No, so nothing is trashed.
    click(&dialog, OpenDlg::Delete);
    QVERIFY(m_shell.trashed.isEmpty());

    // The trash refuses: the user is told, and the list stays as it was.
    click(&dialog, OpenDlg::Delete);
    // The recording shell logged the one request, yet the dialog reports a failure through the
    // prompt.
    QCOMPARE(m_shell.trashed.size(), 1);
    QCOMPARE(m_prompt.records.size(), 1);
    QCOMPARE(m_prompt.records[0].kind, PromptRecord::Tell);
    QCOMPARE(m_prompt.records[0].caption, QStringLiteral("Chyba"));
    QVERIFY(m_prompt.records[0].text.contains(QStringLiteral("\"beta\"")));
    QCOMPARE(dialog.list()->rowCount(), 2);

    // Nothing selected: no question at all.
    dialog.list()->clearSelection();
    click(&dialog, OpenDlg::Delete);
    // Still 2: with nothing selected, Delete asks nothing.
    QCOMPARE(asked, 2);
    QCOMPARE(m_shell.trashed.size(), 1);
}

void ProgramDialogsTest::saveAsNamesInTheSelectedFolder()
{
    addFolder(QStringLiteral("2024"));
    addProgram(QStringLiteral("2024/jaro"));
    SaveAsDlg dialog(root());
    dialog.setPrompt(&m_prompt);
    dialog.show();
    auto* name = controlOf<QLineEdit>(&dialog, SaveAsDlg::NameEdit);
    // The name field takes at most 31 characters.
    QCOMPARE(name->maxLength(), 31);

    // Nothing typed: "Uložit" does nothing.
    click(&dialog, SaveAsDlg::Save);
    QVERIFY(!accepted(dialog));

    QVERIFY(selectTreeFolder(&dialog, SaveAsDlg::Tree, QStringLiteral("2024")));
    QCOMPARE(dialog.selectedDir, QStringLiteral("2024"));
    typeText(name, QStringLiteral("demo"));
    // Enter in the name does nothing; only the button saves.
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(!accepted(dialog));
    QCOMPARE(dialog.result, QString());

    auto* description = controlOf<QPlainTextEdit>(&dialog, SaveAsDlg::DescriptionEdit);
    // Return in the description starts a new line, which is stored as "\r\n".
    typeText(description, QStringLiteral("Jarní"));
    QTest::keyClick(description, Qt::Key_Return);
    typeText(description, QStringLiteral("akce"));
    click(&dialog, SaveAsDlg::Save);
    QVERIFY(accepted(dialog));
    QCOMPARE(dialog.result, QStringLiteral("2024\\demo"));
    QCOMPARE(dialog.description, QStringLiteral("Jarní\r\nakce"));
    QVERIFY(m_prompt.records.isEmpty());
}

void ProgramDialogsTest::saveAsRefusesNames_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");

    // Each refused name must give exactly one error prompt and leave the dialog open with no
    // result.
    QTest::newRow("star") << QString() << QStringLiteral("a*b");
    QTest::newRow("question mark") << QString() << QStringLiteral("co?");
    QTest::newRow("backslash") << QStringLiteral("2024") << QStringLiteral("x\\demo");
    QTest::newRow("slash") << QString() << QStringLiteral("x/demo");
    QTest::newRow("point") << QString() << QStringLiteral(".");
    QTest::newRow("two points") << QStringLiteral("2024") << QStringLiteral("..");
    QTest::newRow("blank") << QString() << QStringLiteral("   ");
    QTest::newRow("leading blank") << QString() << QStringLiteral(" jaro");
    QTest::newRow("trailing blank") << QStringLiteral("2024") << QStringLiteral("jaro ");
    // 230 + "\" + 31 characters do not fit a program name.
    QTest::newRow("too long") << QString(230, QLatin1Char('L')) << QString(31, QLatin1Char('n'));
}

void ProgramDialogsTest::saveAsRefusesNames()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    addFolder(QStringLiteral("2024"));
    // The 230-character folder exists so that the "too long" row can select it.
    addFolder(QString(230, QLatin1Char('L')));
    SaveAsDlg dialog(root());
    dialog.setPrompt(&m_prompt);
    dialog.ensureInitialized();
    // An empty folder string selects the root entry.
    QVERIFY(selectTreeFolder(&dialog, SaveAsDlg::Tree, folder));
    typeText(controlOf<QLineEdit>(&dialog, SaveAsDlg::NameEdit), name);
    click(&dialog, SaveAsDlg::Save);

    QVERIFY(!accepted(dialog));
    QCOMPARE(dialog.result, QString());
    QCOMPARE(m_prompt.records.size(), 1);
    QCOMPARE(m_prompt.records[0].caption, QStringLiteral("Chyba"));
    QCOMPARE(m_prompt.records[0].icon, PromptIcon::Error);
}

void ProgramDialogsTest::newFolderIsSelectedExactly()
{
    // "older" is there so the new folder "old" is a prefix of an existing name; the selection must
    // land on "old" itself, not "older".
    addFolder(QStringLiteral("2024/older"));
    addFolder(QStringLiteral("2024/older/inner"));
    SaveAsDlg dialog(root());
    dialog.setPrompt(&m_prompt);
    dialog.ensureInitialized();
    QVERIFY(selectTreeFolder(&dialog, SaveAsDlg::Tree, QStringLiteral("2024")));

    int parentPathLength = -1;
    whenModalShown([&](QDialog* shown) {
        auto* ask = qobject_cast<NewDirDlg*>(shown);
        QVERIFY(ask);
        QCOMPARE(ask->windowTitle(), QStringLiteral("Nový adresář"));
        // parentDir is the selected folder's relative path, "2024", hence 4 characters.
        parentPathLength = int(ask->parentDir.size());
        auto* edit = controlOf<QLineEdit>(ask, NewDirDlg::NameEdit);
        auto* create = controlOf<QPushButton>(ask, NewDirDlg::Create);
        // The folder name field takes at most 39 characters.
        QCOMPARE(edit->maxLength(), 39);
        // Enter in the name moves on to the button; Enter there creates.
        edit->setFocus();
        typeText(edit, QStringLiteral("old"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(ask->isVisible());
        QCOMPARE(ask->focusWidget(), create);
        QTest::keyClick(create, Qt::Key_Return);
    });
    click(&dialog, SaveAsDlg::NewFolder);

    QCOMPARE(parentPathLength, 4);
    QVERIFY(QFileInfo(root() + QStringLiteral("/2024/old")).isDir());
    QCOMPARE(dialog.selectedDir, QStringLiteral("2024\\old"));
    QCOMPARE(treeSelection(&dialog, SaveAsDlg::Tree), QStringLiteral("2024\\old"));
    // After creating, focus returns to the program name field.
    QCOMPARE(dialog.focusWidget(), controlOf<QWidget>(&dialog, SaveAsDlg::NameEdit));
    QVERIFY(m_prompt.records.isEmpty());

    // Storno in the folder dialog, or no name: nothing is made.
    whenModalShown([&](QDialog* shown) {
        click(shown, NewDirDlg::Create); // empty: stays open
        QVERIFY(shown->isVisible());
        click(shown, 2);
    });
    click(&dialog, SaveAsDlg::NewFolder);
    QCOMPARE(dialog.selectedDir, QStringLiteral("2024\\old"));
    // The cancelled run made nothing inside "old".
    QCOMPARE(QDir(root() + QStringLiteral("/2024/old"))
                 .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

void ProgramDialogsTest::newFolderRefusedOrNotCreated()
{
    addFolder(QStringLiteral("2024/older"));
    // A file named "blocked" stands where that folder would be made.
    writeFile(root() + QStringLiteral("/2024/blocked"));
    SaveAsDlg dialog(root());
    dialog.setPrompt(&m_prompt);
    dialog.ensureInitialized();
    QVERIFY(selectTreeFolder(&dialog, SaveAsDlg::Tree, QStringLiteral("2024")));
    const auto createFolder = [&](const QString& name) {
        whenModalShown([&, name](QDialog* shown) {
            typeText(controlOf<QLineEdit>(shown, NewDirDlg::NameEdit), name);
            click(shown, NewDirDlg::Create);
        });
        click(&dialog, SaveAsDlg::NewFolder);
    };

    // A refused name is explained in the folder dialog, which stays open (and is then
    // left with Storno by the helper).
    createFolder(QStringLiteral("a/b"));
    QCOMPARE(m_prompt.records.size(), 1);
    QCOMPARE(m_prompt.records[0].caption, QStringLiteral("Chyba"));
    // A refused name leaves the selection at 2024.
    QCOMPARE(dialog.selectedDir, QStringLiteral("2024"));
    QVERIFY(!QFileInfo::exists(root() + QStringLiteral("/2024/a")));

    // An existing folder is said to exist and selected.
    createFolder(QStringLiteral("older"));
    QCOMPARE(m_prompt.records.size(), 2);
    QVERIFY(m_prompt.records[1].text.contains(QStringLiteral("2024\\older")));
    // The existing folder is selected, as a new one would be.
    QCOMPARE(dialog.selectedDir, QStringLiteral("2024\\older"));

    // A file in the way: the folder cannot be made, the user is told, the root is
    // selected.
    QVERIFY(selectTreeFolder(&dialog, SaveAsDlg::Tree, QStringLiteral("2024")));
    createFolder(QStringLiteral("blocked"));
    QCOMPARE(m_prompt.records.size(), 3);
    QCOMPARE(m_prompt.records[2].caption, QStringLiteral("Chyba"));
    QVERIFY(m_prompt.records[2].text.contains(QStringLiteral("2024\\blocked")));
    // An empty selectedDir is the root.
    QCOMPARE(dialog.selectedDir, QString());
}

void ProgramDialogsTest::saveAsOverAnExistingProgramAsks()
{
    addFolder(QStringLiteral("2024"));
    addProgram(QStringLiteral("2024/jaro"));
    int saves = 0;
    SaveAsDlg dialog(root());
    dialog.setPrompt(&m_prompt);
    // The stub counts calls and always succeeds, since ++saves is positive from the first call, so
    // nothing is written to disk.
    dialog.trySave = [&saves](const QString&) { return ++saves > 0; };
    dialog.ensureInitialized();
    QVERIFY(selectTreeFolder(&dialog, SaveAsDlg::Tree, QStringLiteral("2024")));
    auto* name = controlOf<QLineEdit>(&dialog, SaveAsDlg::NameEdit);
    typeText(name, QStringLiteral("jaro"));
    typeText(controlOf<QPlainTextEdit>(&dialog, SaveAsDlg::DescriptionEdit),
             QStringLiteral("Nový popis"));

    // "Ne": nothing is saved, and the dialog stays with what was typed.
    m_prompt.answers = {Answer::No};
    click(&dialog, SaveAsDlg::Save);
    QVERIFY(!accepted(dialog));
    QCOMPARE(saves, 0);
    QCOMPARE(m_prompt.records.size(), 1);
    const PromptRecord asked = m_prompt.records[0];
    QCOMPARE(asked.kind, PromptRecord::Ask);
    // The question names the program by its relative path with a backslash and uses "\r\n" line
    // breaks.
    QCOMPARE(asked.text, QStringLiteral("Program \"2024\\jaro\" již existuje.\r\n\r\nPřepsat?"));
    QCOMPARE(asked.style.buttons, QuestionButtons::YesNo);
    QCOMPARE(asked.style.defaultAnswer, Answer::No);
    QCOMPARE(name->text(), QStringLiteral("jaro"));
    QCOMPARE(dialog.description, QStringLiteral("Nový popis"));

    // "Ano" saves over it.
    m_prompt.answers = {Answer::Yes};
    click(&dialog, SaveAsDlg::Save);
    QVERIFY(accepted(dialog));
    QCOMPARE(saves, 1);
    QCOMPARE(dialog.result, QStringLiteral("2024\\jaro"));

    // A folder holding only a project file is a program too.
    writeFile(root() + QStringLiteral("/jen_projekt/clipvane.prj"));
    // saveTargetOf treats a folder holding only clipvane.prj as an existing program, and a missing
    // folder as free.
    QCOMPARE(saveTargetOf(root(), QStringLiteral("jen_projekt")), SaveTarget::ExistingProgram);
    QCOMPARE(saveTargetOf(root(), QStringLiteral("novy")), SaveTarget::Free);
}

void ProgramDialogsTest::saveAsRefusesAFolderOfPrograms()
{
    // "2024" organises "2024\jaro": saving a program named "2024" at the root would hide
    // "2024\jaro" from every list. An organising folder without programs may become one.
    addProgram(QStringLiteral("2024/stare/jaro"));
    // "prazdny" holds only an empty subfolder and no program, so it may become a program.
    addFolder(QStringLiteral("prazdny/pod"));
    int saves = 0;
    SaveAsDlg dialog(root());
    dialog.setPrompt(&m_prompt);
    dialog.trySave = [&saves](const QString&) { return ++saves > 0; };
    dialog.ensureInitialized();
    auto* name = controlOf<QLineEdit>(&dialog, SaveAsDlg::NameEdit);
    typeText(name, QStringLiteral("2024"));
    click(&dialog, SaveAsDlg::Save);
    QVERIFY(!accepted(dialog));
    QCOMPARE(saves, 0);
    QCOMPARE(m_prompt.records.size(), 1);
    QCOMPARE(m_prompt.records[0].kind, PromptRecord::Tell);
    QCOMPARE(m_prompt.records[0].caption, QStringLiteral("Chyba"));
    QVERIFY(m_prompt.records[0].text.contains(QStringLiteral("adresář s programy")));
    // The refusal wrote nothing into 2024.
    QVERIFY(!QFileInfo::exists(root() + QStringLiteral("/2024/clipvane.prj")));

    name->clear();
    typeText(name, QStringLiteral("prazdny"));
    click(&dialog, SaveAsDlg::Save);
    QVERIFY(accepted(dialog));
    // Accepted despite its subfolder, since no program lies below it.
    QCOMPARE(saves, 1);
}

void ProgramDialogsTest::failedSaveKeepsTheDialogOpen()
{
    // A file where the program's folder would go: the folder cannot be made. The failure
    // is told while the dialog is up, and a second name saves what was typed.
    writeFile(root() + QStringLiteral("/obsazeno"), "soubor");
    // The save failure must reach windowPrompt, while m_prompt serves as the dialogs' prompt.
    ScriptedPrompt windowPrompt;
    DesktopSession desktop(root(), windowPrompt, m_prompt, m_shell);
    ProjectSession& session = desktop.session;

    bool stillOpen = false;
    QString keptName;
    QString keptDescription;
    // The first save fails on the file in the way; the handler records what the still-open dialog
    // keeps, then saves under a second name.
    whenModalShown([&](QDialog* shown) {
        auto* name = controlOf<QLineEdit>(shown, SaveAsDlg::NameEdit);
        typeText(name, QStringLiteral("obsazeno"));
        typeText(controlOf<QPlainTextEdit>(shown, SaveAsDlg::DescriptionEdit),
                 QStringLiteral("Letní akce"));
        click(shown, SaveAsDlg::Save);
        stillOpen = shown->isVisible();
        keptName = name->text();
        keptDescription =
            controlOf<QPlainTextEdit>(shown, SaveAsDlg::DescriptionEdit)->toPlainText();
        name->clear();
        typeText(name, QStringLiteral("leto"));
        click(shown, SaveAsDlg::Save);
    });
    // saveAs succeeds thanks to the second name.
    QVERIFY(session.saveAs());
    QVERIFY(stillOpen);
    QCOMPARE(keptName, QStringLiteral("obsazeno"));
    QCOMPARE(keptDescription, QStringLiteral("Letní akce"));
    QCOMPARE(windowPrompt.records.size(), 1);
    QCOMPARE(windowPrompt.records[0].kind, PromptRecord::Tell);
    QVERIFY(windowPrompt.records[0].text.startsWith(
        QStringLiteral("Projekt se nepodařilo uložit do souboru")));
    QCOMPARE(session.projectName(), QStringLiteral("leto"));
    QVERIFY(QFileInfo::exists(root() + QStringLiteral("/leto/clipvane.prj")));
    // The description fits the single-byte code page, so it is stored without a byte order mark,
    // as these bytes show.
    QCOMPARE(readFile(root() + QStringLiteral("/leto/program.txt")), QByteArray("Letn\xED akce"));
    // The file in the way is left untouched.
    QCOMPARE(readFile(root() + QStringLiteral("/obsazeno")), QByteArray("soubor"));
}

void ProgramDialogsTest::sessionSavesAndOpensThroughTheDialogs()
{
    addFolder(QStringLiteral("2024"));
    DesktopSession desktop(root(), m_prompt, m_prompt, m_shell);
    ProjectSession& session = desktop.session;

    // Selects 2024, types the name and description, and saves; the session's return value is not
    // checked here.
    const auto saveAs = [&](const QString& name, const QString& description) {
        whenModalShown([&, name, description](QDialog* shown) {
            QVERIFY(selectTreeFolder(shown, SaveAsDlg::Tree, QStringLiteral("2024")));
            typeText(controlOf<QLineEdit>(shown, SaveAsDlg::NameEdit), name);
            typeText(controlOf<QPlainTextEdit>(shown, SaveAsDlg::DescriptionEdit), description);
            click(shown, SaveAsDlg::Save);
        });
        session.saveAs();
    };

    // A description the code page cannot hold is kept whole, in UTF-8 after a byte order
    // mark; one it can hold stays single-byte.
    saveAs(QStringLiteral("demo"), QStringLiteral("Jarní akce ✓ 日本\nna náměstí"));
    QCOMPARE(session.projectName(), QStringLiteral("2024\\demo"));
    const QString folder = root() + QStringLiteral("/2024/demo");
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/program.prg")));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/clipvane.prj")));
    const QByteArray utf8Text =
        QByteArray("\xEF\xBB\xBF") + QStringLiteral("Jarní akce ✓ 日本\r\nna náměstí").toUtf8();
    QCOMPARE(readFile(folder + QStringLiteral("/program.txt")), utf8Text);
    // No program.xml is written alongside.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/program.xml")));
    saveAs(QStringLiteral("cesky"), QStringLiteral("Jarní akce"));
    QCOMPARE(readFile(root() + QStringLiteral("/2024/cesky/program.txt")),
             QByteArray("Jarn\xED akce"));
    QVERIFY(m_prompt.records.isEmpty());

    // Saved again without a description: asked before the program is replaced, and the
    // stored description stays.
    saveAs(QStringLiteral("demo"), QString());
    // Replacing the existing demo asks once.
    QCOMPARE(m_prompt.askCount(), 1);
    QCOMPARE(readFile(folder + QStringLiteral("/program.txt")), utf8Text);
    // Cleared so that the open step below can be checked for silence.
    m_prompt.records.clear();

    // The open dialog lists it with that description and opens it.
    QString shownDescription;
    whenModalShown([&](QDialog* shown) {
        auto* open = qobject_cast<OpenDlg*>(shown);
        QVERIFY(open);
        typeText(controlOf<QLineEdit>(open, OpenDlg::SearchEdit), QStringLiteral("2024\\"));
        // Name order first, since the programs in 2024 were saved within moments of each other.
        clickHeader(open->list(), 0);
        const QStringList names = listedNames(open->list());
        const int row = int(names.indexOf(QStringLiteral("demo")));
        QVERIFY(row >= 0);
        shownDescription = open->list()->model()->index(row, 2).data().toString();
        open->list()->selectRow(row);
        click(open, 1);
    });
    // Closing first means openProject starts with no project open.
    session.closeProject();
    session.openProject();
    // Its lines follow one another in the one line of the cell.
    QCOMPARE(shownDescription, QStringLiteral("Jarní akce ✓ 日本 na náměstí"));
    QCOMPARE(session.projectName(), QStringLiteral("2024\\demo"));
    QVERIFY(m_prompt.records.isEmpty());

    // Cancelled: the open project stays.
    whenModalShown([](QDialog* shown) { shown->reject(); });
    session.openProject();
    QCOMPARE(session.projectName(), QStringLiteral("2024\\demo"));
}

QTEST_MAIN(ProgramDialogsTest)
#include "tst_programdialogs.moc"
