// `clipvane-cli send` against the OpenSSH test server: a program sent to the configured
// panel, its exit statuses, the files it leaves after a failed connection, and the dry
// run's lines; `clipvane-cli unlock` and its question.
#include "CliRunner.h"
#include "TestSshd.h"

#include "library/Config.h"
#include "model/ProjectData.h"
#include "model/ProjectFile.h"

#include <QtTest>

#include <csignal>

using namespace clipvane;
using namespace clipvane::test;

namespace {

// Outcome of one CLI run. `status` stays -1 until filled, and `err` and `out` hold standard error
// and standard output decoded as UTF-8, since the messages carry Czech diacritics.
struct Run {
    int status = -1;
    QString err;
    QString out;
};

} // namespace

// Each test function gets a fresh work folder and panel folder from init(), and writes the
// configuration there before running the CLI with that folder as its working directory.
class SendVerbTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void sendsProgramToPanel();
    void statuses_data();
    void statuses();
    void refusedPasswordLeavesFiles();
    void dryRun();
    void ctrlCStopsTheSend();
    void noPanelToServe();
    void unlockAfterQuestion();

private:
    // Prepends the `send` verb, so callers pass only its arguments. The other verb, `unlock`, goes
    // through runCli directly.
    Run run(const QStringList& args);
    void writeConfig();

    TestSshd m_server;
    // Recreated by init() for every test function, so a previous test's files and known_hosts
    // never carry over.
    std::unique_ptr<QTemporaryDir> m_work;
    // Made under the server's root so that the SSH server can reach it. Both the clips and the
    // programs of panel 1 land here.
    std::unique_ptr<QTemporaryDir> m_remote;
    // Rebuilt in init(). Tests that change it, such as a wrong password or an empty panel name,
    // must call writeConfig() again before running the CLI.
    ConfigTAG m_config;
};

void SendVerbTest::initTestCase()
{
    // Fails at once with the expected path when the CLI binary is absent, rather than letting
    // every test fail on its first run.
    QVERIFY2(QFileInfo::exists(cliPath()), qPrintable(cliPath()));
    CLIPVANE_REQUIRE_TEST_SSHD(m_server);
}

