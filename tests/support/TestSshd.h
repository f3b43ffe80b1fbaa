#pragma once
// The panel servers of the SFTP tests: the OpenSSH server started by scripts/test-sshd.sh
// and the dropbear server (with OpenSSH's sftp-server) started by scripts/test-dropbear.sh,
// which serves the same account and folder. Where each listens, its account, and the
// folder it serves. Tests that need one call CLIPVANE_REQUIRE_TEST_SSHD() (OpenSSH) or
// CLIPVANE_REQUIRE_TEST_SERVER() (either): without a reachable server they fail when
// CI=true and skip otherwise.

#include "LoopbackSockets.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <QTest>

#include <unistd.h>

#include <optional>

namespace clipvane::test {

enum class TestServerKind { OpenSsh, Dropbear };

struct TestSshd {
    TestServerKind kind = TestServerKind::OpenSsh;
    QString host;
    quint32 port = 0;
    QString user;
    QString password;
    QString root; // the account's home: a folder the tests may fill
};

inline QString testSshdEnvFile(TestServerKind kind = TestServerKind::OpenSsh)
{
    const QString dir =
        qEnvironmentVariableIsSet("CLIPVANE_SSHD_DIR")
            ? qEnvironmentVariable("CLIPVANE_SSHD_DIR")
            : QDir::tempPath() + QStringLiteral("/clipvane-sshd-") + QString::number(::getuid());
    return dir + (kind == TestServerKind::Dropbear ? QStringLiteral("/dropbear.env")
                                                   : QStringLiteral("/server.env"));
}

// True when something accepts TCP connections on 127.0.0.1:port.
inline bool acceptsConnections(quint32 port)
{
    const int fd = connectToLoopback(port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

inline std::optional<TestSshd> findTestSshd(TestServerKind kind = TestServerKind::OpenSsh)
{
    QFile file(testSshdEnvFile(kind));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QHash<QString, QString> values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)),
                          QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    TestSshd server;
    server.kind = kind;
    server.host = values.value(QStringLiteral("HOST"));
    server.port = values.value(QStringLiteral("PORT")).toUInt();
    server.user = values.value(QStringLiteral("USER"));
    server.password = values.value(QStringLiteral("PASSWORD"));
    server.root = values.value(QStringLiteral("ROOT"));
    if (server.port == 0 || server.user.isEmpty() || !acceptsConnections(server.port))
        return std::nullopt;
    return server;
}

inline const char* testServerScript(TestServerKind kind)
{
    return kind == TestServerKind::Dropbear ? "scripts/test-dropbear.sh" : "scripts/test-sshd.sh";
}

} // namespace clipvane::test

// Sets `target` (a TestSshd) from the running test server of `kind` (a TestServerKind) or
// ends the test function.
#define CLIPVANE_REQUIRE_TEST_SERVER(target, kind)                                                 \
    do {                                                                                           \
        const auto found_ = clipvane::test::findTestSshd(kind);                                    \
        if (!found_) {                                                                             \
            const QByteArray why_ =                                                                \
                "no SFTP test server (" + clipvane::test::testSshdEnvFile(kind).toUtf8() +         \
                "); start it with " + clipvane::test::testServerScript(kind) + " start";           \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                               \
                QFAIL(why_.constData());                                                           \
            QSKIP(why_.constData());                                                               \
        }                                                                                          \
        target = *found_;                                                                          \
    } while (false)

// Sets `target` (a TestSshd) from the running OpenSSH test server or ends the test function.
#define CLIPVANE_REQUIRE_TEST_SSHD(target)                                                         \
    CLIPVANE_REQUIRE_TEST_SERVER(target, clipvane::test::TestServerKind::OpenSsh)
