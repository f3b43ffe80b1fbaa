// clipvane-cli preview: the frame of a program's loop at a time, as a PNG and a line naming
// the entry — a colour clip either side of its change, its fill wait, the loop's wrap, a
// missing file; usage errors and failures.
#include "CliRunner.h"
#include "MakeMedia.h"
#include "TestFiles.h"

#include "playback/LoopFrames.h"

#include <QImage>
#include <QtTest>

using clipvane::test::cliPath;
using clipvane::test::runCli;
using clipvane::test::writeFile;
using Run = clipvane::test::CliRun;

namespace {

// Builds a cache record as CRLF-separated XML with TYPE 0, VALID 1, a 160×90 size and TIME to two
// decimals, so 2.0 is written as "2.00".
QByteArray cacheRecord(double seconds)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CLIPVANE_CONFIG>\r\n"
           "\t<TYPE>0</TYPE>\r\n\t<VALID>1</VALID>\r\n\t<WIDTH>160</WIDTH>\r\n"
           "\t<HEIGHT>90</HEIGHT>\r\n\t<TIME>" +
           QByteArray::number(seconds, 'f', 2) + "</TIME>\r\n</CLIPVANE_CONFIG>\r\n";
}

// Compares each of red, green and blue separately and ignores alpha; with the default 40, a
// decoded red of (230, 20, 10) still counts as pure red.
bool near(QRgb actual, QRgb expected, int tolerance = 40)
{
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

} // namespace

class PreviewVerbTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void frameAt_data();
    void frameAt();
    void statuses_data();
    void statuses();

private:
    // One working folder for every row; each run uses it as its working directory, so rows share
    // its files.
    QTemporaryDir m_dir;
};

// "smycka": one 2 s clip, red then blue, in a requested minute that fill mode 4 fills with
// a 58 s wait after it. "chybi": one clip that was measured and has gone since.
void PreviewVerbTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(cliPath()), qPrintable(cliPath()));
    QVERIFY(m_dir.isValid());
    const QString root = m_dir.path();
    // The configuration points DATA and PROG into this temporary folder, so the verb finds media
    // and programs there.
    writeFile(root + QStringLiteral("/BIN/CFG/ClipvaneCfg.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CLIPVANE_CONFIG>\r\n\t<DATA>" +
                  root.toUtf8() + "/data</DATA>\r\n\t<PROG>" + root.toUtf8() +
                  "/prog</PROG>\r\n</CLIPVANE_CONFIG>\r\n");
    QVERIFY(clipvane::test::makeColourClip(root + QStringLiteral("/data/barvy.mp4"), {160, 90},
                                           {QStringLiteral("red"), QStringLiteral("blue")}, 1.0));
    // The record gives the clip 2.00 s, the length the frameAt times rely on: 0.5 falls in the red
    // half and 1.96 in the blue half.
    writeFile(root + QStringLiteral("/CACHE/barvy.mp4.xml"), cacheRecord(2.0));
    writeFile(root + QStringLiteral("/prog/smycka/clipvane.prj"),
              "#1,4,1,10,0,0,0,0\r\n2,1,0,barvy.mp4\r\n");
    // There is a record for pryc.mp4 but no file under data, so the program refers to a clip that
    // was measured and has since gone.
    writeFile(root + QStringLiteral("/CACHE/pryc.mp4.xml"), cacheRecord(5.0));
    writeFile(root + QStringLiteral("/prog/chybi/clipvane.prj"),
              "#0,0,1,10,0,0,0,0\r\n5,1,0,pryc.mp4\r\n");
}

void PreviewVerbTest::frameAt_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QRgb>("centre");
    // The expected line has three tab-separated fields: a 0, the seconds into the entry with three
    // decimals, and the entry's file name.
    QTest::newRow("red half") << QStringLiteral("smycka") << QStringLiteral("0.5")
                              << QByteArray("0\t0.500\tbarvy.mp4\n") << qRgb(255, 0, 0);
    QTest::newRow("blue half") << QStringLiteral("smycka") << QStringLiteral("1.96")
                               << QByteArray("0\t1.960\tbarvy.mp4\n") << qRgb(0, 0, 255);
    // At 30 s, the 2 s clip is over, so the time is 30 − 2 = 28.000 into the fill wait; "-" names
    // the wait and the frame is black.
    QTest::newRow("fill wait") << QStringLiteral("smycka") << QStringLiteral("30")
                               << QByteArray("0\t28.000\t-\n") << qRgb(0, 0, 0);
    // The loop is 2 s of clip plus a 58 s wait, 60 s in all, so 60.5 wraps to 0.5 in the clip.
    QTest::newRow("past the loop's end") << QStringLiteral("smycka") << QStringLiteral("60.5")
                                         << QByteArray("0\t0.500\tbarvy.mp4\n") << qRgb(255, 0, 0);
    // A missing file still gives its entry a line and a black centre; frameAt also expects its
    // name drawn in the warning colour.
    QTest::newRow("missing file") << QStringLiteral("chybi") << QStringLiteral("4")
                                  << QByteArray("0\t4.000\tpryc.mp4\n") << qRgb(0, 0, 0);
}

