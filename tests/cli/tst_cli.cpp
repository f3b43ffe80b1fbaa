// clipvane-cli on a program folder made by hand: times, generate, visualize, report with
// its CSV, resave, exit statuses; the update pass stopped by Ctrl+C; output paths that
// must not be replaced.
#include "CliRunner.h"
#include "HostileTargets.h"
#include "PdfText.h"
#include "TestFiles.h"

#include <QImage>
#include <QtTest>

#include <csignal>

using clipvane::test::cliPath;
using clipvane::test::readFile;
using clipvane::test::runCli;
using clipvane::test::writeFile;
using Run = clipvane::test::CliRun;
using clipvane::test::HostileTarget;

// Registers HostileTarget with Qt's meta-type system; addColumn<HostileTarget> and QFETCH in the
// output-path test need it to carry values in test rows.
Q_DECLARE_METATYPE(clipvane::test::HostileTarget)

namespace {

// Drops the date line, the only line that depends on when the script was written.
QByteArray withoutDateLine(QByteArray script)
{
    // The date is taken to be the second CRLF-terminated line. For "A\r\nB\r\nC", first is 1 and
    // second is 4, so remove(3, 3) cuts "B\r\n" and leaves "A\r\nC". The script must hold at least
    // two CRLF lines.
    const qsizetype first = script.indexOf("\r\n");
    const qsizetype second = script.indexOf("\r\n", first + 2);
    return script.remove(first + 2, second - first);
}

} // namespace

// Each test function starts the built clipvane-cli as a separate process through runCli and checks
// its exit status, stdout and stderr. The files it reads are made fresh in init under a temporary
// root.
class CliTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before every test function, so each test gets its own root and may
    // overwrite config or project files without affecting the others.
    void init();
    void times();
    void generate();
    void generateRefusesShortLength();
    void visualize();
    void report();
    void reportRefusals();
    void reportStatementAndPicture();
    void outputPathsReplaceOnlyRegularFiles_data();
    void outputPathsReplaceOnlyRegularFiles();
    void resave();
    void statuses_data();
    void statuses();
    void verbArguments_data();
    void verbArguments();
    void updateStopsOnCtrlC();
    void readablePasswordsAreWarnedOf();
    void controlCharactersAreEscaped();
    void resaveRefusesWhatItCannotReadWhole();
    void rateThatIsNoNumberIsWarnedOfOnce();

