// Panel status and clean-up against the OpenSSH test server, over one fixture panel that
// holds the program "2024\jaro" exactly as this computer does: the facts and exit statuses
// of `clipvane-cli status` as the panel changes, the free space of its data folder, the
// record of the last send, and the clean-up — exactly the unused files go, nothing a
// program names, nothing beside a send or while a program cannot be read.
#include "CliRunner.h"
#include "TestFiles.h"
#include "TestSshd.h"

#include "library/Config.h"
#include "model/ProjectData.h"
#include "model/ProjectFile.h"
#include "store/PanelClean.h"
#include "store/PanelContents.h"
#include "store/PanelLock.h"
#include "store/PanelStatus.h"
#include "store/SendJournal.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QtTest>

#include <sys/stat.h>

using namespace clipvane;
using namespace clipvane::test;

namespace {

// The time every file of the fixture carries, on both sides.
const QDateTime kStamp = QDateTime(QDate(2024, 3, 1), QTime(8, 30, 0), Qt::UTC);

// A program script with CRLF line endings that names the two fixture media by backslash paths in
// quotes. Only these two files count as used, and the line starting with ';' names none.
const QByteArray kScript = "RESIZE 1\r\n\r\n;--- 00:00.00\r\nAVI \"clips\\news.avi\"\r\n\r\n"
                           "PICT \"pics\\logo.png\"\r\nWAIT 5000\r\n";

// Writes the content and stamps the modification time, by default the shared fixture time. The
// flush comes before setting the time, so that no later write of buffered data can move the stamp.
bool writeStamped(const QString& path, const QByteArray& content, const QDateTime& stamp = kStamp)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size() || !file.flush())
        return false;
    return file.setFileTime(stamp, QFileDevice::FileModificationTime);
}

// Makes the folder and its parents below `root`, each writable by the server's account.
bool makeShared(const QString& root, const QString& relative)
{
    // Every level gets the permissions, not only the deepest, because mkpath makes missing parents
    // with the default mode.
    QString path = root;
    for (const QString& level : relative.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + level;
        if (!QDir().mkpath(path) || !QFile::setPermissions(path, QFileDevice::Permissions(0x7777)))
            return false;
    }
    return true;
}

// Lists every entry below root as a sorted relative path, with '/' after real folders. A link to a
// folder gets no slash, and its contents are not listed, because the iterator is not told to
// follow links.
QStringList filesBelow(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        found.append(QDir(root).relativeFilePath(it.filePath()) +
                     (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? QStringLiteral("/")
                                                                          : QString()));
    }
    found.sort();
    return found;
}

// One change made to the panel's side, the local files or the configuration before `clipvane-cli
// status` runs. Each row of statusFacts names one.
enum class Change {
    None,
    ChangedMedia,
    MissingMedia,
    Unused,
    Partial,
    Lock,
    OnlyOnPanel,
    NotOnPanel,
    Unreachable,
    UnknownKey,
};

} // namespace

// Needed so that Change can be a column of the data-driven test.
Q_DECLARE_METATYPE(Change)

class PanelStatusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void statusFacts_data();
    void statusFacts();
    void freeSpaceAndLastSend();
    void cleanRemovesOnlyUnused();
    void cleanKeepsProgramsInTheDataFolder();
    void cleanRefuses_data();
    void cleanRefuses();
    void cleanVerb();

private:
    QString remote(const QString& relative) const { return m_remote->filePath(relative); }
    // The host key file beside the configuration. The test's own client and the CLI run in the
    // work folder both use it, so removing it makes the server unknown to both.
    QString knownHosts() const { return m_work->filePath(QStringLiteral("BIN/CFG/known_hosts")); }
    SftpSettings settings() const
    {
        SftpSettings settings;
        settings.knownHostsPath = knownHosts();
        return settings;
    }
    // The first configured panel, numbered 1 as in the output's "PANEL\t1" lines.
    PanelTask task() const { return panelStatusTask(m_config.SFTP[0], 1); }
    void writeConfig();
    void writeForeignLock();

    // m_work stands for this computer and holds BIN/CFG, data and prog. m_remote is the panel's
    // side under the server's root. Both are made anew in init for every test.
    TestSshd m_server;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_remote;
    // Reset in every init, so that a change such as the unreachable port does not carry over into
    // the next test.
    ConfigTAG m_config;
};

