#pragma once
// Sending through the real clipvane-cli, as a script would: a working folder with the
// configuration of the panels, a data folder and one program ("bench") whose project
// names the media files; `clipvane-cli send bench` run in it, timed, watched while it
// runs, and stopped with Ctrl+C when a benchmark cuts a send short.

#include "BenchServer.h"
#include "TestSshd.h"

#include "library/Config.h"
#include "model/ProjectData.h"
#include "model/ProjectFile.h"
#include "platform/FileNames.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace clipvane::bench {

inline QString cliPath()
{
    return QStringLiteral(CLIPVANE_CLI_PATH);
}

// One panel entry of the configuration: the test server as reached through `port` (a
// relay's, or the server's own), sending into `remote` (media below remote/DATA).
struct BenchPanel {
    quint32 port = 0;
    QString remote;
    quint32 rateKilobytes = 0; // the entry's RATE in kB/s (of 1024 bytes); 0: no limit
};

// A working folder for `clipvane-cli send bench` to the test server.
class SendFolder {
public:
    explicit SendFolder(const test::TestSshd& server) : m_server(server)
    {
        m_valid = m_dir.isValid() && QDir().mkpath(dataPath()) &&
                  QDir().mkpath(m_dir.filePath(QStringLiteral("prog/bench")));
    }

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString dataPath() const { return m_dir.filePath(QStringLiteral("data")); }
    QString mediaPath(const QString& key) const { return dataPath() + u'/' + keyToLocal(key); }

    // A media file of `bytes` that does not compress, named in the program's project
    // (`key` below the data folder, "\" between levels).
    void addMedia(const QString& key, qint64 bytes, quint32 seed)
    {
        writeNoiseFile(mediaPath(key), bytes, seed);
        PrjInfoTAG item;
        item.PATH = key;
        item.TIME = 10;
        item.REPEAT = 1;
        m_project.appendItem(item);
    }

    // Writes the program (its project and script) and a configuration with `panels`
    // (panel 1 first); false when something could not be written.
    bool write(const std::vector<BenchPanel>& panels) const
    {
        const QString program = m_dir.filePath(QStringLiteral("prog/bench"));
        if (writeProjectFile(m_project, program) != 0)
            return false;
        QFile script(program + QStringLiteral("/program.prg"));
        if (!script.open(QIODevice::WriteOnly) || script.write("REM bench\r\n") < 0)
            return false;
        script.close();

        ConfigTAG config;
        config.DATA = dataPath();
        config.PROG = m_dir.filePath(QStringLiteral("prog"));
        for (size_t i = 0; i < panels.size() && i < config.SFTP.size(); ++i) {
            SftpInfoTAG& panel = config.SFTP[i];
            panel.NAME = QStringLiteral("bench %1").arg(i + 1);
            panel.SERVER = m_server.host;
            panel.PORT = panels[i].port;
            panel.LOGIN = m_server.user;
            panel.PASSWD = m_server.password;
            panel.RDATA = panels[i].remote + QStringLiteral("/DATA");
            panel.RPROG = panels[i].remote;
            panel.RATE = panels[i].rateKilobytes;
        }
        return saveConfig(config, m_dir.filePath(kConfigPath)).ok();
    }

private:
    const test::TestSshd& m_server;
    QTemporaryDir m_dir;
    ProjectData m_project;
    bool m_valid = false;
};

struct SendResult {
    int status = -1; // the exit status; -1 when it did not end normally
    double seconds = 0;
    QByteArray out;
    QByteArray err;

    bool completed() const { return status == 0; }
    // The last `lines` lines of its stderr, for a report of what went wrong.
    QByteArray tail(int lines) const
    {
        qsizetype at = err.size();
        for (int i = 0; i <= lines && at > 0; ++i)
            at = err.lastIndexOf('\n', at - 1);
        return err.mid(at + 1);
    }
};

// `clipvane-cli send bench [options]` running in a working folder.
class SendRun {
public:
    SendRun(const SendFolder& folder, const QStringList& options = {})
    {
        m_process.setWorkingDirectory(folder.path());
        m_timer.start();
        m_process.start(cliPath(),
                        QStringList{QStringLiteral("send"), QStringLiteral("bench")} + options);
    }
    ~SendRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(-1);
        }
    }
    SendRun(const SendRun&) = delete;
    SendRun& operator=(const SendRun&) = delete;

    double elapsed() const { return m_timer.nsecsElapsed() / 1e9; }
    // Waits up to `ms` for the send to end; true once it has ended.
    bool waitFor(int ms)
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        if (!m_process.waitForFinished(ms))
            return false;
        m_seconds = elapsed();
        return true;
    }
    // Ctrl+C.
    void interrupt()
    {
        if (m_process.state() == QProcess::Running)
            ::kill(static_cast<pid_t>(m_process.processId()), SIGINT);
    }
    // Waits for the end.
    SendResult result()
    {
        waitFor(-1);
        SendResult result;
        result.status = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        result.seconds = m_seconds;
        result.out = m_process.readAllStandardOutput();
        result.err = m_process.readAllStandardError();
        if (m_process.error() == QProcess::FailedToStart)
            result.err = "clipvane-cli did not start: " + cliPath().toUtf8() + '\n';
        return result;
    }

private:
    QProcess m_process;
    QElapsedTimer m_timer;
    double m_seconds = 0;
};

// A send from start to end.
inline SendResult sendOnce(const SendFolder& folder, const QStringList& options = {})
{
    SendRun run(folder, options);
    return run.result();
}

// Says that a send did not go as meant: `what`, its exit status and the end of its output.
inline void printSendFailure(const char* what, const SendResult& result)
{
    std::printf("%s (exit status %d):\n%s\n", what, result.status, result.tail(6).constData());
}

} // namespace clipvane::bench
