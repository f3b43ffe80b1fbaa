// The statement for advertisers read back as a reader copies its text out (pdftotext):
// it holds every number of the text report, names the program, and numbers its pages; a
// statement for one category leaves the other items out and keeps the whole loop's
// shares; a long item table goes on over pages under its header. The report's picture
// and a save that cannot be made are checked as well.
#include "Builders.h"
#include "PdfText.h"
#include "TestFiles.h"
#include "report/LoopPicture.h"
#include "report/LoopReport.h"
#include "report/LoopReportText.h"
#include "report/LoopStatement.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace clipvane;
using namespace clipvane::test;

namespace {

// Two spots of "Reklama" (one in exclusive group 3), a news clip of "Zprávy" in group 3
// and a picture without a category; two minutes, extended by priority.
ProjectData smallProject()
{
    ProjectData project;
    project.TOTAL = 2;
    project.FILLMODE = 4;
    project.appendItem(makeItem(QStringLiteral("Reklamy\\pekárna.avi"), 8.0, 3, 1, 3,
                                videoProps(8.0, QStringLiteral("Reklama"))));
    project.appendItem(makeItem(QStringLiteral("Reklamy\\kavárna.avi"), 6.5, 2, 0, 0,
                                videoProps(6.5, QStringLiteral("Reklama"))));
    project.appendItem(makeItem(QStringLiteral("Zprávy\\počasí.avi"), 12.0, 2, 0, 3,
                                videoProps(12.0, QStringLiteral("Zprávy"))));
    project.appendItem(makeItem(QStringLiteral("plakát.jpg"), 10.0, 1, 0, 0, pictureProps()));
    project.items[0].fileInfo.DESCRIPTION = QStringLiteral("Pekárna U Mlýna – jaro");
    project.extendByPriority();
    project.computeStatistics();
    project.buildLoop(11);
    return project;
}

StatementHeader header()
{
    return {QStringLiteral("2024\\jaro"), QStringLiteral("Reklamy místních podniků"),
            QDateTime(QDate(2026, 3, 5), QTime(9, 7))};
}

QSet<QString> wordsOf(const QString& text)
{
    const QStringList words =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return QSet<QString>(words.begin(), words.end());
}

} // namespace

class TestLoopStatement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void holdsTheNumbersOfTheTextReport();
    void oneCategoryLeavesOutTheOthers();
    void longTableGoesOnUnderItsHeader();
    void pictureShowsEveryItemColour();
    void failedSaveIsReported();
};