void PanelStatusTest::initTestCase()
{
    // The CLI binary must be built, since statusFacts and cleanVerb run it.
    QVERIFY2(QFileInfo::exists(cliPath()), qPrintable(cliPath()));
    CLIPVANE_REQUIRE_TEST_SSHD(m_server);
}

void PanelStatusTest::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    // The panel folder lies inside the server's root, with a random suffix so that each test gets
    // a fresh one.
    m_remote = std::make_unique<QTemporaryDir>(m_server.root + QStringLiteral("/p-XXXXXX"));
    QVERIFY(m_remote->isValid());
    // The server's account must be able to write here for the clean-up and the records to succeed.
    QVERIFY(QFile::setPermissions(m_remote->path(), QFileDevice::Permissions(0x7777)));
    const QString local = m_work->path();

    // The same program and media on both sides, with the same sizes and times.
    for (const QString& root : {local, m_remote->path()}) {
        QVERIFY(makeShared(root, QStringLiteral("data/clips")));
        QVERIFY(makeShared(root, QStringLiteral("data/pics")));
        QVERIFY(makeShared(root, QStringLiteral("prog/2024/jaro")));
        QVERIFY(
            writeStamped(root + QStringLiteral("/data/clips/news.avi"), QByteArray(20000, 'n')));
        QVERIFY(writeStamped(root + QStringLiteral("/data/pics/logo.png"), QByteArray(300, 'p')));
        QVERIFY(writeStamped(root + QStringLiteral("/prog/2024/jaro/program.prg"), kScript));
        QVERIFY(writeStamped(root + QStringLiteral("/prog/2024/jaro/program.xml"), "<PROGRAM/>"));
    }
    // The program's item list, two items shown 10 time units each, once, is written only on this
    // computer. The panel side gets just a minimal program.xml.
    ProjectData project;
    for (const char* path : {"clips\\news.avi", "pics\\logo.png"}) {
        PrjInfoTAG item;
        item.PATH = QString::fromLatin1(path);
        item.TIME = 10;
        item.REPEAT = 1;
        project.appendItem(item);
    }
    QCOMPARE(writeProjectFile(project, local + QStringLiteral("/prog/2024/jaro")), 0);

    m_config = ConfigTAG();
    m_config.DATA = local + QStringLiteral("/data");
    m_config.PROG = local + QStringLiteral("/prog");
    SftpInfoTAG& panel = m_config.SFTP[0];
    panel.NAME = QStringLiteral("Náměstí");
    panel.SERVER = m_server.host;
    panel.PORT = m_server.port;
    panel.LOGIN = m_server.user;
    panel.PASSWD = m_server.password;
    panel.RDATA = remote(QStringLiteral("data"));
    panel.RPROG = remote(QStringLiteral("prog"));
    writeConfig();

    // The panel is known: a send has been there before.
    Libssh2SftpClient client;
    client.configure(settings());
    QVERIFY(client.sftpConnect(m_server.host, m_server.port));
    client.sftpDisconnect();
    QVERIFY(QFileInfo::exists(knownHosts()));
}

void PanelStatusTest::cleanup()
{
    m_remote.reset();
    m_work.reset();
}

void PanelStatusTest::writeConfig()
{
    QVERIFY(saveConfig(m_config, m_work->filePath(QStringLiteral("BIN/CFG/ClipvaneCfg.xml"))));
}

void PanelStatusTest::writeForeignLock()
{
    // A lock held by another computer, taken a minute ago, whose file is stamped now. The status
    // output must name its holder.
    PanelLockToken other;
    other.host = QStringLiteral("jiny-pocitac");
    other.process = 4242;
    other.since = QDateTime::currentDateTimeUtc().addSecs(-60);
    other.nonce = QStringLiteral("abc");
    QVERIFY(writeStamped(remote(QStringLiteral("data/.clipvane.lock")), other.text(),
                         QDateTime::currentDateTimeUtc()));
}

