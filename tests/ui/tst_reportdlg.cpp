// The report window of a generated loop: the same digits as `clipvane-cli report` for
// the same program and seed, exclusive groups marked in pink when they cannot be or were
// not kept apart, the pictures following the chosen category and the chosen item,
// "Exportovat" through the save-file dialog (CSV or PDF by the name; written, cancelled,
// failed, a FIFO left alone), and the project dialog's "Přehled" that opens it or says why
// it cannot.
#include "library/Config.h"
#include "model/GenerateCommand.h"
#include "model/ProjectData.h"
#include "model/ProjectFile.h"
#include "report/LoopReport.h"
#include "report/LoopReportText.h"
#include "ui/ListCtrlEx.h"
#include "ui/LoopChartViews.h"
#include "ui/ProjectDlg.h"
#include "ui/ReportDlg.h"

#include "Builders.h"
#include "CliRunner.h"
#include "DialogInput.h"
#include "HostileTargets.h"
#include "PdfText.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "WorkingFolder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QtTest>

using namespace clipvane;
using namespace clipvane::test;

namespace {

// The background a group row gets when it is marked, compared in marksGroupsNotKeptApart against
// kListDefaultColour for rows left unmarked.
const ListColour kPink = listColour(255, 224, 224);

// The texts of every row of a list, cells joined by tabs, as the command line prints them.
QStringList rowsOf(const ListCtrlEx* list)
{
    // Rows are read from the model, not from the view, so every row counts whether or not it is
    // scrolled into sight; each cell gives its display text.
    QStringList rows;
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells.append(model->index(row, column).data().toString());
        rows.append(cells.join(QLatin1Char('\t')));
    }
    return rows;
}

// Builds one group line field by field, so a test can replace report.groups directly instead of
// arranging a generated loop that would produce those numbers.
GroupReportLine groupLine(qint32 group, qint32 entries, qint32 adjacent, bool feasible)
{
    GroupReportLine line;
    line.group = group;
    line.entries = entries;
    line.adjacent = adjacent;
    line.feasible = feasible;
    return line;
}

// A report of one item played twice in a loop of 20 s.
LoopReport smallReport()
{
    // The loop below has durations, so computeLoopReport is expected to return a value here; the
    // optional is dereferenced without a check.
    ProjectData project;
    project.appendItem(makeItem(QStringLiteral("a.avi"), 10.0, 2, 0, 0, videoProps(10.0)));
    for (int k = 0; k < 2; ++k) {
        PrjBuildTAG entry;
        entry.PATH = QStringLiteral("a.avi");
        entry.TIME = 10.0;
        // Each entry starts where the previous one ended: k = 0 starts at 0 s and k = 1 at 10 s,
        // giving the 20 s loop.
        entry.time = 10.0 * k;
        project.loop.append(entry);
    }
    // loopCount matches the two entries appended above.
    project.loopCount = 2;
    return *computeLoopReport(project);
}

} // namespace

// Each slot builds a ReportDlg, either from a report computed from a small project or from one
// whose lines are set by hand, and checks its lists, pictures, export and the way the project
// dialog opens it; a ScriptedPrompt records any message box in place of showing it.
class TestReportDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameNumbersAsCommandLine();
    void marksGroupsNotKeptApart();
    void picturesFollowCategoryAndItem();
    void exportCsv_data();
    void exportCsv();
    void exportReplacesOnlyRegularFiles();
    void projectDialogOpensReport();
    void projectDialogRefusesLoopWithoutDuration();
};

