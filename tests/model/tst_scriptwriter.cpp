// Tests of the panel script writer: the byte layout of "program.prg", its number
// formats, the date line and the Windows-1250 output.
#include "model/ProjectData.h"

#include "FixedClock.h"

#include <QBuffer>
#include <QTest>

#include <cmath>

using namespace clipvane;
using clipvane::test::FixedClock;

namespace {

// The script start every marchClock test expects: a banner, the date line without zero padding, a
// blank line, "RESIZE 1" and another blank line, each ending in CRLF.
const QByteArray kHeader = ";****** Clipvane project *****\r\n"
                           ";****** 5.3.2018 9:4:3 *****\r\n\r\n"
                           "RESIZE 1\r\n\r\n";

FixedClock marchClock()
{
    return FixedClock(QDateTime(QDate(2018, 3, 5), QTime(9, 4, 3)));
}

// Builds one loop entry. start goes into time and shows as the mm:ss.ss stamp, time goes into TIME
// as the play length, repNo and extRepeat print as "repNo / extRepeat", and fillTicks sets the
// extra wait. VALID is 1 in each entry built here.
PrjBuildTAG makeEntry(quint32 type, const QString& path, double start, double time, int repNo = 1,
                      int extRepeat = 1, int fillTicks = 0)
{
    PrjBuildTAG entry;
    entry.PATH = path;
    entry.time = start;
    entry.TIME = time;
    entry.repNo = repNo;
    entry.extRepeat = extRepeat;
    entry.fillTicks = fillTicks;
    entry.fileInfo.TYPE = type;
    entry.fileInfo.VALID = 1;
    return entry;
}

// Writes the script into an in-memory buffer. A nonzero result comes back as readable text, so a
// failed write appears in the QCOMPARE output and never matches an expected script.
QByteArray scriptOf(const QList<PrjBuildTAG>& loop, const Clock& clock)
{
    ProjectData project;
    project.loop = loop;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const int result = project.writeScript(buffer, clock);
    if (result != 0)
        return QByteArray("writeScript returned ") + QByteArray::number(result);
    return buffer.data();
}

} // namespace

class TestScriptWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exampleBlock();
    void emptyLoopWritesTheHeaderOnly();
    void blocks_data();
    void blocks();
    void dateLine_data();
    void dateLine();
    void czechTextInWindows1250();
    void blocksFollowTheLoop();
};

void TestScriptWriter::exampleBlock()
{
    // A picture that starts at 125.5 s, plays 10 s, repetition 2 of 3, 40 ticks of waiting.
    const PrjBuildTAG entry =
        makeEntry(kTypePicture, QStringLiteral("Reklamy\\zima.png"), 125.5, 10.0, 2, 3, 40);
    // 125.5 s is 2 minutes and 5.50 seconds. The 10 s picture waits 10000 ms. Across the rows the
    // fill wait is 20 ms per tick: 40 ticks give 800, 5 give 100 and 1 gives 20.
    const QByteArray expected = kHeader + ";--- 02:05.50     10.00 s    2 / 3\r\n"
                                          "PICT \"Reklamy\\zima.png\"\r\n"
                                          "WAIT 10000\r\n"
                                          "WAIT 800\r\n"
                                          "\r\n";
    QCOMPARE(scriptOf({entry}, marchClock()), expected);
}

void TestScriptWriter::emptyLoopWritesTheHeaderOnly()
{
    // With no entries only the header is written, with no trailing block.
    QCOMPARE(scriptOf({}, marchClock()), kHeader);
}