void SendVerbTest::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    // The XXXXXX suffix is replaced by QTemporaryDir, giving each test function its own folder on
    // the server.
    m_remote = std::make_unique<QTemporaryDir>(m_server.root + QStringLiteral("/s-XXXXXX"));
    QVERIFY(m_remote->isValid());
    // 0x7777 sets every Qt permission flag: read, write and execute for owner, user, group and
    // others.
    QVERIFY(QFile::setPermissions(m_remote->path(), QFileDevice::Permissions(0x7777)));
    const QString root = m_work->path();

    QVERIFY(QDir().mkpath(root + QStringLiteral("/data/clips")));
    QFile media(root + QStringLiteral("/data/clips/news.avi"));
    QVERIFY(media.open(QIODevice::WriteOnly));
    // 20000 bytes is the size the tests later compare on the panel. dryRun appends one byte to
    // make 20001.
    media.write(QByteArray(20000, 'n'));
    media.close();

    ProjectData project;
    PrjInfoTAG item;
    // The clip path uses a backslash separator, and the sent file's progress line prints it in
    // this same form.
    item.PATH = QStringLiteral("clips\\news.avi");
    item.TIME = 10;
    item.REPEAT = 1;
    project.appendItem(item);
    const QString folder = root + QStringLiteral("/prog/2024/jaro");
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(writeProjectFile(project, folder), 0);
    QFile script(folder + QStringLiteral("/program.prg"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // A one-line program with CRLF ending that names the clip, written into the program folder
    // 2024/jaro under PROG.
    script.write("AVI clips\\news.avi\r\n");
    script.close();

    m_config = ConfigTAG();
    m_config.DATA = root + QStringLiteral("/data");
    m_config.PROG = root + QStringLiteral("/prog");
    // Index 0 is what the CLI and its messages call panel 1. Entries beyond it keep default values
    // with no name, which the "panel without a name" row relies on.
    SftpInfoTAG& panel = m_config.SFTP[0];
    panel.NAME = QStringLiteral("Náměstí");
    panel.SERVER = m_server.host;
    panel.PORT = m_server.port;
    panel.LOGIN = m_server.user;
    panel.PASSWD = m_server.password;
    // Data and programs share one remote root, so the clip arrives as clips/news.avi and the
    // program as 2024/jaro/program.prg beneath it.
    panel.RDATA = m_remote->path();
    panel.RPROG = m_remote->path();
    // Only 2024 exists beforehand. The send itself must create jaro inside it before it can place
    // program.prg there.
    QVERIFY(QDir().mkpath(m_remote->filePath(QStringLiteral("2024"))));
    QVERIFY(QFile::setPermissions(m_remote->filePath(QStringLiteral("2024")),
                                  QFileDevice::Permissions(0x7777)));
    writeConfig();
}

void SendVerbTest::writeConfig()
{
    // The configuration file sits under BIN/CFG in the work folder. The dry run expects
    // known_hosts beside it.
    QVERIFY(saveConfig(m_config, m_work->filePath(QStringLiteral("BIN/CFG/ClipvaneCfg.xml"))));
}

Run SendVerbTest::run(const QStringList& args)
{
    // The 120000 timeout leaves room for a full upload. runCli runs the CLI from the work folder
    // so it finds BIN/CFG.
    const CliRun result =
        runCli(m_work->path(), QStringList{QStringLiteral("send")} + args, 120000);
    return {result.status, QString::fromUtf8(result.err), QString::fromUtf8(result.out)};
}

void SendVerbTest::sendsProgramToPanel()
{
    // A slash-separated program path relative to PROG.
    const Run first = run({QStringLiteral("2024/jaro")});
    QVERIFY2(first.status == 0, qPrintable(first.err));
    QVERIFY(first.err.contains(QStringLiteral("Přenos dat byl v pořádku dokončen.")));
    QVERIFY(first.err.contains(QStringLiteral("clips\\news.avi")));
    QCOMPARE(QFileInfo(m_remote->filePath(QStringLiteral("clips/news.avi"))).size(), 20000);
    QVERIFY(QFileInfo::exists(m_remote->filePath(QStringLiteral("2024/jaro/program.prg"))));
    // A successful send leaves no error file behind in the work folder.
    QVERIFY(!QFileInfo::exists(m_work->filePath(QStringLiteral("transfer_error.txt"))));

    // Same program with a backslash separator and an explicit panel 1, which is also the panel
    // used by default. A second send of the same program still succeeds.
    const Run again =
        run({QStringLiteral("2024\\jaro"), QStringLiteral("--panel"), QStringLiteral("1")});
    QVERIFY2(again.status == 0, qPrintable(again.err));
}

void SendVerbTest::statuses_data()
{
    // Status 2 marks refused arguments (usage), 1 marks a run that did not achieve the send, and 0
    // marks success.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    // No program argument at all.
    QTest::newRow("no program") << QStringList() << 2;
    // Panel 5 is a usage error, while panel 2, which exists but is unnamed, is a failure with
    // status 1.
    QTest::newRow("panel out of range")
        << QStringList{QStringLiteral("2024/jaro"), QStringLiteral("--panel"), QStringLiteral("5")}
        << 2;
    // Skipped as the send command skips it: nothing was sent.
    QTest::newRow("panel without a name")
        << QStringList{QStringLiteral("2024/jaro"), QStringLiteral("--panel"), QStringLiteral("2")}
        << 1;
    // The folder 2024/leto does not exist under PROG.
    QTest::newRow("unknown program") << QStringList{QStringLiteral("2024/leto")} << 1;
    QTest::newRow("rate limit that is no number")
        << QStringList{QStringLiteral("2024/jaro"), QStringLiteral("--limit-rate"),
                       QStringLiteral("garbage")}
        << 2;
    // A sign in front of the rate is refused just like text that is no number.
    QTest::newRow("negative rate limit")
        << QStringList{QStringLiteral("2024/jaro"), QStringLiteral("--limit-rate"),
                       QStringLiteral("-1k")}
        << 2;
    QTest::newRow("rate limit without a value")
        << QStringList{QStringLiteral("2024/jaro"), QStringLiteral("--limit-rate")} << 2;
    // Suffixed rates such as 1.5M are accepted, and the send completes.
    QTest::newRow("rate limit") << QStringList{QStringLiteral("2024/jaro"),
                                               QStringLiteral("--limit-rate"),
                                               QStringLiteral("1.5M")}
                                << 0;
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0;
}

void SendVerbTest::statuses()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    const Run result = run(args);
    QVERIFY2(result.status == status, qPrintable(result.err));
    // Every usage refusal prints the verb's usage line on standard error.
    if (status == 2)
        QVERIFY(result.err.contains(QStringLiteral("usage: clipvane-cli send")));
    // Refused for its value, not as an unknown option.
    if (status == 2 && args.contains(QStringLiteral("--limit-rate")))
        QVERIFY(result.err.startsWith(QStringLiteral("--limit-rate needs")));
    // The panel folder starts empty in init(), so any failing or refused run must not have
    // uploaded the clip.
    if (status != 0)
        QVERIFY(!QFileInfo::exists(m_remote->filePath(QStringLiteral("clips/news.avi"))));
}