void TestReportDlg::sameNumbersAsCommandLine()
{
    // A program with two items in exclusive group 2, one with a category, one not played,
    // fill mode 4.
    ScopedWorkingFolder folder;
    QVERIFY(folder.isValid());
    const QString root = folder.path();
    // The configuration under BIN/CFG points the command line's data and program folders into the
    // temporary root, so the CLI and the application read the same project.
    writeFile(root + QStringLiteral("/BIN/CFG/ClipvaneCfg.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CLIPVANE_CONFIG>\r\n\t<DATA>" +
                  root.toUtf8() + "/data</DATA>\r\n\t<PROG>" + root.toUtf8() +
                  "/prog</PROG>\r\n</CLIPVANE_CONFIG>\r\n");
    ProjectData saved;
    saved.TOTAL = 3;
    saved.FILLMODE = 4;
    saved.appendItem(makeItem(QStringLiteral("spots\\a.avi"), 12.5, 3, 0, 2));
    saved.appendItem(makeItem(QStringLiteral("b.avi"), 7.25, 2, 0, 2));
    saved.appendItem(makeItem(QStringLiteral("c.png"), 10.0, 3, 0, 0));
    saved.appendItem(makeItem(QStringLiteral("d.avi"), 4.0, 0, 0, 0));
    QDir().mkpath(root + QStringLiteral("/prog/jaro"));
    // writeProjectFile returns 0 when the project folder was written.
    QCOMPARE(writeProjectFile(saved, root + QStringLiteral("/prog/jaro")), 0);
    // The cache record gives spots\a.avi the category Reklama; the other items stay without one.
    writeFile(root + QStringLiteral("/CACHE/spots/a.avi.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CLIPVANE_CONFIG>\r\n"
              "\t<TYPE>0</TYPE>\r\n\t<VALID>1</VALID>\r\n\t<KATEGORY>Reklama</KATEGORY>\r\n"
              "\t<TIME>12.50</TIME>\r\n</CLIPVANE_CONFIG>\r\n");

    const CliRun cli = runCli(root, {QStringLiteral("report"), QStringLiteral("jaro"),
                                     QStringLiteral("--seed"), QStringLiteral("42")});
    QCOMPARE(cli.status, 0);
    // The CLI output is split on blank lines into four sections: the loop line, the items, the
    // categories and the groups.
    const QStringList sections = QString::fromUtf8(cli.out).split(QStringLiteral("\n\n"));
    QCOMPARE(sections.size(), 4);
    QVERIFY(sections.at(3).startsWith(QStringLiteral("2\t5\t"))); // group 2: 3 + 2 entries

    // The same loop in the application: loaded and built as the generate command does.
    ProjectData project;
    QCOMPARE(loadProjectAnyForm(project, root + QStringLiteral("/prog/jaro")), 0);
    project.extendByPriority();
    project.computeStatistics();
    ScriptedPrompt prompt;
    QCOMPARE(generateLoop(project, QStringLiteral("jaro"), prompt, 42u), GenerateOutcome::ShowLoop);
    const std::optional<LoopReport> report = computeLoopReport(project);
    QVERIFY(report);

    ReportDlg dialog(*report, QString(), &prompt);
    dialog.show();
    // The loop line has three tab-separated fields: the heading shows field 1 in parentheses
    // followed by " s" and ends with field 2.
    const QStringList loopLine = sections.at(0).split(QLatin1Char('\t'));
    QCOMPARE(loopLine.size(), 3);
    const QString heading = dialog.control<QLabel>(ReportDlg::Heading)->text();
    QVERIFY2(heading.contains(QStringLiteral("(%1 s)").arg(loopLine.at(1))), qPrintable(heading));
    QVERIFY(heading.endsWith(QStringLiteral(" ") + loopLine.at(2)));

    QCOMPARE(rowsOf(dialog.control<ListCtrlEx>(ReportDlg::ItemList)),
             sections.at(1).split(QLatin1Char('\n')));
    // The window names the files without category as the statistics do.
    QStringList categories = sections.at(2).split(QLatin1Char('\n'));
    for (QString& line : categories) {
        // A category line starting with a tab has an empty name; the window writes kUncategorised
        // there instead.
        if (line.startsWith(QLatin1Char('\t')))
            line.prepend(kUncategorised);
    }
    QCOMPARE(rowsOf(dialog.control<ListCtrlEx>(ReportDlg::CategoryList)), categories);
    // The window says "ano" and "ne" where the command line prints 1 and 0.
    QStringList groups = rowsOf(dialog.control<ListCtrlEx>(ReportDlg::GroupList));
    for (QString& line : groups) {
        // The anchors at the end of the line touch only the last column, the feasibility flag, and
        // leave any other "ano" or "ne" alone.
        line.replace(QRegularExpression(QStringLiteral("\tano$")), QStringLiteral("\t1"));
        line.replace(QRegularExpression(QStringLiteral("\tne$")), QStringLiteral("\t0"));
    }
    // The trailing newline is added because the last section keeps the output's final newline,
    // while rowsOf returns rows without one.
    QCOMPARE(groups.join(QLatin1Char('\n')) + QLatin1Char('\n'), sections.at(3));
}

void TestReportDlg::marksGroupsNotKeptApart()
{
    LoopReport report = smallReport();
    // Marked are the rows with adjacent entries or not feasible: group 1 (0 adjacent, feasible)
    // stays plain, group 2 has 1 adjacent, group 3 is infeasible, and group 4 is both.
    report.groups = {groupLine(1, 2, 0, true), groupLine(2, 2, 1, true), groupLine(3, 5, 0, false),
                     groupLine(4, 5, 2, false)};
    ReportDlg dialog(report, QString());
    dialog.show();
    const ListCtrlExModel* model = dialog.control<ListCtrlEx>(ReportDlg::GroupList)->listModel();
    const QList<bool> marked = {false, true, true, true};
    for (int row = 0; row < marked.size(); ++row) {
        // Every column of a marked row is coloured, not only the flag cell.
        for (int column = 0; column < kGroupReportColumnCount; ++column)
            QCOMPARE(model->cellLook(row, column).background,
                     marked.at(row) ? kPink : kListDefaultColour);
    }
    QCOMPARE(rowsOf(dialog.control<ListCtrlEx>(ReportDlg::GroupList)).at(2),
             QStringLiteral("3\t5\t0\tne"));
}

void TestReportDlg::picturesFollowCategoryAndItem()
{
    ProjectData project;
    project.appendItem(makeItem(QStringLiteral("spot.avi"), 10.0, 2, 0, 0,
                                videoProps(10.0, QStringLiteral("Reklama"))));
    project.appendItem(makeItem(QStringLiteral("zprávy.avi"), 25.0, 1, 0, 0, videoProps(25.0)));
    // The loop plays spot, zprávy, spot; the loop of 45 s gives zprávy 25 s and spot 2 x 10 s.
    for (const int item : {0, 1, 0}) {
        PrjBuildTAG entry;
        entry.PATH = project.items.at(item).PATH;
        entry.itemIndex = item;
        entry.TIME = project.items.at(item).TIME;
        entry.fileInfo = project.items.at(item).fileInfo;
        // Start times chain from the previous entry's end: 0, 10 and 35 s.
        entry.time =
            project.loop.isEmpty() ? 0.0 : project.loop.last().time + project.loop.last().TIME;
        project.loop.append(entry);
    }
    project.loopCount = 3;
    ReportDlg dialog(*computeLoopReport(project), QString());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    auto* items = dialog.control<ShareBarsView>(ReportDlg::ItemBars);
    auto* categories = dialog.control<ShareBarsView>(ReportDlg::CategoryBars);
    // One bar per item; the categories list Reklama and the files without a category, hence two
    // category bars as well.
    QCOMPARE(items->bars().size(), 2);
    QCOMPARE(items->bars().first().label,
             QStringLiteral("zprávy.avi")); // 25 s of 45 before 2 x 10 s
    QCOMPARE(categories->bars().size(), 2);

    // "Výpis pro:" one category: its items and its bar only.
    auto* scope = dialog.control<QComboBox>(ReportDlg::Scope);
    // The third entry is the only category that has a name; choosing it leaves only spot.avi in
    // both pictures.
    QCOMPARE(scope->count(), 3);
    QCOMPARE(scope->itemText(2), QStringLiteral("Reklama"));
    scope->setCurrentIndex(2);
    QCOMPARE(items->bars().size(), 1);
    QCOMPARE(items->bars().first().label, QStringLiteral("spot.avi"));
    QCOMPARE(categories->bars().size(), 1);
    // A category holding a single item has that item's share.
    QCOMPARE(categories->bars().first().share, items->bars().first().share);

    // Choosing an item in its table shows its gaps.
    auto* gaps = dialog.control<GapsView>(ReportDlg::Gaps);
    // No item is chosen until the table selects one, so the gaps view starts at -1.
    QCOMPARE(gaps->item(), -1);
    auto* list = dialog.control<ListCtrlEx>(ReportDlg::ItemList);
    // Row 1 of the item table is item 1, zprávy.avi, as gaps->item() confirms.
    list->setCurrentIndex(list->model()->index(1, 0));
    QCOMPARE(gaps->item(), 1);
    QCOMPARE(dialog.control<QLabel>(ReportDlg::GapsHeading)->text(),
             QStringLiteral("Rozestupy – zprávy.avi"));
    // Grabbing forces the view to paint, so a failure while drawing the chosen item's gaps shows
    // up here.
    const QImage shown = gaps->grab().toImage();
    QVERIFY(!shown.isNull());
}

void TestReportDlg::exportCsv_data()
{
    // A relative name is joined to the temporary folder in exportCsv; the ".pdf" row checks that
    // the name alone picks the format.
    QTest::addColumn<QString>("chosen"); // relative to a temporary folder; empty: cancelled
    QTest::addColumn<bool>("written");
    QTest::newRow("saved") << QStringLiteral("prehled.csv") << true;
    QTest::newRow("statement") << QStringLiteral("prehled.pdf") << true;
    QTest::newRow("cancelled") << QString() << false;
    // The folder chybi is never created, so writing there must fail and be reported.
    QTest::newRow("folder missing") << QStringLiteral("chybi/prehled.csv") << false;
}

void TestReportDlg::exportCsv()
{
    QFETCH(QString, chosen);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const LoopReport report = smallReport();
    ScriptedPrompt prompt;
    const QString suggested = dir.filePath(QStringLiteral("navrh.csv"));
    ReportDlg dialog(report, suggested, &prompt);
    QString offered;
    QWidget* owner = nullptr;
    // The chooser replaces the save-file dialog; it records the parent and the offered path, and
    // an empty return stands for a cancel.
    dialog.setSaveFileChooser([&](QWidget* parent, const QString&, const QString& path) {
        owner = parent;
        offered = path;
        return chosen.isEmpty() ? QString() : dir.filePath(chosen);
    });
    dialog.show();
    dialog.control<QAbstractButton>(ReportDlg::Export)->click();

    QCOMPARE(owner, &dialog);
    QCOMPARE(offered, suggested);
    // For a cancel the test looks for prehled.csv, so it checks that nothing was written under the
    // name the other rows use.
    const QString target = dir.filePath(chosen.isEmpty() ? QStringLiteral("prehled.csv") : chosen);
    QCOMPARE(QFileInfo::exists(target), written);
    if (written && chosen.endsWith(QLatin1String(".csv")))
        QCOMPARE(readFile(target), loopReportCsv(report, ReportCsvTables::All));
    if (written && chosen.endsWith(QLatin1String(".pdf"))) {
        const std::optional<QString> text = pdfText(target);
        QVERIFY(text);
        QVERIFY(text->contains(QStringLiteral("Přehled smyčky")) &&
                text->contains(QStringLiteral("a.avi")));
    }
    // A file that cannot be written is reported; a cancel is not.
    const bool failed = !chosen.isEmpty() && !written;
    QCOMPARE(prompt.records.size(), failed ? 1 : 0);
    if (failed) {
        QCOMPARE(prompt.records.first().caption, QStringLiteral("Chyba"));
        QCOMPARE(prompt.records.first().icon, PromptIcon::Error);
        QVERIFY(prompt.records.first().text.contains(target));
    }
}

void TestReportDlg::exportReplacesOnlyRegularFiles()
{
    // A FIFO chosen as the file, in either form: "Chyba" names it, and it stays a FIFO.
    QTemporaryDir dir;
    for (const QString& name : {QStringLiteral("prehled.csv"), QStringLiteral("prehled.pdf")}) {
        const QString target = dir.filePath(name);
        // Each pass creates a fresh FIFO under the name the chooser returns, one ending .csv and
        // one ending .pdf.
        QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0644) == 0);
        ScriptedPrompt prompt;
        ReportDlg dialog(smallReport(), dir.filePath(QStringLiteral("navrh.csv")), &prompt);
        dialog.setSaveFileChooser([&](QWidget*, const QString&, const QString&) { return target; });
        dialog.show();
        dialog.control<QAbstractButton>(ReportDlg::Export)->click();
        QCOMPARE(prompt.records.size(), 1);
        QCOMPARE(prompt.records.first().caption, QStringLiteral("Chyba"));
        QCOMPARE(prompt.records.first().text,
                 QStringLiteral("Přehled smyčky se nepodařilo uložit do souboru\r\n%1\r\n"
                                "(cíl není obyčejný soubor, ale pojmenovaná roura (FIFO))")
                     .arg(target));
        // The target is still a FIFO after the click, so export did not delete or replace it.
        QCOMPARE(test::fileTypeAt(target), mode_t(S_IFIFO));
    }
}

