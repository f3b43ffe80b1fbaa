#pragma once
// A small SFTP server of the tests' own (quirky_sftp_server.py beside this file, on
// Debian's python3-paramiko) that behaves like panel servers that are not OpenSSH: one
// that writes only at a file's end, one that opens an existing file for writing as an
// empty one, one that ignores exclusive create, one whose folder listings trickle in or
// carry names no folder could hold. It serves a folder of the test's as its "/" on
// 127.0.0.1, changes its mode on demand and ends with the object. Tests that need it use
// CLIPVANE_REQUIRE_QUIRKY_SFTP: when it cannot start they fail when CI=true and skip
// otherwise.

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace clipvane::test {

class QuirkySftpServer {
public:
    static inline const QString kUser = QStringLiteral("panel");
    static inline const QString kPassword = QStringLiteral("heslo-panelu");

    // `mode`: "plain", "in-order", "reopen-empty", "no-exclusive", "trickle" or
    // "longnames"; `options`: the server's own for the listings (--delay, --mark, ...).
    QuirkySftpServer(const QString& mode, const QString& root, const QStringList& options = {})
    {
        const QString script =
            QStringLiteral(CLIPVANE_TEST_SUPPORT) + QStringLiteral("/quirky_sftp_server.py");
        // Debian's interpreter, which has python3-paramiko (another python3 first on the
        // PATH may not).
        const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
                                   ? QStringLiteral("/usr/bin/python3")
                                   : QStringLiteral("python3");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(python,
                        QStringList{script, QStringLiteral("--mode"), mode,
                                    QStringLiteral("--root"), root, QStringLiteral("--user"), kUser,
                                    QStringLiteral("--password"), kPassword} +
                            options);
        if (!m_process.waitForStarted(30000)) {
            m_error = QStringLiteral("%1 does not start: %2").arg(python, m_process.errorString());
            return;
        }
        // Its first line says where it listens; it ends at once when it cannot.
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running) {
            if (!m_process.waitForReadyRead(30000))
                break;
        }
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("PORT "))
            m_port = line.mid(5).toUInt();
        if (m_port == 0)
            m_error = QStringLiteral("%1 did not start (%2 with python3-paramiko; "
                                     "scripts/install-deps.sh installs it)")
                          .arg(script, python);
    }
    ~QuirkySftpServer()
    {
        m_process.closeWriteChannel(); // it ends when its input closes
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    QuirkySftpServer(const QuirkySftpServer&) = delete;
    QuirkySftpServer& operator=(const QuirkySftpServer&) = delete;

    // Changes the mode for what the server does from now on; false when it did not answer.
    bool setMode(const QString& mode)
    {
        m_process.write(QStringLiteral("mode %1\n").arg(mode).toUtf8());
        const QByteArray expected = QStringLiteral("MODE %1").arg(mode).toUtf8();
        while (m_process.state() == QProcess::Running) {
            while (m_process.canReadLine()) {
                if (m_process.readLine().trimmed() == expected)
                    return true;
            }
            if (!m_process.waitForReadyRead(30000))
                break;
        }
        return false;
    }

    // The rows of a test of listings that misbehave: the columns "mode" (the server's) and
    // "reason" (what the failure must say, with the listing's bound set to 1.5 s).
    static void addBadListingRows()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("reason");
        // One entry every half second, forever; the bound is cut short for the test.
        QTest::newRow("trickling")
            << QStringLiteral("trickle") << QStringLiteral("trval déle než 1.5 s");
        // Names no folder could hold, larger than the library takes in one answer: each
        // attempt would fail alike, and the failure must still say what happened.
        QTest::newRow("names of 250 kB")
            << QStringLiteral("longnames")
            << QStringLiteral("nelze přečíst: server poslal větší paket");
    }

    bool isRunning() const { return m_port != 0; }
    quint32 port() const { return m_port; }
    QString error() const { return m_error; }

private:
    QProcess m_process;
    quint32 m_port = 0;
    QString m_error;
};

} // namespace clipvane::test

// Ends the test function unless `server` (a QuirkySftpServer) runs.
#define CLIPVANE_REQUIRE_QUIRKY_SFTP(server)                                                       \
    do {                                                                                           \
        if (!(server).isRunning()) {                                                               \
            const QByteArray why_ = "no quirky SFTP test server: " + (server).error().toUtf8();    \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                               \
                QFAIL(why_.constData());                                                           \
            QSKIP(why_.constData());                                                               \
        }                                                                                          \
    } while (false)
