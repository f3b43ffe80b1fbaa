// The journal of sends: its lines read back as written (texts with control characters
// included), lines that are not its own are skipped, appends from two writers at once stay
// whole lines, it starts a new generation at its bound, only a regular file of its own is
// appended to; the kept copies of sent programs; the journal verb's output for scripts.

#include "CliRunner.h"
#include "HostileTargets.h"
#include "store/SendJournal.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace clipvane;
using clipvane::test::HostileTarget;

namespace {

// Parses the text as an ISO date and time, then marks it as UTC while keeping the same clock
// fields, so the fixtures do not depend on the machine's zone.
QDateTime utc(const char* text)
{
    QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    time.setTimeSpec(Qt::UTC);
    return time;
}

// Builds one fixed entry in which only the panel, program and result vary. The byte count is above
// the 32-bit range, so it checks that the field keeps 64 bits. The computer name has a non-ASCII
// letter, so it checks that UTF-8 text survives a write and read.
JournalEntry entry(int panel, const QString& program, JournalResult result)
{
    JournalEntry e;
    e.start = utc("2026-11-02T08:00:00");
    e.end = utc("2026-11-02T08:01:30");
    e.computer = QStringLiteral("dispečink");
    e.panel = panel;
    e.panelName = QStringLiteral("Jih");
    e.host = QStringLiteral("10.0.0.5");
    e.program = program;
    e.result = result;
    e.files = 3;
    e.bytes = 5000000000LL;
    e.sha256 = sha256Hex("program");
    return e;
}

// Gives an empty array both for a missing file and for an empty one, so callers cannot tell the
// two apart.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class SendJournalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linesReadBackAsWritten();
    void foreignLinesAreSkipped_data();
    void foreignLinesAreSkipped();
    void twoWritersKeepWholeLines();
    void startsANewGenerationAtItsBound();
    void appendsOnlyToItsOwnRegularFile_data();
    void appendsOnlyToItsOwnRegularFile();
    void keepsSentProgramsUnderTheirHash();
    void verbPrintsTheEntriesForScripts();
};

// The folder BIN does not exist yet, so the first append has to create it. The journal is written
// in two appends, one of two entries and one of one, and read back as three lines in order.
void SendJournalTest::linesReadBackAsWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("BIN/journal.tsv"));
    // The program holds a backslash and a tab, and the computer name holds an escape sequence and
    // a newline. The hash is cleared, to test an entry with no hash.
    JournalEntry odd = entry(4, QStringLiteral("2024\\jaro\tnoc"), JournalResult::Stopped);
    odd.computer = QStringLiteral("pc\x1b[2J\nx");
    odd.sha256.clear();
    const std::vector<JournalEntry> written{
        entry(1, QStringLiteral("2024\\jaro"), JournalResult::Done), odd};
    QVERIFY(appendJournal(written, path).ok());
    QVERIFY(appendJournal({entry(2, QString(), JournalResult::Clean)}, path).ok());

    const QByteArray bytes = readAll(path);
    QCOMPARE(bytes.count('\n'), 3);
    // Fixes the field order on disk: start, end, computer, panel, panel name, program, result,
    // files, bytes. Times end in Z, and a backslash is written as it stands, unescaped.
    QVERIFY(bytes.startsWith("2026-11-02T08:00:00Z\t2026-11-02T08:01:30Z\tdispečink\t1\tJih\t"
                             "2024\\jaro\tdone\t3\t5000000000\t"));
    const Result<JournalContents> read = readJournal(path);
    QVERIFY(read.ok());
    QCOMPARE(read.value().skippedLines, 0);
    const std::vector<JournalEntry>& entries = read.value().entries;
    QCOMPARE(entries.size(), size_t(3));
    QCOMPARE(entries[0].program, QStringLiteral("2024\\jaro"));
    QCOMPARE(entries[0].sha256, sha256Hex("program"));
    QCOMPARE(entries[0].bytes, 5000000000LL);
    QCOMPARE(entries[0].start, utc("2026-11-02T08:00:00"));
    // Control characters are written escaped: no text can break the line or its fields.
    QCOMPARE(entries[1].computer, QStringLiteral("pc\\x1b[2J\\x0ax"));
    // Reading does not undo the escaping: the tab comes back as the four characters \x09, not as a
    // tab.
    QCOMPARE(entries[1].program, QStringLiteral("2024\\jaro\\x09noc"));
    QCOMPARE(entries[1].result, JournalResult::Stopped);
    // An entry written with no hash reads back with an empty hash.
    QVERIFY(entries[1].sha256.isEmpty());
    QCOMPARE(entries[2].result, JournalResult::Clean);
    QCOMPARE(entries[2].panel, 2);

    // No journal yet is an empty one.
    const Result<JournalContents> none = readJournal(dir.filePath(QStringLiteral("none.tsv")));
    QVERIFY(none.ok());
    QVERIFY(none.value().entries.empty());
}

