// The pass's use of the panel's lock: taken before anything is written, looked at again
// before files are replaced, removed at the end.

#include "store/PanelTransferParts.h"

#include <QScopeGuard>

#include <algorithm>

namespace clipvane {

bool PanelTransfer::lockPanel(Pass& pass)
{
    // One sender at a time per panel: two of them would remove what the other has just
    // put in place. A panel another sender holds is left untouched.
    // No lock, no send.
    PanelOutcome& outcome = pass.outcome;
    pass.lockPath = panelLockPath(m_task.remoteDataDir);
    bool folderMissing = false;
    const Result<PanelLockToken> lock =
        takePanelLock(*m_primary, pass.lockPath, m_task.panel, &folderMissing);
    if (!lock) {
        outcome.failures = 1;
        outcome.failureKind = folderMissing                 ? FailureKind::RemoteFolder
                              : !m_primary->sftpConnected() ? FailureKind::Connection
                                                            : FailureKind::Other;
        outcome.errorText = transferErrorBlock(pass.lockPath, lock.reason());
        outcome.protocolLog = protocolLog();
        disconnectAll();
        if (m_listener)
            m_listener->filesFinished(m_task.panel, pass.itemCount, pass.totalBytes);
        return false;
    }
    m_lock = lock.value();
    return true;
}

void PanelTransfer::endPass(Pass& pass)
{
    releaseLock(pass.lockPath);
    if (pass.outcome.failures != 0)
        pass.outcome.protocolLog = protocolLog();
    disconnectAll();
}

void PanelTransfer::releaseLock(const QString& lockPath)
{
    // Only while it holds this send's token: a lock broken on purpose and taken by
    // another sender since stays. A lock that cannot be removed now is taken over by the
    // next send of this process.
    const auto release = [&](SftpClient& client) {
        const SftpResult released = releasePanelLock(client, lockPath, m_lock);
        return released || released.kind() != SftpFailure::Connection;
    };
    const auto ended = qScopeGuard([this] { endPanelLockSend(m_lock); });
    if (release(*m_primary))
        return;
    // The first connection is gone: a stop gives up a connection whose server is slow to
    // take what was in flight. Another one removes the lock, so that no sender is kept
    // from the panel by a send that is over.
    for (const auto& extra : m_extra) {
        if (extra->connected && release(*extra->client))
            return;
    }
    if (!stopped()) {
        // The link failed: made again within the panel's bound.
        if (reconnect(0, *m_primary))
            (void)releasePanelLock(*m_primary, lockPath, m_lock); // else left to the next send
        return;
    }
    // A connection of its own, which the stop does not give up, kept short.
    SftpSettings settings = m_settings;
    settings.stop.reset();
    settings.connectTimeoutMs = std::min(settings.connectTimeoutMs, kLockReleaseTimeoutMs);
    settings.idleTimeoutMs = std::min(settings.idleTimeoutMs, kLockReleaseTimeoutMs);
    auto connection = std::make_unique<Connection>();
    connection->client = m_clients();
    connection->connected = openConnection(*connection->client, -1, settings).ok();
    if (connection->connected)
        (void)releasePanelLock(*connection->client, lockPath, m_lock); // else left to the next send
    m_extra.push_back(std::move(connection)); // its log goes with the others
}

bool PanelTransfer::stillLocked(std::vector<FileReplacement>& replacements, const QString& lockPath)
{
    if (replacements.empty() || stopped() || !ensureConnected(0, *m_primary))
        return true;
    const Result<void> held = checkPanelLock(*m_primary, lockPath, m_lock);
    if (held)
        return true;
    for (FileReplacement& replacement : replacements) {
        replacement.results = QList<std::optional<ItemResult>>(
            replacement.items.size(),
            ItemResult{ItemState::Failed, held.reason(), FailureKind::Other});
    }
    return false;
}

} // namespace clipvane
