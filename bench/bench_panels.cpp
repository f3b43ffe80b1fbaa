// Panel status and clean-up over a link of 25 ms each way (the relay of DelayRelay.h):
// - the status of four panels against that of one panel (target: at most 1.5x), each panel
//   holding a program that names 200 files in 10 folders, with 50 unused files beside;
// - the clean-up of 10,000 unused files on one panel against OpenSSH's `sftp -b` with one
//   `rm` per file (target: at least 5x faster). OpenSSH's client waits for each removal,
//   so its run takes a round trip per file: by default it removes 1,000 files and its time
//   per file is compared with ours; `--full` makes it remove all 10,000.

#include "BenchServer.h"
#include "DelayRelay.h"
#include "TestSshd.h"

#include "store/PanelClean.h"
#include "store/PanelStatus.h"
#include "store/SftpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace clipvane;

namespace {

using Server = test::TestSshd;

constexpr auto kDelay = std::chrono::milliseconds(25);

// Truncates any earlier content, so a path written twice keeps only the second content; the file
// closes when QFile leaves scope.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

// Creates the folder with any missing parents, then sets every read, write and execute flag Qt
// defines, for owner, user, group and others, on the last folder only; parents made by mkpath keep
// their default permissions.
void makeShared(const QString& path)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::Permissions(0x7777));
}

// A panel folder with a program that names 200 files in 10 folders, and 50 unused files.
QString fillPanel(const Server& server, const QString& name)
{
    const QString root = bench::freshRemote(server, name);
    makeShared(root + QStringLiteral("/PROG/show"));
    // The program opens with one RESIZE line; each AVI line after it names a clip relative to
    // DATA, folder and file joined by a backslash, ending in CRLF. For example folder 3 and i 7
    // write DATA/f3/clip7.avi and the line AVI "f3\clip7.avi".
    QByteArray script = "RESIZE 1\r\n";
    for (int folder = 0; folder < 10; ++folder) {
        const QString dir = root + QStringLiteral("/DATA/f%1").arg(folder);
        makeShared(dir);
        for (int i = 0; i < 20; ++i) {
            writeFile(dir + QStringLiteral("/clip%1.avi").arg(i), QByteArray(100, 'c'));
            script += QStringLiteral("AVI \"f%1\\clip%2.avi\"\r\n").arg(folder).arg(i).toUtf8();
        }
    }
    // These 50 files sit directly in DATA, and no AVI line names them.
    for (int i = 0; i < 50; ++i)
        writeFile(root + QStringLiteral("/DATA/old%1.avi").arg(i), QByteArray(10, 'o'));
    // The program is written last, after every file it names exists.
    writeFile(root + QStringLiteral("/PROG/show/program.prg"), script);
    return root;
}

// Each panel reaches the server through the given port with the server's own login; only the panel
// number, name and folders differ.
PanelTask panelAt(const Server& server, quint32 port, const QString& root, int panel)
{
    PanelTask task;
    task.panel = panel;
    task.name = QStringLiteral("bench %1").arg(panel);
    task.host = server.host;
    task.port = port;
    task.login = server.user;
    task.password = server.password;
    task.remoteDataDir = root + QStringLiteral("/DATA");
    task.remoteProgramDir = root + QStringLiteral("/PROG");
    return task;
}

// The status of `count` panels; its time, or -1 when a panel was not read whole.
double statusSeconds(const std::vector<PanelTask>& panels, const SftpSettings& settings)
{
    // The timer covers readPanelStatus alone, not building the request or checking the results.
    StatusRequest request;
    request.panels = panels;
    QElapsedTimer timer;
    timer.start();
    const std::vector<PanelStatus> statuses =
        readPanelStatus(request, Libssh2SftpClient::factory(), settings);
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (const PanelStatus& status : statuses) {
        // A panel passes only if reached, with an empty reason and exactly 50 files, the count
        // fillPanel writes without naming; the first failing panel turns the whole measure into
        // -1.
        if (!status.reached || !status.reason.isEmpty() || status.files.size() != 50) {
            std::fprintf(stderr, "status of panel %d: %s\n", status.panel,
                         status.reason.toUtf8().constData());
            return -1.0;
        }
    }
    return seconds;
}