private:
    // Passes the arguments to runCli along with the current temporary root, so every call sees the
    // files init wrote.
    Run run(const QStringList& args);
    // Reassigned in each init, which destroys the previous QTemporaryDir and by default removes
    // its folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void CliTest::init()
{
    // Stops at once, naming the expected path, if the CLI binary has not been built.
    QVERIFY2(QFileInfo::exists(cliPath()), qPrintable(cliPath()));
    m_dir = std::make_unique<QTemporaryDir>();
    const QString root = m_dir->path();
    // The config points DATA and PROG into the temporary root, so the CLI never touches folders
    // outside it.
    writeFile(root + QStringLiteral("/BIN/CFG/ClipvaneCfg.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CLIPVANE_CONFIG>\r\n\t<DATA>" +
                  root.toUtf8() + "/data</DATA>\r\n\t<PROG>" + root.toUtf8() +
                  "/prog</PROG>\r\n</CLIPVANE_CONFIG>\r\n");
    // A legacy project: TOTAL 2 min, fill mode 4; a categorised video with priority and
    // a picture without a cache record.
    writeFile(root + QStringLiteral("/prog/2024/jaro/clipvane.prj"),
              "#2,4,1,10,0,0,0,0\r\n12.5,2,1,spots\\a.avi\r\n10,1,0,obr\xE1zek.png\r\n");
    // The project path spots\a.avi matches this record under CACHE/spots. Times and report take
    // the Reklama category from it, and the picture without such a record shows up uncategorised.
    writeFile(root + QStringLiteral("/CACHE/spots/a.avi.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CLIPVANE_CONFIG>\r\n"
              "\t<TYPE>0</TYPE>\r\n\t<VALID>1</VALID>\r\n\t<KATEGORY>Reklama</KATEGORY>\r\n"
              "\t<TIME>12.50</TIME>\r\n</CLIPVANE_CONFIG>\r\n");
}

Run CliTest::run(const QStringList& args)
{
    return runCli(m_dir->path(), args);
}

void CliTest::times()
{
    // Worked numbers: base 2 × 12.5 + 1 × 10 = 35 s; extended 8 × 12.5 + 10 = 110 s; added 110 −
    // 35 = 75 s; left 120 − 110 = 10 s; shares 100 / 110 = 90.9% and 10 / 110 = 9.1%.
    const Run r = run({QStringLiteral("times"), QStringLiteral("2024/jaro")});
    QCOMPARE(r.status, 0);
    // 35 s base; the video (priority 1) is extended to 8 repetitions: 110 s of 120 s.
    QCOMPARE(r.out, QByteArray("Požadovaná délka smyčky\t2 min  00.00 s\n"
                               "Základní délka smyčky\t0 min  35.00 s\n"
                               "Doplněná délka smyčky\t1 min  15.00 s\n"
                               "Výsledná délka smyčky\t1 min  50.00 s\n"
                               "Zbytkový čas\t0 min  10.00 s\n"
                               "\n"
                               "Reklama \t1 min  40.00 s \t90.9%\n"
                               "*nezařazeno* \t0 min  10.00 s \t 9.1%\n"
                               "\n"
                               "0\t2\t8\t1\t0\t12.50\tspots\\a.avi\n"
                               "1\t1\t1\t0\t0\t10.00\tobrázek.png\n"));
    // Either separator names the same program.
    QCOMPARE(run({QStringLiteral("times"), QStringLiteral("2024\\jaro")}).out, r.out);
}

void CliTest::generate()
{
    const QStringList args = {QStringLiteral("generate"), QStringLiteral("2024/jaro"),
                              QStringLiteral("--seed"), QStringLiteral("42"),
                              QStringLiteral("--stdout")};
    const Run first = run(args);
    QCOMPARE(first.status, 0);
    // The generated script begins with this fixed header line.
    QVERIFY(first.out.startsWith(";****** Clipvane project *****\r\n"));
    // The eight copies agree with the 8 repetitions that times reported for the video.
    QCOMPARE(first.out.count("AVI \"spots\\a.avi\"\r\n"), 8);
    // The picture without a cache record counts as a video; its name is Windows-1250.
    QCOMPARE(first.out.count("AVI \"obr\xE1zek.png\"\r\n"), 1);
    // The script ends with an empty line.
    QVERIFY(first.out.endsWith("\r\n\r\n"));
    // The same seed gives the same loop.
    QCOMPARE(withoutDateLine(run(args).out), withoutDateLine(first.out));

    // Without --stdout the script goes to program.prg in the program folder. This also shows that
    // "--seed=42" reads the same as "--seed 42".
    const Run toFile =
        run({QStringLiteral("generate"), QStringLiteral("2024/jaro"), QStringLiteral("--seed=42")});
    QCOMPARE(toFile.status, 0);
    // The file matches the stdout run once both date lines are dropped.
    QCOMPARE(
        withoutDateLine(readFile(m_dir->path() + QStringLiteral("/prog/2024/jaro/program.prg"))),
        withoutDateLine(first.out));
}

// TOTAL is 1 minute, and the one 50 s item with 2 repetitions needs 100 s, or 1 min 40 s. The
// project uses bare LF line ends, and it is still read, because the message quotes the computed
// minimum.
void CliTest::generateRefusesShortLength()
{
    writeFile(m_dir->path() + QStringLiteral("/prog/kratky/clipvane.prj"),
              "#1,0,1,10,0,0,0,0\n50,2,0,a.avi\n");
    const Run r = run({QStringLiteral("generate"), QStringLiteral("kratky")});
    // Status 1 is a refusal after the arguments were accepted, and no program.prg is left behind.
    QCOMPARE(r.status, 1);
    QVERIFY(r.err.contains("Požadovaná délka smyčky    1 minut    je menší než minimální "
                           "délka smyčky    1 min  40.00 s !"));
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/prog/kratky/program.prg")));
}

void CliTest::visualize()
{
    // Two items, TOTAL 2 minutes: 3 columns of 50 pixels, 120 rows.
    const Run r =
        run({QStringLiteral("visualize"), QStringLiteral("2024/jaro"), QStringLiteral("--seed"),
             QStringLiteral("42"), QStringLiteral("--out"), QStringLiteral("smycka.png")});
    QCOMPARE(r.status, 0);
    // The relative --out name lands in the temporary root, the folder runCli is given.
    const QImage picture(m_dir->path() + QStringLiteral("/smycka.png"));
    QCOMPARE(picture.size(), QSize(150, 120));
    // The first entry starts at 0 in column 0; the waiting time added after the last
    // entry (fill mode 4) stays white.
    QVERIFY(picture.pixel(0, 0) != qRgb(255, 255, 255));
    QCOMPARE(picture.pixel(0, 119), qRgb(255, 255, 255));
    // The same seed draws the same picture; without --out it is visual.png.
    QCOMPARE(
        run({QStringLiteral("visualize"), QStringLiteral("2024/jaro"), QStringLiteral("--seed=42")})
            .status,
        0);
    // QImage equality compares size, format and pixels, so the second run drew an identical
    // picture.
    QCOMPARE(QImage(m_dir->path() + QStringLiteral("/visual.png")), picture);
    // Visualizing writes only the picture, not the program file.
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/prog/2024/jaro/program.prg")));
}

void CliTest::report()
{
    const Run r =
        run({QStringLiteral("report"), QStringLiteral("2024/jaro"), QStringLiteral("--seed"),
             QStringLiteral("42"), QStringLiteral("--csv"), QStringLiteral("prehled.csv")});
    // Worked numbers: 8 × 13.62 = 108.96 s is 90.80% of 120 s, and 11.04 s is 9.20%. The last
    // column is 120 / 8 = 15.00 for the video and 120 / 1 for the picture. 240.00 and 5760.0 are 8
    // × 30 and 8 × 720, beside the picture's 30.00 and 720.0 for one occurrence.
    QCOMPARE(r.status, 0);
    // Fill mode 4 gives each of the 8 videos 56 ticks (13.62 s) and the picture, last in
    // the loop, the 52 ticks left (11.04 s): 120 s. The video's gap around the end of the
    // loop is 120 - 7 * 13.62 = 24.66 s. The picture has no cache record, so no category.
    QCOMPARE(r.out, QByteArray("LOOP\t120.00\t9\n"
                               "\n"
                               "0\tspots\\a.avi\t8\t90.80\t240.00\t5760.0\t13.62\t24.66\t15.00\n"
                               "1\tobrázek.png\t1\t9.20\t30.00\t720.0\t120.00\t120.00\t120.00\n"
                               "\n"
                               "\t1\t9.20\n"
                               "Reklama\t8\t90.80\n"
                               "\n"));
    // Report, like visualize, leaves program.prg unwritten.
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/prog/2024/jaro/program.prg")));

    // The CSV opened back holds the item lines, with decimal commas.
    const QByteArray csv = readFile(m_dir->path() + QStringLiteral("/prehled.csv"));
    // The CSV starts with the UTF-8 byte order mark and then a semicolon-separated header row.
    QVERIFY(csv.startsWith("\xEF\xBB\xBFPo\xC5\x99"
                           "ad\xC3\xAD;Soubor;Po\xC4\x8D"
                           "et;"));
    // mid(3) skips the 3-byte byte order mark. The file ends with a newline, so the last split
    // piece is empty and is checked and dropped.
    QList<QByteArray> rows = csv.mid(3).split('\n');
    QCOMPARE(rows.takeLast(), QByteArray());
    // Drops the header so that only item rows are left.
    rows.removeFirst();
    const QList<QByteArray> items = r.out.split('\n').mid(2, 2);
    QCOMPARE(rows.size(), items.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Each CSV row ends in CRLF; the CR is checked and chopped before comparing.
        QVERIFY(rows[i].endsWith('\r'));
        rows[i].chop(1);
        // Swapping commas for points and semicolons for tabs must give the stdout line exactly. So
        // the CSV holds the same fields, only with decimal commas and ';' separators.
        QCOMPARE(rows[i].replace(',', '.').replace(';', '\t'), items[i]);
    }
}

void CliTest::reportRefusals()
{
    // A loop that cannot be built: the generate command's message.
    writeFile(m_dir->path() + QStringLiteral("/prog/kratky/clipvane.prj"),
              "#1,0,1,10,0,0,0,0\n50,2,0,a.avi\n");
    // Report refuses a loop too short to build with the same message as generate, and exits with
    // 1.
    const Run refused = run({QStringLiteral("report"), QStringLiteral("kratky")});
    QCOMPARE(refused.status, 1);
    QVERIFY(refused.err.contains("Požadovaná délka smyčky    1 minut    je menší než minimální "
                                 "délka smyčky    1 min  40.00 s !"));
    // A refusal prints nothing on stdout.
    QCOMPARE(refused.out, QByteArray());

    // No length requested and a picture of no time: a loop of one entry that lasts 0 s.
    writeFile(m_dir->path() + QStringLiteral("/prog/nula/clipvane.prj"),
              "#0,0,1,10,0,0,0,0\r\n0,1,0,a.png\r\n");
    // With TOTAL 0 and a 0 s item, the loop has no length, so no report can be built.
    const Run r = run({QStringLiteral("report"), QStringLiteral("nula")});
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QByteArray());
    // The whole of stderr is this one message line, and nothing else is printed.
    QCOMPARE(r.err, QByteArray("Smy\xC4\x8Dka nem\xC3\xA1 \xC5\xBE\xC3\xA1"
                               "dnou d\xC3\xA9lku - "
                               "p\xC5\x99"
                               "ehled smy\xC4\x8Dky nelze sestavit.\n"));
}

void CliTest::reportStatementAndPicture()
{
    const QStringList base = {QStringLiteral("report"), QStringLiteral("2024/jaro"),
                              QStringLiteral("--seed"), QStringLiteral("42")};
    // The run without extra outputs gives the stdout to compare against.
    const Run plain = run(base);
    const Run r = run(base + QStringList{QStringLiteral("--pdf"), QStringLiteral("prehled.pdf"),
                                         QStringLiteral("--png"), QStringLiteral("prehled.png")});
    QCOMPARE(r.status, 0);
    // Asking for a PDF and PNG leaves stdout unchanged and adds nothing to stderr.
    QCOMPARE(r.out, plain.out);
    QCOMPARE(r.err, QByteArray());
    // An empty optional makes the next check fail with "no statement".
    const std::optional<QString> text =
        clipvane::test::pdfText(m_dir->path() + QStringLiteral("/prehled.pdf"));
    QVERIFY2(text, "no statement");
    // The statement shows the program name with a backslash, though it was given with a slash. It
    // fits on one page.
    for (const char* expected :
         {"Program: 2024\\jaro", "spots\\a.avi", "obrázek.png", "90.80", "24.66", "Strana 1 z 1"})
        QVERIFY2(text->contains(QString::fromUtf8(expected)), expected);
    const QImage picture(m_dir->path() + QStringLiteral("/prehled.png"));
    // Only the width of the PNG is fixed; its height is not checked.
    QCOMPARE(picture.width(), 1200);

    // One category: its video, not the picture without a category.
    const Run category =
        run(base + QStringList{QStringLiteral("--category"), QStringLiteral("Reklama"),
                               QStringLiteral("--pdf"), QStringLiteral("reklama.pdf")});
    // Filtering by the one category in the project succeeds.
    QCOMPARE(category.status, 0);
    const std::optional<QString> spots =
        clipvane::test::pdfText(m_dir->path() + QStringLiteral("/reklama.pdf"));
    QVERIFY(spots);
    QVERIFY(spots->contains(QStringLiteral("spots\\a.avi")) &&
            spots->contains(QStringLiteral("90.80")));
    // The uncategorised picture is left out of a category statement.
    QVERIFY(!spots->contains(QStringLiteral("obrázek.png")));

    // A category without items: said, and nothing written or printed.
    const Run unknown =
        run(base + QStringList{QStringLiteral("--category"), QStringLiteral("Zprávy"),
                               QStringLiteral("--pdf"), QStringLiteral("zpravy.pdf")});
    // A category with no items is status 1: stdout stays empty, stderr holds the one message, and
    // no PDF is written.
    QCOMPARE(unknown.status, 1);
    QCOMPARE(unknown.out, QByteArray());
    QCOMPARE(unknown.err,
             QStringLiteral("Kategorie \"Zprávy\" nemá v projektu žádnou položku.\n").toUtf8());
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/zpravy.pdf")));
}

void CliTest::outputPathsReplaceOnlyRegularFiles_data()
{
    // Rows come from hostileTargetRows; each names a kind of entry to prepare at the output path.
    QTest::addColumn<HostileTarget>("target");
    for (const auto& [name, target] : clipvane::test::hostileTargetRows())
        QTest::newRow(name) << target;
}

void CliTest::outputPathsReplaceOnlyRegularFiles()
{
    // The picture and the CSV go through the same save: each verb either puts its file in
    // place of a regular file (following a link to one) or refuses with the reason and
    // leaves whatever stands there as it was.
    QFETCH(HostileTarget, target);
    // An empty refusal means this kind of target is expected to be replaced; otherwise the text is
    // expected on stderr.
    const QString refusal = clipvane::test::hostileTargetRefusal(target);
    // Each verb's arguments end with the option whose value is appended on the next line. The
    // magic bytes are the PNG signature for visualize and the UTF-8 byte order mark for the report
    // CSV.
    const QList<std::pair<QStringList, QByteArray>> verbs = {
        {{QStringLiteral("visualize"), QStringLiteral("2024/jaro"), QStringLiteral("--seed=1"),
          QStringLiteral("--out")},
         QByteArray("\x89PNG")},
        {{QStringLiteral("report"), QStringLiteral("2024/jaro"), QStringLiteral("--seed=1"),
          QStringLiteral("--csv")},
         QByteArray("\xEF\xBB\xBF")},
    };
    for (const auto& [args, magic] : verbs) {
        // Fresh folders for each verb, so the first verb's output cannot change what the second
        // one meets.
        QTemporaryDir folder;
        QTemporaryDir elsewhere;
        QVERIFY(folder.isValid() && elsewhere.isValid());
        clipvane::test::MadeTarget made;
        const bool madeIt = clipvane::test::makeHostileTarget(
            target, folder.path(), elsewhere.path(), QStringLiteral("out"), made);
        // When makeHostileTarget sets a skip reason, the row is skipped rather than failed.
        if (!made.skipReason.isEmpty())
            QSKIP(qPrintable(made.skipReason));
        QVERIFY(madeIt);
        // The file type is recorded so that a refused run can be shown to leave the entry where it
        // was.
        const mode_t typeBefore = clipvane::test::fileTypeAt(made.path);
        const Run r = run(QStringList(args) << made.path);
        if (refusal.isEmpty()) {
            QVERIFY2(r.status == 0, r.err.constData());
            // finalPath can differ from path when a link is followed; the new file must be at
            // finalPath.
            QVERIFY(readFile(made.finalPath).startsWith(magic));
            continue;
        }
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(refusal.toUtf8()), r.err.constData());
        QCOMPARE(r.out, QByteArray());
        // After a refusal the entry at path keeps its type. A regular file at finalPath keeps its
        // old bytes.
        QCOMPARE(clipvane::test::fileTypeAt(made.path), typeBefore);
        if (clipvane::test::fileTypeAt(made.finalPath) == S_IFREG)
            QCOMPARE(readFile(made.finalPath), clipvane::test::kHostileOldBytes);
    }
}

