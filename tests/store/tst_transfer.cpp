// The transfer to the panels against the OpenSSH test server (the main cases against the
// dropbear test server with OpenSSH's sftp-server as well): the mirrored folder tree,
// remote paths, the changed-file test, the ".part" replacement and its retries, the
// error text and files, host keys, a connection cut in the middle of an upload, uploads
// over several connections, panels served at once, the size check after the upload, the
// panels' rate limits and the dry run.
#include "CuttingRelay.h"
#include "QuirkySftpServer.h"
#include "ScriptedPrompt.h"
#include "SpySftpClient.h"
#include "TestSshd.h"
#include "WorkingFolder.h"

#include "model/ProjectData.h"
#include "store/PanelUnlock.h"
#include "store/SendJournal.h"
#include "store/SftpClient.h"
#include "store/Transfer.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace clipvane;
using namespace clipvane::test;

namespace {

const QString kProgram = QStringLiteral("show");

void writeFile(const QString& path, const QByteArray& bytes,
               const QDateTime& modified = QDateTime())
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    QVERIFY(file.flush()); // before the time is set: a later flush would change it
    if (modified.isValid())
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray bytesOf(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    return bytes;
}

// A large local file of `megabytes` MB, written a block at a time.
void writeLargeFile(const QString& path, int megabytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray block = bytesOf(1024 * 1024, 'L');
    for (int i = 0; i < megabytes; ++i)
        QCOMPARE(file.write(block), block.size());
}

// A folder the server's account can write into, even when the test runs as root.
void makeOpenFolder(const QString& path)
{
    QVERIFY(QDir().mkpath(path));
    QVERIFY(QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                  QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
}

// Every entry below `root`: its kind, size, modification time and, for a regular file the
// test can read, its bytes' hash. Links are not followed and pipes not opened.
QStringList treeSnapshot(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat entry {};
        if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
            continue;
        QString line = QStringLiteral("%1 %2 %3 %4.%5")
                           .arg(path.mid(root.size()))
                           .arg(entry.st_mode, 0, 8)
                           .arg(entry.st_size)
                           .arg(entry.st_mtim.tv_sec)
                           .arg(entry.st_mtim.tv_nsec);
        if (S_ISREG(entry.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                line +=
                    u' ' +
                    QString::fromLatin1(
                        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
        }
        entries.append(line);
    }
    entries.sort();
    return entries;
}

// What stands at the lock's place in a test: made by `make` on the server's side.
using LockSetup = std::function<void(const QString& lockPath)>;

// The panel servers the main cases run against, as the first word of a row's name: a
// row named "dropbear..." runs against the dropbear test server, any other against
// OpenSSH's.
constexpr const char* kServers[] = {"OpenSSH", "dropbear"};

void serverRows()
{
    QTest::addColumn<QString>("server");
    for (const char* server : kServers)
        QTest::newRow(server) << QString::fromLatin1(server);
}

// The tests of large files written in parts use a small split threshold and files a few
// times its size; each part stays larger than the first and the last block that a part
// written earlier is checked by before it is continued.
constexpr qint64 kTestSplitBytes = 1024 * 1024;
constexpr qint64 kLargeFileBytes = 2 * kTestSplitBytes + 12345;

SftpSettings smallSplits()
{
    SftpSettings settings;
    settings.splitBytes = kTestSplitBytes;
    return settings;
}

// A large file's content that differs at every place, of `size` bytes.
QByteArray largeContent(qint64 size)
{
    QByteArray content(size, Qt::Uninitialized);
    char* bytes = content.data();
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4093) & 0xFF);
    return content;
}

} // namespace

Q_DECLARE_METATYPE(LockSetup)

class TransferTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void mirrorsDataFolderTree_data() { serverRows(); }
    void mirrorsDataFolderTree();
    void emptyRemoteDataFolder();
    void programInSubfolder_data() { serverRows(); }
    void programInSubfolder();
    void rootRemoteDataFolder();
    void unchangedFilesAreNotSentAgain_data() { serverRows(); }
    void unchangedFilesAreNotSentAgain();
    void journalRecordsEachPass();
    void tooLittleSpaceRefusesThePanel();
    void wrongPassword();
    void unwrittenErrorFileIsNotOpened();
    void failedItemStopsProgramFiles();
    void changedHostKeyRefused();
    void connectionCutDuringUpload();
    void cutLinkThatComesBack_data() { serverRows(); }
    void cutLinkThatComesBack();
    void linkGoesSilentMidFile();
    void partLeftOnPanel_data();
    void partLeftOnPanel();
    void largeFileCutContinuesItsParts();
    void renameWhilePanelPlays_data();
    void renameWhilePanelPlays();
    void pathsLeavingDataFolder_data();
    void pathsLeavingDataFolder();
    void nothingToServe_data();
    void nothingToServe();
    void panelRateLimits_data();
    void panelRateLimits();
    void parallelUploads_data();
    void parallelUploads();
    void extraConnectionsRefused();
    void largeFileInParts_data();
    void largeFileInParts();
    void panelsInParallel_data();
    void panelsInParallel();
    void sizeMismatchFailsThatFile();
    void dryRunChangesNothing();
    void onlyRegularFilesAreSent();
    void oldCopyStaysUnlessTheNewOneIsWhole_data() { serverRows(); }
    void oldCopyStaysUnlessTheNewOneIsWhole();
    void oneSenderAtATimePerPanel();
    void hostileLockTargets_data();
    void hostileLockTargets();
    void serverIgnoringExclusiveCreate();
    void unlockPanel_data();
    void unlockPanel();
    void missingProgramRoot();
    void stopDuringLargeUpload_data();
    void stopDuringLargeUpload();
    void progressOfASmallSend();
    void filesUnderWayAtOnce();
    void failureKindInQuestion_data();
    void failureKindInQuestion();
    void silentPanelTimesOut();
    void serverWritingOnlyInOrder_data();
    void serverWritingOnlyInOrder();
    void serverReopeningFilesEmpty_data();
    void serverReopeningFilesEmpty();
    void recordsThatDoNotFit_data();
    void recordsThatDoNotFit();
    void localFileRewrittenInPlace();
    void badListingFailsThePanel_data();
    void badListingFailsThePanel();

private:
    QString local(const QString& relative) const { return m_work->path() + u'/' + relative; }
    // The line of "transfer_error.txt" before a panel's blocks.
    QString heading(int panel = 1) const
    {
        return panelTitle(panel, m_config.SFTP[static_cast<size_t>(panel - 1)].NAME) +
               QStringLiteral("\r\n");
    }
    QString remote(const QString& relative) const { return m_remote->path() + u'/' + relative; }
    void addItem(const QString& path)
    {
        PrjInfoTAG item;
        item.PATH = path;
        m_project.appendItem(item);
    }
    TransferPass runPass(Transfer* transfer = nullptr);
    std::unique_ptr<Transfer> makeTransfer();
    // A second panel on the same server with its own folders below "panel2".
    void addSecondPanel();
    // Through `relay`, a large file's first send to `server` is cut short, leaving its
    // parts and their record; `server` then takes `mode` and the relay comes back.
    void leaveLargeFileParts(QuirkySftpServer& server, CuttingRelay& relay, const QString& mode);
    // The first panel on a quirky test server that serves the remote folder as its "/".
    void useQuirkyServer(quint32 port)
    {
        SftpInfoTAG& panel = m_config.SFTP[0];
        panel.SERVER = QStringLiteral("127.0.0.1");
        panel.PORT = port;
        panel.LOGIN = QuirkySftpServer::kUser;
        panel.PASSWD = QuirkySftpServer::kPassword;
        panel.RDATA = QStringLiteral("/DATA");
        panel.RPROG = QStringLiteral("/PROGRAMS");
    }

    TestSshd m_openSsh;
    TestSshd m_server; // the server of the row under way
    std::unique_ptr<test::ScopedWorkingFolder> m_work;
    std::unique_ptr<QTemporaryDir> m_remote;
    ConfigTAG m_config;
    ProjectData m_project;
    QString m_projectName;
    std::unique_ptr<SpyServer> m_spy;
    ScriptedPrompt m_prompt;
    RecordingShell m_shell;
    RecordingProgress m_progress;
};

void TransferTest::initTestCase()
{
    CLIPVANE_REQUIRE_TEST_SSHD(m_openSsh);
}

void TransferTest::init()
{
    m_server = m_openSsh;
    if (QByteArray(QTest::currentDataTag()).startsWith("dropbear"))
        CLIPVANE_REQUIRE_TEST_SERVER(m_server, TestServerKind::Dropbear);
    // transfer_error.txt, sftp_log.txt and BIN/CFG/known_hosts belong to the working folder.
    m_work = std::make_unique<test::ScopedWorkingFolder>();
    QVERIFY(m_work->isValid());
    m_remote = std::make_unique<QTemporaryDir>(m_server.root + QStringLiteral("/t-XXXXXX"));
    QVERIFY(m_remote->isValid());
    makeOpenFolder(m_remote->path());
    makeOpenFolder(remote(QStringLiteral("DATA")));
    makeOpenFolder(remote(QStringLiteral("PROGRAMS")));

    m_config = ConfigTAG();
    m_config.DATA = local(QStringLiteral("data"));
    m_config.PROG = local(QStringLiteral("prog"));
    QVERIFY(QDir().mkpath(m_config.DATA));
    SftpInfoTAG& panel = m_config.SFTP[0];
    panel.NAME = QStringLiteral("Panel u vchodu");
    panel.SERVER = m_server.host;
    panel.PORT = m_server.port;
    panel.LOGIN = m_server.user;
    panel.PASSWD = m_server.password;
    panel.RDATA = remote(QStringLiteral("DATA"));
    panel.RPROG = remote(QStringLiteral("PROGRAMS"));
    m_config.RWAIT = 0;

    m_project = ProjectData();
    m_project.sendToPanel[0] = 1;
    m_projectName = kProgram;
    writeFile(local(QStringLiteral("prog/show/program.prg")), "AVI a.avi\r\n");
    writeFile(local(QStringLiteral("prog/show/program.xml")), "<LUMATILE6_PROGRAM/>\r\n");

    m_spy = std::make_unique<SpyServer>();
    m_prompt = ScriptedPrompt();
    m_shell = RecordingShell();
    m_progress = RecordingProgress();
}

void TransferTest::cleanup()
{
    m_spy.reset();
    m_remote.reset();
    m_work.reset();
}

std::unique_ptr<Transfer> TransferTest::makeTransfer()
{
    auto transfer = std::make_unique<Transfer>(m_project, m_config, m_projectName, m_spy->factory(),
                                               m_prompt, m_shell, m_progress);
    transfer->setPause([this](int ms) { m_spy->advance(ms); });
    return transfer;
}

TransferPass TransferTest::runPass(Transfer* transfer)
{
    if (transfer)
        return transfer->runPass();
    return makeTransfer()->runPass();
}

void TransferTest::mirrorsDataFolderTree()
{
    QVERIFY(QDir().mkpath(local(QStringLiteral("data/A/B/C"))));
    QVERIFY(QDir().mkpath(local(QStringLiteral("data/.skryte/D"))));
    writeFile(local(QStringLiteral("data/A/B/C/x.avi")), "x");

    const TransferPass pass = runPass();
    QVERIFY2(pass.succeeded(), qPrintable(pass.errorText));
    const QString data = remote(QStringLiteral("DATA"));
    QStringList dataFolders;
    for (const QString& path : m_spy->callsOf(QStringLiteral("mkdir"))) {
        if (path.startsWith(data))
            dataFolders.append(path.mid(data.size()));
    }
    QCOMPARE(dataFolders,
             (QStringList{QStringLiteral("/A"), QStringLiteral("/A/B"), QStringLiteral("/A/B/C")}));
    QVERIFY(QFileInfo(remote(QStringLiteral("DATA/A/B/C"))).isDir());
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("DATA/.skryte"))));
    // Folders are mirrored whether or not the project uses a file in them.
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("DATA/A/B/C/x.avi"))));
}

void TransferTest::emptyRemoteDataFolder()
{
    // Folders are then relative to the account's folder, files go below "/".
    const QString top = QFileInfo(m_remote->path()).fileName() + QStringLiteral("-rel");
    QVERIFY(QDir().mkpath(local(QStringLiteral("data/") + top + QStringLiteral("/B"))));
    writeFile(local(QStringLiteral("data/") + top + QStringLiteral("/news.avi")), "news");
    addItem(top + QStringLiteral("\\news.avi"));
    m_config.SFTP[0].RDATA = QString();

    runPass();
    QDir(m_server.root + u'/' + top).removeRecursively();

    const QStringList mkdirs = m_spy->callsOf(QStringLiteral("mkdir"));
    QVERIFY(mkdirs.indexOf(top) >= 0);
    QVERIFY(mkdirs.indexOf(top) < mkdirs.indexOf(top + QStringLiteral("/B")));
    QCOMPARE(m_spy->callsOf(QStringLiteral("upload")).value(0),
             QStringLiteral("/%1/news.avi.part").arg(top));
}