// Each row is one line and whether it must parse. The helper `with` replaces the field at one
// tab-separated index of a good line. Indices run 0 start, 1 end, 3 panel, 6 result, 7 files, 8
// bytes, 9 hash.
void SendJournalTest::foreignLinesAreSkipped_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("read");
    const QString good = journalLine(entry(1, QStringLiteral("p"), JournalResult::Done));
    const auto with = [&good](int field, const QString& value) {
        QStringList fields = good.split(QLatin1Char('\t'));
        fields[field] = value;
        return fields.join(QLatin1Char('\t'));
    };
    QTest::newRow("good") << good << true;
    // An extra trailing column is accepted, while section(0, 9) keeps only ten fields, dropping
    // the last one, and is refused.
    QTest::newRow("a column more (a later version)") << good + QStringLiteral("\tnew") << true;
    QTest::newRow("a column less") << good.section(QLatin1Char('\t'), 0, 9) << false;
    QTest::newRow("cut line") << good.left(30) << false;
    // A start time without the Z suffix is refused, as is month 13 in the end time.
    QTest::newRow("local time") << with(0, QStringLiteral("2026-11-02T08:00:00")) << false;
    QTest::newRow("no date") << with(1, QStringLiteral("2026-13-02T08:00:00Z")) << false;
    // Panels 0 and 5 are refused, while the other tests write panels 1 to 4.
    QTest::newRow("panel 0") << with(3, QStringLiteral("0")) << false;
    QTest::newRow("panel 5") << with(3, QStringLiteral("5")) << false;
    QTest::newRow("unknown result") << with(6, QStringLiteral("hotovo")) << false;
    QTest::newRow("negative files") << with(7, QStringLiteral("-1")) << false;
    QTest::newRow("bytes no number") << with(8, QStringLiteral("12x")) << false;
    QTest::newRow("short hash") << with(9, QStringLiteral("abc")) << false;
    QTest::newRow("upper-case hash") << with(9, sha256Hex("x").toUpper()) << false;
    // A "-" in the hash field stands for no hash and parses.
    QTest::newRow("unknown hash") << with(9, QStringLiteral("-")) << true;
}

// Checks parseJournalLine alone, then the same line inside a file ahead of a good line.
void SendJournalTest::foreignLinesAreSkipped()
{
    QFETCH(QString, line);
    QFETCH(bool, read);
    QCOMPARE(parseJournalLine(line).has_value(), read);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.tsv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first line ends in CRLF, so a trailing carriage return must not spoil a good line.
    file.write(line.toUtf8() + "\r\n" +
               journalLine(entry(3, QStringLiteral("q"), JournalResult::Failed)).toUtf8() + "\n");
    file.close();
    const Result<JournalContents> contents = readJournal(path);
    QVERIFY(contents.ok());
    // A refused line is counted in skippedLines and does not stop the line after it, which is
    // always the panel 3 entry.
    QCOMPARE(contents.value().entries.size(), size_t(read ? 2 : 1));
    QCOMPARE(contents.value().skippedLines, read ? 0 : 1);
    QCOMPARE(contents.value().entries.back().panel, 3);
}