void TestScriptWriter::blocks_data()
{
    QTest::addColumn<PrjBuildTAG>("entry");
    QTest::addColumn<QByteArray>("block");

    // For a video the play time adds no WAIT line; the only WAIT is the 5-tick fill wait of 100
    // ms. The category and description get their own comment line, and PRG_BEFORE goes before the
    // media line.
    PrjBuildTAG video = makeEntry(kTypeVideo, QStringLiteral("a.avi"), 0.0, 12.5, 1, 1, 5);
    video.fileInfo.PROGRAM = 1;
    video.fileInfo.PRG_BEFORE = QStringLiteral("BRIGHT 80");
    video.fileInfo.KATEGORY = QStringLiteral("Reklama");
    video.fileInfo.DESCRIPTION = QStringLiteral("Zima");
    QTest::newRow("video with a program text before")
        << video
        << QByteArray(";--- 00:00.00     12.50 s    1 / 1\r\n"
                      ";--- Reklama    Zima\r\n"
                      "BRIGHT 80\r\n"
                      "AVI \"a.avi\"\r\n"
                      "WAIT 100\r\n"
                      "\r\n");

    // With PROGRAM 0, both PRG_BEFORE and PRG_AFTER are dropped, and with no fill ticks there is
    // no second WAIT.
    PrjBuildTAG silent = makeEntry(kTypePicture, QStringLiteral("p.png"), 30.0, 7.0);
    silent.fileInfo.PROGRAM = 0;
    silent.fileInfo.PRG_BEFORE = QStringLiteral("BEFORE");
    silent.fileInfo.PRG_AFTER = QStringLiteral("AFTER");
    QTest::newRow("program 0 suppresses the texts")
        << silent
        << QByteArray(";--- 00:30.00      7.00 s    1 / 1\r\n"
                      "PICT \"p.png\"\r\n"
                      "WAIT 7000\r\n"
                      "\r\n");

    // 61.25 s prints as 01:01.25. The multi-line PRG_BEFORE is copied as it stands, and the order
    // is media line, play wait, fill wait, then PRG_AFTER.
    PrjBuildTAG verbatim = makeEntry(kTypePicture, QStringLiteral("p.png"), 61.25, 7.0, 3, 4, 40);
    verbatim.fileInfo.PROGRAM = 1;
    verbatim.fileInfo.PRG_BEFORE = QStringLiteral("LINE 1\r\nLINE 2");
    verbatim.fileInfo.PRG_AFTER = QStringLiteral("AFTER");
    QTest::newRow("program texts verbatim, picture wait before fill wait")
        << verbatim
        << QByteArray(";--- 01:01.25      7.00 s    3 / 4\r\n"
                      "LINE 1\r\nLINE 2\r\n"
                      "PICT \"p.png\"\r\n"
                      "WAIT 7000\r\n"
                      "WAIT 800\r\n"
                      "AFTER\r\n"
                      "\r\n");

    PrjBuildTAG after = makeEntry(kTypeVideo, QStringLiteral("a.avi"), 0.0, 5.0);
    after.fileInfo.PROGRAM = 1;
    after.fileInfo.PRG_AFTER = QStringLiteral("AFTER");
    QTest::newRow("program text after only") << after
                                             << QByteArray(";--- 00:00.00      5.00 s    1 / 1\r\n"
                                                           "AVI \"a.avi\"\r\n"
                                                           "AFTER\r\n"
                                                           "\r\n");

    // A comment line appears when the category is set: the category, four spaces, then the empty
    // description.
    PrjBuildTAG category = makeEntry(kTypeVideo, QStringLiteral("a.avi"), 0.0, 5.0);
    category.fileInfo.KATEGORY = QStringLiteral("Zprávy");
    QTest::newRow("category only") << category
                                   << QByteArray(";--- 00:00.00      5.00 s    1 / 1\r\n"
                                                 ";--- Zpr\xE1vy    \r\n"
                                                 "AVI \"a.avi\"\r\n"
                                                 "\r\n");

    PrjBuildTAG description = makeEntry(kTypeVideo, QStringLiteral("a.avi"), 0.0, 5.0);
    description.fileInfo.DESCRIPTION = QStringLiteral("Popis");
    // With an empty category the line is ";--- " followed directly by the four spaces and the
    // description.
    QTest::newRow("description only") << description
                                      << QByteArray(";--- 00:00.00      5.00 s    1 / 1\r\n"
                                                    ";---     Popis\r\n"
                                                    "AVI \"a.avi\"\r\n"
                                                    "\r\n");

    // The user's texts in the comment line never start a script line: each control
    // character is a space there, while the program blocks stay script text.
    PrjBuildTAG hostile = makeEntry(kTypeVideo, QStringLiteral("a.avi"), 0.0, 5.0);
    hostile.fileInfo.PROGRAM = 1;
    hostile.fileInfo.KATEGORY = QStringLiteral("Kat\rLOOP\x1b[2J");
    hostile.fileInfo.DESCRIPTION =
        QStringLiteral("Zima\r\nAVI \"evil.avi\"\nLOOP\x07\t\u0085\u2028x");
    hostile.fileInfo.PRG_AFTER = QStringLiteral("CLOCK ON\r\nCLOCK OFF");
    // Each control character, including ESC, CR, LF, BEL, TAB, U+0085 and U+2028, becomes one
    // space, so "\r\n" leaves two spaces and the text after ESC stays as "[2J". PRG_AFTER keeps
    // its CRLF because it is script text.
    QTest::newRow("line breaks and escapes in category and description")
        << hostile
        << QByteArray(";--- 00:00.00      5.00 s    1 / 1\r\n"
                      ";--- Kat LOOP [2J    Zima  AVI \"evil.avi\" LOOP    x\r\n"
                      "AVI \"a.avi\"\r\n"
                      "CLOCK ON\r\nCLOCK OFF\r\n"
                      "\r\n");

    // 4500 s prints as 75 minutes; minutes are not carried into hours.
    QTest::newRow("75 minutes") << makeEntry(kTypeVideo, QStringLiteral("a.avi"), 4500.0, 5.0)
                                << QByteArray(";--- 75:00.00      5.00 s    1 / 1\r\n"
                                              "AVI \"a.avi\"\r\n"
                                              "\r\n");

    // Minutes are truncated and seconds rounded separately, as the formats do.
    QTest::newRow("seconds rounded within their minute")
        << makeEntry(kTypeVideo, QStringLiteral("a.avi"), 119.999, 5.0)
        << QByteArray(";--- 01:60.00      5.00 s    1 / 1\r\n"
                      "AVI \"a.avi\"\r\n"
                      "\r\n");

    // An exact half of the last digit rounds to even, as C's printf does (Qt's own
    // formatting would round it up).
    QTest::newRow("ties round like printf")
        << makeEntry(kTypeVideo, QStringLiteral("a.avi"), 60.125, 0.375)
        << QByteArray(";--- 01:00.12      0.38 s    1 / 1\r\n"
                      "AVI \"a.avi\"\r\n"
                      "\r\n");

    // The shown time is rounded to 1234.57, while the WAIT truncates to 1234567 ms.
    QTest::newRow("long play time, milliseconds truncated")
        << makeEntry(kTypePicture, QStringLiteral("p.png"), 0.0, 1234.5678)
        << QByteArray(";--- 00:00.00    1234.57 s    1 / 1\r\n"
                      "PICT \"p.png\"\r\n"
                      "WAIT 1234567\r\n"
                      "\r\n");

    // Damaged times from a hand-edited project never reach the script as a wrapped or
    // "nan" number.
    QTest::newRow("negative picture time")
        << makeEntry(kTypePicture, QStringLiteral("p.png"), 0.0, -20.0)
        << QByteArray(";--- 00:00.00      0.00 s    1 / 1\r\n"
                      "PICT \"p.png\"\r\n"
                      "WAIT 0\r\n"
                      "\r\n");
    QTest::newRow("picture time not a number")
        << makeEntry(kTypePicture, QStringLiteral("p.png"), 0.0, std::nan(""))
        << QByteArray(";--- 00:00.00      0.00 s    1 / 1\r\n"
                      "PICT \"p.png\"\r\n"
                      "WAIT 0\r\n"
                      "\r\n");
    // A name that would end the quotes or the line is left out whole.
    QTest::newRow("name with a line break and commands")
        << makeEntry(kTypePicture, QStringLiteral("x\r\nWAIT 99999999\r\nAVI \"evil.png"), 0.0, 5.0)
        << QByteArray();
    QTest::newRow("name with quotes")
        << makeEntry(kTypeVideo, QStringLiteral("q\".avi"), 0.0, 5.0) << QByteArray();

    // Type 7 is neither picture nor video, so there is no media line and no play wait; only the
    // 1-tick fill wait of 20 ms remains.
    QTest::newRow("other type: no media line")
        << makeEntry(7, QStringLiteral("x.dat"), 0.0, 5.0, 1, 2, 1)
        << QByteArray(";--- 00:00.00      5.00 s    1 / 2\r\n"
                      "WAIT 20\r\n"
                      "\r\n");
}

