// Transfer to a panel against OpenSSH's own sftp client, with the same server in the same
// run: one 200 MB file and 500 files of 100 kB, directly on loopback and through a relay
// that adds 25 ms each way. Our side is the whole transfer (changed-file test, ".part"
// upload, date, rename); the reference is `sftp -b` with one `put` per file.
//
// Needs the test server of scripts/test-sshd.sh; when none is running it is started for
// the run and stopped afterwards.

#include "DelayRelay.h"
#include "TestSshd.h"

#include "library/Config.h"
#include "model/ProjectData.h"
#include "platform/ProgressSink.h"
#include "platform/Shell.h"
#include "platform/UserPrompt.h"
#include "store/SftpClient.h"
#include "store/Transfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <optional>

using namespace clipvane;

namespace {

using Server = test::TestSshd;

QString serverScript()
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
           QStringLiteral("/../scripts/test-sshd.sh");
}

bool runScript(const QString& action)
{
    return QProcess::execute(QStringLiteral("bash"), {serverScript(), action}) == 0;
}

class QuietPrompt final : public UserPrompt {
public:
    Answer ask(const QString&, const QString&, PromptIcon) override { return Answer::No; }
    void tell(const QString& text, const QString&, PromptIcon) override
    {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    }
};

class QuietShell final : public Shell {
public:
    bool openFile(const QString&) override { return true; }
    bool moveToTrash(const QString&) override { return false; }
};

class QuietProgress final : public ProgressSink {
public:
    void open(const QString&) override {}
    void setLine1(const QString&) override {}
    void setLine2(const QString&) override {}
    void setRange(int) override {}
    void setPos(int) override {}
    void hideCancel() override {}
    void close() override {}
};

void writeFile(const QString& path, qint64 size, quint32 seed)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    quint32 state = seed;
    for (qint64 left = size; left > 0;) {
        for (char& c : block) {
            state = state * 214013u + 2531011u;
            c = static_cast<char>(state >> 16);
        }
        const qint64 n = qMin<qint64>(left, block.size());
        file.write(block.constData(), n);
        left -= n;
    }
}

// A fresh folder on the server that its account may fill.
QString freshRemote(const Server& server, const QString& name)
{
    const QString path = server.root + QStringLiteral("/bench-%1-").arg(::getpid()) + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path + QStringLiteral("/DATA"));
    for (const QString& folder : {path, path + QStringLiteral("/DATA")})
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    return path;
}

struct Set {
    QString name;
    QStringList keys; // below the data folder
    qint64 bytes = 0;
};

double runOurs(const Server& server, quint32 port, const QString& work, const Set& set)
{
    const QString remote = freshRemote(server, QStringLiteral("ours"));
    ConfigTAG config;
    config.DATA = work + QStringLiteral("/data/") + set.name;
    config.PROG = work + QStringLiteral("/prog");
    SftpInfoTAG& panel = config.SFTP[0];
    panel.NAME = QStringLiteral("bench");
    panel.SERVER = server.host;
    panel.PORT = port;
    panel.LOGIN = server.user;
    panel.PASSWD = server.password;
    panel.RDATA = remote + QStringLiteral("/DATA");
    panel.RPROG = remote;
    ProjectData project;
    project.sendToPanel[0] = 1;
    for (const QString& key : set.keys) {
        PrjInfoTAG item;
        item.PATH = key;
        project.appendItem(item);
    }
    Libssh2SftpClient client;
    QuietPrompt prompt;
    QuietShell shell;
    QuietProgress progress;
    Transfer transfer(project, config, QStringLiteral("program"), client, prompt, shell, progress);
    SftpSettings settings;
    settings.knownHostsPath = work + QStringLiteral("/known_hosts");
    transfer.setClientSettings(settings);
    QElapsedTimer timer;
    timer.start();
    const TransferPass pass = transfer.runPass();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!pass.succeeded())
        std::fprintf(stderr, "our transfer failed:\n%s\n", pass.errorText.toUtf8().constData());
    QDir(remote).removeRecursively();
    return pass.succeeded() ? seconds : -1.0;
}