// Two threads append to one journal at once, each with its own panel and 200 entries. The
// 300-character panel names make lines long enough that a torn or interleaved write would show up
// as a skipped line or a wrong name.
void SendJournalTest::twoWritersKeepWholeLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.tsv"));
    constexpr int kEach = 200;
    const auto writer = [&path](int panel) {
        for (int i = 0; i < kEach; ++i) {
            JournalEntry e = entry(panel, QStringLiteral("program %1").arg(i), JournalResult::Done);
            e.panelName = QString(300, QLatin1Char('a' + panel));
            QVERIFY(appendJournal({e}, path).ok());
        }
    };
    std::thread first(writer, 1);
    std::thread second(writer, 2);
    first.join();
    second.join();
    const Result<JournalContents> read = readJournal(path);
    QVERIFY(read.ok());
    QCOMPARE(read.value().skippedLines, 0);
    QCOMPARE(read.value().entries.size(), size_t(2 * kEach));
    // Indexed by panel. Only 1 and 2 are used, since the array index 0 is unused.
    int next[3] = {0, 0, 0};
    for (const JournalEntry& e : read.value().entries) {
        QCOMPARE(e.panelName, QString(300, QLatin1Char('a' + e.panel)));
        // Each writer's lines stay in its order.
        QCOMPARE(e.program, QStringLiteral("program %1").arg(next[e.panel]++));
    }
}

// Padding is written directly until the file reaches kJournalRotateBytes, so it ends at or just
// past the bound by less than one line. The next append must move the whole file to ".1" (same
// size) and start a fresh file holding one line.
void SendJournalTest::startsANewGenerationAtItsBound()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.tsv"));
    QVERIFY(appendJournal({entry(1, QStringLiteral("old"), JournalResult::Done)}, path).ok());
    {
        // Grown to the bound with whole lines (a line's worth of padding at the end).
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        const QByteArray line =
            journalLine(entry(1, QStringLiteral("filler"), JournalResult::Nothing)).toUtf8() + '\n';
        while (file.size() < kJournalRotateBytes)
            file.write(line);
    }
    const qint64 grown = QFileInfo(path).size();
    QVERIFY(appendJournal({entry(2, QStringLiteral("new"), JournalResult::Done)}, path).ok());
    QCOMPARE(QFileInfo(path + QStringLiteral(".1")).size(), grown);
    QCOMPARE(readAll(path).count('\n'), 1);

    const Result<JournalContents> read = readJournal(path);
    QVERIFY(read.ok());
    // readJournal reads the ".1" generation before the current file, so the oldest entry comes
    // first.
    QCOMPARE(read.value().entries.front().program, QStringLiteral("old"));
    QCOMPARE(read.value().entries.back().program, QStringLiteral("new"));

    // The generation before goes at the next bound; what stands at its place must be a
    // regular file.
    QVERIFY(QFile::remove(path + QStringLiteral(".1")));
    // With a directory at ".1" and the current file resized to exactly the bound, the append still
    // tries to rotate. So the bound is reached at equality, and the rotation is refused because
    // ".1" is not a regular file.
    QVERIFY(QDir().mkdir(path + QStringLiteral(".1")));
    QVERIFY(QFile::resize(path, kJournalRotateBytes));
    const Result<void> refused =
        appendJournal({entry(3, QStringLiteral("x"), JournalResult::Done)}, path);
    QVERIFY(!refused.ok());
    QVERIFY2(refused.reason().contains(QStringLiteral("není obyčejný soubor")),
             qPrintable(refused.reason()));
    // Nothing was appended to the current file after the refusal.
    QCOMPARE(QFileInfo(path).size(), kJournalRotateBytes);
}