void CliTest::resave()
{
    // Resave rewrites the legacy "#" project in place.
    QCOMPARE(run({QStringLiteral("resave"), QStringLiteral("2024/jaro")}).status, 0);
    const QByteArray saved =
        readFile(m_dir->path() + QStringLiteral("/prog/2024/jaro/clipvane.prj"));
    // The saved project is now in XML form.
    QVERIFY(saved.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<HEAD>\r\n"));
    // The name read as Windows-1250 is written back in UTF-8, which the XML declaration states.
    QVERIFY(saved.contains("\t<PATH>obr\xC3\xA1zek.png</PATH>\r\n"));
    // The XML form reads back to the same times.
    const Run r = run({QStringLiteral("times"), QStringLiteral("2024/jaro")});
    QCOMPARE(r.status, 0);
    // The XML form gives the same 10 s remainder that the legacy form gave.
    QVERIFY(r.out.contains("Zbytkový čas\t0 min  10.00 s\n"));
}

void CliTest::statuses_data()
{
    // Status 2 is a usage error, 0 is success or help, and 1 is a failure after the arguments were
    // accepted.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::newRow("no verb") << QStringList() << 2;
    QTest::newRow("unknown verb") << QStringList{QStringLiteral("frobnicate")} << 2;
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0;
    QTest::newRow("verb help") << QStringList{QStringLiteral("times"), QStringLiteral("--help")}
                               << 0;
    QTest::newRow("times without program") << QStringList{QStringLiteral("times")} << 2;
    // A seed that is not a number counts as a usage error, not a run failure.
    QTest::newRow("bad seed") << QStringList{QStringLiteral("generate"),
                                             QStringLiteral("2024/jaro"), QStringLiteral("--seed"),
                                             QStringLiteral("x")}
                              << 2;
    QTest::newRow("visualize without program") << QStringList{QStringLiteral("visualize")} << 2;
    QTest::newRow("visualize, --out without file")
        << QStringList{QStringLiteral("visualize"), QStringLiteral("2024/jaro"),
                       QStringLiteral("--out")}
        << 2;
    QTest::newRow("report without program") << QStringList{QStringLiteral("report")} << 2;
    QTest::newRow("report, --csv without file")
        << QStringList{QStringLiteral("report"), QStringLiteral("2024/jaro"),
                       QStringLiteral("--csv")}
        << 2;
    // --category is refused unless --pdf or --png asks for a statement.
    QTest::newRow("report, --category without --pdf or --png")
        << QStringList{QStringLiteral("report"), QStringLiteral("2024/jaro"),
                       QStringLiteral("--category"), QStringLiteral("Reklama")}
        << 2;
    QTest::newRow("report, --pdf without file")
        << QStringList{QStringLiteral("report"), QStringLiteral("2024/jaro"),
                       QStringLiteral("--pdf")}
        << 2;
    // --jobs must be at least 1.
    QTest::newRow("update, no jobs")
        << QStringList{QStringLiteral("update"), QStringLiteral("--jobs"), QStringLiteral("0")}
        << 2;
    QTest::newRow("update, jobs not a number")
        << QStringList{QStringLiteral("update"), QStringLiteral("--jobs=x")} << 2;
    QTest::newRow("update, jobs without number")
        << QStringList{QStringLiteral("update"), QStringLiteral("--jobs")} << 2;
    // A program folder that does not exist is status 1, not a usage error.
    QTest::newRow("missing program")
        << QStringList{QStringLiteral("times"), QStringLiteral("nic")} << 1;
    // A path climbing with ".." is refused with status 1, even though this one would lead back
    // into prog/2024/jaro.
    QTest::newRow("program outside the root")
        << QStringList{QStringLiteral("resave"), QStringLiteral("../prog/2024/jaro")} << 1;
}

void CliTest::statuses()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    // Only the exit status is checked here; texts are checked in verbArguments.
    QCOMPARE(run(args).status, status);
}