void TransferTest::programInSubfolder()
{
    m_projectName = QStringLiteral("2024\\spring");
    writeFile(local(QStringLiteral("prog/2024/spring/program.prg")), "AVI spring\r\n");
    writeFile(local(QStringLiteral("prog/2024/spring/program.xml")), "<x/>\r\n");
    writeFile(local(QStringLiteral("data/clips/news.avi")), "news");
    addItem(QStringLiteral("clips\\news.avi"));
    // The panel has only RPROG: every level of the program's folder is created.

    const TransferPass pass = runPass();
    QVERIFY2(pass.succeeded(), qPrintable(pass.errorText));
    QCOMPARE(readFile(remote(QStringLiteral("DATA/clips/news.avi"))), QByteArray("news"));
    QCOMPARE(readFile(remote(QStringLiteral("PROGRAMS/2024/spring/program.prg"))),
             QByteArray("AVI spring\r\n"));
    QCOMPARE(readFile(remote(QStringLiteral("PROGRAMS/2024/spring/program.xml"))),
             QByteArray("<x/>\r\n"));
    // Parents first, and nothing above RPROG while RPROG exists.
    QStringList programFolders;
    for (const QString& path : m_spy->callsOf(QStringLiteral("mkdir"))) {
        if (!path.startsWith(remote(QStringLiteral("DATA"))))
            programFolders.append(path);
    }
    QCOMPARE(programFolders, (QStringList{remote(QStringLiteral("PROGRAMS")),
                                          remote(QStringLiteral("PROGRAMS/2024")),
                                          remote(QStringLiteral("PROGRAMS/2024/spring"))}));
}

void TransferTest::rootRemoteDataFolder()
{
    // With RDATA "/" a top-level file is "/name", as the server lists it, never "//name".
    // The test server serves this machine's own tree, where nothing may be written: the
    // local file takes the size and time of an entry of "/" that is not a folder, so the
    // panel's copy is current and the dry run plans only the program files. A send
    // cannot take the panel's lock there, and so sends nothing at all.
    QString name;
    struct stat entry {};
    for (const QString& candidate :
         QDir(QStringLiteral("/"))
             .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QByteArray path = QFile::encodeName(QStringLiteral("/") + candidate);
        if (::lstat(path.constData(), &entry) == 0 &&
            (S_ISREG(entry.st_mode) || S_ISLNK(entry.st_mode)) && entry.st_size < 1024 * 1024 &&
            !candidate.contains(QLatin1Char('\\'))) {
            name = candidate;
            break;
        }
    }
    if (name.isEmpty())
        QSKIP("the root folder has no entry that is not a folder");
    writeFile(local(QStringLiteral("data/") + name), QByteArray(entry.st_size, 'x'),
              QDateTime::fromSecsSinceEpoch(entry.st_mtim.tv_sec, Qt::UTC));
    addItem(name);
    m_config.SFTP[0].RDATA = QStringLiteral("/");

    QVERIFY(runPass().succeeded() == false); // records the server's key for the dry run
    const std::vector<PanelOutcome> plan = makeTransfer()->planPass();
    QCOMPARE(plan.size(), size_t(1));
    QStringList planned;
    for (const PlannedFile& file : plan[0].planned)
        planned.append(file.remotePath);
    QCOMPARE(planned, (QStringList{remote(QStringLiteral("PROGRAMS/show/program.prg")),
                                   remote(QStringLiteral("PROGRAMS/show/program.xml"))}));

    m_spy->clear();
    const TransferPass pass = runPass();
    QVERIFY2(pass.errorText.contains(QStringLiteral("zámek panelu nelze vytvořit")),
             qPrintable(pass.errorText));
    QCOMPARE(m_spy->callsOf(QStringLiteral("upload")), QStringList());
    QCOMPARE(m_spy->callsOf(QStringLiteral("mkdir")), QStringList());
    QCOMPARE(m_spy->callsOf(QStringLiteral("remove")), QStringList());
}

void TransferTest::unchangedFilesAreNotSentAgain()
{
    // A time with milliseconds: the panel keeps whole seconds, which must count as equal.
    const QDateTime when(QDate(2023, 5, 1), QTime(12, 0, 0, 700), Qt::UTC);
    writeFile(local(QStringLiteral("data/a.avi")), bytesOf(5000, 'a'), when);
    writeFile(local(QStringLiteral("data/b.png")), bytesOf(300, 'b'), when);
    addItem(QStringLiteral("a.avi"));
    addItem(QStringLiteral("b.png"));

    QVERIFY(runPass().succeeded());
    QCOMPARE(m_spy->callsOf(QStringLiteral("upload")).size(), 4); // two media, two program files
    QCOMPARE(QFileInfo(remote(QStringLiteral("DATA/a.avi"))).lastModified().toUTC(),
             QDateTime(QDate(2023, 5, 1), QTime(12, 0, 0), Qt::UTC));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("DATA/a.avi.part"))));

    m_spy->clear();
    QVERIFY(runPass().succeeded());
    QCOMPARE(m_spy->callsOf(QStringLiteral("upload")), QStringList());
    QCOMPARE(m_spy->callsOf(QStringLiteral("rename")), QStringList());
    QVERIFY(!m_spy->callsOf(QStringLiteral("mkdir")).isEmpty()); // folders are made again

    // A local change of the same size is seen by its time.
    m_spy->clear();
    writeFile(local(QStringLiteral("data/b.png")), bytesOf(300, 'c'), when.addSecs(1));
    QVERIFY(runPass().succeeded());
    QCOMPARE(m_spy->callsOf(QStringLiteral("upload")),
             QStringList{remote(QStringLiteral("DATA/b.png.part"))});
    QCOMPARE(readFile(remote(QStringLiteral("DATA/b.png"))), bytesOf(300, 'c'));
}

void TransferTest::journalRecordsEachPass()
{
    writeFile(local(QStringLiteral("data/a.avi")), bytesOf(5000, 'a'));
    addItem(QStringLiteral("a.avi"));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QVERIFY(runPass().succeeded()); // sent
    QVERIFY(runPass().succeeded()); // nothing changed
    m_config.SFTP[0].PASSWD = QStringLiteral("nespravne-heslo");
    QVERIFY(!runPass().succeeded()); // not reached

    const Result<JournalContents> journal = readJournal();
    QVERIFY(journal.ok());
    const std::vector<JournalEntry>& entries = journal.value().entries;
    QCOMPARE(entries.size(), size_t(3));
    const QString sha = sha256Hex("AVI a.avi\r\n");
    const JournalResult results[] = {JournalResult::Done, JournalResult::Nothing,
                                     JournalResult::Failed};
    for (size_t i = 0; i < entries.size(); ++i) {
        const JournalEntry& entry = entries[i];
        QCOMPARE(entry.result, results[i]);
        QCOMPARE(entry.panel, 1);
        QCOMPARE(entry.panelName, QStringLiteral("Panel u vchodu"));
        QCOMPARE(entry.host, m_server.host);
        QCOMPARE(entry.program, kProgram);
        QCOMPARE(entry.computer, thisComputer());
        QVERIFY(entry.start >= before && entry.start <= entry.end);
        // The panel holds this computer's program after a complete pass; after a failed
        // one the journal does not know what it holds.
        QCOMPARE(entry.sha256, i < 2 ? sha : QString());
    }
    QCOMPARE(entries[0].files, 1);
    QCOMPARE(entries[0].bytes, 5000);
    QCOMPARE(entries[1].files, 0);
    QCOMPARE(entries[1].bytes, 0);
    // The panel has the record of the send that put the program there.
    const QByteArray record = readFile(remote(QStringLiteral("DATA/.clipvane.sent")));
    QVERIFY2(record.contains("program=" + kProgram.toUtf8() + '\n') &&
                 record.contains("sha256=" + sha.toLatin1() + '\n') &&
                 record.contains("computer=" + thisComputer().toUtf8() + '\n'),
             record.constData());
    // The program sent is kept as it was sent.
    const Result<QByteArray> kept = readSentProgram(sha);
    QVERIFY2(kept.ok(), qPrintable(kept.reason()));
    QCOMPARE(kept.value(), QByteArray("AVI a.avi\r\n"));
}

void TransferTest::tooLittleSpaceRefusesThePanel()
{
    // The panel's data folder on a small file system of its own: 24 MiB, of which a send
    // leaves 16 MiB free.
    const QString data = remote(QStringLiteral("DATA"));
    if (::geteuid() != 0)
        QSKIP("only root can mount the panel's small file system here");
    QVERIFY(::mount("tmpfs", QFile::encodeName(data).constData(), "tmpfs", 0,
                    "size=24m,mode=0777") == 0);
    const auto unmount =
        qScopeGuard([&data] { ::umount2(QFile::encodeName(data).constData(), MNT_DETACH); });

    writeFile(local(QStringLiteral("data/big.avi")), bytesOf(12 * 1024 * 1024, 'b'));
    writeFile(local(QStringLiteral("data/small.png")), bytesOf(1000, 's'));
    addItem(QStringLiteral("small.png"));
    addItem(QStringLiteral("big.avi"));
    const TransferPass refused = runPass();
    QVERIFY(!refused.succeeded());
    // Nothing was written: no file, no ".part", and the program stays as it was.
    QCOMPARE(QDir(data).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(m_spy->callsOf(QStringLiteral("upload")), QStringList());
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("PROGRAMS/show/program.prg"))));
    const QString errors = QString::fromUtf8(readFile(kTransferErrorFile));
    QVERIFY2(errors.contains(QStringLiteral("na disku panelu není dost místa: soubory k "
                                            "odeslání potřebují 12,0 MB, volných je 24,0 MB a "
                                            "odeslání ponechává volných alespoň 16,0 MB - na "
                                            "panel nebylo nic odesláno")) &&
                 errors.contains(QStringLiteral("clipvane-cli clean --panel 1")),
             qPrintable(errors));

    // What fits goes.
    m_project.removeItemAt(1);
    m_spy->clear();
    QVERIFY(runPass().succeeded());
    QCOMPARE(readFile(data + QStringLiteral("/small.png")), bytesOf(1000, 's'));
}

void TransferTest::wrongPassword()
{
    m_config.SFTP[0].PASSWD = QStringLiteral("nespravne-heslo");
    writeFile(local(QStringLiteral("data/a.avi")), "a");
    addItem(QStringLiteral("a.avi"));
    m_prompt.answers = {Answer::Yes, Answer::No};

    makeTransfer()->sendToPanels();

    QCOMPARE(m_prompt.records.size(), 3);
    QCOMPARE(m_prompt.records[0].caption, QStringLiteral("Odeslat data"));
    const PromptRecord& message = m_prompt.records[1];
    QCOMPARE(message.kind, PromptRecord::Tell);
    QCOMPARE(message.caption, QStringLiteral("Chyba"));
    QVERIFY2(message.text.startsWith(
                 QStringLiteral("Panel 1 – Panel u vchodu\n\nNepodařilo se spojit se serverem "
                                "%1 !\n\nZkontrolujte internetové připojení počítače nebo "
                                "opakujete pokus později.\n\n(Chyba ")
                     .arg(m_server.host)),
             qPrintable(message.text));
    QVERIFY(!message.text.contains(m_config.SFTP[0].PASSWD.str()));
    // The question names the kind of failure.
    QCOMPARE(m_prompt.records[2].text,
             QStringLiteral("Při přenosu došlo k chybám - nebyla přenesena všechna data !\n\n"
                            "(panel odmítl přihlášení)\n\nOpakovat přenos ?"));
    QCOMPARE(m_prompt.records[2].icon, PromptIcon::Error);

    // The panel's heading and the connection's block, with the server and the reason.
    const QString errors = QString::fromUtf8(readFile(kTransferErrorFile));
    const QString block = QStringLiteral("Panel 1 – Panel u vchodu\r\nNepodařilo se spojit se "
                                         "serverem %1 !\r\n(Chyba ")
                              .arg(m_server.host);
    QVERIFY2(errors.startsWith(block) && errors.endsWith(QStringLiteral(")\r\n\r\n")),
             qPrintable(errors));
    QVERIFY(errors.contains(QStringLiteral("server odmítl jméno nebo heslo")));
    QCOMPARE(m_shell.opened, QStringList{local(kTransferErrorFile)});
    QVERIFY(!QFileInfo::exists(kSftpLogFile));
    // The window said what it waited for, and was out of the way for the message.
    QCOMPARE(m_progress.events.value(0), QStringLiteral("open Přenos dat"));
    QCOMPARE(m_progress.events.value(1),
             QStringLiteral("line1 Připojuji se k panelu Panel u vchodu…"));
    QCOMPARE(m_progress.events.last(), QStringLiteral("close"));
    QCOMPARE(m_spy->callsOf(QStringLiteral("upload")), QStringList());
}

void TransferTest::unwrittenErrorFileIsNotOpened()
{
    m_config.SFTP[0].PASSWD = QStringLiteral("nespravne-heslo");
    writeFile(local(QStringLiteral("data/a.avi")), "a");
    addItem(QStringLiteral("a.avi"));
    // A folder where the list of errors goes: nothing replaces it, and whatever stands
    // there is not this pass's list.
    QVERIFY(QDir().mkpath(local(kTransferErrorFile)));
    m_prompt.answers = {Answer::Yes, Answer::No};

    makeTransfer()->sendToPanels();

    QCOMPARE(m_shell.opened, QStringList());
    const PromptRecord& told = m_prompt.records.last();
    QCOMPARE(told.kind, PromptRecord::Tell);
    QCOMPARE(told.icon, PromptIcon::Error);
    QVERIFY2(told.text.startsWith(
                 QStringLiteral("Seznam chyb přenosu se nepodařilo uložit do souboru\r\n%1\r\n(")
                     .arg(local(kTransferErrorFile))),
             qPrintable(told.text));
    QVERIFY(QFileInfo(local(kTransferErrorFile)).isDir());
}

