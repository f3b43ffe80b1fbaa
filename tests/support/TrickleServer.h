#pragma once
// A panel server whose folder listings misbehave (tests/support/trickle_sftp_server.py,
// on Debian's python3 with python3-paramiko): started on a free port of 127.0.0.1 for one
// test, serving a temporary folder to the account "panel" / "heslo", and ended with it.
// Tests call CLIPVANE_REQUIRE_TRICKLE_SERVER(): without python3-paramiko they fail when
// CI=true and skip otherwise.

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace clipvane::test {

class TrickleServer {
public:
    // `arguments`: the server's own (--mode, --delay, ...).
    explicit TrickleServer(const QStringList& arguments)
    {
        if (!m_root.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        const QString script = QDir::cleanPath(
            QStringLiteral(CLIPVANE_TEST_DATA "/../support/trickle_sftp_server.py"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{script, QStringLiteral("--root"), m_root.path(),
                                    QStringLiteral("--user"), user(), QStringLiteral("--password"),
                                    password()} +
                            arguments);
        // Its first line says where it listens (the host key is made first).
        while (m_process.state() != QProcess::NotRunning && !m_process.canReadLine())
            m_process.waitForReadyRead(30000);
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("PORT "))
            m_port = line.mid(5).toUInt();
        if (m_port == 0)
            m_error = QStringLiteral("the server did not start (/usr/bin/python3 with "
                                     "python3-paramiko; scripts/install-deps.sh installs it)");
    }
    ~TrickleServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    TrickleServer(const TrickleServer&) = delete;
    TrickleServer& operator=(const TrickleServer&) = delete;

    // 0 when it did not start; error() says why.
    quint32 port() const { return m_port; }
    QString error() const { return m_error; }
    // The folder it serves (its "/").
    QString root() const { return m_root.path(); }
    static QString user() { return QStringLiteral("panel"); }
    static QString password() { return QStringLiteral("heslo"); }

private:
    QTemporaryDir m_root;
    QProcess m_process;
    quint32 m_port = 0;
    QString m_error;
};

} // namespace clipvane::test

// Ends the test function when `server` (a TrickleServer) did not start.
#define CLIPVANE_REQUIRE_TRICKLE_SERVER(server)                                                    \
    do {                                                                                           \
        if ((server).port() == 0) {                                                                \
            const QByteArray why_ = (server).error().toUtf8();                                     \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                               \
                QFAIL(why_.constData());                                                           \
            QSKIP(why_.constData());                                                               \
        }                                                                                          \
    } while (false)