void PreviewVerbTest::frameAt()
{
    QFETCH(QString, program);
    QFETCH(QString, at);
    QFETCH(QByteArray, line);
    QFETCH(QRgb, centre);
    const QString out = QStringLiteral("snimek.png");
    // Removing the previous row's image keeps a stale PNG from passing for this row's output.
    QFile::remove(m_dir.filePath(out));
    // A fixed --seed keeps each run's output the same from one run to the next.
    const Run r = runCli(m_dir.path(), {QStringLiteral("preview"), program, QStringLiteral("--at"),
                                        at, QStringLiteral("--out"), out, QStringLiteral("--seed"),
                                        QStringLiteral("7")});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, line);
    const QImage frame(m_dir.filePath(out));
    QCOMPARE(frame.size(), QSize(160, 90));
    QVERIFY2(near(frame.pixel(80, 45), centre),
             qPrintable(QStringLiteral("#%1").arg(frame.pixel(80, 45), 8, 16)));
    // A missing file's name is written in the warning colour, and only there.
    qsizetype warning = 0;
    // Counts pixels near the warning colour with a tighter tolerance of 30 than the centre check.
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            warning += near(frame.pixel(x, y), clipvane::kPreviewWarningColour, 30) ? 1 : 0;
    // More than 20 such pixels must appear for chybi, and no more than 20 for smycka; the margin
    // allows a few stray edge pixels.
    QCOMPARE(warning > 20, program == QStringLiteral("chybi"));
}

void PreviewVerbTest::statuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    const QString p = QStringLiteral("preview");
    const QString program = QStringLiteral("smycka");
    const QString at = QStringLiteral("--at");
    const QString out = QStringLiteral("--out");
    const QString png = QStringLiteral("x.png");
    QTest::newRow("help") << QStringList{p, QStringLiteral("--help")} << 0;
    // Each of these rows leaves out one required piece (program, --at or --out), which is a usage
    // error and gives status 2.
    QTest::newRow("no program") << QStringList{p, at, QStringLiteral("1"), out, png} << 2;
    QTest::newRow("no time") << QStringList{p, program, out, png} << 2;
    QTest::newRow("no file") << QStringList{p, program, at, QStringLiteral("1")} << 2;
    // Values that cannot be taken as a time, a negative number or "1:30", are also usage errors.
    QTest::newRow("negative time")
        << QStringList{p, program, at, QStringLiteral("-1"), out, png} << 2;
    QTest::newRow("time not a number")
        << QStringList{p, program, at, QStringLiteral("1:30"), out, png} << 2;
    QTest::newRow("unknown option")
        << QStringList{p, program, at, QStringLiteral("1"), out, png, QStringLiteral("--fast")}
        << 2;
    // Status 1 means the arguments were valid but the work failed: an unknown program, or an
    // output folder that does not exist.
    QTest::newRow("missing program")
        << QStringList{p, QStringLiteral("nic"), at, QStringLiteral("1"), out, png} << 1;
    QTest::newRow("file cannot be written")
        << QStringList{p, program, at, QStringLiteral("1"), out, QStringLiteral("nikde/x.png")}
        << 1;
}

void PreviewVerbTest::statuses()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    const Run r = runCli(m_dir.path(), args);
    QCOMPARE(r.status, status);
    // A failing run must explain itself on stderr and must leave no x.png in the working folder.
    if (status != 0) {
        QVERIFY(!r.err.isEmpty());
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("x.png"))));
    }
}

QTEST_GUILESS_MAIN(PreviewVerbTest)
#include "tst_previewverb.moc"
