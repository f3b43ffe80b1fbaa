#pragma once
// Test seams for the transfer.
//
// SpyServer makes the transfer's clients (factory()): each SpySftpClient passes every
// operation to a real client of its own and records it in the SpyServer they share
// ("mkdir PATH", "rename FROM -> TO", ...), so that tests can see what the transfer asked
// the server for over all its connections. It can also play the faults a real server
// will not produce on demand: a file that "the panel plays" for some seconds, during
// which removing it and renaming onto it are refused (its seconds pass only through
// advance(), which the transfer's pause calls), and a file that arrives shorter than it
// was sent (its size read after the upload is one byte short), and a hook after each
// upload. It can also stand for a server that ignores the exclusive create (the file is
// created or emptied and written as by a plain create), with hooks around each create and
// after each small read, where a test puts a second sender between the steps of a first.
//
// RecordingProgress and RecordingShell record what the transfer showed and opened;
// RecordingProgress also presses "Zrušit" when told to.

#include "RecordingShell.h"
#include "platform/ProgressSink.h"
#include "platform/Shell.h"
#include "store/SftpClient.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryFile>

#include <functional>
#include <memory>
#include <mutex>

namespace clipvane::test {

class SpyServer {
public:
    // Read after the transfer has returned; written by the clients meanwhile.
    QStringList calls;
    // The remote path the panel holds open, and for how many milliseconds from now.
    QString heldPath;
    int heldForMs = 0;
    int elapsedMs = 0;
    // The remote path whose size after the upload is one byte short.
    QString shortPath;
    // How many clients the transfer made.
    int clientsMade = 0;
    // Clients made after this many are refused at connection (0: none refused).
    int connectionLimit = 0;
    // Called after each whole-file upload with its remote path (a local file that changes
    // while it is sent).
    std::function<void(const QString& remotePath)> afterUpload;
    // An exclusive create overwrites whatever file is there.
    bool plainCreate = false;
    std::function<void(const QString& remotePath)> beforeCreate;
    std::function<void(const QString& remotePath)> afterCreate;
    std::function<void(const QString& remotePath)> afterReadSmall;

    SftpClientFactory factory();

    void advance(int milliseconds)
    {
        const std::lock_guard lock(mutex);
        elapsedMs += milliseconds;
    }
    bool held(const QString& path)
    {
        const std::lock_guard lock(mutex);
        return path == heldPath && elapsedMs < heldForMs;
    }
    void record(const QString& call)
    {
        const std::lock_guard lock(mutex);
        calls.append(call);
    }
    void clear()
    {
        const std::lock_guard lock(mutex);
        calls.clear();
    }

    QStringList callsOf(const QString& operation) const
    {
        QStringList found;
        for (const QString& call : calls) {
            if (call.startsWith(operation + QLatin1Char(' ')))
                found.append(call.mid(operation.size() + 1));
        }
        return found;
    }

    std::mutex mutex;
};

class SpySftpClient final : public SftpClient {
public:
    SpySftpClient(SpyServer& server, int number)
        : m_server(server), m_number(number), m_real(std::make_unique<Libssh2SftpClient>())
    {
    }