void PanelStatusTest::statusFacts_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("askProgram");
    // Each expected entry must equal a whole output line. The absent texts must appear nowhere in
    // the output.
    QTest::addColumn<QStringList>("lines"); // each a whole line of the output
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<int>("status");

    // The line for a program that matches: its path with a backslash, state "current" and the
    // fixture time in UTC.
    const QString current = QStringLiteral("PROGRAM\t1\t2024\\jaro\tcurrent\t2024-03-01T08:30:00Z");
    // When every file matches, no FILE lines are printed.
    QTest::newRow("current") << Change::None << true << QStringList{current}
                             << QStringList{QStringLiteral("FILE\t")} << 0;
    // A single extra byte, 20001 against 20000, makes both the file and its program "differs", and
    // the exit status becomes 1.
    QTest::newRow("media changed on the panel")
        << Change::ChangedMedia << true
        << QStringList{QStringLiteral("PROGRAM\t1\t2024\\jaro\tdiffers\t2024-03-01T08:30:00Z"),
                       QStringLiteral("FILE\t1\tdiffers\t20001\tclips\\news.avi")}
        << QStringList() << 1;
    // Without PROGRAM too: the panel's own program names a file it lacks.
    QTest::newRow("media missing on the panel")
        << Change::MissingMedia << false
        << QStringList{QStringLiteral("FILE\t1\tmissing\t300\tpics\\logo.png")} << QStringList()
        << 1;
    // An unused file on the panel is listed but does not change the exit status from 0.
    QTest::newRow("unused file") << Change::Unused << true
                                 << QStringList{current, QStringLiteral(
                                                             "FILE\t1\tunused\t500\told\\gone.avi")}
                                 << QStringList() << 0;
    // A .part file is listed as partial, not also as unused.
    QTest::newRow("partial file")
        << Change::Partial << true
        << QStringList{current, QStringLiteral("FILE\t1\tpartial\t100\tclips\\news.avi.part")}
        << QStringList{QStringLiteral("\tunused\t")} << 0;
    // The lock does not change the status, and no line may end in a bare '-' field.
    QTest::newRow("send under way") << Change::Lock << true << QStringList{current}
                                    << QStringList{QStringLiteral("\t-\n")} << 0;
    // A program present only on the panel is listed even though none was asked for.
    QTest::newRow("program only on the panel")
        << Change::OnlyOnPanel << false
        << QStringList{current, QStringLiteral(
                                    "PROGRAM\t1\t2023\\zima\tonly-on-panel\t2024-03-01T08:30:00Z")}
        << QStringList() << 0;
    // Once the program folder is gone, its media are no longer named by any program, so news.avi
    // is reported as unused at its full 20000 bytes.
    QTest::newRow("program not on the panel")
        << Change::NotOnPanel << true
        << QStringList{QStringLiteral("PROGRAM\t1\t2024\\jaro\tmissing\t-"),
                       QStringLiteral("FILE\t1\tunused\t20000\tclips\\news.avi")}
        << QStringList() << 1;
    // When the panel cannot be reached, its line carries '-' in the last three fields and no
    // PROGRAM lines follow.
    QTest::newRow("unreachable") << Change::Unreachable << true
                                 << QStringList{QStringLiteral(
                                        "PANEL\t1\tNáměstí\tunreachable\t-\t-\t-")}
                                 << QStringList{QStringLiteral("PROGRAM\t")} << 1;
    // An unknown host key looks like an unreachable panel in the TSV output. The reason appears
    // only in the plain output checked below.
    QTest::newRow("host key not known")
        << Change::UnknownKey << false
        << QStringList{QStringLiteral("PANEL\t1\tNáměstí\tunreachable\t-\t-\t-")} << QStringList()
        << 1;
}