void SendVerbTest::refusedPasswordLeavesFiles()
{
    // Only panel 1's password changes; host, port and login still reach the test server.
    m_config.SFTP[0].PASSWD = QStringLiteral("spatne-heslo-123");
    writeConfig();
    const Run result = run({QStringLiteral("2024/jaro")});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(
                 QStringLiteral("Nepodařilo se spojit se serverem %1 !").arg(m_server.host)),
             qPrintable(result.err));
    // The rejected password must not be echoed in any message.
    QVERIFY(!result.err.contains(QStringLiteral("spatne-heslo-123")));
    // The panel's heading and the connection's block.
    QFile errors(m_work->filePath(QStringLiteral("transfer_error.txt")));
    QVERIFY(errors.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(errors.readAll());
    // The error file opens with the panel heading, then the connection failure with CRLF line
    // ends, followed by the library's error in parentheses.
    QVERIFY2(text.startsWith(QStringLiteral("Panel 1 – Náměstí\r\nNepodařilo se spojit se "
                                            "serverem %1 !\r\n(Chyba ")
                                 .arg(m_server.host)),
             qPrintable(text));
    // No protocol log file is written next to it.
    QVERIFY(!QFileInfo::exists(m_work->filePath(QStringLiteral("sftp_log.txt"))));
}

void SendVerbTest::dryRun()
{
    // A server never connected to is refused, and not recorded.
    const QString knownHosts = m_work->filePath(QStringLiteral("BIN/CFG/known_hosts"));
    // No known_hosts exists yet, so the dry run meets an unrecorded host key. It exits 1 with
    // nothing on standard output.
    const Run unknown = run({QStringLiteral("2024/jaro"), QStringLiteral("--dry-run")});
    QCOMPARE(unknown.status, 1);
    QVERIFY2(unknown.err.contains(QStringLiteral("připojte se k němu nejprve")),
             qPrintable(unknown.err));
    QCOMPARE(unknown.out, QString());
    // The dry run does not record the key either.
    QVERIFY(!QFileInfo::exists(knownHosts));

    // A real send accepts and records the key, and puts the 20000-byte clip on the panel.
    QCOMPARE(run({QStringLiteral("2024/jaro")}).status, 0);
    QFile media(m_work->filePath(QStringLiteral("data/clips/news.avi")));
    QVERIFY(media.open(QIODevice::Append));
    media.write("+");
    media.close();

    // The local clip is now 20001 bytes against 20000 on the panel. The plan lists the file with
    // 20001 bytes and the word size, and ends with a line totalling 20001.
    const Run plan = run({QStringLiteral("2024/jaro"), QStringLiteral("--dry-run"),
                          QStringLiteral("--panel"), QStringLiteral("1")});
    QVERIFY2(plan.status == 0, qPrintable(plan.err));
    QCOMPARE(
        plan.out,
        QStringLiteral("1\t%1/clips/news.avi\t20001\tsize\n1\t1\t20001\n").arg(m_remote->path()));
    // A dry run writes nothing: the panel still holds the 20000-byte clip.
    QCOMPARE(QFileInfo(m_remote->filePath(QStringLiteral("clips/news.avi"))).size(), 20000);

    // A cut send left the beginning of the new file on the panel: it would be continued,
    // and only the rest written.
    QFile part(m_remote->filePath(QStringLiteral("clips/news.avi.part")));
    QVERIFY(part.open(QIODevice::WriteOnly));
    part.write(QByteArray(8000, 'n'));
    part.close();
    // With 8000 bytes already in news.avi.part, only 20001 − 8000 = 12001 bytes remain. The plan
    // marks them resume.
    const Run resume = run({QStringLiteral("2024/jaro"), QStringLiteral("--dry-run")});
    QVERIFY2(resume.status == 0, qPrintable(resume.err));
    QCOMPARE(
        resume.out,
        QStringLiteral("1\t%1/clips/news.avi\t12001\tresume\n1\t1\t12001\n").arg(m_remote->path()));
}

