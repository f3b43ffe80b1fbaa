#pragma once
// What the transfer benchmarks share: the SFTP test server of scripts/test-sshd.sh, found
// or started for the run (and stopped again when the run started it), fresh folders on
// it, and media files of a given size with contents that do not compress.

#include "TestSshd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <unistd.h>

#include <cstdio>
#include <optional>

namespace clipvane::bench {

inline QString serverScript(test::TestServerKind kind = test::TestServerKind::OpenSsh)
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../") +
           QString::fromLatin1(test::testServerScript(kind));
}

inline bool runServerScript(const QString& action,
                            test::TestServerKind kind = test::TestServerKind::OpenSsh)
{
    return QProcess::execute(QStringLiteral("bash"), {serverScript(kind), action}) == 0;
}

// The running test server of `kind`, or one started for this run; stopped at the end only
// when it was started here. (The dropbear server serves the OpenSSH server's account: that
// one must be running first.)
class BenchServer {
public:
    explicit BenchServer(const char* benchmark,
                         test::TestServerKind kind = test::TestServerKind::OpenSsh)
        : m_kind(kind)
    {
        m_server = test::findTestSshd(kind);
        if (m_server)
            return;
        if (!runServerScript(QStringLiteral("start"), kind) ||
            !(m_server = test::findTestSshd(kind))) {
            std::fprintf(stderr, "%s: no SFTP test server (%s)\n", benchmark,
                         serverScript(kind).toUtf8().constData());
            return;
        }
        m_started = true;
    }
    ~BenchServer()
    {
        if (m_started)
            runServerScript(QStringLiteral("stop"), m_kind);
    }
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    // Null when there is no server.
    const test::TestSshd* get() const { return m_server ? &*m_server : nullptr; }

private:
    test::TestServerKind m_kind;
    std::optional<test::TestSshd> m_server;
    bool m_started = false;
};

// A fresh folder `name` on the server, with a "DATA" folder in it, that the server's
// account may fill (its files are written by that account).
inline QString freshRemote(const test::TestSshd& server, const QString& name)
{
    const QString path = server.root + QStringLiteral("/bench-%1-").arg(::getpid()) + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path + QStringLiteral("/DATA"));
    for (const QString& folder : {path, path + QStringLiteral("/DATA")})
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    return path;
}

// A file of `size` bytes of a pseudo-random sequence started by `seed`.
inline void writeNoiseFile(const QString& path, qint64 size, quint32 seed)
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

} // namespace clipvane::bench