void PanelStatusTest::statusFacts()
{
    QFETCH(Change, change);
    QFETCH(bool, askProgram);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, absent);
    QFETCH(int, status);

    switch (change) {
    case Change::None:
        break;
    case Change::ChangedMedia:
        QVERIFY(
            writeStamped(remote(QStringLiteral("data/clips/news.avi")), QByteArray(20001, 'n')));
        break;
    case Change::MissingMedia:
        QVERIFY(QFile::remove(remote(QStringLiteral("data/pics/logo.png"))));
        break;
    case Change::Unused:
        QVERIFY(makeShared(m_remote->path(), QStringLiteral("data/old")));
        QVERIFY(writeStamped(remote(QStringLiteral("data/old/gone.avi")), QByteArray(500, 'g')));
        break;
    case Change::Partial:
        QVERIFY(
            writeStamped(remote(QStringLiteral("data/clips/news.avi.part")), QByteArray(100, 'n')));
        break;
    case Change::Lock:
        writeForeignLock();
        break;
    case Change::OnlyOnPanel:
        QVERIFY(makeShared(m_remote->path(), QStringLiteral("prog/2023/zima")));
        QVERIFY(writeStamped(remote(QStringLiteral("prog/2023/zima/program.prg")), "RESIZE 1\r\n"));
        break;
    case Change::NotOnPanel:
        QVERIFY(QDir(remote(QStringLiteral("prog/2024/jaro"))).removeRecursively());
        break;
    case Change::Unreachable:
        // Picks a port the server is not on, switching to 2 when the server happens to use 1.
        m_config.SFTP[0].PORT = m_server.port == 1 ? 2 : 1;
        writeConfig();
        break;
    case Change::UnknownKey:
        QVERIFY(QFile::remove(knownHosts()));
        break;
    }
    QStringList args{QStringLiteral("status"), QStringLiteral("--tsv")};
    // The program is asked for with '/', and the output names it with '\'.
    if (askProgram)
        args.append(QStringLiteral("2024/jaro"));
    const CliRun run = runCli(m_work->path(), args, 120000);
    const QString out = QString::fromUtf8(run.out);
    // The output and the error text are shown when the status differs, so a failure explains
    // itself.
    QVERIFY2(run.status == status, qPrintable(out + QString::fromUtf8(run.err)));
    const QStringList outLines = out.split(u'\n', Qt::SkipEmptyParts);
    // Whatever changed, the first line is always the PANEL line of panel 1.
    QVERIFY2(outLines.value(0).startsWith(QStringLiteral("PANEL\t1\tNáměstí\t")), qPrintable(out));
    for (const QString& line : lines)
        QVERIFY2(outLines.contains(line), qPrintable(line + u'\n' + out));
    for (const QString& text : absent)
        QVERIFY2(!out.contains(text), qPrintable(text + u'\n' + out));
    if (change == Change::Lock) {
        QVERIFY2(outLines.value(0).contains(QStringLiteral("počítač jiny-pocitac, proces 4242")),
                 qPrintable(out));
    } else if (change == Change::UnknownKey) {
        // Not accepted, not recorded, and the reason says so.
        QVERIFY(!QFileInfo::exists(knownHosts()));
        // The plain output, without --tsv, carries the reason that the server is not among the
        // known ones.
        const CliRun text = runCli(m_work->path(), {QStringLiteral("status")});
        QVERIFY2(QString::fromUtf8(text.out).contains(QStringLiteral("není mezi známými servery")),
                 text.out.constData());
    } else if (change != Change::Unreachable) {
        // A reached panel shows "ok" followed by two numeric fields.
        QVERIFY2(QRegularExpression(QStringLiteral("^PANEL\t1\tNáměstí\tok\t\\d+\t\\d+\t"))
                     .match(outLines.value(0))
                     .hasMatch(),
                 qPrintable(out));
    }
}

