// clipvane-cli library and programs on a data folder, a cache and a programs tree made
// by hand: the rows and their highlight, listings, searches, sorting, exit statuses;
// names and texts that would drive the terminal.
#include "CliRunner.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using clipvane::test::cliPath;
using clipvane::test::runCli;
using Run = clipvane::test::CliRun;

namespace {

// Creates the parent folders first, and writes an empty file when no bytes are given. A failed
// open ends only this helper, through QVERIFY2, and the test records it as a failure.
void writeFile(const QString& path, const QByteArray& bytes = QByteArray())
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

void setModified(const QString& path, const QDateTime& when)
{
    // Sets only the modification time, with seconds precision; UTIME_OMIT leaves the access time
    // as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(when.toSecsSinceEpoch()), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

QByteArray record(const QByteArray& fields)
{
    // Wraps the given field lines in the XML root with CRLF line ends; both the settings file and
    // every cache entry use this same form.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CLIPVANE_CONFIG>\r\n" + fields +
           "</CLIPVANE_CONFIG>\r\n";
}

} // namespace

class BrowseVerbsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void libraryRows();
    void librarySubfolder();
    void programsOfOneFolder();
    void programsSearch();
    void statuses_data();
    void statuses();
    void missingFolders();
    void namesBeginningWithADash();
    void controlCharactersAreEscaped();

private:
    Run run(const QStringList& args);
    // Gives the absolute path of `rel` inside the temporary tree.
    QString path(const QString& rel) const { return m_dir->filePath(rel); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before every test, so each test starts on a fresh temporary tree and none sees files that
// another one added.
void BrowseVerbsTest::init()
{
    QVERIFY2(QFileInfo::exists(cliPath()), qPrintable(cliPath()));
    m_dir = std::make_unique<QTemporaryDir>();
    const QByteArray root = m_dir->path().toUtf8();
    // DATA and PROG point to absolute folders inside the tree, and H_DAYS is 7. a.avi, written
    // now, falls within those 7 days and shows 1 in the last column; B.png, dated 30 days back,
    // shows 0.
    writeFile(path(QStringLiteral("BIN/CFG/ClipvaneCfg.xml")),
              record("\t<DATA>" + root + "/data</DATA>\r\n\t<PROG>" + root +
                     "/prog</PROG>\r\n\t<H_DAYS>7</H_DAYS>\r\n"));

    // The library: a fresh video, an old picture, a file never measured, a subfolder.
    writeFile(path(QStringLiteral("data/a.avi")));
    writeFile(path(QStringLiteral("CACHE/a.avi.xml")),
              record("\t<TYPE>0</TYPE>\r\n\t<VALID>1</VALID>\r\n\t<FSIZE>1234567</FSIZE>\r\n"
                     "\t<DESCRIPTION>Zimní spot</DESCRIPTION>\r\n\t<KATEGORY>Reklama</KATEGORY>\r\n"
                     "\t<WIDTH>1280</WIDTH>\r\n\t<HEIGHT>720</HEIGHT>\r\n\t<TIME>12.50</TIME>\r\n"
                     "\t<FPS>25.00</FPS>\r\n\t<IS_AUDIO>1</IS_AUDIO>\r\n"));
    writeFile(path(QStringLiteral("data/B.png")));
    setModified(path(QStringLiteral("data/B.png")), QDateTime::currentDateTime().addDays(-30));
    writeFile(path(QStringLiteral("CACHE/B.png.xml")),
              record("\t<TYPE>1</TYPE>\r\n\t<VALID>1</VALID>\r\n\t<FSIZE>999</FSIZE>\r\n"
                     "\t<WIDTH>800</WIDTH>\r\n\t<HEIGHT>600</HEIGHT>\r\n"));
    // Has no cache entry, so the library listing leaves it out.
    writeFile(path(QStringLiteral("data/unmeasured.avi")));
    writeFile(path(QStringLiteral("data/Zima/x.avi")));
    // This cache entry holds only a category, yet x.avi is still listed; its other columns stay
    // empty.
    writeFile(path(QStringLiteral("CACHE/Zima/x.avi.xml")),
              record("\t<KATEGORY>Kino</KATEGORY>\r\n"));

    // The programs: dates in UTC, a second apart within one minute for two of them.
    const QDateTime t(QDate(2024, 5, 1), QTime(10, 30), Qt::UTC);
    const auto program = [&](const QString& rel, const QDateTime& written) {
        const QString script = path(QStringLiteral("prog/") + rel + QStringLiteral("/program.prg"));
        writeFile(script);
        setModified(script, written);
    };
    // Cab alone has Clipvane.prj and ABX alone has program.xml. The expected rows show P for Cab
    // and W for ABX, and the CRLF breaks of program.txt appear as literal \n in the description
    // column.
    program(QStringLiteral("Cab"), t.addDays(2));
    writeFile(path(QStringLiteral("prog/Cab/Clipvane.prj")));
    writeFile(path(QStringLiteral("prog/Cab/program.txt")),
              "Jarn\xED\r\nkampa\xF2\r\n3. \xF8\xE1\x64\x65k");
    program(QStringLiteral("ABX"), t.addDays(1));
    writeFile(
        path(QStringLiteral("prog/ABX/program.xml")),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<LUMATILE6_PROGRAM>\r\n"
        "\t<DESC>Tři okna</DESC>\r\n\t<WIN>\r\n\t\t<ENABLE>1</ENABLE>\r\n\t</WIN>\r\n"
        "\t<WIN>\r\n\t\t<ENABLE>0</ENABLE>\r\n\t</WIN>\r\n\t<WIN>\r\n\t\t<ENABLE>1</ENABLE>\r\n"
        "\t</WIN>\r\n</LUMATILE6_PROGRAM>\r\n");
    program(QStringLiteral("áB"), t);
    // The newest program of all, yet it is absent from every expected row of the root listing.
    program(QStringLiteral("_autorun"), t.addDays(3));
    // 59 seconds after t, but it still shows as 10:30 because the listing prints only minutes.
    program(QStringLiteral("2024/Cabina"), t.addSecs(59));
    program(QStringLiteral("2024/zima"), t.addDays(-1));
}

Run BrowseVerbsTest::run(const QStringList& args)
{
    // Runs the CLI with the temporary tree as its base folder.
    return runCli(m_dir->path(), args);
}

void BrowseVerbsTest::libraryRows()
{
    const Run r = run({QStringLiteral("library")});
    // a.avi comes before B.png although 'B' sorts before 'a' by byte value, so the name order
    // ignores case here. The size 1234567 is grouped as "1 234 567", and B.png, which has no TIME
    // or FPS, leaves those two columns empty.
    QCOMPARE(r.status, 0);
    // Only measured files of the folder itself, by name; the fresh file is highlighted.
    QCOMPARE(r.out,
             QByteArray("a.avi\t1280 x 720\t12.50\t25.00\t1 234 567\tZimní spot\tReklama\t1\n"
                        "B.png\t800 x 600\t\t\t999\t\t\t0\n"));
}

void BrowseVerbsTest::librarySubfolder()
{
    const QByteArray expected = "x.avi\t\t\t\t\t\tKino\t1\n";
    QCOMPARE(run({QStringLiteral("library"), QStringLiteral("Zima")}).out, expected);
    // A trailing slash names the same folder and gives the same row.
    QCOMPARE(run({QStringLiteral("library"), QStringLiteral("Zima/")}).out, expected);
}

void BrowseVerbsTest::programsOfOneFolder()
{
    // The default order is by date, newest first: Cab (t+2d), then ABX (t+1d), then áB (t). The
    // 2024 folder's programs are not listed at the root.
    const Run byDate = run({QStringLiteral("programs")});
    QCOMPARE(byDate.status, 0);
    QCOMPARE(byDate.out, QByteArray("Cab\t03.05.2024 10:30\tP\t-\tJarní\\nkampaň\\n3. řádek\n"
                                    "ABX\t02.05.2024 10:30\t-\tW\tTři okna\n"
                                    "áB\t01.05.2024 10:30\t-\t-\t\n"));

    // Naming 2024 lists only the programs inside it; zima, dated t-1d, shows 30.04.2024.
    const Run byName = run({QStringLiteral("programs"), QStringLiteral("2024"),
                            QStringLiteral("--sort"), QStringLiteral("name")});
    QCOMPARE(byName.status, 0);
    QCOMPARE(byName.out, QByteArray("Cabina\t01.05.2024 10:30\t-\t-\t\n"
                                    "zima\t30.04.2024 10:30\t-\t-\t\n"));
}

void BrowseVerbsTest::programsSearch()
{
    // Only a-z ignore case: áB does not contain "AB".
    const Run r = run({QStringLiteral("programs"), QStringLiteral("--search"), QStringLiteral("ab"),
                       QStringLiteral("--sort=name")});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, QByteArray("ABX\t02.05.2024 10:30\t-\tW\tTři okna\n"
                               "Cab\t03.05.2024 10:30\tP\t-\tJarní\\nkampaň\\n3. řádek\n"
                               "2024\\Cabina\t01.05.2024 10:30\t-\t-\t\n"));
    const Run byDate = run({QStringLiteral("programs"), QStringLiteral("--search=AB")});
    // By date, Cabina (t+59s) is older than ABX (t+1d) and Cab (t+2d), so it is the third row;
    // zima does not contain "ab", and áB is skipped because á is not folded to a.
    QCOMPARE(byDate.out.split('\n').value(2), QByteArray("2024\\Cabina\t01.05.2024 10:30\t-\t-\t"));
}

void BrowseVerbsTest::statuses_data()
{
    // Status 0 for help, 2 for wrong usage (extra arguments, an unknown option or a value
    // missing), and 1 for a folder that is missing or lies outside its root.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");

    QTest::newRow("library help") << QStringList{QStringLiteral("library"),
                                                 QStringLiteral("--help")}
                                  << 0;
    QTest::newRow("library two folders")
        << QStringList{QStringLiteral("library"), QStringLiteral("a"), QStringLiteral("b")} << 2;
    QTest::newRow("library missing folder")
        << QStringList{QStringLiteral("library"), QStringLiteral("nowhere")} << 1;
    QTest::newRow("library outside the data folder")
        << QStringList{QStringLiteral("library"), QStringLiteral("../prog")} << 1;
    QTest::newRow("programs help")
        << QStringList{QStringLiteral("programs"), QStringLiteral("-h")} << 0;
    QTest::newRow("programs unknown sort")
        << QStringList{QStringLiteral("programs"), QStringLiteral("--sort"), QStringLiteral("size")}
        << 2;
    QTest::newRow("programs search without text")
        << QStringList{QStringLiteral("programs"), QStringLiteral("--search")} << 2;
    QTest::newRow("programs folder and search")
        << QStringList{QStringLiteral("programs"), QStringLiteral("2024"),
                       QStringLiteral("--search"), QStringLiteral("a")}
        << 2;
    QTest::newRow("programs unknown option")
        << QStringList{QStringLiteral("programs"), QStringLiteral("--all")} << 2;
    QTest::newRow("programs missing folder")
        << QStringList{QStringLiteral("programs"), QStringLiteral("2023")} << 1;
    QTest::newRow("programs outside the root")
        << QStringList{QStringLiteral("programs"), QStringLiteral("..")} << 1;
}

void BrowseVerbsTest::statuses()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    const Run r = run(args);
    QCOMPARE(r.status, status);
    // Every failure must explain itself on stderr, and every success, help included, must print
    // something on stdout.
    if (status != 0)
        QVERIFY(!r.err.isEmpty());
    QVERIFY(r.status != 0 || !r.out.isEmpty());
}

