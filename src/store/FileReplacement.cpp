// Replacing files on the panel: each through its ".part", its times, the removal of the old
// file and the rename with retries, over as many connections as the files and the panel
// allow.

#include "store/PanelTransferParts.h"
#include "store/PoolTasks.h"

#include <atomic>

namespace clipvane {

namespace {

const QString kChangedWhileSentReason =
    QStringLiteral("místní soubor se během přenosu změnil - soubor na panelu nebyl nahrazen");

} // namespace

PanelTransfer::Sent PanelTransfer::uploadIfChanged(int connection, SftpClient& client,
                                                   const QString& localPath,
                                                   const QString& remotePath, bool counted)
{
    const std::optional<PlannedFile> file = compare(client, localPath, localPath, remotePath);
    if (!file)
        return Sent::done();
    return replaceRemoteFile(connection, client, localPath, remotePath,
                             file->reason != SendReason::Missing, counted);
}

PanelTransfer::Sent PanelTransfer::uploadFailure(const SftpResult& failure) const
{
    // Whatever failed once the stop was asked is put down to the stop.
    if (stopped())
        return Sent::stoppedHere();
    const QString& text = failure.reason();
    return Sent::failed(text.isEmpty() ? QStringLiteral("neznámá chyba") : text,
                        failure.kind() == SftpFailure::NoSuchPath ? FailureKind::RemoteFolder
                                                                  : FailureKind::Other);
}

PanelTransfer::Sent PanelTransfer::replaceRemoteFile(int connection, SftpClient& client,
                                                     const QString& localPath,
                                                     const QString& remotePath,
                                                     std::optional<bool> remoteExists, bool counted,
                                                     bool partSeen, bool firstAttempt)
{
    const QString partPath = remotePath + QStringLiteral(".part");
    const std::optional<LocalFile> before = statLocal(localPath);
    // Only a large file is written in ranges with a record, which goes with its ".part".
    const auto dropRecord = [&] {
        if (before && before->size >= m_settings.splitBytes)
            m_records.drop(PartRecords::key(m_task.host, m_task.port, partPath));
    };
    std::optional<Resume> resume = partSeen ? resumable(client, localPath, partPath) : std::nullopt;
    // What an earlier send left on the panel counts as done; what an earlier attempt of
    // this pass wrote was counted as it was written.
    if (resume && counted && firstAttempt && m_listener)
        m_listener->filesFinished(m_task.panel, 0, resume->held());
    // Where writes began inside the file: a server that opens an existing file as an
    // empty one has lost what was before them.
    QList<qint64> resumedAt;
    const bool inOrderBefore = m_inOrder;
    SftpResult uploaded =
        uploadPart(connection, client, localPath, partPath, resume, counted, &resumedAt);
    if (!uploaded && !inOrderBefore && m_inOrder && !stopped() && !linkLost(client)) {
        // The server writes only at a file's end: the file goes again in order, on this
        // connection, continuing its ".part" only where it ends.
        // A ".part" of one connection was refused at its very end: written anew.
        resume = resume && resume->recorded ? resumable(client, localPath, partPath) : std::nullopt;
        uploaded = uploadPart(connection, client, localPath, partPath, resume, counted, &resumedAt);
    }
    if (!uploaded)
        return uploadFailure(uploaded);
    // Written, but once the stop is asked the panel's file is not touched: the ".part"
    // stays for the next send to replace.
    if (stopped())
        return Sent::stoppedHere();
    // A ".part" continued or written in ranges is read back where the server may have
    // lost what it held; one that differs is written anew from its start, in one piece.
    if (resume || !resumedAt.isEmpty()) {
        std::optional<bool> same = partMatches(client, localPath, partPath, resumedAt);
        if (same == false && !stopped()) {
            dropRecord();
            if (const SftpResult written = client.sftpUpload(partPath, localPath); !written)
                return uploadFailure(written);
            same = partMatches(client, localPath, partPath, {});
        }
        if (stopped())
            return Sent::stoppedHere();
        if (same != true) {
            // A link lost while reading is made again and the file tried once more.
            if (linkLost(client))
                return Sent::failed(kNoReadBackReason, FailureKind::Connection);
            (void)client.sftpRemove(partPath);
            dropRecord();
            return Sent::failed(same ? kReadBackReason : kNoReadBackReason, FailureKind::Other);
        }
    }
    if (const SftpResult dated = client.sftpCopyAttributes(localPath, partPath); !dated) {
        const Sent failure = uploadFailure(dated);
        if (!stopped())
            (void)client.sftpRemove(partPath);
        return failure;
    }
    // The panel's copy is replaced only by a whole, right file: a local file that was
    // written to while it was sent, or a ".part" of another size, leaves the old copy in
    // place. (A file the panel does not have yet is checked after it is renamed.)
    const std::optional<LocalFile> after = statLocal(localPath);
    QString refused;
    if (!before || !after || !before->sameAs(*after)) {
        refused = kChangedWhileSentReason;
    } else if (remoteExists.value_or(true)) {
        const qint64 partSize = client.sftpFreshSizes({partPath}).value(0, -1);
        if (partSize != after->size)
            refused = sizeMismatchReason(partSize, after->size) +
                      QStringLiteral(" - soubor na panelu nebyl nahrazen");
    }
    if (!refused.isEmpty()) {
        (void)client.sftpRemove(partPath);
        dropRecord();
        return Sent::failed(refused, FailureKind::Other);
    }
    // A plain SFTP rename does not replace an existing file, so the old one goes first.
    // While the panel plays it, removing may fail as well: every retry removes it again
    // while it is still there, so that it is replaced as soon as the panel lets it go.
    // The first attempt knows from the comparison whether there is an old file. The stop
    // is looked at before an attempt, never between the removal and the rename.
    SftpResult renamed;
    for (int attempt = 0; attempt <= m_task.retries; ++attempt) {
        if (attempt > 0)
            pauseUnlessStopped(1000);
        if (stopped())
            return Sent::stoppedHere();
        const bool exists =
            attempt == 0 && remoteExists ? *remoteExists : remoteFileExists(client, remotePath);
        if (exists)
            (void)client.sftpRemove(remotePath); // the rename tells whether it went
        renamed = client.sftpRename(partPath, remotePath);
        if (renamed) {
            dropRecord();
            return Sent::done();
        }
    }
    const QString& text = renamed.reason();
    return Sent::failed(text.isEmpty() ? QStringLiteral("neznámá chyba") : text,
                        FailureKind::FileInUse);
}

bool PanelTransfer::remoteFileExists(SftpClient& client, const QString& remotePath)
{
    return client.sftpSize(remotePath) != -1;
}

void PanelTransfer::runReplacement(int connection, SftpClient& client, FileReplacement& replacement)
{
    replacement.results = QList<std::optional<ItemResult>>(replacement.items.size());
    // The program files are no items: the progress display counts items only.
    PanelListener* const listener = replacement.items.value(0) >= 0 ? m_listener : nullptr;
    const bool counted = listener != nullptr;
    if (listener)
        listener->fileStarted(m_task.panel, replacement.file.shownPath);
    Sent first = replaceRemoteFile(connection, client, replacement.file.localPath,
                                   replacement.file.remotePath, replacement.remoteExists, counted,
                                   replacement.partSeen, true);
    // A lost link is made again and the file continued from what reached the panel.
    while (first.result.state == ItemState::Failed && !stopped() && linkLost(client)) {
        const bool back = client.sftpConnected() || reconnect(connection, client);
        for (const auto& [number, writer] : m_rangeClients) {
            if (back && writer != &client && !writer->sftpConnected())
                reconnect(number, *writer); // one that stays lost leaves its share
        }
        if (!back) {
            first.result.reason = lostConnectionReason(first.result.reason);
            break;
        }
        first = replaceRemoteFile(connection, client, replacement.file.localPath,
                                  replacement.file.remotePath, std::nullopt, counted, true, false);
    }
    // Stopped while the connection was being made again: the file was left by the stop.
    if (first.result.state == ItemState::Failed && stopped() && linkLost(client))
        first = Sent::stoppedHere();
    replacement.results[0] = first.result;
    replacement.replaced = first.isDone();
    if (listener)
        listener->fileEnded(m_task.panel, replacement.file.shownPath);
    // The same file named again: current now, unless the first attempt failed.
    for (qsizetype k = 1; k < replacement.items.size() && !stopped(); ++k) {
        if (listener)
            listener->fileStarted(m_task.panel, replacement.file.shownPath);
        const Sent again = uploadIfChanged(connection, client, replacement.file.localPath,
                                           replacement.file.remotePath, counted);
        replacement.results[k] = again.result;
        if (listener) {
            if (again.isDone() && first.isDone())
                listener->filesFinished(m_task.panel, 1, replacement.file.bytes);
            listener->fileEnded(m_task.panel, replacement.file.shownPath);
        }
    }
}

void PanelTransfer::runReplacements(std::vector<FileReplacement>& replacements, bool widen)
{
    if (replacements.empty() || stopped())
        return;
    std::atomic<size_t> next{0};
    // Between files a connection looks at the stop; the replacements it leaves keep no
    // result. A connection lost for good takes no more replacements: they are left to the
    // others.
    const auto work = [&](int connection, SftpClient& client) {
        while (!stopped() && client.sftpConnected()) {
            const size_t i = next++;
            if (i >= replacements.size())
                break;
            runReplacement(connection, client, replacements[i]);
        }
    };
    // Replacements that no connection was left to run failed with the lost connection.
    const auto failUnrun = [&] {
        if (stopped())
            return;
        for (FileReplacement& replacement : replacements) {
            if (replacement.results.isEmpty()) {
                replacement.results = QList<std::optional<ItemResult>>(replacement.items.size());
                const QString reason = lostConnectionReason(
                    m_lostReason.isEmpty() ? QStringLiteral("spojení s panelem bylo přerušeno")
                                           : m_lostReason);
                for (auto& result : replacement.results)
                    result = ItemResult{ItemState::Failed, reason, FailureKind::Connection};
            }
        }
    };

    if (widen && replacements.size() == 1 &&
        replacements.front().file.bytes >= m_settings.splitBytes && !m_inOrder &&
        m_primary->canUploadRanges() && ensureConnected(0, *m_primary)) {
        // One large file: every connection writes a part of it.
        {
            PoolTasks connecting(m_pool);
            while (m_extra.size() + 1 < static_cast<size_t>(kMaxConnections)) {
                m_extra.push_back(std::make_unique<Connection>());
                Connection* connection = m_extra.back().get();
                connection->client = m_clients();
                const int number = static_cast<int>(m_extra.size());
                connecting.start([this, connection, number] {
                    connection->connected =
                        openConnection(*connection->client, number, m_settings).ok();
                });
            }
        }
        m_rangeClients = {{0, m_primary.get()}};
        for (size_t i = 0; i < m_extra.size(); ++i) {
            if (m_extra[i]->connected && m_extra[i]->client->canUploadRanges())
                m_rangeClients.emplace_back(static_cast<int>(i + 1), m_extra[i]->client.get());
        }
        if (!stopped())
            runReplacement(0, *m_primary, replacements.front());
        m_rangeClients.clear();
        return;
    }
    // A first connection lost at the end of the previous phase is made again; without
    // it the other connections do the work.
    ensureConnected(0, *m_primary);

    const size_t wanted = std::min<size_t>(kMaxConnections, replacements.size());
    PoolTasks workers(m_pool);
    size_t working = 1; // the first connection, on this thread
    // Connections already open take their share at once.
    for (size_t i = 0; i < m_extra.size(); ++i) {
        if (m_extra[i]->connected && working < wanted) {
            ++working;
            workers.start([&work, number = static_cast<int>(i + 1),
                           client = m_extra[i]->client.get()] { work(number, *client); });
        }
    }
    // New ones join as soon as they are up; one the server refuses is simply not used.
    while (widen && m_extra.size() + 1 < wanted) {
        m_extra.push_back(std::make_unique<Connection>());
        Connection* connection = m_extra.back().get();
        connection->client = m_clients();
        const int number = static_cast<int>(m_extra.size());
        workers.start([this, &work, connection, number] {
            connection->connected = openConnection(*connection->client, number, m_settings).ok();
            if (connection->connected)
                work(number, *connection->client);
        });
    }
    work(0, *m_primary);
    workers.wait();
    failUnrun();
}

} // namespace clipvane
