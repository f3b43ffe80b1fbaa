// Transfer to a panel against OpenSSH's own sftp client, with the same server in the same
// run: one 200 MB file and 500 files of 100 kB, directly on loopback and through a relay
// that adds 25 ms each way. Our side is the whole transfer (changed-file test, ".part"
// upload, date, rename, size check); the reference is `sftp -b` with one `put` per file.
// At 25 ms each way also: four panels (four panel entries on the test server, each with
// its own folders) served at once against one panel alone, and a second send of 500
// unchanged files in 10 folders against `sftp -b` listing the 10 folders with `ls -l`.
//
// To a dropbear panel (scripts/test-dropbear.sh: dropbear with OpenSSH's sftp-server, on
// loopback) against OpenSSH's sftp client to the same dropbear server: one 100 MiB file and
// a first send of 8 files (18.7 MiB), each the median of 3 runs, ours and the reference
// taking turns.
//
// Needs the test servers of scripts/test-sshd.sh and scripts/test-dropbear.sh; one that is
// not running is started for the run and stopped afterwards. `--big-only`: only the large
// file to OpenSSH's server; `--dropbear-only`: only the dropbear rows.

#include "BenchServer.h"
#include "DelayRelay.h"
#include "QuietSeams.h"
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

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace clipvane;
using clipvane::test::QuietProgress;
using clipvane::test::QuietPrompt;
using clipvane::test::QuietShell;

namespace {

using Server = test::TestSshd;
using bench::freshRemote;

struct Set {
    QString name;
    QStringList keys; // below the data folder
    qint64 bytes = 0;
};

// Our pass over `remotes.size()` panels, each sending `set` into its own folder (which
// must exist and is left as the pass leaves it).
double runOurs(const Server& server, quint32 port, const QString& work, const Set& set,
               const QStringList& remotes)
{
    ConfigTAG config;
    config.DATA = work + QStringLiteral("/data/") + set.name;
    config.PROG = work + QStringLiteral("/prog");
    ProjectData project;
    for (qsizetype i = 0; i < remotes.size(); ++i) {
        SftpInfoTAG& panel = config.SFTP[static_cast<size_t>(i)];
        panel.NAME = QStringLiteral("bench %1").arg(i + 1);
        panel.SERVER = server.host;
        panel.PORT = port;
        panel.LOGIN = server.user;
        panel.PASSWD = server.password;
        panel.RDATA = remotes[i] + QStringLiteral("/DATA");
        panel.RPROG = remotes[i];
        project.sendToPanel[static_cast<size_t>(i)] = 1;
    }
    for (const QString& key : set.keys) {
        PrjInfoTAG item;
        item.PATH = key;
        project.appendItem(item);
    }
    QuietPrompt prompt(true);
    QuietShell shell;
    QuietProgress progress;
    Transfer transfer(project, config, QStringLiteral("program"), Libssh2SftpClient::factory(),
                      prompt, shell, progress);
    SftpSettings settings;
    settings.knownHostsPath = work + QStringLiteral("/known_hosts");
    transfer.setClientSettings(settings);
    QElapsedTimer timer;
    timer.start();
    const TransferPass pass = transfer.runPass();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!pass.succeeded())
        std::fprintf(stderr, "our transfer failed:\n%s\n", pass.errorText.toUtf8().constData());
    return pass.succeeded() ? seconds : -1.0;
}

// Runs `sftp -b` with `batch`; its time, or -1 when it failed.
double runSftpBatch(const Server& server, quint32 port, const QString& work, const QString& batch)
{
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
    sftp.setStandardOutputFile(QProcess::nullDevice());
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
    return ok ? seconds : -1.0;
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
    const double seconds = runSftpBatch(server, port, work, batch);
    QDir(remote).removeRecursively();
    return seconds;
}

// One row of the table: seconds, throughput (when `mb` is given) and reference / ours.
void printRow(const QString& name, double ours, double reference, double mb, int& status)
{
    if (ours < 0 || reference < 0)
        status = 1;
    std::printf("%-36s %10.2f %10.1f %10.2f %10.1f %8.2f\n", name.toUtf8().constData(), ours,
                mb > 0 ? mb / ours : 0.0, reference, mb > 0 ? mb / reference : 0.0,
                reference / ours);
    std::fflush(stdout);
}

