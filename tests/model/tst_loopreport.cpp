// The report of a generated loop on small loops computed by hand: plays, shares with the
// waiting time, plays per hour and day, gaps that wrap around the loop, categories in
// Czech order, exclusive groups with the pair of the last and the first entry; a loop
// without duration refused; the report of a built loop adding up to the builder's clock;
// the CSV of the item table read back; names a spreadsheet would run as formulas.
#include "model/ProjectData.h"
#include "report/LoopReport.h"
#include "report/LoopReportText.h"

#include "Builders.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

using namespace clipvane;
using namespace clipvane::test;

namespace {

// Items as "PATH|CATEGORY|EXCLUSIVE"; entries in loop order as "ITEM TIME FILLTICKS".
// Start times run as the builder's clock runs: play time, then the waiting time.
ProjectData loopOf(const QStringList& items, const QStringList& entries)
{
    ProjectData project;
    for (const QString& itemText : items) {
        const QStringList fields = itemText.split(QLatin1Char('|'));
        FilePropsTAG props = videoProps(0.0, fields.value(1));
        project.appendItem(makeItem(fields.value(0), 0.0, 1, 0, fields.value(2).toUInt(), props));
    }
    double clock = 0.0;
    for (const QString& entryText : entries) {
        const QStringList fields = entryText.split(QLatin1Char(' '));
        const int index = fields.value(0).toInt();
        const PrjInfoTAG& item = project.items.at(index);
        PrjBuildTAG entry;
        entry.PATH = item.PATH;
        entry.itemIndex = index;
        entry.TIME = fields.value(1).toDouble();
        entry.fillTicks = fields.value(2).toInt();
        entry.EXCLUSIVE = qint32(item.EXCLUSIVE);
        entry.fileInfo = item.fileInfo;
        entry.time = clock;
        clock = clock + entry.TIME;
        clock = clock + entry.fillTicks * 0.02;
        project.loop.append(entry);
    }
    project.loopCount = qint32(project.loop.size());
    return project;
}

// Splits one CSV row, honouring quoted fields with doubled quotes.
QStringList csvFields(const QString& row)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QChar c = row.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < row.size() && row.at(i + 1) == QLatin1Char('"'))
                field += c, ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(';')) {
            fields.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.append(field);
    return fields;
}

} // namespace

class TestLoopReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void definitions_data();
    void definitions();
    void refusesLoopWithoutDuration_data();
    void refusesLoopWithoutDuration();
    void categoriesInCzechOrder();
    void builtLoopAddsUp();
    void csvReadsBack();
    void csvTextCannotRunAsFormula_data();
    void csvTextCannotRunAsFormula();
    void headingRoundsTheDuration();
};