void TestLoopStatement::holdsTheNumbersOfTheTextReport()
{
    const ProjectData project = smallProject();
    const std::optional<LoopReport> report = computeLoopReport(project);
    QVERIFY(report);
    QVERIFY(!report->groups.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prehled.pdf"));
    const Result<void> saved = saveLoopStatementPdf(*report, header(), {}, path);
    QVERIFY2(saved.ok(), qPrintable(saved.reason()));
    const std::optional<QString> text = pdfText(path);
    QVERIFY2(text, "pdftotext could not read the statement");
    const QSet<QString> words = wordsOf(*text);

    for (const char* expected :
         {"Přehled smyčky", "Program: 2024\\jaro", "Popis: Reklamy místních podniků",
          "Sestaveno: 5. 3. 2026 09:07", "Strana 1 z 1"})
        QVERIFY2(text->contains(QString::fromUtf8(expected)), expected);
    // The item's description, wrapped in its narrow column.
    QVERIFY(words.contains(QStringLiteral("Pekárna")) && words.contains(QStringLiteral("Mlýna")));

    // Every field of the text report, the items', categories' and groups' lines.
    const QStringList lines = loopReportText(*report).split(QLatin1Char('\n'));
    const QStringList loop = lines.first().split(QLatin1Char('\t'));
    QVERIFY(words.contains(loop.at(1)));
    QVERIFY(words.contains(loop.at(2)));
    int section = 0;
    for (const QString& line : lines.mid(1)) {
        if (line.isEmpty()) {
            ++section;
            continue;
        }
        QStringList fields = line.split(QLatin1Char('\t'));
        if (section == 2 && fields.first().isEmpty())
            fields.first() = kUncategorised;
        if (section == 3) // feasible as the window says it
            fields.last() =
                fields.last() == QLatin1String("1") ? QStringLiteral("ano") : QStringLiteral("ne");
        for (const QString& field : fields) {
            if (field.contains(QLatin1Char(' ')))
                QVERIFY2(text->contains(field), qPrintable(line + QStringLiteral(": ") + field));
            else
                QVERIFY2(words.contains(field), qPrintable(line + QStringLiteral(": ") + field));
        }
    }
}

void TestLoopStatement::oneCategoryLeavesOutTheOthers()
{
    const ProjectData project = smallProject();
    const std::optional<LoopReport> report = computeLoopReport(project);
    QVERIFY(report);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reklama.pdf"));
    StatementScope scope;
    scope.category = QStringLiteral("Reklama");
    QVERIFY(saveLoopStatementPdf(*report, header(), scope, path));
    const std::optional<QString> text = pdfText(path);
    QVERIFY(text);
    QVERIFY(text->contains(QStringLiteral("Kategorie: Reklama")));
    const QSet<QString> words = wordsOf(*text);
    for (const ItemReportLine& line : report->items) {
        const bool inCategory = line.category == QLatin1String("Reklama");
        QCOMPARE(text->contains(line.path), inCategory);
        // Shares and plays per hour of the whole loop, as the text report gives them.
        if (inCategory) {
            const QStringList cells = itemReportCells(line);
            QVERIFY2(words.contains(cells.at(3)) && words.contains(cells.at(4)),
                     qPrintable(line.path));
        }
    }
    QVERIFY(!text->contains(QStringLiteral("Zprávy")));
    QVERIFY(!text->contains(kUncategorised));
    // Group 3 holds a spot of the category, so it stays.
    QVERIFY(text->contains(QStringLiteral("Exkluzivní skupiny")));
    QVERIFY(!text->contains(QStringLiteral("nepatří do žádné exkluzivní skupiny")));

    QVERIFY(reportHasCategory(*report, QStringLiteral("Reklama")));
    QVERIFY(reportHasCategory(*report, kUncategorised));
    QVERIFY(!reportHasCategory(*report, QStringLiteral("reklama")));
}

void TestLoopStatement::longTableGoesOnUnderItsHeader()
{
    ProjectData project;
    for (int i = 0; i < 120; ++i)
        project.appendItem(
            makeItem(QStringLiteral("spoty\\spot%1.avi").arg(i, 3, 10, QLatin1Char('0')),
                     5.0 + i % 7, 1, 0, 0, videoProps(5.0 + i % 7)));
    project.extendByPriority();
    project.computeStatistics();
    project.buildLoop(3);
    const std::optional<LoopReport> report = computeLoopReport(project);
    QVERIFY(report);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dlouhy.pdf"));
    QVERIFY(saveLoopStatementPdf(*report, header(), {}, path));

    const std::optional<QString> whole = pdfText(path);
    QVERIFY(whole);
    const QRegularExpressionMatch count =
        QRegularExpression(QStringLiteral("Strana 1 z (\\d+)")).match(*whole);
    QVERIFY(count.hasMatch());
    const int pages = count.captured(1).toInt();
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    int tablePages = 0;
    QSet<QString> listed;
    for (int page = 1; page <= pages; ++page) {
        const std::optional<QString> text = pdfText(path, page, page);
        QVERIFY(text);
        QVERIFY2(text->contains(QStringLiteral("Strana %1 z %2").arg(page).arg(pages)),
                 qPrintable(QString::number(page)));
        // A page of the item table starts with its header (after the heading on the first).
        const QRegularExpression row(QStringLiteral("spoty\\\\spot\\d{3}\\.avi"));
        bool rows = false;
        for (auto it = row.globalMatch(*text); it.hasNext();) {
            listed.insert(it.next().captured());
            rows = true;
        }
        if (rows && text->contains(QStringLiteral("Ideální"))) {
            ++tablePages;
            QVERIFY(text->contains(QStringLiteral("Soubor")));
        }
    }
    QCOMPARE(listed.size(), 120);
    QVERIFY2(tablePages >= 2, qPrintable(QString::number(tablePages)));
}

void TestLoopStatement::pictureShowsEveryItemColour()
{
    // 2,000 entries of 60 items: the timeline merges them, and still shows every item.
    ProjectData project;
    for (int i = 0; i < 60; ++i)
        project.appendItem(makeItem(QStringLiteral("s%1.avi").arg(i), 3.0, i < 20 ? 50 : 25, 0, 0,
                                    videoProps(3.0)));
    project.extendByPriority();
    project.computeStatistics();
    project.buildLoop(5);
    const std::optional<LoopReport> report = computeLoopReport(project);
    QVERIFY(report);
    QCOMPARE(report->entryCount, 2000);
    const QImage picture = renderLoopReportPicture(*report);
    QCOMPARE(picture.width(), 1200);
    // The timeline lies above the first bar's row: every item colour is there.
    QSet<QRgb> colours;
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < picture.width(); ++x)
            colours.insert(picture.pixel(x, y));
    for (int i = 0; i < 60; ++i)
        QVERIFY2(colours.contains(loopItemRgb(i)), qPrintable(QString::number(i)));
}

void TestLoopStatement::failedSaveIsReported()
{
    const std::optional<LoopReport> report = computeLoopReport(smallProject());
    QVERIFY(report);
    QTemporaryDir dir;
    // A folder in the way of the file: nothing replaces it, and the user is told where.
    const QString blocked = dir.filePath(QStringLiteral("prehled.pdf"));
    QVERIFY(QDir().mkpath(blocked + QStringLiteral("/obsah")));
    const Result<void> pdf = saveLoopStatementPdf(*report, header(), {}, blocked);
    QVERIFY(!pdf);
    const QString error = pdf.reason();
    QVERIFY2(error.startsWith(QStringLiteral("Přehled smyčky se nepodařilo uložit do souboru")),
             qPrintable(error));
    QVERIFY(error.contains(blocked));
    QVERIFY(QFileInfo(blocked + QStringLiteral("/obsah")).isDir());
    const Result<void> png =
        saveLoopReportPicture(*report, {}, dir.filePath(QStringLiteral("chybi/a.png")));
    QVERIFY(!png);
    QVERIFY(png.reason().contains(QStringLiteral("chybi/a.png")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

QTEST_MAIN(TestLoopStatement)
#include "tst_loopstatement.moc"