void PanelStatusTest::freeSpaceAndLastSend()
{
    // The record a complete send leaves, written as the send will write it.
    LastSendRecord record;
    record.program = QStringLiteral("2024\\jaro");
    record.time = QDateTime(QDate(2024, 3, 2), QTime(9, 0, 0), Qt::UTC);
    // A control character in the computer name is stored escaped as the text "\x01", as the file
    // contents below show.
    record.computer = QStringLiteral("dispečink\x01");
    // The hash is taken of the fixture script, so it matches the program file on the panel.
    record.sha256 = sha256Hex(kScript);
    {
        Libssh2SftpClient client;
        QVERIFY(connectToPanel(client, task(), settings()));
        const SftpResult written = writeLastSendRecord(client, task().remoteDataDir, record);
        QVERIFY2(written, qPrintable(written.reason()));
        // A second record replaces the first.
        record.time = record.time.addSecs(60);
        // The rewrite must replace the whole record: the file shows only the second time, 09:01.
        QVERIFY(writeLastSendRecord(client, task().remoteDataDir, record));
    }
    QCOMPARE(readFile(remote(QStringLiteral("data/.clipvane.sent"))),
             QByteArray("program=2024\\jaro\ntime=2024-03-02T09:01:00Z\n"
                        "computer=dispečink\\x01\nsha256=") +
                 record.sha256.toLatin1() + '\n');

    StatusRequest request;
    request.panels.push_back(task());
    // Reads the status through a fresh client from the factory, independent of the client above.
    const std::vector<PanelStatus> statuses =
        readPanelStatus(request, Libssh2SftpClient::factory(), settings());
    QCOMPARE(statuses.size(), size_t(1));
    const PanelStatus& status = statuses.front();
    QVERIFY2(status.reached && status.reason.isEmpty(), qPrintable(status.reason));
    QVERIFY(status.space);
    const QStorageInfo disk(remote(QStringLiteral("data")));
    // The server runs on this machine, so the panel's data folder lies on a local disk whose total
    // can be read directly.
    QCOMPARE(status.space->total, disk.bytesTotal());
    // Free space changes as other processes write, so only nearness within 256 MiB is required.
    QVERIFY(qAbs(status.space->free - disk.bytesAvailable()) < 256 * 1024 * 1024);
    QVERIFY(status.lastSend);
    QCOMPARE(status.lastSend->program, record.program);
    QCOMPARE(status.lastSend->time, record.time);
    QCOMPARE(status.lastSend->computer, QStringLiteral("dispečink\\x01"));
    QCOMPARE(status.lastSend->sha256, record.sha256);
    // The record is none of the files a program could name.
    QVERIFY(status.files.isEmpty());
    // The human-readable status text reports the last complete send by its program path.
    QVERIFY(statusText(statuses).contains(QStringLiteral("poslední úplné odeslání: 2024\\jaro")));
}

// Expected removals are old\gone.avi (500 bytes), pics\logo.png.part (70 bytes, eight days old)
// and stray.avi.part (30 bytes, naming no used file), 600 bytes in all. news.avi.part is one day
// old and of a named file, so it stays.
void PanelStatusTest::cleanRemovesOnlyUnused()
{
    QVERIFY(makeShared(m_remote->path(), QStringLiteral("data/old")));
    QVERIFY(makeShared(m_remote->path(), QStringLiteral("data/empty")));
    QVERIFY(writeStamped(remote(QStringLiteral("data/old/gone.avi")), QByteArray(500, 'g')));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A fresh ".part" of a named file is a send to be continued; an old one is not.
    QVERIFY(writeStamped(remote(QStringLiteral("data/clips/news.avi.part")), QByteArray(100, 'n'),
                         now.addDays(-1)));
    QVERIFY(writeStamped(remote(QStringLiteral("data/pics/logo.png.part")), QByteArray(70, 'p'),
                         now.addDays(-8)));
    QVERIFY(writeStamped(remote(QStringLiteral("data/stray.avi.part")), QByteArray(30, 's'), now));
    // A link is neither removed nor followed, wherever it leads.
    QVERIFY(QFile::link(remote(QStringLiteral("data/old/gone.avi")),
                        remote(QStringLiteral("data/link.avi"))));
    QVERIFY(QFile::link(remote(QStringLiteral("data/old")), remote(QStringLiteral("data/linked"))));
    const QStringList before = filesBelow(m_remote->path());

    CleanOptions options;
    options.journalPath = m_work->filePath(QStringLiteral("BIN/journal.tsv"));
    // A dry run only plans: the files and the journal must stay untouched.
    options.dryRun = true;
    const Result<CleanOutcome> planned =
        cleanPanel(task(), *Libssh2SftpClient::factory()(), settings(), options);
    QVERIFY2(planned, qPrintable(planned.reason()));
    QCOMPARE(filesBelow(m_remote->path()), before);
    QVERIFY(!QFileInfo::exists(options.journalPath));

    options.dryRun = false;
    const Result<CleanOutcome> cleaned =
        cleanPanel(task(), *Libssh2SftpClient::factory()(), settings(), options);
    QVERIFY2(cleaned, qPrintable(cleaned.reason()));
    QStringList removed;
    for (const CleanedFile& file : cleaned.value().files) {
        QVERIFY2(file.why.isEmpty(), qPrintable(file.why));
        removed.append(file.path);
    }
    removed.sort();
    const QStringList expected{QStringLiteral("old\\gone.avi"),
                               QStringLiteral("pics\\logo.png.part"),
                               QStringLiteral("stray.avi.part")};
    QCOMPARE(removed, expected);
    // The plan lists the same three files the real run removes.
    QCOMPARE(planned.value().files.size(), qsizetype(3));
    QCOMPARE(cleaned.value().freedBytes, qint64(600));
    // Emptied folders and the empty one stay. Both links stay, though link.avi now leads to a
    // removed file, and nothing is removed through "linked".
    QCOMPARE(
        filesBelow(remote(QStringLiteral("data"))),
        (QStringList{QStringLiteral("clips/"), QStringLiteral("clips/news.avi"),
                     QStringLiteral("clips/news.avi.part"), QStringLiteral("empty/"),
                     QStringLiteral("link.avi"), QStringLiteral("linked"), QStringLiteral("old/"),
                     QStringLiteral("pics/"), QStringLiteral("pics/logo.png")}));
    // The real run leaves one journal entry of kind Clean with 3 files and 600 bytes. The dry run
    // left none.
    const Result<JournalContents> journal = readJournal(options.journalPath);
    QVERIFY(journal);
    QCOMPARE(journal.value().entries.size(), size_t(1));
    QCOMPARE(journal.value().entries.front().result, JournalResult::Clean);
    QCOMPARE(journal.value().entries.front().files, qint64(3));
    QCOMPARE(journal.value().entries.front().bytes, qint64(600));

    // A program removed by name: its folder goes, and its media become unused at once.
    options.programs = QStringList{QStringLiteral("2024/jaro")};
    const Result<CleanOutcome> program =
        cleanPanel(task(), *Libssh2SftpClient::factory()(), settings(), options);
    QVERIFY2(program, qPrintable(program.reason()));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("prog/2024/jaro"))));
    QVERIFY(QFileInfo::exists(remote(QStringLiteral("prog/2024"))));
    QCOMPARE(
        filesBelow(remote(QStringLiteral("data"))),
        (QStringList{QStringLiteral("clips/"), QStringLiteral("empty/"), QStringLiteral("link.avi"),
                     QStringLiteral("linked"), QStringLiteral("old/"), QStringLiteral("pics/")}));
}