void TestLoopReport::definitions_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("expected");

    // D = 10: the one gap is the whole loop; one entry has no neighbour, and a group of
    // one entry in a loop of one cannot be kept apart from itself.
    QTest::newRow("one item with one entry")
        << QStringList{QStringLiteral("a.avi||3")} << QStringList{QStringLiteral("0 10 0")}
        << QStringLiteral("LOOP\t10.00\t1\n\n"
                          "0\ta.avi\t1\t100.00\t360.00\t8640.0\t10.00\t10.00\t10.00\n\n"
                          "\t1\t100.00\n\n"
                          "3\t1\t0\t0\n");

    // A at 0 (10 s), B at 10 (5 s + 250 ticks), A at 20 (10 s + 100 ticks): D = 32.
    // A: spans 10 + 12 = 22 of 32; gaps 20 and 0 + 32 - 20 = 12.
    QTest::newRow("two items with fill")
        << QStringList{QStringLiteral("a.avi|Reklama|0"), QStringLiteral("b.png|Info|0")}
        << QStringList{QStringLiteral("0 10 0"), QStringLiteral("1 5 250"),
                       QStringLiteral("0 10 100")}
        << QStringLiteral("LOOP\t32.00\t3\n\n"
                          "0\ta.avi\t2\t68.75\t225.00\t5400.0\t12.00\t20.00\t16.00\n"
                          "1\tb.png\t1\t31.25\t112.50\t2700.0\t32.00\t32.00\t32.00\n\n"
                          "Info\t1\t31.25\n"
                          "Reklama\t2\t68.75\n\n");

    // Group 1 at the first and the last entry: only the wrap from the last entry to the
    // first makes them neighbours, and that pair counts once. 2 of 4 entries can still
    // be kept apart.
    QTest::newRow("wrap-around neighbours counted once")
        << QStringList{QStringLiteral("x.avi||1"), QStringLiteral("y.avi||0"),
                       QStringLiteral("z.avi||0"), QStringLiteral("w.avi||1")}
        << QStringList{QStringLiteral("0 10 0"), QStringLiteral("1 10 0"), QStringLiteral("2 10 0"),
                       QStringLiteral("3 10 0")}
        << QStringLiteral("LOOP\t40.00\t4\n\n"
                          "0\tx.avi\t1\t25.00\t90.00\t2160.0\t40.00\t40.00\t40.00\n"
                          "1\ty.avi\t1\t25.00\t90.00\t2160.0\t40.00\t40.00\t40.00\n"
                          "2\tz.avi\t1\t25.00\t90.00\t2160.0\t40.00\t40.00\t40.00\n"
                          "3\tw.avi\t1\t25.00\t90.00\t2160.0\t40.00\t40.00\t40.00\n\n"
                          "\t4\t100.00\n\n"
                          "1\t2\t1\t1\n");

    // Group 2 holds 3 of 4 entries: A, B, A, A has the pair A, A inside and the pair of
    // the last A and the first A around the end. Gaps of A: 20, 10 and 0 + 40 - 30 = 10.
    QTest::newRow("group of more than half the entries")
        << QStringList{QStringLiteral("a.avi|Spot|2"), QStringLiteral("b.avi|Spot|0")}
        << QStringList{QStringLiteral("0 10 0"), QStringLiteral("1 10 0"), QStringLiteral("0 10 0"),
                       QStringLiteral("0 10 0")}
        << QStringLiteral("LOOP\t40.00\t4\n\n"
                          "0\ta.avi\t3\t75.00\t270.00\t6480.0\t10.00\t20.00\t13.33\n"
                          "1\tb.avi\t1\t25.00\t90.00\t2160.0\t40.00\t40.00\t40.00\n\n"
                          "Spot\t4\t100.00\n\n"
                          "2\t3\t2\t0\n");

    // An item without entries (REPEAT 0) is listed with zeros and no gaps; groups above 9
    // (only from a project file) are none.
    QTest::newRow("item without entries")
        << QStringList{QStringLiteral("a.avi||12"), QStringLiteral("z.png||0")}
        << QStringList{QStringLiteral("0 7.5 0")}
        << QStringLiteral("LOOP\t7.50\t1\n\n"
                          "0\ta.avi\t1\t100.00\t480.00\t11520.0\t7.50\t7.50\t7.50\n"
                          "1\tz.png\t0\t0.00\t0.00\t0.0\t-\t-\t-\n\n"
                          "\t1\t100.00\n\n");
}

void TestLoopReport::definitions()
{
    QFETCH(QStringList, items);
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);
    const ProjectData project = loopOf(items, entries);
    const std::optional<LoopReport> report = computeLoopReport(project);
    QVERIFY(report);
    QCOMPARE(loopReportText(*report), expected);
}

void TestLoopReport::refusesLoopWithoutDuration_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("no entries") << QStringList();
    QTest::newRow("only entries of no length")
        << QStringList{QStringLiteral("0 0 0"), QStringLiteral("0 0 0")};
}

void TestLoopReport::refusesLoopWithoutDuration()
{
    QFETCH(QStringList, entries);
    const ProjectData project = loopOf({QStringLiteral("a.png||0")}, entries);
    QVERIFY(!computeLoopReport(project));
    const Result<LoopReport> report = makeLoopReport(project);
    QVERIFY(!report);
    QCOMPARE(report.reason(), QString::fromUtf8(kLoopReportNoDurationMessage));
}

void TestLoopReport::categoriesInCzechOrder()
{
    // c < č < d, "ch" after "h"; letter case does not order, so names equal but for case
    // follow their bytes; the empty category comes first.
    const QStringList names = {QStringLiteral("reklama"), QStringLiteral("dort"),
                               QStringLiteral("chléb"),   QStringLiteral("Čaj"),
                               QStringLiteral(""),        QStringLiteral("Reklama"),
                               QStringLiteral("hrad"),    QStringLiteral("cena")};
    QStringList items;
    QStringList entries;
    for (qsizetype i = 0; i < names.size(); ++i) {
        items.append(QStringLiteral("f%1.avi|%2|0").arg(i).arg(names.at(i)));
        entries.append(QStringLiteral("%1 10 0").arg(i));
    }
    const std::optional<LoopReport> report = computeLoopReport(loopOf(items, entries));
    QVERIFY(report);
    QStringList order;
    for (const CategoryReportLine& line : report->categories)
        order.append(line.name);
    QCOMPARE(order,
             (QStringList{QStringLiteral(""), QStringLiteral("cena"), QStringLiteral("Čaj"),
                          QStringLiteral("dort"), QStringLiteral("hrad"), QStringLiteral("chléb"),
                          QStringLiteral("Reklama"), QStringLiteral("reklama")}));
}