void TestReportDlg::projectDialogOpensReport()
{
    ConfigTAG config;
    ProjectData project;
    project.appendItem(makeItem(QStringLiteral("a.avi"), 10.0, 1, 0, 0, videoProps(10.0)));
    PrjBuildTAG entry;
    entry.PATH = QStringLiteral("a.avi");
    entry.TIME = 10.0;
    // One entry of 10 s with a default start time makes a loop of 10 s.
    project.loop = {entry};
    project.loopCount = 1;
    ScriptedPrompt prompt;
    ProjectDlgContext context;
    context.prompt = &prompt;
    ProjectDlg projectDialog(project, QStringLiteral("jaro"), config, context);
    projectDialog.show();

    QStringList shown;
    // The callback runs when the report opens as a modal dialog; accept() closes it, so click()
    // returns and the check below can run.
    whenModalShown([&](QDialog* dialog) {
        auto* report = qobject_cast<ReportDlg*>(dialog);
        QVERIFY(report);
        QCOMPARE(report->windowTitle(), QStringLiteral("Přehled smyčky"));
        shown = rowsOf(report->control<ListCtrlEx>(ReportDlg::ItemList));
        report->accept();
    });
    auto* button = projectDialog.control<QAbstractButton>(ProjectDlg::Report);
    QCOMPARE(button->text(), QStringLiteral("Přehled"));
    button->click();
    // A loop of 10 s with one item: share 100.00 %, 3600 / 10 = 360.00 plays an hour and 86400 /
    // 10 = 8640.0 a day.
    QCOMPARE(shown, QStringList{QStringLiteral(
                        "0\ta.avi\t1\t100.00\t360.00\t8640.0\t10.00\t10.00\t10.00")});
    QVERIFY(prompt.records.isEmpty());
}

