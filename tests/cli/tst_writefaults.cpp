// Every save path of the system under write faults: each runs in a child process under
// the write-fault library (a full disk after a given number of bytes, a failing sync, a
// failing rename), for fault points from the first byte written to the last and for
// every sync and rename the save makes. After each faulty run:
//   - every file is byte for byte as it was before or as a run without faults leaves it
//     (absent counts as a state): never shorter, never a temporary file left over; the
//     send journal, which every pass appends to, holds whole lines only;
//   - a run that did not finish its files says so (exit status 1 and its message);
//   - a run without faults afterwards finishes the work: nothing half-done was stamped
//     or kept as if it were done.
// The command-line verbs resave, generate, visualize, report (--csv; --pdf with --png) and
// update run as they are; the saves that no verb makes alone run in the clipvane-savepaths helper.
#include "CliRunner.h"
#include "PdfText.h"
#include "TestFiles.h"

#include <QtTest>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <set>

using clipvane::test::cliPath;
using clipvane::test::readFile;
using clipvane::test::writeFile;

namespace {

enum class SavePath {
    Configuration,
    CacheRecord,
    Thumbnail,
    TransferFiles,
    Resave,
    Generate,
    Visualize,
    Report,
    Statement,
    Update
};
enum class Fault { Write, Sync, Rename };

// What the files of a working folder hold: relative path -> bytes.
using Snapshot = QMap<QString, QByteArray>;

// What the write-fault library counted in a run without faults.
struct Counts {
    qint64 bytes = 0;
    qint64 syncs = 0;
    qint64 renames = 0;
};

const QByteArray kConfigTail = "</PROG>\r\n\t<FILLMODE>0</FILLMODE>\r\n</CLIPVANE_CONFIG>\r\n";

// The send journal and its older part: appended to by every pass, so compared by its
// lines rather than as a file that a run leaves as it should be.
bool isJournal(const QString& name)
{
    return name.startsWith(QLatin1String("BIN/journal.tsv"));
}

// Only whole lines of the journal's eleven fields: no line a fault cut.
bool wholeJournalLines(const QByteArray& journal)
{
    if (journal.isEmpty())
        return true;
    if (!journal.endsWith('\n'))
        return false;
    for (const QByteArray& line : journal.chopped(1).split('\n')) {
        if (line.count('\t') != 10)
            return false;
    }
    return true;
}

// Sets a file's modification time to whole seconds.
void setModified(const QString& path, qint64 seconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

void copyFile(const QString& from, const QString& to)
{
    QVERIFY2(QFile::copy(from, to), qPrintable(to));
}

// The script's date line is the only one that depends on when it was written.
QByteArray withoutDateLine(const QByteArray& script)
{
    const qsizetype first = script.indexOf("\r\n");
    const qsizetype second = first < 0 ? -1 : script.indexOf("\r\n", first + 2);
    if (second < 0)
        return script;
    QByteArray rest = script;
    return rest.remove(first + 2, second - first);
}

Snapshot snapshotOf(const QString& root)
{
    Snapshot files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        // Files that name their working folder (the configuration) compare equal between
        // two working folders.
        QByteArray bytes = readFile(path).replace(QFile::encodeName(root), "$ROOT");
        if (relative.endsWith(QStringLiteral("program.prg")))
            bytes = withoutDateLine(bytes);
        // A statement carries the time it was made: compared by its text without that
        // line, and by whether it was written to its end.
        if (relative.endsWith(QStringLiteral(".pdf")) && bytes.startsWith("%PDF")) {
            const std::optional<QString> text = clipvane::test::pdfText(path);
            QString readable = text ? *text : QStringLiteral("unreadable");
            readable.remove(QRegularExpression(QStringLiteral("Sestaveno: [^\n]*")));
            bytes = (bytes.trimmed().endsWith("%%EOF") ? "whole PDF: " : "torn PDF: ") +
                    readable.toUtf8();
        }
        files.insert(relative, bytes);
    }
    return files;
}

QString describe(const Snapshot& files, const QString& path)
{
    if (!files.contains(path))
        return QStringLiteral("absent");
    return QStringLiteral("%1 bytes").arg(files.value(path).size());
}

// Up to about a dozen points from the first byte to the last.
QList<qint64> bytePoints(qint64 total)
{
    std::set<qint64> points{0, 1, total / 4, total / 2, (3 * total) / 4, total - 2, total - 1};
    for (qint64 step = 1; step <= 5; ++step)
        points.insert((total * step) / 6 + 3);
    QList<qint64> list;
    for (qint64 point : points) {
        if (point >= 0 && point < total)
            list.append(point);
    }
    return list;
}

} // namespace

class WriteFaultsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void saveUnderFaults_data();
    void saveUnderFaults();

private:
    struct Workspace {
        std::unique_ptr<QTemporaryDir> dir;
        QString root; // canonical: the fault library compares resolved paths
    };

    Workspace makeWorkspace(SavePath path);
    void writeConfig(const QString& root);
    // Runs the save path in `root`; `faults` are the fault library's variables (without
    // them the library only counts, into `countFile`).
    clipvane::test::CliRun runSave(SavePath path, const QString& root,
                                   const QProcessEnvironment& faults);

    QTemporaryDir m_media;
    QTemporaryDir m_trash;
    QString m_video;
    QString m_picture;
};

void WriteFaultsTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(QStringLiteral(CLIPVANE_WRITEFAULT_LIBRARY)),
             CLIPVANE_WRITEFAULT_LIBRARY);
    QVERIFY2(QFileInfo::exists(QStringLiteral(CLIPVANE_SAVEPATHS)), CLIPVANE_SAVEPATHS);
    QVERIFY2(QFileInfo::exists(cliPath()), qPrintable(cliPath()));
    QVERIFY(m_media.isValid() && m_trash.isValid());

    // One small real video (its thumbnail is a real PNG) and one picture.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QVERIFY2(!ffmpeg.isEmpty(), "the ffmpeg tool is needed to make the test video");
    m_video = m_media.filePath(QStringLiteral("clip.avi"));
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(ffmpeg,
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                   QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                   QStringLiteral("-i"), QStringLiteral("testsrc=size=96x64:rate=5"),
                   QStringLiteral("-t"), QStringLiteral("0.4"), QStringLiteral("-c:v"),
                   QStringLiteral("mpeg4"), m_video});
    QVERIFY(process.waitForFinished(60000) && process.exitCode() == 0);
    m_picture = m_media.filePath(QStringLiteral("pic.png"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(m_picture));
}