void TestScriptWriter::blocks()
{
    // Each row's block is compared as the only block after the common header.
    QFETCH(PrjBuildTAG, entry);
    QFETCH(QByteArray, block);
    QCOMPARE(scriptOf({entry}, marchClock()), kHeader + block);
}

void TestScriptWriter::dateLine_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QByteArray>("line");

    // Day, month, hour, minute and second are printed without leading zeros in each row.
    QTest::newRow("no zero padding") << QDateTime(QDate(2018, 3, 5), QTime(9, 4, 3))
                                     << QByteArray(";****** 5.3.2018 9:4:3 *****");
    QTest::newRow("two digits everywhere") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58))
                                           << QByteArray(";****** 31.12.2024 23:59:58 *****");
    QTest::newRow("midnight") << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0))
                              << QByteArray(";****** 1.1.2000 0:0:0 *****");
}

void TestScriptWriter::dateLine()
{
    QFETCH(QDateTime, now);
    QFETCH(QByteArray, line);
    // Splitting on '\n' leaves the '\r' at the end of each line; index 1 is the date line, and the
    // size check keeps that index valid.
    const QList<QByteArray> lines = scriptOf({}, FixedClock(now)).split('\n');
    QVERIFY(lines.size() > 2);
    QCOMPARE(lines.at(1), line + '\r');
}