void TestLoopReport::builtLoopAddsUp()
{
    // Two minutes, every entry lengthened: the waiting time fills the loop to 120 s (to
    // less than a tick), and the duration is the builder's clock after the last entry.
    ProjectData project;
    project.TOTAL = 2;
    project.FILLMODE = 4;
    project.appendItem(
        makeItem(QStringLiteral("a.avi"), 12.5, 3, 0, 1, videoProps(12.5, QStringLiteral("A"))));
    project.appendItem(
        makeItem(QStringLiteral("b.png"), 7.3, 2, 0, 1, pictureProps(QStringLiteral("B"))));
    project.appendItem(makeItem(QStringLiteral("c.avi"), 9.1, 4, 0, 0, videoProps(9.1)));
    project.extendByPriority();
    project.computeStatistics();
    project.buildLoop(7);

    const std::optional<LoopReport> report = computeLoopReport(project);
    QVERIFY(report);
    const PrjBuildTAG& last = project.loop.last();
    QCOMPARE(report->duration, last.time + last.TIME + last.fillTicks * 0.02);
    QVERIFY(qAbs(report->duration - 120.0) < 0.02);
    QCOMPARE(report->entryCount, 9);

    double shares = 0.0;
    qint32 plays = 0;
    for (const ItemReportLine& line : report->items) {
        shares += line.share;
        plays += line.plays;
        QCOMPARE(line.plays, project.items.at(line.index).extRepeat);
        // The gaps add up to the loop, so their mean is the ideal gap.
        QVERIFY(*line.minGap <= *line.idealGap + 1e-9 && *line.idealGap <= *line.maxGap + 1e-9);
    }
    QCOMPARE(plays, 9);
    QVERIFY(qAbs(shares - 100.0) < 1e-9);
    QCOMPARE(report->groups.size(), 1);
    QCOMPARE(report->groups.first().entries, 5);
    QCOMPARE(report->groups.first().feasible, false); // 5 of 9 entries
}

void TestLoopReport::csvReadsBack()
{
    // A name with the separator and quotes, one with a period, and an item without plays.
    const ProjectData project =
        loopOf({QStringLiteral("spoty\\a;b \"nový\".avi||0"), QStringLiteral("c.d.png||0"),
                QStringLiteral("nic.avi||0")},
               {QStringLiteral("0 10 0"), QStringLiteral("1 2.5 25"), QStringLiteral("0 10 0")});
    const std::optional<LoopReport> report = computeLoopReport(project);
    QVERIFY(report);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prehled.csv"));
    QVERIFY(saveLoopReportCsv(*report, path, ReportCsvTables::All));
    const QByteArray bytes = readFile(path);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("\r\n"));
    // Three tables, an empty line between them, each under its heading line.
    const QStringList tables = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n\r\n"));
    QCOMPARE(tables.size(), 3);
    const QStringList rows = tables[0].split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(1);
    QCOMPARE(tables[0].section(QStringLiteral("\r\n"), 0, 0), QStringLiteral("Položky"));
    QCOMPARE(rows.size(), 1 + report->items.size());
    QCOMPARE(csvFields(rows.first()),
             (QStringList{
                 QStringLiteral("Pořadí"), QStringLiteral("Soubor"), QStringLiteral("Počet"),
                 QStringLiteral("Podíl [%]"), QStringLiteral("Za hodinu"), QStringLiteral("Za den"),
                 QStringLiteral("Nejmenší rozestup [s]"), QStringLiteral("Největší rozestup [s]"),
                 QStringLiteral("Ideální rozestup [s]")}));
    // Every field as the command line prints it, with the decimal comma in the numbers.
    for (qsizetype i = 0; i < report->items.size(); ++i) {
        QStringList expected = itemReportCells(report->items.at(i));
        for (qsizetype column = 3; column < expected.size(); ++column)
            expected[column].replace(QLatin1Char('.'), QLatin1Char(','));
        QCOMPARE(csvFields(rows.at(i + 1)), expected);
    }
    QCOMPARE(csvFields(rows.at(1)).at(1), QStringLiteral("spoty\\a;b \"nový\".avi"));
    QCOMPARE(csvFields(rows.at(1)).at(3), QStringLiteral("86,96")); // 20 of 23 s
    QCOMPARE(csvFields(rows.at(3)).at(6), QStringLiteral("-"));
    // The command line's CSV is the item table alone, without its heading line.
    QCOMPARE(loopReportCsv(*report),
             QByteArray("\xEF\xBB\xBF") +
                 (tables[0].section(QStringLiteral("\r\n"), 1) + QStringLiteral("\r\n")).toUtf8());
    const QStringList categoryRows = tables[1].split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(categoryRows.value(0), QStringLiteral("Kategorie"));
    QCOMPARE(categoryRows.size(), 2 + report->categories.size());
    for (qsizetype i = 0; i < report->categories.size(); ++i) {
        QStringList expected = categoryReportCells(report->categories.at(i));
        expected[2].replace(QLatin1Char('.'), QLatin1Char(','));
        QCOMPARE(csvFields(categoryRows.at(i + 2)), expected);
    }
    const QStringList groupRows = tables[2].split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(groupRows.value(0), QStringLiteral("Exkluzivní skupiny"));
    QCOMPARE(groupRows.size(), 2 + report->groups.size());
    for (qsizetype i = 0; i < report->groups.size(); ++i)
        QCOMPARE(csvFields(groupRows.at(i + 2)),
                 groupReportCells(report->groups.at(i), ReportCellForm::Window));

    // A folder that does not exist: the failure is a message naming the file.
    const Result<void> saved =
        saveLoopReportCsv(*report, dir.filePath(QStringLiteral("chybi/prehled.csv")));
    QVERIFY(!saved);
    QVERIFY(saved.reason().contains(QStringLiteral("chybi/prehled.csv")));
}