void SendVerbTest::ctrlCStopsTheSend()
{
    // A clip large enough to be under way when Ctrl+C comes.
    QFile big(m_work->filePath(QStringLiteral("data/clips/news.avi")));
    QVERIFY(big.open(QIODevice::ReadWrite));
    // Grows the clip to 600 MiB (629145600 bytes) so the upload is still running when the signal
    // arrives.
    QVERIFY(big.resize(qint64(600) * 1024 * 1024));
    big.close();

    QProcess process;
    process.setWorkingDirectory(m_work->path());
    process.start(cliPath(), {QStringLiteral("send"), QStringLiteral("2024/jaro")});
    QVERIFY(process.waitForStarted());
    QByteArray err;
    // The file's progress line says its upload has started.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Short waits let the loop notice the progress line quickly. Exiting the process also
            // ends the wait, so a send that fails early does not hold the test for the full 60 s.
            process.waitForReadyRead(50);
            err += process.readAllStandardError();
            return err.contains("clips\\news.avi") || process.state() == QProcess::NotRunning;
        },
        60000));
    // If the process already ended, the collected standard error explains why.
    QVERIFY2(process.state() == QProcess::Running, err.constData());
    ::kill(pid_t(process.processId()), SIGINT);
    // SIGINT must lead to an orderly exit with status 1 and the stop message, not death by signal
    // and not the completion message.
    QVERIFY(process.waitForFinished(20000));
    err += process.readAllStandardError();
    const QString text = QString::fromUtf8(err);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(text.contains(QStringLiteral("Přenos byl zastaven.")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("Přenos dat byl v pořádku dokončen.")));
    // Nothing half-done on the panel: no replaced clip, no program.
    QVERIFY(!QFileInfo::exists(m_remote->filePath(QStringLiteral("clips/news.avi"))));
    // The program is not placed either, because the stop comes while its clip is still uploading.
    QVERIFY(!QFileInfo::exists(m_remote->filePath(QStringLiteral("2024/jaro/program.prg"))));
}

void SendVerbTest::noPanelToServe()
{
    // No panel has a name: nothing is sent, and the send says so instead of "done".
    m_config.SFTP[0].NAME = QString();
    writeConfig();
    // Both a real send and a dry run must report that nothing was sent.
    for (const QStringList& args :
         {QStringList{QStringLiteral("2024/jaro")},
          QStringList{QStringLiteral("2024/jaro"), QStringLiteral("--dry-run")}}) {
        const Run result = run(args);
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(QStringLiteral("Nic nebylo odesláno")),
                 qPrintable(result.err));
        QVERIFY(!result.err.contains(QStringLiteral("v pořádku dokončen")));
    }
}

void SendVerbTest::unlockAfterQuestion()
{
    const QString lock = m_remote->filePath(QStringLiteral(".clipvane.lock"));
    // The lock's fields name another host and process. The unlock prompt is expected to show them,
    // with the since value reformatted.
    const QByteArray held = "host=jiny-pocitac\nprocess=4242\nsince=2026-12-13T10:00:00Z\n";
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(held);
    file.close();
    // `input` is given to the unlock command as the answer to its question. An empty QByteArray
    // means no answer at all.
    const auto unlock = [this](const QByteArray& input) {
        const CliRun result =
            runCli(m_work->path(), {QStringLiteral("unlock"), QStringLiteral("1")}, 60000, input);
        return Run{result.status, QString::fromUtf8(result.err), QString::fromUtf8(result.out)};
    };

    // The question names the holder; no answer, or any answer but yes, keeps the lock.
    for (const QByteArray& input : {QByteArray("\n"), QByteArray(), QByteArray("n\n")}) {
        const Run kept = unlock(input);
        QCOMPARE(kept.status, 1);
        QVERIFY2(kept.err.contains(QStringLiteral("Zámek drží: počítač jiny-pocitac, proces 4242, "
                                                  "od 13.12.2026 10:00:00 UTC.")),
                 qPrintable(kept.err));
        QVERIFY(kept.err.contains(QStringLiteral("Odstranit zámek? [a/N]")));
        QVERIFY(kept.err.contains(QStringLiteral("nebyl odstraněn")));
        QFile still(lock);
        QVERIFY(still.open(QIODevice::ReadOnly));
        QCOMPARE(still.readAll(), held);
    }

    // Only a, the capitalised-N default's opposite, removes the lock. The panel folder itself must
    // survive the removal.
    const Run removed = unlock("a\n");
    QVERIFY2(removed.status == 0, qPrintable(removed.err));
    QVERIFY(removed.err.contains(QStringLiteral("Panel 1 – Náměstí: zámek byl odstraněn.")));
    QVERIFY(!QFileInfo::exists(lock));
    QVERIFY(QFileInfo(m_remote->path()).isDir());

    // With no lock present there is nothing to ask. The command exits 0 and reports the panel as
    // not locked.
    const Run none = unlock(QByteArray());
    QCOMPARE(none.status, 0);
    QVERIFY2(none.err.contains(QStringLiteral("Panel 1 – Náměstí není zamčen.")),
             qPrintable(none.err));

    // The send goes on again.
    const Run sent = run({QStringLiteral("2024/jaro")});
    QVERIFY2(sent.status == 0, qPrintable(sent.err));

    // Panel 5 is out of range for unlock as for send, giving status 2.
    const CliRun usage = runCli(m_work->path(), {QStringLiteral("unlock"), QStringLiteral("5")});
    QCOMPARE(usage.status, 2);
}

QTEST_GUILESS_MAIN(SendVerbTest)
#include "tst_sendverb.moc"