void SendJournalTest::appendsOnlyToItsOwnRegularFile_data()
{
    QTest::addColumn<HostileTarget>("kind");
    QTest::addColumn<bool>("appended");
    QTest::newRow("absent") << HostileTarget::Absent << true;
    QTest::newRow("regular file") << HostileTarget::RegularFile << true;
    // Mode 000 blocks the append only for an ordinary user, since root (effective uid 0) is not
    // held back by permission bits.
    QTest::newRow("mode 000") << HostileTarget::ModeNone << (::geteuid() == 0);
    // A link is refused even when it leads to a regular file, so the journal never writes through
    // a link.
    QTest::newRow("link to a regular file") << HostileTarget::LinkToFile << false;
    QTest::newRow("link out of its folder") << HostileTarget::LinkOutOfFolder << false;
    QTest::newRow("dangling link") << HostileTarget::DanglingLink << false;
    QTest::newRow("directory") << HostileTarget::Directory << false;
    QTest::newRow("link to a device") << HostileTarget::LinkToDevice << false;
    QTest::newRow("FIFO") << HostileTarget::Fifo << false;
    QTest::newRow("socket") << HostileTarget::Socket << false;
}

void SendJournalTest::appendsOnlyToItsOwnRegularFile()
{
    QFETCH(HostileTarget, kind);
    QFETCH(bool, appended);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    clipvane::test::MadeTarget made;
    // The helper may be unable to make a target on this system. It then gives a skip reason; with
    // no reason, the test fails.
    if (!clipvane::test::makeHostileTarget(kind, dir.path(), elsewhere.path(),
                                           QStringLiteral("journal.tsv"), made)) {
        if (!made.skipReason.isEmpty())
            QSKIP(qPrintable(made.skipReason));
        QFAIL("the target could not be made");
    }
    // Records the file type at the journal path and the content at the place a link leads to.
    // After a refusal, both must be unchanged.
    const mode_t before = clipvane::test::fileTypeAt(made.path);
    const bool finalIsFile = QFileInfo(made.finalPath).isFile();
    const QByteArray finalBefore = finalIsFile ? readAll(made.finalPath) : QByteArray();
    const Result<void> result =
        appendJournal({entry(1, QStringLiteral("p"), JournalResult::Done)}, made.path);
    QCOMPARE(result.ok(), appended);
    if (appended) {
        // The host is the last field of a journal line, after the hash, and the line ends with a
        // newline.
        QVERIFY(readAll(made.path).endsWith("\tdone\t3\t5000000000\t" +
                                            sha256Hex("program").toLatin1() + "\t10.0.0.5\n"));
        return;
    }
    // Every refusal reason starts with the journal's fixed prefix and an opening quote before the
    // path.
    QVERIFY(result.reason().startsWith(QStringLiteral("Deník odeslání \"")));
    QCOMPARE(clipvane::test::fileTypeAt(made.path), before);
    if (finalIsFile)
        QCOMPARE(readAll(made.finalPath), finalBefore);
}

// The script is kept byte for byte, CRLF included, in a file named by its lowercase SHA-256 hex
// plus ".prg". The hash is returned as the copy's name.
void SendJournalTest::keepsSentProgramsUnderTheirHash()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("BIN/SENT"));
    const QByteArray script = "AVI \"a.avi\"\r\nPICT \"b.png\" 5\r\n";
    const Result<QString> kept = keepSentProgram(script, folder);
    QVERIFY(kept.ok());
    QCOMPARE(kept.value(), sha256Hex(script));
    const QString path = folder + QLatin1Char('/') + kept.value() + QStringLiteral(".prg");
    QCOMPARE(readAll(path), script);
    // Keeping the same script again succeeds and leaves one copy.
    QVERIFY(keepSentProgram(script, folder).ok()); // kept once

    const Result<QByteArray> read = readSentProgram(kept.value(), folder);
    QVERIFY(read.ok());
    QCOMPARE(read.value(), script);

    // A copy changed since is not taken for the program sent, and a later keep mends it.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("X");
    }
    // The appended byte makes the content no longer match its name, so the read is refused. A
    // later keep rewrites the copy to the exact script.
    QVERIFY(!readSentProgram(kept.value(), folder).ok());
    QVERIFY(keepSentProgram(script, folder).ok());
    QCOMPARE(readAll(path), script);

    // Only a hash names a copy: nothing else becomes a path.
    for (const QString& name : {QStringLiteral("../../etc/passwd"), QStringLiteral("-"),
                                sha256Hex("x").toUpper(), QString()}) {
        // A path, "-", an upper-case hash and an empty name are all refused, so a name is used
        // only when it is a lowercase hash.
        const Result<QByteArray> refused = readSentProgram(name, folder);
        QVERIFY2(!refused.ok(), qPrintable(name));
    }
}