void TransferTest::failedItemStopsProgramFiles()
{
    m_config.RWAIT = 0;
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        writeFile(local(QStringLiteral("data/") + QLatin1String(name)), name);
        addItem(QLatin1String(name));
    }
    // A folder where the upload of b.avi must go: the server refuses to open it as a file.
    makeOpenFolder(remote(QStringLiteral("DATA/b.avi.part/inside")));

    const TransferPass pass = runPass();
    QCOMPARE(pass.result, 1);
    // The bar counts bytes: 5 of each file; the failed file's never arrive.
    QVERIFY(m_progress.events.contains(QStringLiteral("range 15")));
    QCOMPARE(m_progress.positions.last(), 10);
    QVERIFY(!m_progress.events.contains(QStringLiteral("hideCancel"))); // "Zrušit" stays
    QVERIFY(m_progress.events.contains(QStringLiteral("line2 b.avi")));
    QCOMPARE(m_progress.events.last(), QStringLiteral("close"));

    QVERIFY2(pass.errorText.startsWith(
                 heading() + QStringLiteral("Chyba přenosu souboru \"b.avi\" \r\n(Chyba ")),
             qPrintable(pass.errorText));
    QCOMPARE(pass.errorText.count(QStringLiteral("Chyba přenosu souboru")), 1);
    QVERIFY(pass.errorText.endsWith(QStringLiteral(")\r\n\r\n")));
    QCOMPARE(QString::fromUtf8(readFile(kTransferErrorFile)), pass.errorText);

    QCOMPARE(readFile(remote(QStringLiteral("DATA/c.avi"))), QByteArray("c.avi"));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("PROGRAMS/show"))));

    const QByteArray log = readFile(kSftpLogFile);
    QVERIFY(log.contains("login " + m_server.user.toUtf8()));
    QVERIFY(log.contains("b.avi.part"));
    QVERIFY(!log.contains(m_server.password.toUtf8()));
}

void TransferTest::changedHostKeyRefused()
{
    QVERIFY(runPass().succeeded()); // first use: the key is recorded
    const QString knownHosts = QStringLiteral("BIN/CFG/known_hosts");
    QByteArray line = readFile(knownHosts).trimmed();
    QList<QByteArray> fields = line.split(' ');
    QCOMPARE(fields.size(), 3);
    QByteArray key = QByteArray::fromBase64(fields[2]);
    key[key.size() - 1] = static_cast<char>(key[key.size() - 1] ^ 0x5a);
    fields[2] = key.toBase64();
    writeFile(knownHosts, fields.join(' ') + '\n');

    writeFile(local(QStringLiteral("data/a.avi")), "a");
    addItem(QStringLiteral("a.avi"));
    m_spy->clear();
    const TransferPass pass = runPass();
    QCOMPARE(pass.result, 1);
    QCOMPARE(m_prompt.records.size(), 1);
    QVERIFY2(m_prompt.records[0].text.contains(QStringLiteral("klíč serveru se změnil")),
             qPrintable(m_prompt.records[0].text));
    // The message says how to accept a key that was changed on purpose.
    QVERIFY2(m_prompt.records[0].text.endsWith(
                 QStringLiteral(")\n\nPokud byl klíč serveru změněn záměrně, otevřete Nastavení "
                                "› SFTP přenos dat, stránku tohoto panelu, a stiskněte "
                                "„Zapomenout klíč serveru“.")),
             qPrintable(m_prompt.records[0].text));
    QCOMPARE(pass.failureKind, FailureKind::HostKey);
    // Refused before the password was sent, and nothing reached the panel.
    QCOMPARE(m_spy->calls.size(), 1);
    QVERIFY(m_spy->calls[0].startsWith(QStringLiteral("connect ")));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("DATA/a.avi"))));
}

// The lines the progress window showed while lost connections were made again.
QStringList reconnectLines(const RecordingProgress& progress)
{
    QStringList lines;
    for (const QString& event : progress.events) {
        if (event.startsWith(QStringLiteral("line2 Spojení přerušeno")))
            lines.append(event.mid(6));
    }
    return lines;
}

// The calls that wrote `path`: a whole upload, or ranges with their offsets and lengths.
QStringList writesOf(const QStringList& calls, const QString& path)
{
    QStringList writes;
    for (const QString& call : calls) {
        if (call == QStringLiteral("upload ") + path ||
            call.startsWith(QStringLiteral("uploadRange ") + path + u' '))
            writes.append(call);
    }
    return writes;
}

qint64 rangeBytes(const QStringList& writes)
{
    qint64 bytes = 0;
    for (const QString& call : writes) {
        const QString span = call.section(u' ', -1);
        bytes += span.section(u'+', 1).toLongLong();
    }
    return bytes;
}

void TransferTest::connectionCutDuringUpload()
{
    const QByteArray old = bytesOf(70000, 'o');
    writeFile(remote(QStringLiteral("DATA/big.avi")), old,
              QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    const QByteArray fresh = bytesOf(3 * 1024 * 1024, 'n');
    writeFile(local(QStringLiteral("data/big.avi")), fresh);
    writeFile(local(QStringLiteral("data/small.png")), "small");
    addItem(QStringLiteral("big.avi"));
    addItem(QStringLiteral("small.png"));

    {
        // The link goes down for good: every attempt to connect again is refused.
        CuttingRelay relay(m_server.port, 1024 * 1024);
        m_config.SFTP[0].PORT = relay.port();
        const TransferPass pass = runPass();
        QVERIFY(relay.cut());
        QCOMPARE(pass.result, 2); // both files fail once the link is gone
        QVERIFY(pass.errorText.startsWith(heading() +
                                          QStringLiteral("Chyba přenosu souboru \"big.avi\"")));
        // Each says that the connection was lost for good, and then what the library said.
        static const QRegularExpression lostForGood(
            QStringLiteral("\\(Chyba spojení s panelem bylo přerušeno a nepodařilo se je znovu "
                           "navázat \\(5 pokusů\\) - [^\r]+\\)\r\n"));
        QCOMPARE(pass.errorText.count(lostForGood), 2);
        QVERIFY(QString::fromUtf8(readFile(QStringLiteral("transfer_error.txt")))
                    .contains(QStringLiteral("Chyba přenosu souboru \"big.avi\"")));
        // Five attempts for the panel, however many of its connections were lost.
        QCOMPARE(reconnectLines(m_progress),
                 (QStringList{QStringLiteral("Spojení přerušeno – znovu se připojuji (1/5)…"),
                              QStringLiteral("Spojení přerušeno – znovu se připojuji (2/5)…"),
                              QStringLiteral("Spojení přerušeno – znovu se připojuji (3/5)…"),
                              QStringLiteral("Spojení přerušeno – znovu se připojuji (4/5)…"),
                              QStringLiteral("Spojení přerušeno – znovu se připojuji (5/5)…")}));
    }
    // The panel still has its old file, whole, and what reached it of the new one.
    QCOMPARE(readFile(remote(QStringLiteral("DATA/big.avi"))), old);
    const qint64 held = QFileInfo(remote(QStringLiteral("DATA/big.avi.part"))).size();
    QVERIFY2(held > 0 && held < fresh.size(), qPrintable(QString::number(held)));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("PROGRAMS/show/program.prg"))));

    // The next send continues the ".part" where it ends.
    m_spy->clear();
    m_config.SFTP[0].PORT = m_server.port;
    const TransferPass again = runPass();
    QVERIFY2(again.succeeded(), qPrintable(again.errorText));
    // (The server may still have been writing what reached it when the test looked.)
    const QString part = remote(QStringLiteral("DATA/big.avi.part"));
    const QStringList writes = writesOf(m_spy->calls, part);
    QCOMPARE(writes.size(), 1);
    const qint64 continuedAt = writes[0].section(u' ', -1).section(u'+', 0, 0).toLongLong();
    QVERIFY2(continuedAt >= held && rangeBytes(writes) == fresh.size() - continuedAt,
             qPrintable(writes[0]));
    QCOMPARE(readFile(remote(QStringLiteral("DATA/big.avi"))), fresh);
    QVERIFY(!QFileInfo::exists(part));
    QVERIFY(QFileInfo::exists(remote(QStringLiteral("PROGRAMS/show/program.prg"))));
}

void TransferTest::cutLinkThatComesBack()
{
    const QByteArray fresh = bytesOf(3 * 1024 * 1024, 'c');
    writeFile(local(QStringLiteral("data/clip.avi")), fresh);
    addItem(QStringLiteral("clip.avi"));

    const qint64 cutAfter = 1024 * 1024;
    CuttingRelay relay(m_server.port, cutAfter, CuttingRelay::AfterCut::ComesBack);
    m_config.SFTP[0].PORT = relay.port();
    const TransferPass pass = runPass();
    QVERIFY(relay.cut());
    // One pass, no question: the connection was made again and the file continued.
    QVERIFY2(pass.succeeded(), qPrintable(pass.errorText));
    QCOMPARE(reconnectLines(m_progress),
             QStringList{QStringLiteral("Spojení přerušeno – znovu se připojuji (1/5)…")});
    QCOMPARE(readFile(remote(QStringLiteral("DATA/clip.avi"))), fresh);
    QVERIFY(QFileInfo::exists(remote(QStringLiteral("PROGRAMS/show/program.prg"))));
    // Not written again from its start: continued where the server's copy ended.
    const QString part = remote(QStringLiteral("DATA/clip.avi.part"));
    const QStringList writes = writesOf(m_spy->calls, part);
    QCOMPARE(writes.size(), 2);
    QCOMPARE(writes[0], QStringLiteral("upload ") + part);
    const qint64 continuedAt = writes[1].section(u' ', -1).section(u'+', 0, 0).toLongLong();
    QVERIFY2(continuedAt > 0 && rangeBytes({writes[1]}) == fresh.size() - continuedAt,
             qPrintable(writes[1]));
    QVERIFY(m_prompt.records.isEmpty());
}

void TransferTest::linkGoesSilentMidFile()
{
    // Nothing more arrives either way, and nothing says the link is gone: the silence
    // itself ends the connection, a new one is made and the file continued.
    const QByteArray fresh = bytesOf(3 * 1024 * 1024, 's');
    writeFile(local(QStringLiteral("data/clip.avi")), fresh);
    addItem(QStringLiteral("clip.avi"));
    CuttingRelay relay(m_server.port, 1024 * 1024, CuttingRelay::AfterCut::GoesSilent);
    m_config.SFTP[0].PORT = relay.port();
    SftpSettings settings;
    settings.idleTimeoutMs = 1500;
    const auto transfer = makeTransfer();
    transfer->setClientSettings(settings);
    const TransferPass pass = transfer->runPass();
    QVERIFY(relay.cut());
    QVERIFY2(pass.succeeded(), qPrintable(pass.errorText));
    QCOMPARE(readFile(remote(QStringLiteral("DATA/clip.avi"))), fresh);
    QCOMPARE(reconnectLines(m_progress),
             QStringList{QStringLiteral("Spojení přerušeno – znovu se připojuji (1/5)…")});
    QVERIFY2(relay.connections() >= 2, qPrintable(QString::number(relay.connections())));
}

void TransferTest::partLeftOnPanel_data()
{
    QTest::addColumn<int>("partBytes");
    QTest::addColumn<bool>("tailDiffers");
    QTest::addColumn<int>("localChangedSecs"); // the local file's time after the part's
    QTest::addColumn<bool>("continued");

    QTest::newRow("holds the file's beginning") << 300000 << false << -60 << true;
    QTest::newRow("its last block differs") << 300000 << true << -60 << false;
    QTest::newRow("local file changed since") << 300000 << false << 60 << false;
    QTest::newRow("longer than the local file") << 600000 << false << -60 << false;
}