void PanelStatusTest::cleanKeepsProgramsInTheDataFolder()
{
    // Programs kept inside the data folder (RPROG = RDATA) are no unused media: their
    // folders and files stay, beside the unused file that goes.
    m_config.SFTP[0].RPROG = remote(QStringLiteral("data"));
    QVERIFY(makeShared(m_remote->path(), QStringLiteral("data/2024/jaro")));
    QVERIFY(writeStamped(remote(QStringLiteral("data/2024/jaro/program.prg")), kScript));
    QVERIFY(writeStamped(remote(QStringLiteral("data/2024/jaro/program.xml")), "<PROGRAM/>"));
    // A script at the top of the data folder keeps top.png, which it names, so only gone.avi is
    // left to remove.
    QVERIFY(writeStamped(remote(QStringLiteral("data/Program.prg")), "PICT \"top.png\"\r\n"));
    QVERIFY(writeStamped(remote(QStringLiteral("data/top.png")), "t"));
    QVERIFY(writeStamped(remote(QStringLiteral("data/gone.avi")), "g"));
    CleanOptions options;
    options.journalPath.clear();
    const Result<CleanOutcome> cleaned =
        cleanPanel(task(), *Libssh2SftpClient::factory()(), settings(), options);
    QVERIFY2(cleaned, qPrintable(cleaned.reason()));
    QCOMPARE(cleaned.value().files.size(), qsizetype(1));
    QCOMPARE(cleaned.value().files.front().path, QStringLiteral("gone.avi"));
    for (const char* kept : {"data/2024/jaro/program.prg", "data/2024/jaro/program.xml",
                             "data/Program.prg", "data/top.png", "data/clips/news.avi"})
        QVERIFY2(QFileInfo::exists(remote(QString::fromLatin1(kept))), kept);
}