// The second entry crosses midnight, starting at 23:59:00 on the 20th and ending at 00:00:30 on
// the 21st. The hash is cleared so its output field is "-".
void SendJournalTest::verbPrintsTheEntriesForScripts()
{
    QTemporaryDir dir;
    JournalEntry second = entry(2, QStringLiteral("2024\\léto"), JournalResult::Failed);
    second.start = utc("2026-11-20T23:59:00");
    second.end = utc("2026-11-21T00:00:30");
    second.sha256.clear();
    QVERIFY(appendJournal({entry(1, QStringLiteral("2024\\jaro"), JournalResult::Done), second},
                          dir.filePath(QStringLiteral("BIN/journal.tsv")))
                .ok());
    // The verb's TSV output has ten fields and ends after the hash, leaving out the host column
    // that the journal file carries.
    const QString first =
        QStringLiteral("2026-11-02T08:00:00Z\t2026-11-02T08:01:30Z\tdispečink\t1\tJih\t"
                       "2024\\jaro\tdone\t3\t5000000000\t") +
        sha256Hex("program") + QLatin1Char('\n');
    const QString other =
        QStringLiteral("2026-11-20T23:59:00Z\t2026-11-21T00:00:30Z\tdispečink\t2\tJih\t"
                       "2024\\léto\tfailed\t3\t5000000000\t-\n");
    struct Case {
        QStringList args;
        int status;
        QString out;
    };
    // Both "--panel=2" and "--panel 3" forms are taken. A panel with no entries prints nothing
    // with status 0, while panel 5, an unreadable date or an extra argument exits with status 2.
    // "--since" midnight keeps the second entry, whose start is before it but whose end is after,
    // so since is tested against the end time. "--until" 23:58:59 drops the entry starting at
    // 23:59:00.
    const QList<Case> cases{
        {{QStringLiteral("--tsv")}, 0, first + other},
        {{QStringLiteral("--tsv"), QStringLiteral("--panel=2")}, 0, other},
        {{QStringLiteral("--tsv"), QStringLiteral("--panel"), QStringLiteral("3")}, 0, QString()},
        {{QStringLiteral("--tsv"), QStringLiteral("--since"),
          QStringLiteral("2026-11-21T00:00:00Z")},
         0,
         other},
        {{QStringLiteral("--tsv"), QStringLiteral("--until"),
          QStringLiteral("2026-11-20T23:58:59Z")},
         0,
         first},
        {{QStringLiteral("--tsv"), QStringLiteral("--panel"), QStringLiteral("5")}, 2, QString()},
        {{QStringLiteral("--since"), QStringLiteral("yesterday")}, 2, QString()},
        {{QStringLiteral("extra")}, 2, QString()},
    };
    for (const Case& c : cases) {
        const clipvane::test::CliRun run =
            clipvane::test::runCli(dir.path(), QStringList{QStringLiteral("journal")} + c.args);
        QVERIFY2(run.status == c.status,
                 qPrintable(c.args.join(QLatin1Char(' ')) + QLatin1String(": ") +
                            QString::fromUtf8(run.err)));
        QCOMPARE(QString::fromUtf8(run.out), c.out);
    }

    // A journal that cannot be read fails the verb with the reason.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("BIN/journal.tsv"))));
    // A directory in the journal's place cannot be read. The verb exits with status 1, not the
    // usage status 2, and its error names the journal path.
    QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("BIN/journal.tsv"))));
    const clipvane::test::CliRun refused =
        clipvane::test::runCli(dir.path(), {QStringLiteral("journal")});
    QCOMPARE(refused.status, 1);
    QVERIFY(refused.err.contains("BIN/journal.tsv"));
}

QTEST_GUILESS_MAIN(SendJournalTest)
#include "tst_sendjournal.moc"