void TransferTest::partLeftOnPanel()
{
    QFETCH(int, partBytes);
    QFETCH(bool, tailDiffers);
    QFETCH(int, localChangedSecs);
    QFETCH(bool, continued);

    const QDateTime written(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    const QByteArray fresh = bytesOf(500000, 'p');
    writeFile(local(QStringLiteral("data/clip.avi")), fresh, written.addSecs(localChangedSecs));
    addItem(QStringLiteral("clip.avi"));
    QByteArray held = partBytes <= fresh.size() ? fresh.left(partBytes) : bytesOf(partBytes, 'p');
    if (tailDiffers)
        held[held.size() - 100] = static_cast<char>(held[held.size() - 100] ^ 0x5A);
    makeOpenFolder(remote(QStringLiteral("DATA")));
    const QString part = remote(QStringLiteral("DATA/clip.avi.part"));
    {
        // Left by an earlier send: written by the server's account, at `written`.
        const QString source = local(QStringLiteral("held.part"));
        writeFile(source, held, written);
        Libssh2SftpClient client;
        QVERIFY(client.sftpConnect(m_server.host, m_server.port)); // known from now on
        QVERIFY(client.sftpLogin(m_server.user, m_server.password));
        QVERIFY(client.sftpStart());
        QVERIFY(client.sftpUpload(part, source));
        QVERIFY(client.sftpCopyAttributes(source, part));
        client.sftpDisconnect();
    }

    // The dry run tells what a send would do, and what it would still write.
    const std::vector<PanelOutcome> plan = makeTransfer()->planPass();
    QCOMPARE(plan.size(), size_t(1));
    const auto planned =
        std::find_if(plan[0].planned.begin(), plan[0].planned.end(), [](const PlannedFile& file) {
            return file.remotePath.endsWith(u"/clip.avi");
        });
    QVERIFY(planned != plan[0].planned.end());
    QCOMPARE(sendReasonName(planned->reason),
             continued ? QStringLiteral("resume") : QStringLiteral("missing"));
    QCOMPARE(planned->sendBytes, continued ? fresh.size() - partBytes : fresh.size());
    QCOMPARE(readFile(part), held); // the dry run changed nothing

    m_spy->clear();
    const TransferPass pass = runPass();
    QVERIFY2(pass.succeeded(), qPrintable(pass.errorText));
    QCOMPARE(readFile(remote(QStringLiteral("DATA/clip.avi"))), fresh);
    const QStringList writes = writesOf(m_spy->calls, part);
    if (continued) {
        QCOMPARE(writes, QStringList{QStringLiteral("uploadRange %1 %2+%3")
                                         .arg(part)
                                         .arg(partBytes)
                                         .arg(fresh.size() - partBytes)});
    } else {
        QCOMPARE(writes, QStringList{QStringLiteral("upload ") + part});
    }
}

void TransferTest::largeFileCutContinuesItsParts()
{
    const QString path = local(QStringLiteral("data/film.avi"));
    writeLargeFile(path, int(SftpSettings().splitBytes / (1024 * 1024)) + 1);
    const qint64 size = QFileInfo(path).size();
    addItem(QStringLiteral("film.avi"));

    CuttingRelay relay(m_server.port, 12 * 1024 * 1024);
    m_config.SFTP[0].PORT = relay.port();
    const TransferPass pass = runPass();
    QVERIFY(relay.cut());
    QCOMPARE(pass.result, 1);
    QVERIFY(pass.errorText.contains(QStringLiteral("Chyba přenosu souboru \"film.avi\"")));
    // Written at several places at once: what each part holds is recorded here.
    QCOMPARE(QDir(QStringLiteral("BIN/CFG/parts")).entryList(QDir::Files).size(), 1);

    relay.comeBack();
    m_spy->clear();
    const TransferPass again = runPass();
    QVERIFY2(again.succeeded(), qPrintable(again.errorText));
    const QString part = remote(QStringLiteral("DATA/film.avi.part"));
    const QStringList writes = writesOf(m_spy->calls, part);
    // The parts are continued: nothing created anew, and most of what went before stays.
    QVERIFY2(!writes.isEmpty() && !writes.join(u'\n').contains(QStringLiteral(" 0+0")),
             qPrintable(writes.join(u'\n')));
    QVERIFY2(rangeBytes(writes) < size - 6 * 1024 * 1024, qPrintable(writes.join(u'\n')));
    QCOMPARE(readFile(remote(QStringLiteral("DATA/film.avi"))), readFile(path));
    // Done with: the record goes.
    QVERIFY(QDir(QStringLiteral("BIN/CFG/parts")).entryList(QDir::Files).isEmpty());
}

void TransferTest::renameWhilePanelPlays_data()
{
    QTest::addColumn<int>("rwait");
    QTest::addColumn<int>("heldForMs");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<int>("renames");

    QTest::newRow("not held, one attempt") << 0 << 0 << true << 1;
    QTest::newRow("released within the wait") << 3 << 2000 << true << 3;
    QTest::newRow("held past the wait") << 2 << 10000 << false << 3;
}

void TransferTest::renameWhilePanelPlays()
{
    QFETCH(int, rwait);
    QFETCH(int, heldForMs);
    QFETCH(bool, replaced);
    QFETCH(int, renames);

    m_config.RWAIT = static_cast<quint32>(rwait);
    const QByteArray old = QByteArrayLiteral("old version");
    writeFile(remote(QStringLiteral("DATA/spot.avi")), old,
              QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    writeFile(local(QStringLiteral("data/spot.avi")), "new version");
    addItem(QStringLiteral("spot.avi"));
    m_spy->heldPath = remote(QStringLiteral("DATA/spot.avi"));
    m_spy->heldForMs = heldForMs;

    const TransferPass pass = runPass();
    const QStringList spotRenames =
        m_spy->callsOf(QStringLiteral("rename")).filter(QStringLiteral("spot.avi"));
    QCOMPARE(spotRenames.size(), renames);
    QCOMPARE(m_spy->elapsedMs, (renames - 1) * 1000);
    if (replaced) {
        QVERIFY2(pass.succeeded(), qPrintable(pass.errorText));
        QCOMPARE(readFile(remote(QStringLiteral("DATA/spot.avi"))), QByteArray("new version"));
        QVERIFY(!QFileInfo::exists(remote(QStringLiteral("DATA/spot.avi.part"))));
        QVERIFY(QFileInfo::exists(remote(QStringLiteral("PROGRAMS/show/program.prg"))));
    } else {
        QCOMPARE(pass.result, 1);
        QVERIFY(pass.errorText.startsWith(heading() +
                                          QStringLiteral("Chyba přenosu souboru \"spot.avi\"")));
        QCOMPARE(pass.failureKind, FailureKind::FileInUse);
        QCOMPARE(readFile(remote(QStringLiteral("DATA/spot.avi"))), old);
        QCOMPARE(readFile(remote(QStringLiteral("DATA/spot.avi.part"))), QByteArray("new version"));
        QVERIFY(!QFileInfo::exists(remote(QStringLiteral("PROGRAMS/show/program.prg"))));
        QVERIFY(QFileInfo::exists(kSftpLogFile));
    }
}

void TransferTest::pathsLeavingDataFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("parent level") << QStringLiteral("..\\secret.avi");
    QTest::newRow("inner parent level") << QStringLiteral("clips\\..\\..\\secret.avi");
    QTest::newRow("absolute") << QStringLiteral("\\etc\\hostname");
}

void TransferTest::pathsLeavingDataFolder()
{
    QFETCH(QString, path);
    writeFile(local(QStringLiteral("secret.avi")), "secret");
    writeFile(local(QStringLiteral("data/a.avi")), "a");
    addItem(path);
    addItem(QStringLiteral("a.avi"));

    const TransferPass pass = runPass();
    QCOMPARE(pass.result, 1);
    QVERIFY(pass.errorText.startsWith(heading() +
                                      QStringLiteral("Chyba přenosu souboru \"%1\"").arg(path)));
    QCOMPARE(m_spy->callsOf(QStringLiteral("upload")),
             QStringList{remote(QStringLiteral("DATA/a.avi.part"))});
    QCOMPARE(m_progress.positions, QList<int>{1});
}

void TransferTest::nothingToServe_data()
{
    QTest::addColumn<bool>("flagged");
    QTest::addColumn<bool>("named");
    QTest::newRow("panel not checked") << false << true;
    QTest::newRow("checked panel without a name") << true << false;
}

void TransferTest::nothingToServe()
{
    QFETCH(bool, flagged);
    QFETCH(bool, named);
    m_project.sendToPanel[0] = flagged ? 1 : 0;
    if (!named)
        m_config.SFTP[0].NAME = QString();
    writeFile(local(QStringLiteral("data/a.avi")), "a");
    addItem(QStringLiteral("a.avi"));

    // Nothing is sent, and the user is not told that it was: no question, no success.
    makeTransfer()->sendToPanels();
    QCOMPARE(m_spy->calls, QStringList());
    QCOMPARE(m_prompt.records.size(), 1);
    QCOMPARE(m_prompt.records[0].kind, PromptRecord::Tell);
    QCOMPARE(m_prompt.records[0].text,
             QStringLiteral("Nic nebylo odesláno – není zaškrtnut žádný panel."));
    QCOMPARE(m_prompt.records[0].caption, QStringLiteral("Odeslat data"));
    QVERIFY(!QFileInfo::exists(kTransferErrorFile));
}

void TransferTest::panelRateLimits_data()
{
    // RATE of panels 1 and 2 in kB/s, the command line's override in bytes per second
    // (-1: none), and the tasks' limits in bytes per second.
    QTest::addColumn<quint32>("rate1");
    QTest::addColumn<quint32>("rate2");
    QTest::addColumn<qint64>("overrideRate");
    QTest::addColumn<qint64>("limit1");
    QTest::addColumn<qint64>("limit2");
    QTest::newRow("no limits") << 0u << 0u << qint64(-1) << qint64(0) << qint64(0);
    QTest::newRow("each panel its own, 1 kB = 1024 bytes")
        << 500u << 0u << qint64(-1) << qint64(512000) << qint64(0);
    QTest::newRow("the setting's largest value")
        << 1000000u << 1u << qint64(-1) << qint64(1024000000) << qint64(1024);
    QTest::newRow("override replaces every panel's limit")
        << 500u << 0u << qint64(200000) << qint64(200000) << qint64(200000);
    QTest::newRow("override 0 lifts them") << 500u << 64u << qint64(0) << qint64(0) << qint64(0);
}

void TransferTest::panelRateLimits()
{
    QFETCH(quint32, rate1);
    QFETCH(quint32, rate2);
    QFETCH(qint64, overrideRate);
    QFETCH(qint64, limit1);
    QFETCH(qint64, limit2);
    addSecondPanel();
    m_config.SFTP[0].RATE = rate1;
    m_config.SFTP[1].RATE = rate2;
    const std::unique_ptr<Transfer> transfer = makeTransfer();
    if (overrideRate >= 0)
        transfer->overrideRateLimit(overrideRate);

    const std::vector<PanelTask> tasks = transfer->panelTasks();
    QCOMPARE(tasks.size(), size_t(2));
    QCOMPARE(tasks[0].rateLimit, limit1);
    QCOMPARE(tasks[1].rateLimit, limit2);
}

// Every file below `root` with its size, time and content, and every folder.
QStringList treeOf(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = QDir(root).relativeFilePath(info.filePath());
        entries.append(info.isDir() ? relative + u'/'
                                    : QStringLiteral("%1 %2 %3 %4")
                                          .arg(relative)
                                          .arg(info.size())
                                          .arg(info.lastModified().toSecsSinceEpoch())
                                          .arg(QString::fromLatin1(
                                              QCryptographicHash::hash(readFile(info.filePath()),
                                                                       QCryptographicHash::Md5)
                                                  .toHex())));
    }
    entries.sort();
    return entries;
}

void TransferTest::addSecondPanel()
{
    makeOpenFolder(remote(QStringLiteral("panel2/DATA")));
    makeOpenFolder(remote(QStringLiteral("panel2/PROGRAMS")));
    SftpInfoTAG& second = m_config.SFTP[1];
    second = m_config.SFTP[0];
    second.NAME = QStringLiteral("Panel na náměstí");
    second.RDATA = remote(QStringLiteral("panel2/DATA"));
    second.RPROG = remote(QStringLiteral("panel2/PROGRAMS"));
    m_project.sendToPanel[1] = 1;
}

void TransferTest::parallelUploads_data()
{
    QTest::addColumn<QList<int>>("failing"); // items whose upload the server refuses
    for (const char* server : kServers) {
        QTest::addRow("%s: all arrive", server) << QList<int>{};
        QTest::addRow("%s: some fail", server) << QList<int>{1, 6, 10};
    }
}

void TransferTest::parallelUploads()
{
    QFETCH(QList<int>, failing);
    // Twelve changed files in two folders, some replacing older copies: more than the
    // connections, so each connection sends several.
    const QDateTime when(QDate(2024, 2, 3), QTime(4, 5, 6), Qt::UTC);
    makeOpenFolder(remote(QStringLiteral("DATA/a")));
    makeOpenFolder(remote(QStringLiteral("DATA/b")));
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        const QString path = QStringLiteral("%1\\f%2.avi").arg(i % 2 ? u"b" : u"a").arg(i);
        paths.append(path);
        writeFile(local(QStringLiteral("data/") + toRemoteSlashes(path)),
                  bytesOf(20000 + i * 997, char('a' + i)), when.addSecs(i));
        if (i % 3 == 0)
            writeFile(remote(QStringLiteral("DATA/") + toRemoteSlashes(path)), "old",
                      when.addDays(-1));
        if (failing.contains(i))
            makeOpenFolder(remote(QStringLiteral("DATA/") + toRemoteSlashes(path) +
                                  QStringLiteral(".part/inside")));
        addItem(path);
    }

    const TransferPass pass = runPass();
    QCOMPARE(m_spy->clientsMade, PanelTransfer::kMaxConnections);
    QStringList expected;
    for (const int i : failing)
        expected.append(paths[i]);
    QStringList reported;
    QVERIFY(pass.errorText.isEmpty() || pass.errorText.startsWith(heading()));
    for (const QString& block :
         pass.errorText.mid(heading().size())
             .split(QStringLiteral("Chyba přenosu souboru \""), Qt::SkipEmptyParts))
        reported.append(block.section(u'"', 0, 0));
    QCOMPARE(reported, expected); // item order, whichever connection finished first
    QCOMPARE(pass.result, int(failing.size()));
    // The bar ends at the bytes that arrived, scaled to its 16-bit range.
    qint64 total = 0;
    qint64 arrived = 0;
    for (int i = 0; i < 12; ++i) {
        total += 20000 + i * 997;
        if (!failing.contains(i))
            arrived += 20000 + i * 997;
    }
    QCOMPARE(m_progress.events.filter(QStringLiteral("range ")).last(),
             QStringLiteral("range %1").arg(kProgressMaximumRange));
    QCOMPARE(m_progress.positions.last(), int(arrived * kProgressMaximumRange / total));
    QCOMPARE(QFileInfo::exists(remote(QStringLiteral("PROGRAMS/show/program.prg"))),
             failing.isEmpty());

    for (int i = 0; i < 12; ++i) {
        if (failing.contains(i))
            continue;
        const QString path = remote(QStringLiteral("DATA/") + toRemoteSlashes(paths[i]));
        QCOMPARE(readFile(path), bytesOf(20000 + i * 997, char('a' + i)));
        QCOMPARE(QFileInfo(path).lastModified().toUTC(), when.addSecs(i));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".part")));
    }

    // Nothing is left to send for the files that arrived.
    m_spy->clear();
    runPass();
    QCOMPARE(m_spy->callsOf(QStringLiteral("upload")).size(), failing.size());
}