// Each fault must stop the clean-up with a reason containing the given text.
void PanelStatusTest::cleanRefuses_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("script not understood")
        << QStringLiteral("unquoted") << QStringLiteral("program \"2024\\jaro\"");
    QTest::newRow("script unreadable")
        << QStringLiteral("unreadable") << QStringLiteral("nelze přečíst");
    QTest::newRow("send under way") << QStringLiteral("lock") << QStringLiteral("jiny-pocitac");
    QTest::newRow("data folder is the root")
        << QStringLiteral("root") << QStringLiteral("kořen serveru");
}

void PanelStatusTest::cleanRefuses()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QVERIFY(makeShared(m_remote->path(), QStringLiteral("data/old")));
    QVERIFY(writeStamped(remote(QStringLiteral("data/old/gone.avi")), QByteArray(500, 'g')));
    const QString script = remote(QStringLiteral("prog/2024/jaro/program.prg"));
    PanelTask panel = task();
    if (fault == QLatin1String("unquoted")) {
        // The media path without quotes is not understood, so the program "2024\jaro" cannot be
        // read and no file may be judged unused.
        QVERIFY(writeStamped(script, "AVI clips\\news.avi\r\n"));
    } else if (fault == QLatin1String("unreadable")) {
        // Mode 0 makes the script unreadable to the server's account.
        QVERIFY(::chmod(QFile::encodeName(script).constData(), 0) == 0);
    } else if (fault == QLatin1String("lock")) {
        writeForeignLock();
    } else {
        // Only the task's data folder is pointed at the server's root. Both folders keep their
        // files.
        panel.remoteDataDir = QStringLiteral("/");
    }
    const QStringList before = filesBelow(m_remote->path());
    CleanOptions options;
    options.journalPath = m_work->filePath(QStringLiteral("BIN/journal.tsv"));
    const Result<CleanOutcome> cleaned =
        cleanPanel(panel, *Libssh2SftpClient::factory()(), settings(), options);
    QVERIFY(!cleaned);
    QVERIFY2(cleaned.reason().contains(reason), qPrintable(cleaned.reason()));
    // The tree matches the earlier listing, so nothing was removed and no lock file was left
    // behind.
    QCOMPARE(filesBelow(m_remote->path()), before); // the lock taken was let go as well
    QVERIFY(!QFileInfo::exists(options.journalPath));
}

void PanelStatusTest::cleanVerb()
{
    QVERIFY(makeShared(m_remote->path(), QStringLiteral("data/old")));
    QVERIFY(writeStamped(remote(QStringLiteral("data/old/gone.avi")), QByteArray(500, 'g')));
    const CliRun usage = runCli(m_work->path(), {QStringLiteral("clean")});
    // "clean" without a panel is a usage error with exit status 2.
    QCOMPARE(usage.status, 2);
    const CliRun dry = runCli(m_work->path(), {QStringLiteral("clean"), QStringLiteral("--panel"),
                                               QStringLiteral("1"), QStringLiteral("--dry-run")});
    QVERIFY2(dry.status == 0, dry.err.constData());
    // Each TSV line gives the panel number, the byte count and the path with backslashes. The dry
    // run prints the same line as the real run.
    QCOMPARE(QString::fromUtf8(dry.out), QStringLiteral("1\t500\told\\gone.avi\n"));
    QVERIFY(QFileInfo::exists(remote(QStringLiteral("data/old/gone.avi"))));
    const CliRun real =
        runCli(m_work->path(), {QStringLiteral("clean"), QStringLiteral("--panel=1")});
    QVERIFY2(real.status == 0, real.err.constData());
    QCOMPARE(QString::fromUtf8(real.out), QStringLiteral("1\t500\told\\gone.avi\n"));
    // The summary of removed files goes to the error stream, so the standard output stays pure
    // TSV.
    QVERIFY2(QString::fromUtf8(real.err).contains(QStringLiteral("odstraněno 1 souborů")),
             real.err.constData());
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("data/old/gone.avi"))));
    const CliRun journal =
        runCli(m_work->path(), {QStringLiteral("journal"), QStringLiteral("--tsv")});
    // The journal verb shows the real run as a clean entry of 1 file and 500 bytes.
    QVERIFY2(journal.out.contains("\tclean\t1\t500\t"), journal.out.constData());
}

QTEST_GUILESS_MAIN(PanelStatusTest)
#include "tst_panelstatus.moc"
