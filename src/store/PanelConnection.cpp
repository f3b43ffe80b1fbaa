// The panel's connections: making one, making a lost one again within the panel's bound,
// and what they leave behind (the protocol log, the disconnection).

#include "store/PanelTransferParts.h"

namespace clipvane {

Result<void, PanelTransfer::ConnectionFailure>
PanelTransfer::openConnection(SftpClient& client, int connection, SftpSettings settings)
{
    using Opened = Result<void, ConnectionFailure>;
    if (connection >= 0) {
        settings.uploadProgress = [this, connection](qint64 written) {
            uploadProgressed(connection, written);
        };
    }
    client.configure(settings);
    if (const SftpResult reached = client.sftpConnect(m_task.host, m_task.port); !reached) {
        // A server the client refused (its listing was beyond a bound) is not tried again.
        const FailureKind kind = reached.kind() == SftpFailure::ServerRefused ? FailureKind::Other
                                 : reached.kind() == SftpFailure::HostKeyChanged
                                     ? FailureKind::HostKey
                                     : FailureKind::Connection;
        return Opened::failed({kind, reached.kind()}, reached.reason());
    }
    if (const SftpResult login = client.sftpLogin(m_task.login, m_task.password); !login) {
        const FailureKind kind =
            login.kind() == SftpFailure::Connection || login.kind() == SftpFailure::Stopped
                ? FailureKind::Connection
                : FailureKind::Login;
        return Opened::failed({kind, login.kind()}, login.reason());
    }
    if (const SftpResult started = client.sftpStart(); !started)
        return Opened::failed({FailureKind::Connection, started.kind()}, started.reason());
    return {};
}

bool PanelTransfer::linkLost(const SftpClient& client) const
{
    if (!client.sftpConnected())
        return true;
    for (const auto& [number, writer] : m_rangeClients) {
        if (!writer->sftpConnected())
            return true;
    }
    return false;
}

bool PanelTransfer::ensureConnected(int connection, SftpClient& client)
{
    return client.sftpConnected() || reconnect(connection, client);
}

bool PanelTransfer::reconnect(int connection, SftpClient& client)
{
    if (stopped())
        return false;
    const size_t slot = static_cast<size_t>(connection);
    // The lost connection's log stays part of the panel's log.
    const auto keepLog = [&] {
        m_earlierLogs[slot] += client.sftpProtocolLog() +
                               QStringLiteral("--- spojení přerušeno, připojuji se znovu ---\r\n");
    };
    keepLog();
    std::unique_lock lock(m_reconnectMutex);
    // A server the client refused for answering beyond a bound is not asked again, and no
    // attempt is announced for it: the reason is the refusal, not a lost link.
    if (const SftpResult link = client.sftpLink();
        !link && link.kind() == SftpFailure::ServerRefused) {
        m_gaveUp = true;
        m_lostReason = link.reason();
        return false;
    }
    while (true) {
        if (m_gaveUp || stopped())
            return false;
        if (m_connectedAt[slot] < m_generation) {
            // Another connection has been made again since this one was made: the link
            // is back, and this one follows without an attempt of its own.
            const int generation = m_generation;
            lock.unlock();
            const auto opened = openConnection(client, connection, m_settings);
            lock.lock();
            if (opened) {
                m_connectedAt[slot] = generation;
                return true;
            }
            keepLog();
            if (opened.kind().panel != FailureKind::Connection || stopped()) {
                m_lostReason = opened.reason();
                return false;
            }
            m_connectedAt[slot] = m_generation; // an attempt of its own from now on
            continue;
        }
        if (m_reconnects >= kMostReconnects) {
            m_gaveUp = true;
            m_attemptsSpent = true;
            return false;
        }
        const int attempt = ++m_reconnects;
        if (m_listener)
            m_listener->reconnecting(m_task.panel, attempt, kMostReconnects);
        // The others that lost theirs wait here for this attempt.
        pauseUnlessStopped(kReconnectWaitsMs[static_cast<size_t>(attempt - 1)]);
        if (stopped())
            return false;
        const auto opened = openConnection(client, connection, m_settings);
        if (opened) {
            m_connectedAt[slot] = ++m_generation;
            if (m_listener)
                m_listener->reconnected(m_task.panel);
            return true;
        }
        m_lostReason = opened.reason();
        keepLog();
        if (opened.kind().panel != FailureKind::Connection) {
            // A changed key or a refused login will not go away by waiting.
            m_gaveUp = true;
            return false;
        }
    }
}

QString PanelTransfer::lostConnectionReason(const QString& technical) const
{
    if (!m_attemptsSpent)
        return technical;
    const QString lost = QStringLiteral("spojení s panelem bylo přerušeno a nepodařilo se je "
                                        "znovu navázat (%1 pokusů)")
                             .arg(kMostReconnects);
    return technical.isEmpty() ? lost : lost + QStringLiteral(" - ") + technical;
}

QString PanelTransfer::protocolLog() const
{
    QString log = m_earlierLogs[0] + m_primary->sftpProtocolLog();
    for (size_t i = 0; i < m_extra.size(); ++i) {
        log += QStringLiteral("--- spojení %1 ---\r\n").arg(i + 2);
        if (i + 1 < m_earlierLogs.size())
            log += m_earlierLogs[i + 1];
        log += m_extra[i]->client->sftpProtocolLog();
    }
    return log;
}

void PanelTransfer::disconnectAll()
{
    m_primary->sftpDisconnect();
    for (const auto& extra : m_extra) {
        if (extra->connected)
            extra->client->sftpDisconnect();
    }
}

} // namespace clipvane