void TransferTest::extraConnectionsRefused()
{
    // A server that takes one connection only: everything goes over that one.
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("f%1.avi").arg(i);
        writeFile(local(QStringLiteral("data/") + name), bytesOf(5000, char('k' + i)));
        addItem(name);
    }
    m_spy->connectionLimit = 1;

    const TransferPass pass = runPass();
    QVERIFY2(pass.succeeded(), qPrintable(pass.errorText));
    QCOMPARE(m_prompt.records.size(), 0);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(readFile(remote(QStringLiteral("DATA/f%1.avi").arg(i))),
                 bytesOf(5000, char('k' + i)));
    QVERIFY(QFileInfo::exists(remote(QStringLiteral("PROGRAMS/show/program.xml"))));
}

void TransferTest::largeFileInParts_data()
{
    QTest::addColumn<int>("connectionLimit"); // 0: the server takes every connection
    for (const char* server : kServers) {
        QTest::addRow("%s: four connections", server) << 0;
        QTest::addRow("%s: server takes two", server) << 2;
        QTest::addRow("%s: server takes one", server) << 1; // the ranges one after the other
    }
}

void TransferTest::largeFileInParts()
{
    QFETCH(int, connectionLimit);
    // One large changed file, replacing an older copy, with a size that the connections
    // cannot share evenly: each writes its part; the file arrives whole, with its time.
    const QDateTime when(QDate(2024, 6, 7), QTime(8, 9, 10), Qt::UTC);
    const QByteArray content = largeContent(kLargeFileBytes);
    writeFile(local(QStringLiteral("data/velky.avi")), content, when);
    writeFile(remote(QStringLiteral("DATA/velky.avi")), "old", when.addDays(-1));
    addItem(QStringLiteral("velky.avi"));
    m_spy->connectionLimit = connectionLimit;

    const std::unique_ptr<Transfer> transfer = makeTransfer();
    transfer->setClientSettings(smallSplits());
    const TransferPass pass = runPass(transfer.get());
    QVERIFY2(pass.succeeded(), qPrintable(pass.errorText));
    const QString path = remote(QStringLiteral("DATA/velky.avi"));
    QVERIFY(readFile(path) == content);
    QCOMPARE(QFileInfo(path).lastModified().toUTC(), when);
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".part")));
    // The parts, each written once, as many whatever the connections (a record is checked
    // against them): the first connection also creates the file.
    const QStringList ranges = m_spy->callsOf(QStringLiteral("uploadRange"));
    QCOMPARE(ranges.size(), PartRecords::kRanges + 1);
    QVERIFY(!m_spy->callsOf(QStringLiteral("upload"))
                 .contains(remote(QStringLiteral("DATA/velky.avi.part"))));
}

void TransferTest::panelsInParallel_data()
{
    QTest::addColumn<bool>("firstFails");
    QTest::newRow("second panel fails") << false;
    QTest::newRow("both fail, the first more slowly") << true;
}

void TransferTest::panelsInParallel()
{
    QFETCH(bool, firstFails);
    addSecondPanel();
    // Panel 1 has a large file to send as well, so that it ends after panel 2.
    writeFile(local(QStringLiteral("data/big.avi")), bytesOf(4 * 1024 * 1024, 'g'));
    writeFile(local(QStringLiteral("data/a.avi")), "a");
    writeFile(local(QStringLiteral("data/b.avi")), "b");
    addItem(QStringLiteral("big.avi"));
    addItem(QStringLiteral("a.avi"));
    addItem(QStringLiteral("b.avi"));
    if (firstFails)
        makeOpenFolder(remote(QStringLiteral("DATA/a.avi.part/inside")));
    makeOpenFolder(remote(QStringLiteral("panel2/DATA/b.avi.part/inside")));

    const TransferPass pass = runPass();
    // Each panel's blocks below its heading, in panel order.
    QCOMPARE(pass.errorText.count(QStringLiteral("Chyba přenosu souboru")), firstFails ? 2 : 1);
    if (firstFails)
        QVERIFY(pass.errorText.startsWith(heading(1) +
                                          QStringLiteral("Chyba přenosu souboru \"a.avi\"")));
    else
        QVERIFY(!pass.errorText.contains(heading(1)));
    QVERIFY(
        pass.errorText.contains(heading(2) + QStringLiteral("Chyba přenosu souboru \"b.avi\"")));
    QCOMPARE(QString::fromUtf8(readFile(kTransferErrorFile)), pass.errorText);
    // The log left behind is the last failing panel's, as one panel after the other.
    QVERIFY(
        readFile(kSftpLogFile).contains(remote(QStringLiteral("panel2/DATA/b.avi.part")).toUtf8()));

    QCOMPARE(readFile(remote(QStringLiteral("DATA/big.avi"))), bytesOf(4 * 1024 * 1024, 'g'));
    QCOMPARE(readFile(remote(QStringLiteral("panel2/DATA/big.avi"))),
             bytesOf(4 * 1024 * 1024, 'g'));
    QCOMPARE(readFile(remote(QStringLiteral("panel2/DATA/a.avi"))), QByteArray("a"));
    QCOMPARE(QFileInfo::exists(remote(QStringLiteral("PROGRAMS/show/program.prg"))), !firstFails);
    // One progress window for the pass, over the items of both panels.
    QCOMPARE(m_progress.events.count(QStringLiteral("open Přenos dat")), 1);
    QCOMPARE(m_progress.events.filter(QStringLiteral("range ")).last(),
             QStringLiteral("range %1").arg(kProgressMaximumRange));
    QCOMPARE(m_progress.events.last(), QStringLiteral("close"));
}

void TransferTest::sizeMismatchFailsThatFile()
{
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        writeFile(local(QStringLiteral("data/") + QLatin1String(name)), QByteArray(name) + "-data");
        addItem(QLatin1String(name));
    }
    m_spy->shortPath = remote(QStringLiteral("DATA/b.avi"));

    const TransferPass pass = runPass();
    QCOMPARE(pass.result, 1);
    QCOMPARE(pass.errorText,
             heading() + transferErrorBlock(QStringLiteral("b.avi"),
                                            QStringLiteral("soubor na serveru má po přenosu "
                                                           "9 B, místní soubor 10 B - soubor "
                                                           "nebyl přenesen celý")));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("PROGRAMS/show/program.prg"))));
    QVERIFY(QFileInfo::exists(kSftpLogFile));
}

void TransferTest::oldCopyStaysUnlessTheNewOneIsWhole()
{
    // The panel has a good copy; the new one is still being written locally while it is
    // sent, then arrives one byte short: the good copy stays both times.
    m_config.RWAIT = 0;
    const QDateTime when(QDate(2023, 5, 1), QTime(12, 0), Qt::UTC);
    writeFile(local(QStringLiteral("data/a.avi")), bytesOf(2000, 'g'), when);
    addItem(QStringLiteral("a.avi"));
    QVERIFY(runPass().succeeded());
    writeFile(local(QStringLiteral("data/a.avi")), bytesOf(1400, 'n'), when.addSecs(60));

    m_spy->afterUpload = [this](const QString& remotePath) {
        if (remotePath.endsWith(QStringLiteral("a.avi.part"))) {
            QFile grown(local(QStringLiteral("data/a.avi")));
            if (grown.open(QIODevice::Append))
                grown.write(bytesOf(600, 'n'));
        }
    };
    TransferPass pass = runPass();
    QVERIFY2(pass.errorText.contains(QStringLiteral("změnil")), qPrintable(pass.errorText));
    QCOMPARE(readFile(remote(QStringLiteral("DATA/a.avi"))), bytesOf(2000, 'g'));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("DATA/a.avi.part"))));

    m_spy->afterUpload = nullptr;
    writeFile(local(QStringLiteral("data/a.avi")), bytesOf(1400, 'n'), when.addSecs(120));
    m_spy->shortPath = remote(QStringLiteral("DATA/a.avi.part"));
    pass = runPass();
    QVERIFY2(pass.errorText.contains(QStringLiteral("nebyl nahrazen")), qPrintable(pass.errorText));
    QCOMPARE(readFile(remote(QStringLiteral("DATA/a.avi"))), bytesOf(2000, 'g'));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("DATA/a.avi.part"))));

    m_spy->shortPath.clear();
    QVERIFY(runPass().succeeded());
    QCOMPARE(readFile(remote(QStringLiteral("DATA/a.avi"))), bytesOf(1400, 'n'));
}

void TransferTest::oneSenderAtATimePerPanel()
{
    m_config.RWAIT = 0;
    writeFile(local(QStringLiteral("data/a.avi")), "a");
    addItem(QStringLiteral("a.avi"));
    const QString lock = remote(QStringLiteral("DATA/.clipvane.lock"));
    makeOpenFolder(remote(QStringLiteral("DATA")));

    // Another computer's sender holds the panel: told who and since when, nothing touched.
    const QByteArray foreign = panelLockText(QStringLiteral("jiny-pocitac"), 4242,
                                             QDateTime(QDate(2026, 12, 13), QTime(10, 0), Qt::UTC))
                                   .toUtf8();
    writeFile(lock, foreign, QDateTime::currentDateTimeUtc());
    TransferPass pass = runPass();
    QVERIFY2(pass.errorText.contains(QStringLiteral("jiny-pocitac, proces 4242, od 13.12.2026 "
                                                    "10:00:00 UTC")),
             qPrintable(pass.errorText));
    QCOMPARE(m_spy->callsOf(QStringLiteral("upload")), QStringList());
    QCOMPARE(m_spy->callsOf(QStringLiteral("mkdir")), QStringList());
    QCOMPARE(readFile(lock), foreign);

    // A lock older than its age, or left by a process of this computer that has ended,
    // is taken over; the lock goes when the send ends.
    for (const bool old : {true, false}) {
        const QByteArray leftover = old ? foreign
                                        : panelLockText(QSysInfo::machineHostName(), 2147483647,
                                                        QDateTime::currentDateTimeUtc())
                                              .toUtf8();
        const QDateTime written = old ? QDateTime::currentDateTimeUtc().addSecs(-13 * 3600)
                                      : QDateTime::currentDateTimeUtc();
        writeFile(lock, leftover, written);
        writeFile(local(QStringLiteral("data/a.avi")), old ? "old" : "gone",
                  QDateTime::currentDateTimeUtc().addSecs(old ? -60 : -30));
        pass = runPass();
        QVERIFY2(pass.succeeded(), qPrintable(pass.errorText));
        QVERIFY(!QFileInfo::exists(lock));
        QCOMPARE(readFile(remote(QStringLiteral("DATA/a.avi"))), QByteArray(old ? "old" : "gone"));
    }
}

void TransferTest::hostileLockTargets_data()
{
    QTest::addColumn<LockSetup>("make");
    QTest::addColumn<QString>("reason");
    const QByteArray foreign =
        panelLockText(QStringLiteral("jiny-pocitac"), 4242,
                      QDateTime::currentDateTimeUtc().addSecs(-60), QStringLiteral("abc"))
            .toUtf8();
    QTest::newRow("directory") << LockSetup([](const QString& lock) {
        QVERIFY(QDir().mkpath(lock));
    }) << QStringLiteral("na místě zámku panelu je složka");
    QTest::newRow("dangling link") << LockSetup([](const QString& lock) {
        QVERIFY(QFile::link(QStringLiteral("nikam"), lock));
    }) << QStringLiteral("na místě zámku panelu je symbolický odkaz");
    QTest::newRow("FIFO") << LockSetup([](const QString& lock) {
        QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0666), 0);
    }) << QStringLiteral("na místě zámku panelu je roura, zařízení nebo soket");
    QTest::newRow("mode 000") << LockSetup([foreign](const QString& lock) {
        writeFile(lock, foreign);
        QVERIFY(QFile::setPermissions(lock, QFileDevice::Permissions()));
    }) << QStringLiteral("neplatný zámek panelu (obsah zámku nelze přečíst)");
    QTest::newRow("huge") << LockSetup([foreign](const QString& lock) {
        writeFile(lock, foreign + QByteArray(1024 * 1024, 'x'));
    }) << QStringLiteral("neplatný zámek panelu (zámek je větší než 4096 B)");
    QTest::newRow("binary") << LockSetup([](const QString& lock) {
        writeFile(lock, bytesOf(300, '\xfe'));
    }) << QStringLiteral("neplatný zámek panelu (obsah zámku není čitelný záznam zámku)");
    QTest::newRow("dated in the future")
        << LockSetup([](const QString& lock) {
               writeFile(lock, panelLockText(QStringLiteral("jiny-pocitac"), 4242,
                                             QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC))
                                   .toUtf8());
           })
        << QStringLiteral("neplatný zámek panelu (zámek je datován do budoucnosti, 01.01.2099 "
                          "00:00:00 UTC)");
    QTest::newRow("written in the future") << LockSetup([foreign](const QString& lock) {
        writeFile(lock, foreign, QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC));
    }) << QStringLiteral("neplatný zámek panelu (zámek je datován do budoucnosti");
    // The holder is shown with its control characters escaped.
    QTest::newRow("another sender's token")
        << LockSetup([](const QString& lock) {
               writeFile(lock, panelLockText(QStringLiteral("zly\x1b[2J\apocitac"), 4242,
                                             QDateTime(QDate(2026, 12, 13), QTime(10, 0), Qt::UTC),
                                             QStringLiteral("abc"))
                                   .toUtf8());
           })
        << QStringLiteral("panel právě obsluhuje jiné odesílání (počítač zly\\x1b[2J\\x07pocitac, "
                          "proces 4242, od 13.12.2026 10:00:00 UTC)");
}

