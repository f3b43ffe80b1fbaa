#pragma once
// Test seams for the transfer.
//
// SpySftpClient passes every operation to a real client and records it ("mkdir PATH",
// "rename FROM -> TO", ...), so that tests can see what the transfer asked the server
// for. It can also play the one fault a real server will not produce on demand: a file
// that "the panel plays" for some seconds, during which removing it and renaming onto it
// are refused. Its seconds pass only through advance(), which the transfer's pause calls.
//
// RecordingProgress and RecordingShell record what the transfer showed and opened.

#include "RecordingShell.h"
#include "platform/ProgressSink.h"
#include "platform/Shell.h"
#include "store/SftpClient.h"

#include <QStringList>

namespace clipvane::test {

class SpySftpClient final : public SftpClient {
public:
    explicit SpySftpClient(SftpClient& real) : m_real(real) {}

    QStringList calls;
    // The remote path the panel holds open, and for how many milliseconds from now.
    QString heldPath;
    int heldForMs = 0;
    int elapsedMs = 0;

    void advance(int milliseconds) { elapsedMs += milliseconds; }
    bool held(const QString& path) const { return path == heldPath && elapsedMs < heldForMs; }

    QStringList callsOf(const QString& operation) const
    {
        QStringList found;
        for (const QString& call : calls) {
            if (call.startsWith(operation + QLatin1Char(' ')))
                found.append(call.mid(operation.size() + 1));
        }
        return found;
    }

    void configure(const SftpSettings& settings) override { m_real.configure(settings); }
    bool sftpConnect(const QString& host, quint32 port) override
    {
        calls.append(QStringLiteral("connect %1:%2").arg(host).arg(port));
        return m_real.sftpConnect(host, port);
    }
    bool sftpLogin(const QString& user, const QString& password) override
    {
        calls.append(QStringLiteral("login ") + user);
        return m_real.sftpLogin(user, password);
    }
    bool sftpStart() override
    {
        calls.append(QStringLiteral("start -"));
        return m_real.sftpStart();
    }
    bool sftpMkdir(const QString& path) override
    {
        calls.append(QStringLiteral("mkdir ") + path);
        return m_real.sftpMkdir(path);
    }
    bool sftpRemove(const QString& path) override
    {
        calls.append(QStringLiteral("remove ") + path);
        if (held(path)) {
            m_heldError = QStringLiteral("remove %1: soubor je používán").arg(path);
            return false;
        }
        m_heldError.clear();
        return m_real.sftpRemove(path);
    }
    bool sftpRename(const QString& from, const QString& to) override
    {
        calls.append(QStringLiteral("rename %1 -> %2").arg(from, to));
        if (held(to)) {
            m_heldError = QStringLiteral("rename %1 -> %2: soubor je používán").arg(from, to);
            return false;
        }
        m_heldError.clear();
        return m_real.sftpRename(from, to);
    }
    bool sftpUpload(const QString& remotePath, const QString& localPath) override
    {
        calls.append(QStringLiteral("upload ") + remotePath);
        m_heldError.clear();
        return m_real.sftpUpload(remotePath, localPath);
    }
    qint64 sftpSize(const QString& path) override { return m_real.sftpSize(path); }
    QDateTime sftpModified(const QString& path) override { return m_real.sftpModified(path); }
    bool sftpCopyAttributes(const QString& localPath, const QString& remotePath) override
    {
        calls.append(QStringLiteral("setstat ") + remotePath);
        return m_real.sftpCopyAttributes(localPath, remotePath);
    }
    void sftpDisconnect() override
    {
        calls.append(QStringLiteral("disconnect -"));
        m_real.sftpDisconnect();
    }
    QString sftpErrorText() const override
    {
        return m_heldError.isEmpty() ? m_real.sftpErrorText() : m_heldError;
    }
    QString sftpProtocolLog() const override { return m_real.sftpProtocolLog(); }

private:
    SftpClient& m_real;
    QString m_heldError;
};

class RecordingProgress final : public ProgressSink {
public:
    QStringList events;
    QList<int> positions;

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