double runOpenSsh(const Server& server, quint32 port, const QString& work, const Set& set)
{
    const QString remote = freshRemote(server, QStringLiteral("openssh"));
    QString batch;
    QStringList folders;
    for (const QString& key : set.keys) {
        const QString relative = toRemoteSlashes(key);
        const QString folder = QFileInfo(relative).path();
        if (folder != QLatin1String(".") && !folders.contains(folder)) {
            folders.append(folder);
            batch += QStringLiteral("-mkdir \"%1/DATA/%2\"\n").arg(remote, folder);
        }
        batch += QStringLiteral("put \"%1/data/%2/%3\" \"%4/DATA/%3\"\n")
                     .arg(work, set.name, relative, remote);
    }
    const QString batchPath = work + QStringLiteral("/batch.txt");
    QFile batchFile(batchPath);
    batchFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
    batchFile.write(batch.toUtf8());
    batchFile.close();

    QProcess sftp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SSH_ASKPASS"), work + QStringLiteral("/askpass.sh"));
    env.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    sftp.setProcessEnvironment(env);
    sftp.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    sftp.start(QStringLiteral("sftp"),
               {QStringLiteral("-o"), QStringLiteral("BatchMode=no"), QStringLiteral("-o"),
                QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                QStringLiteral("LogLevel=ERROR"), QStringLiteral("-o"),
                QStringLiteral("PreferredAuthentications=password"), QStringLiteral("-q"),
                QStringLiteral("-P"), QString::number(port), QStringLiteral("-b"), batchPath,
                server.user + u'@' + server.host});
    sftp.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const bool ok = sftp.exitStatus() == QProcess::NormalExit && sftp.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "sftp failed: %s\n", sftp.readAllStandardError().constData());
    QDir(remote).removeRecursively();
    return ok ? seconds : -1.0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    bool startedServer = false;
    std::optional<Server> server = test::findTestSshd();
    if (!server) {
        if (!runScript(QStringLiteral("start")) || !(server = test::findTestSshd())) {
            std::fprintf(stderr, "bench_sftp: no SFTP test server (%s)\n",
                         serverScript().toUtf8().constData());
            return 1;
        }
        startedServer = true;
    }

    QTemporaryDir work;
    const QString root = work.path();
    {
        QFile askpass(root + QStringLiteral("/askpass.sh"));
        askpass.open(QIODevice::WriteOnly);
        askpass.write("#!/bin/sh\nprintf '%s\\n' '" + server->password.toUtf8() + "'\n");
        askpass.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    Set big{QStringLiteral("big"), {QStringLiteral("big.bin")}, 200LL * 1000 * 1000};
    writeFile(root + QStringLiteral("/data/big/big.bin"), big.bytes, 1);
    Set small{QStringLiteral("small"), {}, 0};
    for (int i = 0; i < 500; ++i) {
        const QString key = QStringLiteral("clips\\f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        small.keys.append(key);
        small.bytes += 100 * 1000;
        writeFile(root + QStringLiteral("/data/small/") + keyToLocal(key), 100 * 1000,
                  static_cast<quint32>(i + 2));
    }
    QDir().mkpath(root + QStringLiteral("/prog/program"));

    std::printf("%-28s %10s %10s %10s %10s %8s\n", "case", "ours s", "ours MB/s", "sftp s",
                "sftp MB/s", "ratio");
    int status = 0;
    for (const int delayMs : {0, 25}) {
        std::unique_ptr<clipvane::bench::DelayRelay> relay;
        quint32 port = server->port;
        if (delayMs > 0) {
            relay = std::make_unique<clipvane::bench::DelayRelay>(
                server->port, std::chrono::milliseconds(delayMs));
            port = relay->port();
        }
        for (const Set* set : {&big, &small}) {
            const double ours = runOurs(*server, port, root, *set);
            const double reference = runOpenSsh(*server, port, root, *set);
            const double mb = set->bytes / 1e6;
            const QString name = QStringLiteral("%1, %2 ms each way")
                                     .arg(set == &big ? QStringLiteral("1 x 200 MB")
                                                      : QStringLiteral("500 x 100 kB"))
                                     .arg(delayMs);
            if (ours < 0 || reference < 0)
                status = 1;
            // ratio > 1: our throughput is higher than the sftp client's.
            std::printf("%-28s %10.2f %10.1f %10.2f %10.1f %8.2f\n", name.toUtf8().constData(),
                        ours, mb / ours, reference, mb / reference, reference / ours);
            std::fflush(stdout);
        }
    }
    if (startedServer)
        runScript(QStringLiteral("stop"));
    return status;
}