void TransferTest::hostileLockTargets()
{
    // Whatever stands at the lock's place that is not this sender's lock fails the panel
    // before anything on it changes, with the reason and how to clear it.
    QFETCH(LockSetup, make);
    QFETCH(QString, reason);
    const QDateTime old(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    writeFile(remote(QStringLiteral("DATA/a.avi")), "old", old);
    writeFile(local(QStringLiteral("data/a.avi")), "new version");
    QVERIFY(QDir().mkpath(local(QStringLiteral("data/sub"))));
    addItem(QStringLiteral("a.avi"));
    make(remote(QStringLiteral("DATA/.clipvane.lock")));
    const QStringList before = treeSnapshot(m_remote->path());

    const TransferPass pass = runPass();
    QVERIFY2(pass.errorText.contains(reason), qPrintable(pass.errorText));
    QVERIFY2(pass.errorText.contains(QStringLiteral(" - na panel nebylo nic odesláno; ")),
             qPrintable(pass.errorText));
    QVERIFY(!pass.errorText.contains(QChar(0x1b)));
    QCOMPARE(treeSnapshot(m_remote->path()), before);
    for (const char* operation :
         {"upload", "uploadRange", "mkdir", "remove", "rename", "create", "rmdir", "setstat"})
        QCOMPARE(m_spy->callsOf(QLatin1String(operation)), QStringList());
}

void TransferTest::serverIgnoringExclusiveCreate()
{
    // A server that creates the lock over an existing one: of two senders, one goes on.
    writeFile(local(QStringLiteral("data/a.avi")), "a");
    addItem(QStringLiteral("a.avi"));
    const QString lock = remote(QStringLiteral("DATA/.clipvane.lock"));
    m_spy->plainCreate = true;
    SpyServer second;
    second.plainCreate = true;
    ScriptedPrompt secondPrompt;
    RecordingShell secondShell;
    RecordingProgress secondProgress;
    Transfer other(m_project, m_config, m_projectName, second.factory(), secondPrompt, secondShell,
                   secondProgress);
    other.setPause([&second](int ms) { second.advance(ms); });

    // The second sender comes while the first one sends: the lock it would overwrite is
    // seen first.
    TransferPass later;
    m_spy->afterUpload = [&](const QString& remotePath) {
        if (remotePath.endsWith(QStringLiteral("a.avi.part")))
            later = other.runPass();
    };
    QVERIFY2(runPass().succeeded(), "the first sender");
    QVERIFY2(later.errorText.contains(QStringLiteral("panel právě obsluhuje jiné odesílání")),
             qPrintable(later.errorText));
    QCOMPARE(second.callsOf(QStringLiteral("create")), QStringList());
    QCOMPARE(second.callsOf(QStringLiteral("upload")), QStringList());
    QVERIFY(!QFileInfo::exists(lock));

    // Both look before either creates, and the second overwrites the first one's lock
    // after the first has read it back: the first sees it before any old file goes.
    writeFile(local(QStringLiteral("data/a.avi")), "a, second version",
              QDateTime::currentDateTimeUtc().addSecs(5));
    m_spy->afterUpload = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool secondLooked = false;
    bool firstReadBack = false;
    bool secondCreated = false;
    bool firstLookedAgain = false;
    int firstReads = 0;
    const auto waitFor = [&](const bool& flag) {
        std::unique_lock hold(mutex);
        changed.wait_for(hold, std::chrono::seconds(10), [&] { return flag; });
    };
    const auto set = [&](bool& flag) {
        const std::lock_guard hold(mutex);
        flag = true;
        changed.notify_all();
    };
    second.beforeCreate = [&](const QString&) {
        set(secondLooked);
        waitFor(firstReadBack);
    };
    second.afterCreate = [&](const QString&) { set(secondCreated); };
    // The second goes on once the first has looked at the lock again.
    second.afterReadSmall = [&](const QString& path) {
        if (path == lock)
            waitFor(firstLookedAgain);
    };
    m_spy->beforeCreate = [&](const QString&) { waitFor(secondLooked); };
    m_spy->afterReadSmall = [&](const QString& path) {
        if (path != lock)
            return;
        if (++firstReads == 1) {
            set(firstReadBack);
            waitFor(secondCreated);
        } else {
            set(firstLookedAgain);
        }
    };
    TransferPass first;
    std::thread firstSender([&] { first = runPass(); });
    const TransferPass secondPass = other.runPass();
    firstSender.join();
    QCOMPARE(int(first.succeeded()) + int(secondPass.succeeded()), 1);
    QVERIFY2(first.errorText.contains(QStringLiteral("zámek panelu mezitím převzalo jiné "
                                                     "odesílání")),
             qPrintable(first.errorText));
    QCOMPARE(readFile(remote(QStringLiteral("DATA/a.avi"))), QByteArray("a, second version"));
    QVERIFY(!QFileInfo::exists(lock));
}

void TransferTest::unlockPanel_data()
{
    QTest::addColumn<LockSetup>("make");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("told");  // what the user is told after
    QTest::addColumn<QString>("asked"); // part of the question; empty: none
    QTest::addColumn<bool>("gone");
    const QDateTime since = QDateTime::fromSecsSinceEpoch(
        QDateTime::currentSecsSinceEpoch() - (2 * 3600 + 30 * 60), Qt::UTC);
    const QByteArray foreign =
        panelLockText(QStringLiteral("jiny-pocitac"), 4242, since, QStringLiteral("abc")).toUtf8();
    const LockSetup lockFile = [foreign](const QString& lock) { writeFile(lock, foreign); };
    QTest::newRow("a lock, Ano")
        << lockFile << Answer::Yes
        << QStringLiteral("Panel 1 – Panel u vchodu: zámek byl odstraněn.")
        << QStringLiteral("Zámek drží: počítač jiny-pocitac, proces 4242, od %1 UTC.\nStáří "
                          "zámku: 2 h 30 min.")
               .arg(since.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
        << true;
    QTest::newRow("a lock, Ne") << lockFile << Answer::No
                                << QStringLiteral("Panel 1 – Panel u vchodu: zámek nebyl "
                                                  "odstraněn.")
                                << QStringLiteral("Zámek drží: počítač jiny-pocitac") << false;
    QTest::newRow("an unreadable lock") << LockSetup([foreign](const QString& lock) {
        writeFile(lock, foreign);
        QVERIFY(QFile::setPermissions(lock, QFileDevice::Permissions()));
    }) << Answer::Yes << QStringLiteral("byl odstraněn")
                                        << QStringLiteral("Neplatný zámek (obsah zámku nelze "
                                                          "přečíst).")
                                        << true;
    QTest::newRow("an empty folder")
        << LockSetup([](const QString& lock) { QVERIFY(QDir().mkpath(lock)); }) << Answer::Yes
        << QStringLiteral("byl odstraněn") << QStringLiteral("Na místě zámku je složka") << true;
    QTest::newRow("a folder with a file") << LockSetup([](const QString& lock) {
        writeFile(lock + QStringLiteral("/keep.avi"), "keep");
    }) << Answer::Yes << QStringLiteral("odstraní se jen prázdná složka")
                                          << QStringLiteral("Na místě zámku je složka") << false;
    QTest::newRow("a dangling link")
        << LockSetup(
               [](const QString& lock) { QVERIFY(QFile::link(QStringLiteral("nikam"), lock)); })
        << Answer::Yes
        << QStringLiteral("je symbolický odkaz - nebyl odstraněn; odstraňte jej na "
                          "panelu ručně.")
        << QString() << false;
    QTest::newRow("a FIFO") << LockSetup([](const QString& lock) {
        QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0666), 0);
    }) << Answer::Yes << QStringLiteral("je roura, zařízení nebo soket - nebyl odstraněn")
                            << QString() << false;
    QTest::newRow("no lock") << LockSetup([](const QString&) {}) << Answer::Yes
                             << QStringLiteral("Panel 1 – Panel u vchodu není zamčen.") << QString()
                             << true;
}

void TransferTest::unlockPanel()
{
    // Asked first, "Ne" offered; only a lock file or an empty folder goes.
    QFETCH(LockSetup, make);
    QFETCH(Answer, answer);
    QFETCH(QString, told);
    QFETCH(QString, asked);
    QFETCH(bool, gone);
    const QString lock = remote(QStringLiteral("DATA/.clipvane.lock"));
    writeFile(remote(QStringLiteral("DATA/a.avi")), "media");
    make(lock);
    const QStringList others = treeSnapshot(remote(QStringLiteral("DATA/sub")));

    const PanelTask task = unlockTask(m_config.SFTP[0], 1);
    Libssh2SftpClient client;
    m_prompt.answers = {answer};
    const Result<UnlockOutcome> outcome =
        clipvane::unlockPanel(task, client, SftpSettings(), m_prompt);
    QVERIFY2(unlockOutcomeText(task, outcome).contains(told),
             qPrintable(unlockOutcomeText(task, outcome)));
    if (asked.isEmpty()) {
        QCOMPARE(m_prompt.records.size(), 0);
    } else {
        QCOMPARE(m_prompt.records.size(), 1);
        QVERIFY2(m_prompt.records[0].text.contains(asked), qPrintable(m_prompt.records[0].text));
        QCOMPARE(m_prompt.records[0].style.defaultAnswer, Answer::No);
        QCOMPARE(m_prompt.records[0].caption, QStringLiteral("Odemknout panel"));
    }
    struct stat entry {};
    QCOMPARE(::lstat(QFile::encodeName(lock).constData(), &entry) != 0, gone);
    QCOMPARE(readFile(remote(QStringLiteral("DATA/a.avi"))), QByteArray("media"));
    if (!gone && QFileInfo(lock).isDir() && !QDir(lock).isEmpty())
        QCOMPARE(readFile(lock + QStringLiteral("/keep.avi")), QByteArray("keep"));
}

void TransferTest::missingProgramRoot()
{
    // Neither RPROG nor its parent exists on the panel: both are made, parents first.
    m_config.SFTP[0].RPROG = remote(QStringLiteral("panel/PROGRAMS"));
    writeFile(local(QStringLiteral("data/a.avi")), "a");
    addItem(QStringLiteral("a.avi"));

    const TransferPass pass = runPass();
    QVERIFY2(pass.succeeded(), qPrintable(pass.errorText));
    QCOMPARE(readFile(remote(QStringLiteral("panel/PROGRAMS/show/program.prg"))),
             QByteArray("AVI a.avi\r\n"));
    QCOMPARE(readFile(remote(QStringLiteral("panel/PROGRAMS/show/program.xml"))),
             QByteArray("<LUMATILE6_PROGRAM/>\r\n"));
}

void TransferTest::onlyRegularFilesAreSent()
{
    // An item linked to a device that never ends, and a pipe that no one writes: neither
    // is read; each fails with the reason, the regular file is sent all the same.
    m_config.RWAIT = 0;
    writeFile(local(QStringLiteral("data/ok.avi")), "ok");
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), local(QStringLiteral("data/zero.avi"))));
    QCOMPARE(::mkfifo(QFile::encodeName(local(QStringLiteral("data/pipe.avi"))).constData(), 0600),
             0);
    for (const char* name : {"zero.avi", "pipe.avi", "ok.avi"})
        addItem(QLatin1String(name));

    const TransferPass pass = runPass();
    QCOMPARE(pass.errorText.count(QStringLiteral("nejde o obyčejný soubor")), 2);
    QVERIFY(pass.errorText.startsWith(heading() +
                                      QStringLiteral("Chyba přenosu souboru \"zero.avi\"")));
    QCOMPARE(readFile(remote(QStringLiteral("DATA/ok.avi"))), QByteArray("ok"));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("DATA/zero.avi"))));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("DATA/zero.avi.part"))));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("DATA/pipe.avi"))));

    // The dry run names them instead of planning 0 B.
    const std::vector<PanelOutcome> plan = makeTransfer()->planPass();
    QCOMPARE(plan.size(), size_t(1));
    QCOMPARE(plan[0].failures, 2);
    for (const PlannedFile& file : plan[0].planned)
        QVERIFY2(!file.remotePath.contains(QStringLiteral("zero")), qPrintable(file.remotePath));
}