void TestReportDlg::projectDialogRefusesLoopWithoutDuration()
{
    ConfigTAG config;
    ProjectData project;
    // A picture item with no time, and a loop entry whose TIME stays at its default, give a loop
    // without a duration.
    project.appendItem(makeItem(QStringLiteral("a.png"), 0.0, 1, 0, 0, pictureProps()));
    PrjBuildTAG entry;
    entry.PATH = QStringLiteral("a.png");
    project.loop = {entry};
    project.loopCount = 1;
    ScriptedPrompt prompt;
    ProjectDlgContext context;
    context.prompt = &prompt;
    ProjectDlg projectDialog(project, QStringLiteral("jaro"), config, context);
    projectDialog.show();
    projectDialog.control<QAbstractButton>(ProjectDlg::Report)->click();
    // Told instead of a window (a window would block this click until closed).
    QCOMPARE(prompt.records.size(), 1);
    QCOMPARE(prompt.records.first().text, QString::fromUtf8(kLoopReportNoDurationMessage));
    QCOMPARE(prompt.records.first().caption, QStringLiteral("Přehled"));
    // No modal window is left open after the refusal.
    QVERIFY(!QApplication::activeModalWidget());
}

// Generates main() for this test class; the moc include that follows supplies the Q_OBJECT code of
// TestReportDlg.
QTEST_MAIN(TestReportDlg)
#include "tst_reportdlg.moc"