double median(std::vector<double> values)
{
    if (std::any_of(values.begin(), values.end(), [](double v) { return v < 0; }))
        return -1.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The dropbear rows: `runs` runs of ours and of OpenSSH's client in turn, each into a
// fresh folder; the medians. The spread of the runs is printed as well (the machine may be
// busy with other work).
void dropbearRows(const Server& dropbear, const QString& work, const QList<Set>& sets, int runs,
                  int& status)
{
    for (const Set& set : sets) {
        std::vector<double> ours;
        std::vector<double> reference;
        for (int run = 0; run < runs; ++run) {
            const QString remote = freshRemote(dropbear, QStringLiteral("dropbear-ours"));
            ours.push_back(runOurs(dropbear, dropbear.port, work, set, {remote}));
            QDir(remote).removeRecursively();
            reference.push_back(runOpenSsh(dropbear, dropbear.port, work, set));
        }
        QStringList ratios;
        for (int run = 0; run < runs; ++run)
            ratios.append(QString::number(reference[size_t(run)] / ours[size_t(run)], 'f', 2));
        printRow(QStringLiteral("dropbear, %1").arg(set.name), median(ours), median(reference),
                 set.bytes / 1e6, status);
        std::printf("    (ratios of the %d runs: %s)\n", runs,
                    ratios.join(QStringLiteral(", ")).toUtf8().constData());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const bench::BenchServer testServer("bench_sftp");
    if (!testServer.get())
        return 1;
    const Server* server = testServer.get();
    const bench::BenchServer dropbearServer("bench_sftp", test::TestServerKind::Dropbear);
    const Server* dropbear = dropbearServer.get();

    QTemporaryDir work;
    const QString root = work.path();
    {
        QFile askpass(root + QStringLiteral("/askpass.sh"));
        askpass.open(QIODevice::WriteOnly);
        askpass.write("#!/bin/sh\nprintf '%s\\n' '" + server->password.toUtf8() + "'\n");
        askpass.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    Set big{QStringLiteral("big"), {QStringLiteral("big.bin")}, 200LL * 1000 * 1000};
    bench::writeNoiseFile(root + QStringLiteral("/data/big/big.bin"), big.bytes, 1);
    Set small{QStringLiteral("small"), {}, 0};
    for (int i = 0; i < 500; ++i) {
        const QString key = QStringLiteral("clips\\f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        small.keys.append(key);
        small.bytes += 100 * 1000;
        bench::writeNoiseFile(root + QStringLiteral("/data/small/") + keyToLocal(key), 100 * 1000,
                              static_cast<quint32>(i + 2));
    }
    QDir().mkpath(root + QStringLiteral("/prog/program"));

    // 500 files in 10 folders, for the second send of unchanged files.
    Set spread{QStringLiteral("spread"), {}, 0};
    for (int i = 0; i < 500; ++i) {
        const QString key =
            QStringLiteral("f%1\\g%2.bin").arg(i % 10).arg(i, 3, 10, QLatin1Char('0'));
        spread.keys.append(key);
        spread.bytes += 10 * 1000;
        bench::writeNoiseFile(root + QStringLiteral("/data/spread/") + keyToLocal(key), 10 * 1000,
                              static_cast<quint32>(i + 1000));
    }
    // 100 files of 100 kB for the panels served at once.
    Set panelSet{QStringLiteral("small"), small.keys.mid(0, 100), 100 * 100 * 1000};

    // To the dropbear panel: one large file, and a first send of 8 files of several sizes
    // (18.7 MiB in all).
    constexpr qint64 kMiB = 1024 * 1024;
    Set dropbearBig{QStringLiteral("1 x 100 MiB"), {QStringLiteral("big100.bin")}, 100 * kMiB};
    bench::writeNoiseFile(root + QStringLiteral("/data/") + dropbearBig.name +
                              QStringLiteral("/big100.bin"),
                          dropbearBig.bytes, 7);
    Set dropbearFiles{QStringLiteral("8 files, 18.7 MiB"), {}, 0};
    const qint64 sizesKiB[] = {6144, 4096, 3072, 2048, 1536, 1024, 717, 512};
    for (int i = 0; i < 8; ++i) {
        const QString key = QStringLiteral("clips\\d%1.bin").arg(i);
        dropbearFiles.keys.append(key);
        dropbearFiles.bytes += sizesKiB[i] * 1024;
        bench::writeNoiseFile(root + QStringLiteral("/data/") + dropbearFiles.name + u'/' +
                                  keyToLocal(key),
                              sizesKiB[i] * 1024, static_cast<quint32>(i + 3000));
    }

    // ratio > 1: ours is faster (our throughput is higher than the reference's); the
    // reference of "four panels" is our own one panel, of "re-send" an `ls -l` per folder.
    std::printf("%-36s %10s %10s %10s %10s %8s\n", "case", "ours s", "ours MB/s", "ref s",
                "ref MB/s", "ratio");
    // `--big-only`: just the large file at both delays (a quick check of one change).
    const bool bigOnly = QCoreApplication::arguments().contains(QStringLiteral("--big-only"));
    const bool dropbearOnly =
        QCoreApplication::arguments().contains(QStringLiteral("--dropbear-only"));
    int status = 0;
    // To a dropbear panel: at least OpenSSH's client to the same server (ratio >= 1).
    if (!bigOnly) {
        if (dropbear)
            dropbearRows(*dropbear, root, {dropbearBig, dropbearFiles}, 3, status);
        else
            status = 1;
    }
    if (dropbearOnly)
        return status;
    // The large file on loopback, a LAN: at least 0.8 of OpenSSH's throughput.
    std::optional<double> lanRatio;
    for (const int delayMs : {0, 25}) {
        std::unique_ptr<clipvane::bench::DelayRelay> relay;
        quint32 port = server->port;
        if (delayMs > 0) {
            relay = std::make_unique<clipvane::bench::DelayRelay>(
                server->port, std::chrono::milliseconds(delayMs));
            port = relay->port();
        }
        for (const Set* set : {&big, &small}) {
            if (bigOnly && set != &big)
                continue;
            const QString remote = freshRemote(*server, QStringLiteral("ours"));
            const double ours = runOurs(*server, port, root, *set, {remote});
            QDir(remote).removeRecursively();
            const double reference = runOpenSsh(*server, port, root, *set);
            printRow(QStringLiteral("%1, %2 ms each way")
                         .arg(set == &big ? QStringLiteral("1 x 200 MB")
                                          : QStringLiteral("500 x 100 kB"))
                         .arg(delayMs),
                     ours, reference, set->bytes / 1e6, status);
            if (set == &big && delayMs == 0 && ours > 0 && reference > 0)
                lanRatio = reference / ours;
        }
        if (delayMs == 0 || bigOnly)
            continue;

        // Four panels at once against one alone, the same files to each.
        {
            const QString one = freshRemote(*server, QStringLiteral("one"));
            const double single = runOurs(*server, port, root, panelSet, {one});
            QDir(one).removeRecursively();
            QStringList remotes;
            for (int i = 1; i <= 4; ++i)
                remotes.append(freshRemote(*server, QStringLiteral("panel%1").arg(i)));
            const double four = runOurs(*server, port, root, panelSet, remotes);
            for (const QString& remote : remotes)
                QDir(remote).removeRecursively();
            printRow(QStringLiteral("4 panels x 100 x 100 kB, %1 ms").arg(delayMs), four, single,
                     4 * panelSet.bytes / 1e6, status);
        }

        // A second send of unchanged files against listing their folders.
        {
            const QString remote = freshRemote(*server, QStringLiteral("resend"));
            runOurs(*server, port, root, spread, {remote});
            const double again = runOurs(*server, port, root, spread, {remote});
            QString batch;
            for (int i = 0; i < 10; ++i)
                batch += QStringLiteral("ls -l \"%1/DATA/f%2\"\n").arg(remote).arg(i);
            const double listing = runSftpBatch(*server, port, root, batch);
            QDir(remote).removeRecursively();
            printRow(QStringLiteral("re-send 500 unchanged, %1 ms").arg(delayMs), again, listing, 0,
                     status);
        }
    }
    if (lanRatio)
        std::printf("\n1 x 200 MB on loopback, ours / OpenSSH's throughput: %.2f (at least 0.8: "
                    "%s)\n",
                    *lanRatio, *lanRatio >= 0.8 ? "yes" : "NO");
    return status;
}