void TransferTest::dryRunChangesNothing()
{
    const QDateTime when(QDate(2023, 9, 1), QTime(8, 0), Qt::UTC);
    for (const char* name : {"same.avi", "longer.avi", "newer.avi"})
        writeFile(local(QStringLiteral("data/clips/") + QLatin1String(name)), "12345", when);
    writeFile(local(QStringLiteral("data/clips/new.avi")), "new", when);
    QVERIFY(QDir().mkpath(local(QStringLiteral("data/empty"))));
    for (const char* name : {"same.avi", "longer.avi", "newer.avi", "new.avi", "new.avi"})
        addItem(QStringLiteral("clips\\") + QLatin1String(name));
    makeOpenFolder(remote(QStringLiteral("DATA/clips")));
    writeFile(remote(QStringLiteral("DATA/clips/same.avi")), "12345", when);
    writeFile(remote(QStringLiteral("DATA/clips/longer.avi")), "1234", when);
    writeFile(remote(QStringLiteral("DATA/clips/newer.avi")), "12345", when.addSecs(-60));

    // An unknown server is refused, and nothing is recorded.
    const QString knownHosts = QStringLiteral("BIN/CFG/known_hosts");
    std::vector<PanelOutcome> plan = makeTransfer()->planPass();
    QCOMPARE(plan.size(), size_t(1));
    QVERIFY(!plan[0].connected);
    QVERIFY(m_prompt.records.value(0).text.contains(QStringLiteral("připojte se k němu nejprve")));
    QVERIFY(!QFileInfo::exists(knownHosts));

    // Known after one connection.
    {
        Libssh2SftpClient client;
        QVERIFY(client.sftpConnect(m_server.host, m_server.port));
        client.sftpDisconnect();
    }
    const QByteArray hostsBefore = readFile(knownHosts);
    QVERIFY(!hostsBefore.isEmpty());
    const QStringList treeBefore = treeOf(m_remote->path());

    m_spy->clear();
    m_prompt = ScriptedPrompt();
    plan = makeTransfer()->planPass();
    QCOMPARE(plan.size(), size_t(1));
    QVERIFY(plan[0].connected);
    QCOMPARE(plan[0].panel, 1);
    QStringList planned;
    for (const PlannedFile& file : plan[0].planned)
        planned.append(QStringLiteral("%1 %2 %3")
                           .arg(file.remotePath)
                           .arg(file.bytes)
                           .arg(sendReasonName(file.reason)));
    const QString data = remote(QStringLiteral("DATA/clips/"));
    const QString programs = remote(QStringLiteral("PROGRAMS/show/"));
    QCOMPARE(planned, (QStringList{data + QStringLiteral("longer.avi 5 size"),
                                   data + QStringLiteral("newer.avi 5 time"),
                                   data + QStringLiteral("new.avi 3 missing"),
                                   programs + QStringLiteral("program.prg 11 missing"),
                                   programs + QStringLiteral("program.xml 22 missing")}));
    QCOMPARE(treeOf(m_remote->path()), treeBefore);
    QCOMPARE(readFile(knownHosts), hostsBefore);
    QCOMPARE(m_spy->callsOf(QStringLiteral("mkdir")), QStringList());

    // A real send then uploads exactly those files.
    QVERIFY(runPass().succeeded());
    QStringList uploaded = m_spy->callsOf(QStringLiteral("upload"));
    for (QString& path : uploaded)
        path.chop(int(qstrlen(".part")));
    QStringList plannedPaths;
    for (const PlannedFile& file : plan[0].planned)
        plannedPaths.append(file.remotePath);
    uploaded.sort();
    plannedPaths.sort();
    QCOMPARE(uploaded, plannedPaths);
}

void TransferTest::stopDuringLargeUpload_data()
{
    QTest::addColumn<bool>("alone"); // the large file is the only one (written in parts)
    for (const char* server : kServers) {
        QTest::addRow("%s: large file alone, in parts", server) << true;
        QTest::addRow("%s: large file among others, whole", server) << false;
    }
}

void TransferTest::stopDuringLargeUpload()
{
    QFETCH(bool, alone);
    // "Zrušit" as soon as the first bytes of a 120 MB file are under way: the pass ends
    // within a fraction of a second, the panel keeps its old file and its old program,
    // the ".part" written so far stays, and the user is told what was left.
    const QByteArray old = QByteArrayLiteral("the panel's old copy");
    writeFile(remote(QStringLiteral("DATA/big.avi")), old,
              QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    writeLargeFile(local(QStringLiteral("data/big.avi")), 120);
    addItem(QStringLiteral("big.avi"));
    if (!alone) {
        for (const char* name : {"s1.avi", "s2.avi", "s3.avi"}) {
            writeFile(local(QStringLiteral("data/") + QLatin1String(name)), name);
            addItem(QLatin1String(name));
        }
    }
    m_progress.stopAtPosition = 1;
    m_prompt.answers = {Answer::Yes};

    makeTransfer()->sendToPanels();
    QVERIFY(m_progress.sinceStop.isValid());
    qInfo("the send ended %lld ms after the stop", m_progress.sinceStop.elapsed());

    // The stop ended the upload between its blocks, not at the file's end.
    QCOMPARE(readFile(remote(QStringLiteral("DATA/big.avi"))), old);
    const QFileInfo part(remote(QStringLiteral("DATA/big.avi.part")));
    QVERIFY(part.exists());
    QVERIFY2(part.size() < QFileInfo(local(QStringLiteral("data/big.avi"))).size(),
             qPrintable(QString::number(part.size())));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("PROGRAMS/show/program.prg"))));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("PROGRAMS/show/program.xml"))));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("DATA/.clipvane.lock"))));
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("DATA/.clipvane.sent"))));
    QVERIFY(!m_progress.events.contains(QStringLiteral("hideCancel")));
    // The journal says the pass was stopped and does not claim a program for the panel.
    const Result<JournalContents> journal = readJournal();
    QVERIFY(journal.ok());
    QCOMPARE(journal.value().entries.size(), size_t(1));
    QCOMPARE(journal.value().entries.front().result, JournalResult::Stopped);
    QVERIFY(journal.value().entries.front().sha256.isEmpty());

    // Asked once (the send itself), told once; the question to repeat is not asked.
    QCOMPARE(m_prompt.records.size(), 2);
    const PromptRecord& told = m_prompt.records[1];
    QCOMPARE(told.kind, PromptRecord::Tell);
    QCOMPARE(told.caption, QStringLiteral("Přenos"));
    QCOMPARE(told.icon, PromptIcon::Warning);
    QCOMPARE(m_shell.opened, QStringList());
    const QString errors = QString::fromUtf8(readFile(kTransferErrorFile));
    QVERIFY2(errors.startsWith(heading()), qPrintable(errors));
    QVERIFY2(errors.contains(
                 transferErrorBlock(QStringLiteral("big.avi"), QStringLiteral("přenos zastaven"))),
             qPrintable(errors));
    if (alone) {
        QCOMPARE(told.text, QStringLiteral("Přenos byl zastaven. Odesláno souborů: 0, "
                                           "neodesláno: 1. Program na panelu nebyl změněn."));
    } else {
        // Each small file was either sent or named as not sent.
        const int notSent = int(errors.count(QStringLiteral("(Chyba přenos zastaven)")));
        QCOMPARE(told.text, QStringLiteral("Přenos byl zastaven. Odesláno souborů: %1, "
                                           "neodesláno: %2. Program na panelu nebyl změněn.")
                                .arg(4 - notSent)
                                .arg(notSent));
    }
}

void TransferTest::progressOfASmallSend()
{
    // While the panel is connected to, the window says so; then its bar counts bytes and
    // its second line names the file under way. "Zrušit" is never hidden.
    writeFile(local(QStringLiteral("data/a.avi")), bytesOf(100, 'a'));
    addItem(QStringLiteral("a.avi"));

    QVERIFY(runPass().succeeded());
    QStringList events;
    // A connection that takes a second or more counts the seconds.
    static const QRegularExpression laterSeconds(QStringLiteral("^line2 čekám [1-9]\\d* s$"));
    for (const QString& event : m_progress.events) {
        if (!laterSeconds.match(event).hasMatch())
            events.append(event);
    }
    QCOMPARE(events, (QStringList{QStringLiteral("open Přenos dat"),
                                  QStringLiteral("line1 Připojuji se k panelu Panel u vchodu…"),
                                  QStringLiteral("range 0"), QStringLiteral("line2 čekám 0 s"),
                                  QStringLiteral("line1 Přenáším data - Panel u vchodu"),
                                  QStringLiteral("line2 "), QStringLiteral("range 100"),
                                  QStringLiteral("line2 a.avi"), QStringLiteral("pos 100"),
                                  QStringLiteral("close")}));
}

void TransferTest::filesUnderWayAtOnce()
{
    // Two files held at the end of their uploads until both are under way: the second
    // line counts them and names the first.
    for (const char* name : {"a.avi", "b.avi"}) {
        writeFile(local(QStringLiteral("data/") + QLatin1String(name)), name);
        addItem(QLatin1String(name));
    }
    std::mutex mutex;
    std::condition_variable both;
    int arrived = 0;
    m_spy->afterUpload = [&](const QString& remotePath) {
        if (!remotePath.contains(QStringLiteral("/DATA/")))
            return;
        std::unique_lock lock(mutex);
        ++arrived;
        both.notify_all();
        both.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= 2; });
    };

    QVERIFY(runPass().succeeded());
    QVERIFY2(m_progress.events.contains(QStringLiteral("line2 2 souborů současně – a.avi")),
             qPrintable(m_progress.events.join(u'|')));
}

void TransferTest::failureKindInQuestion_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("kind");
    QTest::newRow("panel not reachable")
        << QStringLiteral("closed port") << QStringLiteral("(nepodařilo se spojit s panelem)");
    QTest::newRow("password refused")
        << QStringLiteral("password") << QStringLiteral("(panel odmítl přihlášení)");
    QTest::newRow("remote folder missing")
        << QStringLiteral("folder") << QStringLiteral("(složku na panelu se nepodařilo vytvořit)");
    QTest::newRow("file in use") << QStringLiteral("held")
                                 << QStringLiteral("(některé soubory byly asi používány a proto "
                                                   "se je nepodařilo přepsat)");
    QTest::newRow("file arrives short")
        << QStringLiteral("short") << QStringLiteral("(některé soubory se nepodařilo přenést)");
    // The first failure in panel order decides, not the first one told.
    QTest::newRow("in use on panel 1, password refused on panel 2")
        << QStringLiteral("held, panel 2 password")
        << QStringLiteral("(některé soubory byly asi používány a proto se je nepodařilo "
                          "přepsat)");
}

void TransferTest::failureKindInQuestion()
{
    QFETCH(QString, fault);
    QFETCH(QString, kind);
    const QDateTime old(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    writeFile(local(QStringLiteral("data/a.avi")), "new version");
    writeFile(remote(QStringLiteral("DATA/a.avi")), "old", old);
    addItem(QStringLiteral("a.avi"));
    if (fault == QLatin1String("closed port")) {
        quint32 port = 0;
        ::close(listenOnLoopback(1, port));
        m_config.SFTP[0].PORT = port;
    } else if (fault == QLatin1String("password")) {
        m_config.SFTP[0].PASSWD = QStringLiteral("nespravne-heslo");
    } else if (fault == QLatin1String("folder")) {
        m_config.SFTP[0].RDATA = remote(QStringLiteral("chybi/DATA"));
    } else if (fault.startsWith(QLatin1String("held"))) {
        m_spy->heldPath = remote(QStringLiteral("DATA/a.avi"));
        m_spy->heldForMs = 60000;
        if (fault.endsWith(QLatin1String("panel 2 password"))) {
            addSecondPanel();
            m_config.SFTP[1].PASSWD = QStringLiteral("nespravne-heslo");
        }
    } else if (fault == QLatin1String("short")) {
        m_spy->shortPath = remote(QStringLiteral("DATA/a.avi.part"));
    }
    m_prompt.answers = {Answer::Yes, Answer::No};

    makeTransfer()->sendToPanels();
    QCOMPARE(m_prompt.records.last().kind, PromptRecord::Ask);
    QCOMPARE(m_prompt.records.last().text,
             QStringLiteral("Při přenosu došlo k chybám - nebyla přenesena všechna data !\n\n%1"
                            "\n\nOpakovat přenos ?")
                 .arg(kind));
}

void TransferTest::silentPanelTimesOut()
{
    // A panel that takes the connection and never says a word: the attempt ends after the
    // idle time-out, and meanwhile the window keeps counting the seconds.
    quint32 port = 0;
    const int listener = listenOnLoopback(1, port);
    m_config.SFTP[0].PORT = port;
    writeFile(local(QStringLiteral("data/a.avi")), "a");
    addItem(QStringLiteral("a.avi"));
    SftpSettings settings;
    settings.idleTimeoutMs = 1500;

    const auto transfer = makeTransfer();
    transfer->setClientSettings(settings);
    const TransferPass pass = transfer->runPass();
    ::close(listener);
    QCOMPARE(pass.result, 1);
    QCOMPARE(pass.failureKind, FailureKind::Connection);
    QCOMPARE(m_prompt.records.size(), 1);
    QVERIFY2(m_prompt.records[0].text.contains(QStringLiteral("neodpověděl včas")),
             qPrintable(m_prompt.records[0].text));
    QVERIFY2(m_progress.events.contains(QStringLiteral("line2 čekám 1 s")),
             qPrintable(m_progress.events.join(u'|')));
}

void TransferTest::leaveLargeFileParts(QuirkySftpServer& server, CuttingRelay& relay,
                                       const QString& mode)
{
    QVERIFY(server.setMode(QStringLiteral("plain")));
    m_config.SFTP[0].PORT = relay.port();
    QCOMPARE(runPass().result, 1);
    QVERIFY(relay.cut());
    QCOMPARE(QDir(QStringLiteral("BIN/CFG/parts")).entryList(QDir::Files).size(), 1);
    QVERIFY(server.setMode(mode));
    relay.comeBack();
    m_spy->clear();
}

void TransferTest::serverWritingOnlyInOrder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a large file") << QStringLiteral("large");
    QTest::newRow("a large file, rate-limited") << QStringLiteral("limited");
    QTest::newRow("a large file's parts left by a cut") << QStringLiteral("continued");
}