void BrowseVerbsTest::missingFolders()
{
    QVERIFY(QDir(path(QStringLiteral("data"))).removeRecursively());
    QVERIFY(QDir(path(QStringLiteral("prog"))).removeRecursively());
    // Both verbs fail with status 1 and the same message once both folders are gone, and they
    // print no rows.
    for (const QString& verb : {QStringLiteral("library"), QStringLiteral("programs")}) {
        const Run r = run({verb});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.startsWith("Cesta k datovým souborům nebo k programům neexistuje !"));
        QVERIFY(r.out.isEmpty());
    }
}

void BrowseVerbsTest::namesBeginningWithADash()
{
    // A program, an organising folder and a data folder whose names begin with "-" are
    // listed; after "--" every verb can name them, before it they read as options.
    writeFile(path(QStringLiteral("prog/-ranní/program.prg")));
    // Gives times, generate and resave a project file to read for this program.
    writeFile(path(QStringLiteral("prog/-ranní/clipvane.prj")),
              "#5,0,1,10,0,0,0,0\r\n10,1,0,a.avi\r\n");
    writeFile(path(QStringLiteral("prog/-stare/x/program.prg")));
    writeFile(path(QStringLiteral("data/-nove/y.avi")));
    writeFile(path(QStringLiteral("CACHE/-nove/y.avi.xml")), record("\t<VALID>0</VALID>\r\n"));
    const QString program = QStringLiteral("-ranní");

    QVERIFY(run({QStringLiteral("programs")}).out.contains("-ranní\t"));
    // Without "--", the name beginning with "-" reads as an option and the run exits 2.
    QCOMPARE(run({QStringLiteral("times"), program}).status, 2);
    QCOMPARE(run({QStringLiteral("times"), QStringLiteral("--"), program}).status, 0);
    const Run generated = run(
        {QStringLiteral("generate"), QStringLiteral("--stdout"), QStringLiteral("--"), program});
    QCOMPARE(generated.status, 0);
    QVERIFY(generated.out.startsWith(";****** Clipvane project"));
    QCOMPARE(run({QStringLiteral("resave"), QStringLiteral("--"), program}).status, 0);
    const Run folder =
        run({QStringLiteral("programs"), QStringLiteral("--"), QStringLiteral("-stare")});
    QCOMPARE(folder.status, 0);
    QVERIFY(folder.out.startsWith("x\t"));
    // y.avi's cache entry has VALID 0, and the file is still listed with only its highlight column
    // filled.
    QCOMPARE(run({QStringLiteral("library"), QStringLiteral("--"), QStringLiteral("-nove")}).out,
             QByteArray("y.avi\t\t\t\t\t\t\t1\n"));
    // Exits 2 as a usage error.
    QCOMPARE(run({QStringLiteral("library"), QStringLiteral("--sort")}).status, 2);
}