void TestLoopReport::csvTextCannotRunAsFormula_data()
{
    QTest::addColumn<QString>("name");  // a file name, and a category of the same text
    QTest::addColumn<QString>("field"); // the field a spreadsheet reads back

    QTest::newRow("=") << QStringLiteral("=HYPERLINK(\"http://x\";\"a\")")
                       << QStringLiteral("'=HYPERLINK(\"http://x\";\"a\")");
    QTest::newRow("+") << QStringLiteral("+1") << QStringLiteral("'+1");
    QTest::newRow("-") << QStringLiteral("-2+3.avi") << QStringLiteral("'-2+3.avi");
    QTest::newRow("@") << QStringLiteral("@SUM(A1)") << QStringLiteral("'@SUM(A1)");
    QTest::newRow("tab") << QStringLiteral("\t=1") << QStringLiteral("'\t=1");
    QTest::newRow("CR") << QStringLiteral("\r=1") << QStringLiteral("'\r=1");
    // Anything else byte for byte.
    QTest::newRow("plain") << QStringLiteral("a.avi") << QStringLiteral("a.avi");
    QTest::newRow("sign inside") << QStringLiteral("a=b-c.avi") << QStringLiteral("a=b-c.avi");
    QTest::newRow("space first") << QStringLiteral(" =1") << QStringLiteral(" =1");
    QTest::newRow("apostrophe first") << QStringLiteral("'a") << QStringLiteral("'a");
    QTest::newRow("empty") << QString() << QString();
}

void TestLoopReport::csvTextCannotRunAsFormula()
{
    QFETCH(QString, name);
    QFETCH(QString, field);
    LoopReport report;
    report.duration = 10.0;
    report.entryCount = 1;
    ItemReportLine item;
    item.path = name;
    item.plays = -1; // a number the report writes stays a number, whatever its sign
    item.share = -5.5;
    report.items.append(item);
    report.categories.append(CategoryReportLine{name, -1, -5.5});
    report.groups.append(GroupReportLine{-1, 1, 0, true});

    const QString csv = QString::fromUtf8(loopReportCsv(report, ReportCsvTables::All).mid(3));
    const QStringList tables = csv.split(QStringLiteral("\r\n\r\n"));
    QCOMPARE(tables.size(), 3);
    const auto rowOf = [&tables](int table) {
        return csvFields(tables[table].split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).at(2));
    };
    QCOMPARE(rowOf(0),
             (QStringList{QStringLiteral("0"), field, QStringLiteral("-1"), QStringLiteral("-5,50"),
                          QStringLiteral("0,00"), QStringLiteral("0,0"), QStringLiteral("-"),
                          QStringLiteral("-"), QStringLiteral("-")}));
    QCOMPARE(rowOf(1), (QStringList{field, QStringLiteral("-1"), QStringLiteral("-5,50")}));
    QCOMPARE(rowOf(2), (QStringList{QStringLiteral("-1"), QStringLiteral("1"), QStringLiteral("0"),
                                    QStringLiteral("ano")}));
}

void TestLoopReport::headingRoundsTheDuration()
{
    // The builder's clock may end a hair short of the requested length.
    LoopReport report;
    report.duration = 1199.9999999;
    report.entryCount = 166;
    QCOMPARE(loopReportHeading(report),
             QStringLiteral("Délka smyčky  20 min  00.00 s  (1200.00 s),  počet položek  166"));
    QCOMPARE(loopDurationText(59.994), QStringLiteral("0 min  59.99 s"));
}

QTEST_GUILESS_MAIN(TestLoopReport)
#include "tst_loopreport.moc"