namespace {
// Selects which output stream a verbArguments row searches for its text.
enum class Stream { Out, Err };
} // namespace
// Lets Stream values be stored in test columns and read with QFETCH.
Q_DECLARE_METATYPE(Stream)

void CliTest::verbArguments_data()
{
    // Every verb reads its arguments the same way: help asked for anywhere, an option
    // unknown or without its value a usage error with the verb's usage, "--name=value"
    // as "--name value", and "--" before a name that begins with "-".
    QTest::addColumn<QStringList>("args");
    // The expected exit status, with the same meanings as in statuses_data.
    QTest::addColumn<int>("status");
    QTest::addColumn<Stream>("stream");
    QTest::addColumn<QByteArray>("text"); // found on that stream

    // The line is split at single spaces, so no argument in a row can contain a space. An empty
    // text matches any output, which leaves only the status and the usage rule to check.
    const auto row = [](const char* name, const char* line, int status, Stream stream,
                        const char* text) {
        QTest::newRow(name) << QString::fromUtf8(line).split(QLatin1Char(' ')) << status << stream
                            << QByteArray(text);
    };
    // Every verb gets two rows: "--help" prints its usage on stdout with status 0, and "--bogus"
    // after a positional "1" prints it on stderr with status 2.
    for (const char* verb : {"update", "probe", "library", "programs", "times", "generate",
                             "visualize", "report", "preview", "resave", "send", "unlock"}) {
        // The trailing space keeps one verb's usage from matching another verb whose name starts
        // the same way.
        const QByteArray usage = "usage: clipvane-cli " + QByteArray(verb) + ' ';
        const QByteArray help = QByteArray(verb) + " --help";
        row(help.constData(), help.constData(), 0, Stream::Out, usage.constData());
        const QByteArray unknown = QByteArray(verb) + " 1 --bogus";
        row(unknown.constData(), unknown.constData(), 2, Stream::Err, usage.constData());
    }

    // Help after the other arguments.
    row("update --jobs 2 --help", "update --jobs 2 --help", 0, Stream::Out,
        "usage: clipvane-cli update");
    row("times PROGRAM --help", "times 2024/jaro --help", 0, Stream::Out,
        "usage: clipvane-cli times");
    row("send PROGRAM --panel 2 --help", "send 2024/jaro --panel 2 --help", 0, Stream::Out,
        "usage: clipvane-cli send");
    row("unlock PANEL -h", "unlock 1 -h", 0, Stream::Out, "usage: clipvane-cli unlock");

    // A value after "=".
    row("update --jobs=1", "update --jobs=1", 0, Stream::Out, "souborů: 0");
    row("programs --sort=name", "programs --sort=name", 0, Stream::Out, "");
    row("generate --seed=5", "generate 2024/jaro --seed=5 --stdout", 0, Stream::Out,
        ";****** Clipvane project");
    // Only the status and the absence of a usage line are checked for this run.
    row("visualize --out=", "visualize 2024/jaro --seed=5 --out=v.png", 0, Stream::Err, "");
    row("report --csv=", "report 2024/jaro --seed=5 --csv=r.csv", 0, Stream::Out, "LOOP\t120.00");
    row("preview --at= --out=", "preview 2024/jaro --at=1 --out=p.png --seed=5", 0, Stream::Out,
        "\t");
    // Panel 2 has no name: chosen, and skipped for it.
    row("send --panel=", "send 2024/jaro --panel=2", 1, Stream::Err,
        "Panel 2 nemá v nastavení název");
    row("send --limit-rate=", "send 2024/jaro --limit-rate=1k --panel 2", 1, Stream::Err,
        "Panel 2 nemá v nastavení název");

    // An option without its value.
    row("update --jobs", "update --jobs", 2, Stream::Err, "usage: clipvane-cli update");
    // An empty value after "=" counts as a missing value.
    row("programs --search=", "programs --search=", 2, Stream::Err, "usage: clipvane-cli programs");
    row("programs --sort", "programs --sort", 2, Stream::Err, "usage: clipvane-cli programs");
    row("generate --seed", "generate 2024/jaro --seed", 2, Stream::Err,
        "usage: clipvane-cli generate");
    row("visualize --out", "visualize 2024/jaro --out", 2, Stream::Err,
        "usage: clipvane-cli visualize");
    // An empty --category is refused even when --png asks for a statement.
    row("report --category=", "report 2024/jaro --png p.png --category=", 2, Stream::Err,
        "usage: clipvane-cli report");
    row("preview --out", "preview 2024/jaro --at 1 --out", 2, Stream::Err,
        "usage: clipvane-cli preview");
    row("send --panel", "send 2024/jaro --panel", 2, Stream::Err, "usage: clipvane-cli send");
    // A flag takes no value.
    row("generate --stdout=", "generate 2024/jaro --stdout=1", 2, Stream::Err,
        "usage: clipvane-cli generate");

    // "--" ends the options: the name is looked for, not refused as an option.
    row("probe -- -a.avi", "probe -- -a.avi", 0, Stream::Out, "-a.avi\tvideo\t0\t");
    row("library -- -nove", "library -- -nove", 1, Stream::Err, "\"-nove\" neexistuje");
    row("programs -- -stare", "programs -- -stare", 1, Stream::Err, "\"-stare\" neexistuje");
    for (const char* verb : {"times", "generate", "visualize", "report", "resave", "send"}) {
        const QByteArray line = QByteArray(verb) + " -- -jaro";
        row(line.constData(), line.constData(), 1, Stream::Err, "Program \"-jaro\" neexistuje");
    }
    // Options placed before "--" are still read.
    row("preview -- -jaro", "preview --at 1 --out p.png -- -jaro", 1, Stream::Err,
        "Program \"-jaro\" neexistuje");
    // Without "--", a leading "-" makes the name an unknown option.
    row("times -jaro", "times -jaro", 2, Stream::Err, "usage: clipvane-cli times");
}