void BrowseVerbsTest::controlCharactersAreEscaped()
{
    // A program folder, a data folder, a file, a description and a category named with
    // escape sequences, a bell and a tab: every listing shows them escaped, one row a line.
    const QString evil = QStringLiteral("e\x1b[2Jx\x07");
    writeFile(path(QStringLiteral("prog/") + evil + QStringLiteral("/program.prg")));
    writeFile(path(QStringLiteral("prog/") + evil + QStringLiteral("/program.txt")),
              "a\x1b]0;t\x07\tb");
    writeFile(path(QStringLiteral("data/") + evil + QStringLiteral("/f\tg\x1b.avi")));
    writeFile(path(QStringLiteral("CACHE/") + evil + QStringLiteral("/f\tg\x1b.avi.xml")),
              record("\t<DESCRIPTION>d\x1b[31m</DESCRIPTION>\r\n\t<KATEGORY>k\x07</KATEGORY>\r\n"));
    // Each control byte is shown as \x followed by two hex digits, and the text around it stays as
    // it was.
    const QByteArray shown = "e\\x1b[2Jx\\x07";

    const Run programs = run({QStringLiteral("programs")});
    QCOMPARE(programs.status, 0);
    QVERIFY2(programs.out.contains(shown + "\t"), programs.out.constData());
    // The tab in the description becomes \x09 as well, so a tab is never seen as a column break.
    QVERIFY2(programs.out.contains("\ta\\x1b]0;t\\x07\\x09b\n"), programs.out.constData());
    const Run search =
        run({QStringLiteral("programs"), QStringLiteral("--search"), QStringLiteral("x")});
    QVERIFY2(search.out.contains(shown + "\t"), search.out.constData());
    const Run library = run({QStringLiteral("library"), evil});
    QCOMPARE(library.status, 0);
    // The tab in the file name is escaped too, so the row keeps its eight tab-separated columns.
    QCOMPARE(library.out, QByteArray("f\\x09g\\x1b.avi\t\t\t\t\td\\x1b[31m\tk\\x07\t1\n"));
    // Error texts name what they were given, escaped.
    const Run missing = run({QStringLiteral("programs"), evil + QStringLiteral("y")});
    QCOMPARE(missing.status, 1);
    QVERIFY2(missing.err.contains("Složka \"" + shown + "y\" neexistuje"), missing.err.constData());
    const Run times = run({QStringLiteral("times"), evil + QStringLiteral("y")});
    QCOMPARE(times.status, 1);
    QVERIFY2(times.err.contains("Program \"" + shown + "y\" neexistuje"), times.err.constData());
    // No raw escape or bell byte reaches stdout or stderr in any of the five runs.
    for (const Run& r : {programs, search, library, missing, times}) {
        QVERIFY2(!r.out.contains('\x1b') && !r.out.contains('\x07'), r.out.constData());
        QVERIFY2(!r.err.contains('\x1b') && !r.err.contains('\x07'), r.err.constData());
    }
}

QTEST_GUILESS_MAIN(BrowseVerbsTest)
#include "tst_browseverbs.moc"