    void configure(const SftpSettings& settings) override { m_real->configure(settings); }
    SftpResult sftpConnect(const QString& host, quint32 port) override
    {
        m_server.record(QStringLiteral("connect %1:%2").arg(host).arg(port));
        if (m_server.connectionLimit > 0 && m_number > m_server.connectionLimit) {
            m_refused = true;
            return refusal();
        }
        return m_real->sftpConnect(host, port);
    }
    SftpResult sftpLogin(const QString& user, const QString& password) override
    {
        m_server.record(QStringLiteral("login ") + user);
        return m_real->sftpLogin(user, password);
    }
    SftpResult sftpStart() override
    {
        m_server.record(QStringLiteral("start -"));
        return m_real->sftpStart();
    }
    SftpResult sftpMkdir(const QString& path) override
    {
        m_server.record(QStringLiteral("mkdir ") + path);
        return m_real->sftpMkdir(path);
    }
    SftpResult sftpRemove(const QString& path) override
    {
        m_server.record(QStringLiteral("remove ") + path);
        if (m_server.held(path))
            return SftpResult::failed(QStringLiteral("remove %1: soubor je používán").arg(path));
        return m_real->sftpRemove(path);
    }
    SftpResult sftpRename(const QString& from, const QString& to) override
    {
        m_server.record(QStringLiteral("rename %1 -> %2").arg(from, to));
        if (m_server.held(to)) {
            return SftpResult::failed(
                QStringLiteral("rename %1 -> %2: soubor je používán").arg(from, to));
        }
        return m_real->sftpRename(from, to);
    }
    SftpResult sftpUpload(const QString& remotePath, const QString& localPath) override
    {
        m_server.record(QStringLiteral("upload ") + remotePath);
        SftpResult uploaded = m_real->sftpUpload(remotePath, localPath);
        if (m_server.afterUpload)
            m_server.afterUpload(remotePath);
        return uploaded;
    }
    SftpResult sftpUploadRange(const QString& remotePath, const QString& localPath, qint64 offset,
                               qint64 length, bool create) override
    {
        m_server.record(
            QStringLiteral("uploadRange %1 %2+%3").arg(remotePath).arg(offset).arg(length));
        return m_real->sftpUploadRange(remotePath, localPath, offset, length, create);
    }
    bool canUploadRanges() const override { return m_real->canUploadRanges(); }
    qint64 sftpSize(const QString& path) override { return m_real->sftpSize(path); }
    QDateTime sftpModified(const QString& path) override { return m_real->sftpModified(path); }
    QList<qint64> sftpFreshSizes(const QStringList& paths) override
    {
        QList<qint64> sizes = m_real->sftpFreshSizes(paths);
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (paths[i] == m_server.shortPath && sizes[i] > 0)
                --sizes[i];
        }
        return sizes;
    }
    SftpResult sftpCreateExclusive(const QString& remotePath, const QByteArray& content) override
    {
        m_server.record(QStringLiteral("create ") + remotePath);
        if (m_server.beforeCreate)
            m_server.beforeCreate(remotePath);
        SftpResult created = SftpResult::failed(QStringLiteral("create: místní soubor nevznikl"));
        if (m_server.plainCreate) {
            QTemporaryFile local;
            if (local.open() && local.write(content) == content.size() && local.flush())
                created = m_real->sftpUpload(remotePath, local.fileName());
        } else {
            created = m_real->sftpCreateExclusive(remotePath, content);
        }
        if (m_server.afterCreate)
            m_server.afterCreate(remotePath);
        return created;
    }
    SftpValue<QByteArray> sftpReadSmall(const QString& remotePath, qsizetype maxBytes) override
    {
        SftpValue<QByteArray> read = m_real->sftpReadSmall(remotePath, maxBytes);
        if (m_server.afterReadSmall)
            m_server.afterReadSmall(remotePath);
        return read;
    }
    SftpValue<RemoteEntry> sftpEntry(const QString& remotePath) override
    {
        return m_real->sftpEntry(remotePath);
    }
    SftpValue<std::optional<RemoteSpace>> sftpSpace(const QString& remotePath) override
    {
        return m_real->sftpSpace(remotePath);
    }
    SftpResult sftpRmdir(const QString& remotePath) override
    {
        m_server.record(QStringLiteral("rmdir ") + remotePath);
        return m_real->sftpRmdir(remotePath);
    }
    SftpValue<QByteArray> sftpReadAt(const QString& remotePath, qint64 offset,
                                     qsizetype bytes) override
    {
        return m_real->sftpReadAt(remotePath, offset, bytes);
    }
    qint64 sftpUploaded() const override { return m_real->sftpUploaded(); }
    SftpResult sftpLink() const override { return m_refused ? refusal() : m_real->sftpLink(); }
    SftpResult sftpCopyAttributes(const QString& localPath, const QString& remotePath) override
    {
        m_server.record(QStringLiteral("setstat ") + remotePath);
        return m_real->sftpCopyAttributes(localPath, remotePath);
    }
    void sftpDisconnect() override
    {
        m_server.record(QStringLiteral("disconnect -"));
        m_real->sftpDisconnect();
    }
    QString sftpProtocolLog() const override { return m_real->sftpProtocolLog(); }

private:
    static SftpResult refusal()
    {
        return SftpResult::failed(SftpFailure::Connection,
                                  QStringLiteral("connect: server odmítl další spojení"));
    }

    SpyServer& m_server;
    int m_number;
    std::unique_ptr<SftpClient> m_real;
    bool m_refused = false;
};

inline SftpClientFactory SpyServer::factory()
{
    return [this]() -> std::unique_ptr<SftpClient> {
        int number = 0;
        {
            const std::lock_guard lock(mutex);
            number = ++clientsMade;
        }
        return std::make_unique<SpySftpClient>(*this, number);
    };
}

class RecordingProgress final : public ProgressSink {
public:
    QStringList events;
    QList<int> positions;
    // "Zrušit" is pressed once the bar has reached this position (-1: never); `sinceStop`
    // runs from the first time the operation was told so.
    int stopAtPosition = -1;
    QElapsedTimer sinceStop;

    bool cancelRequested() override
    {
        if (stopAtPosition < 0 || positions.isEmpty() || positions.last() < stopAtPosition)
            return false;
        if (!sinceStop.isValid())
            sinceStop.start();
        return true;
    }

    void open(const QString& title) override { events.append(QStringLiteral("open ") + title); }
    void setLine1(const QString& text) override { events.append(QStringLiteral("line1 ") + text); }
    void setLine2(const QString& text) override { events.append(QStringLiteral("line2 ") + text); }
    void setRange(int maximum) override { events.append(QStringLiteral("range %1").arg(maximum)); }
    void setPos(int position) override
    {
        events.append(QStringLiteral("pos %1").arg(position));
        positions.append(position);
    }
    void hideCancel() override { events.append(QStringLiteral("hideCancel")); }
    void close() override { events.append(QStringLiteral("close")); }
};

} // namespace clipvane::test