void CliTest::verbArguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(Stream, stream);
    QFETCH(QByteArray, text);
    // init writes files only under BIN, prog and CACHE, so the data folder named in the config is
    // created here.
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/data")));
    const Run r = run(args);
    // On failure the run's stderr is shown.
    QVERIFY2(r.status == status, r.err.constData());
    QVERIFY2((stream == Stream::Out ? r.out : r.err).contains(text),
             (stream == Stream::Out ? r.out : r.err).constData());
    // Help and results on stdout; a usage error only on stderr, and only for one.
    if (status == 2)
        QVERIFY(r.out.isEmpty());
    else
        QVERIFY2(!r.err.contains("usage:"), r.err.constData());
    // Help output begins with the usage line of the verb named first.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h")))
        QVERIFY(r.out.startsWith("usage: clipvane-cli " + args.first().toUtf8() + ' '));
}

void CliTest::updateStopsOnCtrlC()
{
    // Enough small videos that the pass is still measuring when the signal comes: it
    // arrives as soon as the first file is announced.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // Without ffmpeg the test fails rather than skips.
    QVERIFY2(!ffmpeg.isEmpty(), "the ffmpeg tool is needed to make the test video");
    const QString root = m_dir->path();
    const QString clip = root + QStringLiteral("/clip.avi");
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Two frames of a 96×64 test pattern (0.4 s at 5 fps): each copy is small, but 100 of them
    // keep the pass busy.
    make.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=96x64:rate=5:d=0.4"), QStringLiteral("-c:v"),
                        QStringLiteral("mpeg4"), clip});
    // ffmpeg must finish within 60 s and exit with 0.
    QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
    constexpr int kClips = 100;
    QVERIFY(QDir().mkpath(root + QStringLiteral("/data")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/prog")));
    // The copies are named c0.avi to c99.avi, so their records match the pattern counted below.
    for (int i = 0; i < kClips; ++i)
        QVERIFY(QFile::copy(clip, root + QStringLiteral("/data/c%1.avi").arg(i)));
    writeFile(root + QStringLiteral("/CACHE/gone.avi.xml"), "its video has gone");
    QTemporaryDir trash;
    // Counts only the c*.avi.xml records, so gone.avi.xml stays out of the count.
    const auto records = [&] {
        return QDir(root + QStringLiteral("/CACHE"))
            .entryList({QStringLiteral("c*.avi.xml")}, QDir::Files)
            .size();
    };

    QProcess update;
    update.setWorkingDirectory(root);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // XDG_DATA_HOME points into the temporary folder, so anything the pass puts in the desktop
    // trash stays inside the test.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), trash.path());
    update.setProcessEnvironment(environment);
    update.start(cliPath(),
                 {QStringLiteral("update"), QStringLiteral("--jobs"), QStringLiteral("1")});
    QVERIFY(update.waitForStarted());
    // Progress lines come on stderr; reading stops at the first complete line.
    update.setReadChannel(QProcess::StandardError); // the progress lines
    QByteArray err;
    while (!err.contains('\n') && update.waitForReadyRead(60000))
        err += update.readAllStandardError();
    QVERIFY(err.contains('\n'));
    // SIGINT is the signal Ctrl+C sends in a terminal.
    QCOMPARE(::kill(pid_t(update.processId()), SIGINT), 0);
    QVERIFY(update.waitForFinished(60000));
    err += update.readAllStandardError();
    // NormalExit with code 1 means the CLI handled the signal and exited itself; a process ended
    // by the signal would report CrashExit.
    QCOMPARE(update.exitStatus(), QProcess::NormalExit);
    QCOMPARE(update.exitCode(), 1);
    QVERIFY2(err.contains("Aktualizace zastavena"), err.constData());
    const int kept = records();
    // At least one record was written before the stop, and not all of them.
    QVERIFY(kept >= 1 && kept < kClips);
    // The stopped pass has not yet removed the record whose video is gone.
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/CACHE/gone.avi.xml")));

    // A full pass measures the rest and cleans up.
    const Run again = run({QStringLiteral("update")});
    QCOMPARE(again.status, 0);
    QCOMPARE(records(), kClips);
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/CACHE/gone.avi.xml")));
}

void CliTest::readablePasswordsAreWarnedOf()
{
    const QString root = m_dir->path();
    const QString config = root + QStringLiteral("/BIN/CFG/ClipvaneCfg.xml");
    // The SFTP password is placed in the config, which the CLI reads on every run.
    writeFile(config,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CLIPVANE_CONFIG>\r\n\t<DATA>" +
                  root.toUtf8() + "/data</DATA>\r\n\t<PROG>" + root.toUtf8() +
                  "/prog</PROG>\r\n\t<SFTP>\r\n\t\t<PASSWD>tajne</PASSWD>\r\n\t</SFTP>\r\n"
                  "</CLIPVANE_CONFIG>\r\n");
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Mode 0644: the file is readable by group and others.
    QVERIFY(QFile::setPermissions(config, owner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // "jaro" is not a program folder here, yet the warning still appears; the status is not
    // checked.
    const Run readable = run({QStringLiteral("times"), QStringLiteral("jaro")});
    // The warning comes exactly once and never echoes the password.
    QCOMPARE(readable.err.count("Varování: soubor nastavení"), 1);
    QVERIFY(!readable.err.contains("tajne"));
    // Mode 0600: owner only, and then no warning at all.
    QVERIFY(QFile::setPermissions(config, owner));
    QVERIFY(!run({QStringLiteral("times"), QStringLiteral("jaro")}).err.contains("Varování"));
}

void CliTest::controlCharactersAreEscaped()
{
    // A name and a category that would colour the terminal and break the lines.
    const QString root = m_dir->path();
    // The item name holds an ESC colour sequence and a tab.
    writeFile(root + QStringLiteral("/prog/zly/clipvane.prj"),
              "#2,0,1,10,0,0,0,0\r\n10,1,0,a\x1b[31m\tb.avi\r\n");
    // The cache record named after the same item gives it a category holding a tab, an OSC title
    // sequence and a BEL.
    writeFile(root + QStringLiteral("/CACHE/a\x1b[31m\tb.avi.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CLIPVANE_CONFIG>\r\n"
              "\t<VALID>1</VALID>\r\n\t<KATEGORY>x\ty\x1b]0;t\x07</KATEGORY>\r\n"
              "</CLIPVANE_CONFIG>\r\n");
    for (const QString& verb : {QStringLiteral("times"), QStringLiteral("report")}) {
        const Run r = run({verb, QStringLiteral("zly")});
        QCOMPARE(r.status, 0);
        // No raw ESC, BEL or CR reaches stdout from either verb.
        QVERIFY2(!r.out.contains('\x1b') && !r.out.contains('\x07') && !r.out.contains('\r'),
                 r.out.constData());
        // In these tab-separated lines a tab inside a field is escaped as \x09 too, unlike
        // terminalText alone, which keeps tabs.
        QVERIFY2(r.out.contains("a\\x1b[31m\\x09b.avi"), r.out.constData());
        QVERIFY2(r.out.contains("x\\x09y\\x1b]0;t\\x07"), r.out.constData());
    }
}

void CliTest::resaveRefusesWhatItCannotReadWhole()
{
    // 70,000 items announced: a resave would write 65,536 of them. Refused, file as it was.
    const QString path = m_dir->path() + QStringLiteral("/prog/velky/clipvane.prj");
    const QByteArray file =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<HEAD>\r\n"
        "\t<ITEMS>70000</ITEMS>\r\n</HEAD>\r\n<ITEM>\r\n\t<PATH>a.avi</PATH>\r\n"
        "</ITEM>\r\n";
    writeFile(path, file);
    // The run is refused with status 1, and the file keeps the exact bytes it had before.
    const Run r = run({QStringLiteral("resave"), QStringLiteral("velky")});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains("Projekt nelze otevřít ze souboru"), r.err.constData());
    QCOMPARE(readFile(path), file);

    // 5 announced, 70,000 held: a resave would write 5 of them.
    QByteArray held = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<HEAD>\r\n"
                      "\t<ITEMS>5</ITEMS>\r\n</HEAD>\r\n";
    // 70,000 item blocks follow a header that announces 5.
    for (int i = 0; i < 70000; ++i)
        held += "<ITEM>\r\n\t<PATH>a.avi</PATH>\r\n</ITEM>\r\n";
    writeFile(path, held);
    const Run short5 = run({QStringLiteral("resave"), QStringLiteral("velky")});
    QCOMPARE(short5.status, 1);
    // The message states both counts.
    QVERIFY2(short5.err.contains("hlavička udává 5 položek, soubor jich obsahuje 70000"),
             short5.err.constData());
    QCOMPARE(readFile(path), held);
}

void CliTest::rateThatIsNoNumberIsWarnedOfOnce()
{
    const QString root = m_dir->path();
    // The RATE value 1e30 sits in the SFTP section of the config.
    writeFile(root + QStringLiteral("/BIN/CFG/ClipvaneCfg.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CLIPVANE_CONFIG>\r\n\t<DATA>" +
                  root.toUtf8() + "/data</DATA>\r\n\t<PROG>" + root.toUtf8() +
                  "/prog</PROG>\r\n\t<SFTP>\r\n\t\t<RATE>1e30</RATE>\r\n\t</SFTP>\r\n"
                  "</CLIPVANE_CONFIG>\r\n");
    // The programs verb sends nothing, yet the config rate is still checked.
    const Run r = run({QStringLiteral("programs")});
    QCOMPARE(r.status, 0);
    // Exactly one warning line appears.
    QCOMPARE(r.err.count("Varování: "), 1);
    QVERIFY2(r.err.contains("Varování: panel 1 má v souboru nastavení neplatné omezení rychlosti "
                            "RATE \"1e30\""),
             r.err.constData());
}

// Runs the tests under a QCoreApplication. The moc include after it is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