void TransferTest::serverWritingOnlyInOrder()
{
    QFETCH(QString, kind);
    // A server that refuses a write anywhere but at a file's end: a large file arrives
    // whole and right all the same, replacing the old copy.
    const QString mode = QStringLiteral("in-order");
    QuirkySftpServer server(mode, m_remote->path());
    CLIPVANE_REQUIRE_QUIRKY_SFTP(server);
    useQuirkyServer(server.port());
    const QDateTime when(QDate(2024, 6, 7), QTime(8, 9, 10), Qt::UTC);
    // Parts left by a cut need a file far larger than the uploads in flight.
    const bool continued = kind == QLatin1String("continued");
    const QByteArray content =
        largeContent(continued ? SftpSettings().splitBytes + 12345 : kLargeFileBytes);
    writeFile(local(QStringLiteral("data/velky.avi")), content, when);
    writeFile(remote(QStringLiteral("DATA/velky.avi")), "old", when.addDays(-1));
    addItem(QStringLiteral("velky.avi"));
    if (kind == QLatin1String("limited"))
        m_config.SFTP[0].RATE = 100000; // kB/s: the limit takes part, the test stays short

    CuttingRelay relay(server.port(), 12 * 1024 * 1024);
    if (continued)
        leaveLargeFileParts(server, relay, mode); // written in parts by a server that takes them
    const std::unique_ptr<Transfer> transfer = makeTransfer();
    if (!continued)
        transfer->setClientSettings(smallSplits());
    const TransferPass pass = runPass(transfer.get());
    QVERIFY2(pass.succeeded(), qPrintable(pass.errorText));
    const QString path = remote(QStringLiteral("DATA/velky.avi"));
    QVERIFY(readFile(path) == content);
    QCOMPARE(QFileInfo(path).lastModified().toUTC(), when);
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".part")));
    QVERIFY(QFileInfo::exists(remote(QStringLiteral("PROGRAMS/show/program.prg"))));
    if (continued) {
        // Parts with gaps between them cannot be continued at the file's end: the file
        // was written anew, in order.
        const QString part = QStringLiteral("/DATA/velky.avi.part");
        const QStringList writes = writesOf(m_spy->calls, part);
        QVERIFY2(writes.contains(QStringLiteral("uploadRange %1 0+0").arg(part)),
                 qPrintable(writes.join(u'\n')));
    }
}

void TransferTest::serverReopeningFilesEmpty_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("rewriteSpoilt"); // the file written anew arrives wrong as well
    QTest::newRow("a part left by an earlier send") << QStringLiteral("part") << false;
    QTest::newRow("continued after a cut in the same send") << QStringLiteral("cut") << false;
    QTest::newRow("a large file's parts left by a cut") << QStringLiteral("continued") << false;
    QTest::newRow("the file written anew wrong too") << QStringLiteral("part") << true;
}

void TransferTest::serverReopeningFilesEmpty()
{
    QFETCH(QString, kind);
    QFETCH(bool, rewriteSpoilt);
    // A server that opens an existing file for writing as an empty one loses what a
    // continued ".part" held: the panel ends with the right file or keeps its old copy
    // and names the file, never a wrong file reported as sent.
    const QString mode = QStringLiteral("reopen-empty");
    QuirkySftpServer server(mode, m_remote->path());
    CLIPVANE_REQUIRE_QUIRKY_SFTP(server);
    useQuirkyServer(server.port());
    const QDateTime when(QDate(2024, 6, 7), QTime(8, 9, 10), Qt::UTC);
    const QByteArray old = QByteArrayLiteral("the panel's old copy");
    const QByteArray fresh = kind == QLatin1String("continued")
                                 ? largeContent(SftpSettings().splitBytes + 12345)
                                 : bytesOf(3 * 1024 * 1024, 'r');
    writeFile(local(QStringLiteral("data/clip.avi")), fresh, when);
    writeFile(remote(QStringLiteral("DATA/clip.avi")), old, when.addDays(-1));
    addItem(QStringLiteral("clip.avi"));
    if (kind == QLatin1String("part"))
        writeFile(remote(QStringLiteral("DATA/clip.avi.part")), fresh.left(1024 * 1024),
                  when.addSecs(60));

    CuttingRelay relay(server.port(), kind == QLatin1String("cut") ? 1024 * 1024 : 12 * 1024 * 1024,
                       kind == QLatin1String("cut") ? CuttingRelay::AfterCut::ComesBack
                                                    : CuttingRelay::AfterCut::StaysDown);
    if (kind == QLatin1String("cut"))
        m_config.SFTP[0].PORT = relay.port();
    if (kind == QLatin1String("continued"))
        leaveLargeFileParts(server, relay, mode);
    if (rewriteSpoilt) {
        m_spy->afterUpload = [this](const QString& remotePath) {
            QFile part(remote(QStringLiteral("DATA/clip.avi.part")));
            if (remotePath.endsWith(QStringLiteral("clip.avi.part")) &&
                part.open(QIODevice::ReadWrite))
                part.write(QByteArray(4096, 0));
        };
    }
    const TransferPass pass = runPass();
    m_spy->afterUpload = nullptr;
    if (kind == QLatin1String("cut"))
        QVERIFY(relay.cut());
    const QByteArray held = readFile(remote(QStringLiteral("DATA/clip.avi")));
    if (pass.succeeded()) {
        QVERIFY2(held == fresh, "a wrong file reported as sent");
    } else {
        QCOMPARE(held, old);
        QVERIFY2(pass.errorText.contains(QStringLiteral("\"clip.avi\"")),
                 qPrintable(pass.errorText));
    }
    if (rewriteSpoilt) {
        QVERIFY2(pass.errorText.contains(QStringLiteral("ani po novém zápisu")),
                 qPrintable(pass.errorText));
        QVERIFY(!QFileInfo::exists(remote(QStringLiteral("DATA/clip.avi.part"))));
    } else {
        // Written anew from its start, and right then.
        QVERIFY2(pass.succeeded(), qPrintable(pass.errorText));
    }
}

// The text of a resume record as the transfer writes it, for a record made by hand;
// without `check` in the form older versions wrote.
QByteArray recordText(const QString& key, const QString& localPath, const QList<PartRange>& ranges,
                      bool check)
{
    struct stat local {};
    if (::stat(QFile::encodeName(localPath).constData(), &local) != 0)
        return QByteArray();
    QByteArray text = QStringLiteral("key=%1\nsize=%2\nmodified=%3 %4\n")
                          .arg(key)
                          .arg(qint64(local.st_size))
                          .arg(qint64(local.st_mtim.tv_sec))
                          .arg(qint64(local.st_mtim.tv_nsec))
                          .toUtf8();
    if (check)
        text += QStringLiteral("changed=%1 %2\n")
                    .arg(qint64(local.st_ctim.tv_sec))
                    .arg(qint64(local.st_ctim.tv_nsec))
                    .toUtf8();
    for (const PartRange& range : ranges)
        text += QStringLiteral("range=%1 %2 %3\n")
                    .arg(range.begin)
                    .arg(range.done)
                    .arg(range.end)
                    .toUtf8();
    if (check)
        text +=
            "check=" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(32) +
            '\n';
    return text;
}

void TransferTest::recordsThatDoNotFit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("one range over four parts, older form") << QStringLiteral("one-old");
    QTest::newRow("one range over four parts, checked") << QStringLiteral("one-checked");
    QTest::newRow("a range whose first block differs") << QStringLiteral("first-block");
    QTest::newRow("a FIFO") << QStringLiteral("fifo");
}

void TransferTest::recordsThatDoNotFit()
{
    QFETCH(QString, kind);
    // A large file's ".part" holds its parts with holes between them (a part of each
    // range is missing); a record that does not tell this is not believed: the file is
    // written anew and arrives right.
    const QString path = local(QStringLiteral("data/film.avi"));
    const qint64 size = kLargeFileBytes;
    const QByteArray content = largeContent(size);
    writeFile(path, content, QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC));
    addItem(QStringLiteral("film.avi"));
    const QList<PartRange> parts = [size] {
        QList<PartRange> ranges;
        const qint64 share = (size + 3) / 4;
        for (qint64 begin = 0; begin < size; begin += share)
            ranges.append(PartRange{begin, begin, std::min(size, begin + share)});
        return ranges;
    }();
    QCOMPARE(parts.size(), 4);
    QByteArray held = content;
    const qint64 hole = 2 * PanelTransfer::kTailCheckBytes;
    QVERIFY(parts.front().end - parts.front().begin > PanelTransfer::kTailCheckBytes + hole);
    for (const PartRange& range : parts) {
        // Each range written but for a stretch after its first block.
        held.replace(range.begin + PanelTransfer::kTailCheckBytes, hole, QByteArray(hole, 0));
    }
    QList<PartRange> claimed;
    if (kind == QLatin1String("first-block")) {
        // The right ranges, each confirmed up to its middle, the second one's first block
        // spoilt: only its last block before `done` is what the local file has there.
        held = content;
        held.replace(parts[1].begin, 4096, QByteArray(4096, 0));
        for (PartRange range : parts) {
            range.done = range.begin + (range.end - range.begin) / 2;
            // Beyond its first and last block: those two are what is compared.
            QVERIFY(range.done - range.begin > 2 * PanelTransfer::kTailCheckBytes);
            claimed.append(range);
        }
    } else {
        claimed = {PartRange{0, size, size}};
    }
    const QString part = remote(QStringLiteral("DATA/film.avi.part"));
    {
        // Left by an earlier send: written by the server's account.
        const QString source = local(QStringLiteral("held.part"));
        writeFile(source, held);
        Libssh2SftpClient client;
        QVERIFY(client.sftpConnect(m_server.host, m_server.port)); // known from now on
        QVERIFY(client.sftpLogin(m_server.user, m_server.password));
        QVERIFY(client.sftpStart());
        QVERIFY(client.sftpUpload(part, source));
        client.sftpDisconnect();
    }
    const QString key = PartRecords::key(m_server.host, m_server.port, part);
    const QString record = PartRecords().pathOf(key);
    QVERIFY(QDir().mkpath(QFileInfo(record).path()));
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
    } else {
        QFile file(record);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(recordText(key, path, claimed, kind != QLatin1String("one-old")));
    }

    const std::unique_ptr<Transfer> transfer = makeTransfer();
    transfer->setClientSettings(smallSplits());
    const TransferPass pass = runPass(transfer.get());
    QVERIFY2(pass.succeeded(), qPrintable(pass.errorText));
    QVERIFY2(readFile(remote(QStringLiteral("DATA/film.avi"))) == content,
             "the panel's copy differs from the local file");
    // Written anew: created empty first.
    QVERIFY(writesOf(m_spy->calls, part).contains(QStringLiteral("uploadRange %1 0+0").arg(part)));
}

void TransferTest::localFileRewrittenInPlace()
{
    // The local file is rewritten in place while it is sent, its size and modification
    // time put back: the panel keeps its old copy, and the next dry run still has the
    // file to send.
    const QDateTime when(QDate(2023, 5, 1), QTime(12, 0), Qt::UTC);
    const QString path = local(QStringLiteral("data/a.avi"));
    writeFile(path, bytesOf(2000, 'n'), when);
    writeFile(remote(QStringLiteral("DATA/a.avi")), bytesOf(2000, 'g'), when.addDays(-1));
    addItem(QStringLiteral("a.avi"));
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    m_spy->afterUpload = [&](const QString& remotePath) {
        if (!remotePath.endsWith(QStringLiteral("a.avi.part")))
            return;
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return;
        file.write(bytesOf(2000, 'x'));
        file.close();
        const timespec times[2] = {before.st_atim, before.st_mtim};
        struct stat after {};
        // Put back; the change time moves on whatever one does (a coarse clock may need
        // a second setting to show it).
        for (int i = 0; i < 1000000; ++i) {
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
            ::stat(QFile::encodeName(path).constData(), &after);
            if (after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
                after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
                break;
        }
    };
    const TransferPass pass = runPass();
    m_spy->afterUpload = nullptr;
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

    QCOMPARE(pass.result, 1);
    QVERIFY2(pass.errorText.contains(QStringLiteral("změnil")), qPrintable(pass.errorText));
    QCOMPARE(readFile(remote(QStringLiteral("DATA/a.avi"))), bytesOf(2000, 'g'));
    const std::vector<PanelOutcome> plan = makeTransfer()->planPass();
    QCOMPARE(plan.size(), size_t(1));
    QVERIFY(
        std::any_of(plan[0].planned.begin(), plan[0].planned.end(),
                    [](const PlannedFile& file) { return file.remotePath.endsWith(u"/a.avi"); }));
}

void TransferTest::badListingFailsThePanel_data()
{
    QuirkySftpServer::addBadListingRows();
}

void TransferTest::badListingFailsThePanel()
{
    // A panel whose data folder cannot be listed within the bounds: the send ends (no
    // attempt after attempt), and every file's failure names the listing and why.
    QFETCH(QString, mode);
    QFETCH(QString, reason);
    QuirkySftpServer server(mode, m_remote->path());
    CLIPVANE_REQUIRE_QUIRKY_SFTP(server);
    useQuirkyServer(server.port());
    for (const char* name : {"a.avi", "b.avi"}) {
        writeFile(local(QStringLiteral("data/") + QLatin1String(name)), name);
        addItem(QLatin1String(name));
    }
    SftpSettings settings;
    settings.mostListingMs = 1500;
    const auto transfer = makeTransfer();
    transfer->setClientSettings(settings);

    const TransferPass pass = transfer->runPass();
    QCOMPARE(pass.result, 2);
    QVERIFY2(!pass.errorText.contains(QStringLiteral("(Chyba )")), qPrintable(pass.errorText));
    for (const char* name : {"a.avi", "b.avi"}) {
        const QString block = pass.errorText.section(
            QStringLiteral("Chyba přenosu souboru \"%1\"").arg(QLatin1String(name)), 1, 1);
        QVERIFY2(block.contains(QStringLiteral("výpis složky /DATA")) && block.contains(reason),
                 qPrintable(pass.errorText));
    }
    QVERIFY(reconnectLines(m_progress).isEmpty()); // a refusal, not a link to make again
    QVERIFY(!QFileInfo::exists(remote(QStringLiteral("DATA/a.avi"))));
}

QTEST_GUILESS_MAIN(TransferTest)
#include "tst_transfer.moc"