void WriteFaultsTest::writeConfig(const QString& root)
{
    QVERIFY(QDir().mkpath(root + QStringLiteral("/data")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/prog")));
    writeFile(root + QStringLiteral("/BIN/CFG/ClipvaneCfg.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CLIPVANE_CONFIG>\r\n\t<DATA>" +
                  root.toUtf8() + "/data</DATA>\r\n\t<PROG>" + root.toUtf8() + "/prog" +
                  kConfigTail);
}

WriteFaultsTest::Workspace WriteFaultsTest::makeWorkspace(SavePath path)
{
    Workspace space;
    space.dir = std::make_unique<QTemporaryDir>();
    space.root = QFileInfo(space.dir->path()).canonicalFilePath();
    const QString root = space.root;
    const QByteArray record = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CLIPVANE_CONFIG>\r\n"
                              "\t<TYPE>1</TYPE>\r\n\t<VALID>1</VALID>\r\n"
                              "\t<DESCRIPTION>Starý popis</DESCRIPTION>\r\n"
                              "\t<WIDTH>10</WIDTH>\r\n</CLIPVANE_CONFIG>\r\n";
    switch (path) {
    case SavePath::Configuration:
        writeConfig(root);
        break;
    case SavePath::CacheRecord:
        writeFile(root + QStringLiteral("/CACHE/spots/a.avi.xml"), record);
        break;
    case SavePath::Thumbnail:
        // No old thumbnail: the one that fails stays absent.
        copyFile(m_video, root + QStringLiteral("/clip.avi"));
        writeFile(root + QStringLiteral("/CACHE/other.avi.png"), "old thumbnail of another video");
        break;
    case SavePath::TransferFiles:
        writeFile(root + QStringLiteral("/data/a.avi"), "a");
        writeFile(root + QStringLiteral("/data/b.png"), "b");
        writeFile(root + QStringLiteral("/transfer_error.txt"), "error text of an earlier send");
        writeFile(root + QStringLiteral("/sftp_log.txt"), "protocol log of an earlier send");
        break;
    case SavePath::Resave:
    case SavePath::Generate:
    case SavePath::Visualize:
    case SavePath::Report:
    case SavePath::Statement:
        writeConfig(root);
        // A legacy project with one categorised video and one picture.
        writeFile(root + QStringLiteral("/prog/2024/jaro/clipvane.prj"),
                  "#3,4,1,10,0,0,0,0\r\n12.5,2,1,spots\\a.avi\r\n10,1,0,obr\xE1zek.png\r\n");
        writeFile(root + QStringLiteral("/CACHE/spots/a.avi.xml"),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CLIPVANE_CONFIG>\r\n"
                  "\t<TYPE>0</TYPE>\r\n\t<VALID>1</VALID>\r\n\t<KATEGORY>Reklama</KATEGORY>\r\n"
                  "\t<TIME>12.50</TIME>\r\n</CLIPVANE_CONFIG>\r\n");
        writeFile(root + QStringLiteral("/prog/2024/jaro/program.prg"),
                  ";****** Clipvane project *****\r\n;****** 1.1.2020 0:0:0 *****\r\nold\r\n");
        writeFile(root + QStringLiteral("/visual.png"), "picture of an earlier loop");
        writeFile(root + QStringLiteral("/prehled.csv"), "report of an earlier loop");
        writeFile(root + QStringLiteral("/prehled.pdf"), "statement of an earlier loop");
        writeFile(root + QStringLiteral("/prehled.png"), "picture of an earlier report");
        break;
    case SavePath::Update:
        writeConfig(root);
        // A new video, and a picture whose record is out of date (its description is the
        // user's and must survive).
        copyFile(m_video, root + QStringLiteral("/data/clip.avi"));
        copyFile(m_picture, root + QStringLiteral("/data/pic.png"));
        setModified(root + QStringLiteral("/data/clip.avi"), 1600000000);
        setModified(root + QStringLiteral("/data/pic.png"), 1600000000);
        writeFile(root + QStringLiteral("/CACHE/pic.png.xml"), record);
        setModified(root + QStringLiteral("/CACHE/pic.png.xml"), 1500000000);
        break;
    }
    return space;
}

clipvane::test::CliRun WriteFaultsTest::runSave(SavePath path, const QString& root,
                                                const QProcessEnvironment& faults)
{
    QString program = QStringLiteral(CLIPVANE_SAVEPATHS);
    QStringList args;
    switch (path) {
    case SavePath::Configuration:
        args = {QStringLiteral("config"), QStringLiteral("BIN/CFG/ClipvaneCfg.xml")};
        break;
    case SavePath::CacheRecord:
        args = {QStringLiteral("record"), QStringLiteral("CACHE/spots/a.avi.xml")};
        break;
    case SavePath::Thumbnail:
        args = {QStringLiteral("thumbnail"), QStringLiteral("clip.avi"),
                QStringLiteral("CACHE/clip.avi.png")};
        break;
    case SavePath::TransferFiles:
        args = {QStringLiteral("transfer")};
        break;
    case SavePath::Resave:
        program = cliPath();
        args = {QStringLiteral("resave"), QStringLiteral("2024/jaro")};
        break;
    case SavePath::Generate:
        program = cliPath();
        args = {QStringLiteral("generate"), QStringLiteral("2024/jaro"), QStringLiteral("--seed"),
                QStringLiteral("7")};
        break;
    case SavePath::Visualize:
        program = cliPath();
        args = {QStringLiteral("visualize"), QStringLiteral("2024/jaro"), QStringLiteral("--seed"),
                QStringLiteral("7")};
        break;
    case SavePath::Report:
        program = cliPath();
        args = {QStringLiteral("report"), QStringLiteral("2024/jaro"),
                QStringLiteral("--seed"), QStringLiteral("7"),
                QStringLiteral("--csv"),  QStringLiteral("prehled.csv")};
        break;
    case SavePath::Statement:
        program = cliPath();
        args = {QStringLiteral("report"), QStringLiteral("2024/jaro"),
                QStringLiteral("--seed"), QStringLiteral("7"),
                QStringLiteral("--pdf"),  QStringLiteral("prehled.pdf"),
                QStringLiteral("--png"),  QStringLiteral("prehled.png")};
        break;
    case SavePath::Update:
        program = cliPath();
        args = {QStringLiteral("update")};
        break;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CLIPVANE_WRITEFAULT_LIBRARY));
    environment.insert(QStringLiteral("CLIPVANE_FAULT_DIR"), root);
    // A sanitizer build must accept a preloaded library ahead of its runtime.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_trash.path());
    for (const QString& key : faults.keys())
        environment.insert(key, faults.value(key));

    QProcess process;
    process.setWorkingDirectory(root);
    process.setProcessEnvironment(environment);
    process.start(program, args);
    clipvane::test::CliRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

void WriteFaultsTest::saveUnderFaults_data()
{
    QTest::addColumn<SavePath>("path");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QByteArray>("error"); // CLIPVANE_FAULT_ERRNO
    // Said on stderr when the save fails; empty when the path reports nothing.
    QTest::addColumn<QByteArray>("message");

    struct Row {
        const char* name;
        SavePath path;
        QByteArray message;
    };
    const Row rows[] = {
        {"configuration", SavePath::Configuration, "config not saved"},
        {"cache record", SavePath::CacheRecord, "record not saved"},
        {"thumbnail", SavePath::Thumbnail, "thumbnail not saved"},
        {"transfer files", SavePath::TransferFiles, QByteArray()},
        {"resave", SavePath::Resave, "Projekt se nepodařilo uložit do souboru"},
        {"generate", SavePath::Generate, "Program pro Lumatile se nepodařilo uložit do souboru"},
        {"visualize", SavePath::Visualize, "Obrázek smyčky se nepodařilo uložit do souboru"},
        {"report", SavePath::Report, "Přehled smyčky se nepodařilo uložit do souboru"},
        {"statement", SavePath::Statement, "se nepodařilo uložit do souboru"},
        {"update", SavePath::Update, "Soubor mezipaměti nelze zapsat: "},
    };
    for (const Row& row : rows) {
        QTest::addRow("%s, full disk", row.name)
            << row.path << Fault::Write << QByteArray("ENOSPC") << row.message;
        QTest::addRow("%s, failing sync", row.name)
            << row.path << Fault::Sync << QByteArray("EIO") << row.message;
        QTest::addRow("%s, failing rename", row.name)
            << row.path << Fault::Rename << QByteArray("ENOSPC") << row.message;
    }
    QTest::newRow("resave, write I/O error")
        << SavePath::Resave << Fault::Write << QByteArray("EIO")
        << QByteArray("Projekt se nepodařilo uložit do souboru");
}

void WriteFaultsTest::saveUnderFaults()
{
    QFETCH(SavePath, path);
    QFETCH(Fault, fault);
    QFETCH(QByteArray, error);
    QFETCH(QByteArray, message);

    // A run without faults: what the save writes, and how much.
    Snapshot before;
    Snapshot after;
    Counts counts;
    {
        const Workspace space = makeWorkspace(path);
        before = snapshotOf(space.root);
        QProcessEnvironment counting;
        const QString countFile = m_trash.filePath(QStringLiteral("counts"));
        counting.insert(QStringLiteral("CLIPVANE_FAULT_COUNT_FILE"), countFile);
        const clipvane::test::CliRun clean = runSave(path, space.root, counting);
        QVERIFY2(clean.status == 0, clean.err.constData());
        after = snapshotOf(space.root);
        const QList<QByteArray> numbers = readFile(countFile).trimmed().split(' ');
        QCOMPARE(numbers.size(), 3);
        counts = {numbers[0].toLongLong(), numbers[1].toLongLong(), numbers[2].toLongLong()};
        QVERIFY(counts.bytes > 0 && counts.syncs > 0 && counts.renames > 0);
        QVERIFY(after != before);
    }

    QList<qint64> points;
    QString variable;
    switch (fault) {
    case Fault::Write:
        points = bytePoints(counts.bytes);
        variable = QStringLiteral("CLIPVANE_FAULT_WRITE_AFTER");
        break;
    case Fault::Sync:
        for (qint64 n = 0; n < counts.syncs; ++n)
            points.append(n);
        variable = QStringLiteral("CLIPVANE_FAULT_FSYNC_AFTER");
        break;
    case Fault::Rename:
        for (qint64 n = 0; n < counts.renames; ++n)
            points.append(n);
        variable = QStringLiteral("CLIPVANE_FAULT_RENAME_AFTER");
        break;
    }
    // A full disk reads in Czech; any other error is the system's text after a lead-in.
    const QString reason =
        error == QByteArrayLiteral("EIO")
            ? QStringLiteral("systémová chyba: ") + QString::fromLocal8Bit(std::strerror(EIO))
            : QStringLiteral("na disku není místo");

    for (const qint64 point : points) {
        const QString where = QStringLiteral("fault after %1 of %2 bytes/%3 syncs/%4 renames")
                                  .arg(point)
                                  .arg(counts.bytes)
                                  .arg(counts.syncs)
                                  .arg(counts.renames);
        const Workspace space = makeWorkspace(path);
        QProcessEnvironment faults;
        faults.insert(variable, QString::number(point));
        faults.insert(QStringLiteral("CLIPVANE_FAULT_ERRNO"), QString::fromLatin1(error));
        const clipvane::test::CliRun run = runSave(path, space.root, faults);
        QVERIFY2(run.status == 0 || run.status == 1,
                 qPrintable(where + QStringLiteral(": ended with ") + QString::number(run.status)));

        // Every file as it was or as it is meant to be; nothing else left behind.
        const Snapshot result = snapshotOf(space.root);
        QSet<QString> names;
        const Snapshot* const states[] = {&before, &after, &result};
        for (const Snapshot* files : states)
            for (const QString& name : files->keys())
                names.insert(name);
        for (const QString& name : names) {
            if (isJournal(name)) {
                QVERIFY2(wholeJournalLines(result.value(name)),
                         qPrintable(where + QStringLiteral(": ") + name +
                                    QStringLiteral(" holds a cut line")));
                continue;
            }
            const bool asBefore = result.contains(name) == before.contains(name) &&
                                  result.value(name) == before.value(name);
            const bool asAfter = result.contains(name) == after.contains(name) &&
                                 result.value(name) == after.value(name);
            QVERIFY2(asBefore || asAfter,
                     qPrintable(QStringLiteral("%1: %2 is %3, was %4, should become %5")
                                    .arg(where, name, describe(result, name),
                                         describe(before, name), describe(after, name))));
        }

        // What was not finished is reported, with the system's reason.
        const bool finished = result == after;
        if (!message.isEmpty()) {
            // The script's date line ("1.1.2026 1:2:3" up to "31.12.2026 23:59:59") makes a
            // run of generate up to five bytes longer or shorter than the counted run: a
            // fault point among its last bytes may lie beyond what this run writes.
            // The statement's time of making, compressed with its page, moves its length
            // by a few bytes the same way.
            const qint64 unreachable =
                path == SavePath::Generate ? 8 : (path == SavePath::Statement ? 64 : 0);
            if (fault == Fault::Write && point < counts.bytes - unreachable)
                QVERIFY2(run.status == 1, qPrintable(where + QStringLiteral(": not reported")));
            if (!finished) {
                QVERIFY2(run.status == 1, qPrintable(where + QStringLiteral(": not reported")));
                QVERIFY2(run.err.contains(message),
                         qPrintable(where + u' ' + QString::fromUtf8(run.err)));
                if (path == SavePath::Resave || path == SavePath::Generate ||
                    path == SavePath::Visualize || path == SavePath::Report ||
                    path == SavePath::Statement || path == SavePath::Update ||
                    path == SavePath::CacheRecord)
                    QVERIFY2(run.err.contains(reason.toLocal8Bit()),
                             qPrintable(where + u' ' + QString::fromUtf8(run.err)));
            }
        }

        // Nothing half-done passes for done: a run without faults completes the work.
        const clipvane::test::CliRun again = runSave(path, space.root, QProcessEnvironment());
        QVERIFY2(again.status == 0,
                 qPrintable(where + QStringLiteral(", again: ") + QString::fromUtf8(again.err)));
        const Snapshot completed = snapshotOf(space.root);
        for (const QString& name :
             names + QSet<QString>(completed.keyBegin(), completed.keyEnd())) {
            // The journal records every pass, the faulty one too when its line got whole
            // to the disk: one more line than a single run, or none more.
            if (isJournal(name)) {
                const QByteArray journal = completed.value(name);
                const qsizetype once = after.value(name).count('\n');
                QVERIFY2(wholeJournalLines(journal) && journal.count('\n') >= once &&
                             journal.count('\n') <= 2 * once,
                         qPrintable(where + QStringLiteral(", then a run without faults: ") + name +
                                    QStringLiteral(" is ") + describe(completed, name)));
                continue;
            }
            QVERIFY2(completed.contains(name) == after.contains(name) &&
                         completed.value(name) == after.value(name),
                     qPrintable(
                         QStringLiteral("%1, then a run without faults: %2 is %3, should "
                                        "be %4")
                             .arg(where, name, describe(completed, name), describe(after, name))));
        }
    }
}

QTEST_GUILESS_MAIN(WriteFaultsTest)
#include "tst_writefaults.moc"