void TestScriptWriter::czechTextInWindows1250()
{
    PrjBuildTAG entry =
        makeEntry(kTypeVideo, QStringLiteral("Reklamy\\Žluťoučký kůň.avi"), 0.0, 5.0);
    // The category and the file name carry Czech letters that Windows-1250 holds as single bytes.
    entry.fileInfo.KATEGORY = QStringLiteral("Čeština");
    // Characters Windows-1250 lacks become one "?" each (the emoji is a surrogate pair).
    entry.fileInfo.DESCRIPTION = QStringLiteral("漢字 😀 €");

    const QByteArray expected = kHeader +
                                ";--- 00:00.00      5.00 s    1 / 1\r\n"
                                ";--- \xC8"
                                "e\x9Atina    ?? ? \x80\r\n"
                                "AVI \"Reklamy\\\x8El\x75\x9Do\x75\xE8k\xFD k\xF9\xF2.avi\"\r\n"
                                "\r\n";
    QCOMPARE(scriptOf({entry}, marchClock()), expected);
}

void TestScriptWriter::blocksFollowTheLoop()
{
    // Many entries: the blocks appear in loop order and nothing is lost between pieces.
    QList<PrjBuildTAG> loop;
    QByteArray expected = kHeader;
    // Entry k starts at k*10 s. For example, k = 7 gives 70 s, which is "01:10.00", and k = 2999
    // gives 29990 s, which is "499:50.00", since rightJustified pads but never cuts. The paths are
    // ASCII, so toLatin1 matches the script bytes.
    for (int k = 0; k < 3000; ++k) {
        const QString path = QStringLiteral("clip%1.avi").arg(k);
        loop.append(makeEntry(kTypeVideo, path, k * 10.0, 10.0, k + 1, 3000));
        expected += QByteArray(";--- ") + QByteArray::number(k * 10 / 60).rightJustified(2, '0') +
                    ':' + QByteArray::number(k * 10 % 60).rightJustified(2, '0') +
                    ".00     10.00 s    " + QByteArray::number(k + 1) + " / 3000\r\nAVI \"" +
                    path.toLatin1() + "\"\r\n\r\n";
    }
    // The whole 3000-block script must match byte for byte, in loop order.
    QCOMPARE(scriptOf(loop, marchClock()), expected);
}

QTEST_GUILESS_MAIN(TestScriptWriter)
#include "tst_scriptwriter.moc"