double sftpRemoveSeconds(const Server& server, quint32 port, const QString& work,
                         const QStringList& paths)
{
    // One rm per path, quoted so sftp reads the whole path as one argument.
    QString batch;
    for (const QString& path : paths)
        batch += QStringLiteral("rm \"%1\"\n").arg(path);
    writeFile(work + QStringLiteral("/batch.txt"), batch.toUtf8());
    QProcess sftp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With SSH_ASKPASS_REQUIRE set to force and stdin on the null device, sftp takes the password
    // from the askpass script that main writes into work, so it never waits for typing.
    env.insert(QStringLiteral("SSH_ASKPASS"), work + QStringLiteral("/askpass.sh"));
    env.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    sftp.setProcessEnvironment(env);
    sftp.setStandardInputFile(QProcess::nullDevice());
    sftp.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    // The timer starts before the process, so the reference time includes process start,
    // connection and login as well as the removals.
    timer.start();
    sftp.start(QStringLiteral("sftp"),
               {QStringLiteral("-o"), QStringLiteral("BatchMode=no"), QStringLiteral("-o"),
                QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                QStringLiteral("LogLevel=ERROR"), QStringLiteral("-o"),
                QStringLiteral("PreferredAuthentications=password"), QStringLiteral("-q"),
                QStringLiteral("-P"), QString::number(port), QStringLiteral("-b"),
                work + QStringLiteral("/batch.txt"), server.user + u'@' + server.host});
    // Waits without a time limit, so a hung sftp hangs the bench.
    sftp.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Only a normal exit with code 0 counts; a crash or a nonzero code gives -1.
    const bool ok = sftp.exitStatus() == QProcess::NormalExit && sftp.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "sftp failed: %s\n", sftp.readAllStandardError().constData());
    return ok ? seconds : -1.0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const bool full = app.arguments().contains(QStringLiteral("--full"));
    const bench::BenchServer testServer("bench_panels");
    if (!testServer.get())
        return 1;
    const Server& server = *testServer.get();
    QTemporaryDir work;
    // The script prints the server's password and a newline; the password sits inside single
    // quotes.
    writeFile(work.filePath(QStringLiteral("askpass.sh")),
              "#!/bin/sh\nprintf '%s\\n' '" + server.password.toUtf8() + "'\n");
    // Owner read and execute only, enough for sftp to run the script.
    QFile::setPermissions(work.filePath(QStringLiteral("askpass.sh")),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    // Everything below connects to relay.port() rather than server.port, so each exchange pays
    // kDelay each way.
    bench::DelayRelay relay(server.port, kDelay);
    SftpSettings settings;
    settings.knownHostsPath = work.filePath(QStringLiteral("known_hosts"));
    {
        // Status and clean-up accept known servers only: this one is made known first.
        Libssh2SftpClient client;
        client.configure(settings);
        // The bench ends with 1 if this first connection through the relay fails.
        if (!client.sftpConnect(server.host, relay.port()))
            return 1;
        client.sftpDisconnect();
    }

    std::vector<PanelTask> panels;
    std::vector<QString> roots;
    for (int i = 1; i <= 4; ++i) {
        roots.push_back(fillPanel(server, QStringLiteral("status%1").arg(i)));
        panels.push_back(panelAt(server, relay.port(), roots.back(), i));
    }
    // One panel first, then all four; the braced list builds a vector holding only panel 1.
    const double one = statusSeconds({panels.front()}, settings);
    const double four = statusSeconds(panels, settings);
    // Catches the -1 from statusSeconds as well as a zero time, so the ratio never divides by
    // zero.
    if (one <= 0 || four <= 0)
        return 1;
    std::printf("status at %lld ms each way: 1 panel %.2f s, 4 panels %.2f s, ratio %.2f "
                "(at most 1.5: %s)\n",
                static_cast<long long>(kDelay.count()), one, four, four / one,
                four / one <= 1.5 ? "ok" : "MISSED");
    for (const QString& root : roots)
        QDir(root).removeRecursively();

    // The clean-up: 10,000 unused files on one panel, in 10 folders.
    const QString cleanRoot = bench::freshRemote(server, QStringLiteral("clean"));
    makeShared(cleanRoot + QStringLiteral("/PROG/show"));
    writeFile(cleanRoot + QStringLiteral("/PROG/show/program.prg"), "RESIZE 1\r\n");
    // Spreads count files over d0 to d9 by i % 10 and returns their paths in order; folders are
    // made only for i below 10, the first file of each. For example i 23 writes
    // DATA/d3/unused23.avi.
    const auto fill = [&](int count) {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString dir = cleanRoot + QStringLiteral("/DATA/d%1").arg(i % 10);
            if (i < 10)
                makeShared(dir);
            paths.append(dir + QStringLiteral("/unused%1.avi").arg(i));
            writeFile(paths.back(), "u");
        }
        return paths;
    };
    // The program names no file, so all 10,000 are unused.
    fill(10000);
    CleanOptions options;
    options.journalPath.clear();
    Libssh2SftpClient client;
    QElapsedTimer timer;
    timer.start();
    // Timed from just before cleanPanel with a fresh client, so connection and login count in our
    // time too.
    const Result<CleanOutcome> cleaned =
        cleanPanel(panelAt(server, relay.port(), cleanRoot, 1), client, settings, options);
    const double ours = timer.nsecsElapsed() / 1e9;
    // Expects all 10,000 files reported and no failures; otherwise the reason is printed and the
    // bench ends with 1.
    if (!cleaned || cleaned.value().files.size() != 10000 || cleaned.value().failures != 0) {
        std::fprintf(stderr, "clean-up failed: %s\n", cleaned.reason().toUtf8().constData());
        return 1;
    }
    const int referenceFiles = full ? 10000 : 1000;
    // Rewrites the first referenceFiles paths that the clean-up removed, with the same names and
    // folders, so sftp removes files that exist.
    const QStringList paths = fill(referenceFiles);
    const double reference = sftpRemoveSeconds(server, relay.port(), work.path(), paths);
    if (reference <= 0)
        return 1;
    // Per-file times compare the runs when sftp removes only 1,000. For example 5 s for ours gives
    // 0.5 ms a file, and 60 s for sftp's 1,000 gives 60 ms, a ratio of 120.
    const double perFileOurs = ours / 10000;
    const double perFileReference = reference / referenceFiles;
    std::printf("clean-up of 10000 files at %lld ms each way: %.2f s; sftp -b rm of %d files: "
                "%.2f s; per file, sftp / ours: %.1f (at least 5: %s)\n",
                static_cast<long long>(kDelay.count()), ours, referenceFiles, reference,
                perFileReference / perFileOurs,
                perFileReference / perFileOurs >= 5 ? "ok" : "MISSED");
    // Also removes the folders that fill made.
    QDir(cleanRoot).removeRecursively();
    return 0;
}
