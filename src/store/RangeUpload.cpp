// Writing a ".part": whole, continued from where an earlier send left it, or in ranges over
// several connections with a record of what the server confirmed; and the byte counts of
// each connection's uploads.

#include "store/PanelTransferParts.h"
#include "store/PoolTasks.h"

#include <algorithm>
#include <atomic>

namespace clipvane {

qint64 PanelTransfer::Resume::pending() const
{
    qint64 bytes = 0;
    for (const PartRange& range : ranges)
        bytes += range.end - range.done;
    return bytes;
}

qint64 PanelTransfer::Resume::held() const
{
    qint64 bytes = 0;
    for (const PartRange& range : ranges)
        bytes += range.done - range.begin;
    return bytes;
}

std::optional<PanelTransfer::Resume>
PanelTransfer::resumable(SftpClient& client, const QString& localPath, const QString& partPath)
{
    const std::optional<LocalFile> local = statLocal(localPath);
    if (!local || !local->regular || local->size == 0)
        return std::nullopt;
    // Read anew: another connection, or this one before it was lost, may have written it.
    const qint64 partSize = client.sftpFreshSizes({partPath}).value(0, -1);
    if (partSize <= 0)
        return std::nullopt;
    Resume resume;
    if (const std::optional<PartRecord> record =
            m_records.find(PartRecords::key(m_task.host, m_task.port, partPath))) {
        // Written in ranges: the record says what the server confirmed, for this very
        // local file only.
        if (record->size != local->size || record->modified != local->modified ||
            record->nanoseconds != local->nanoseconds || record->changed != local->changed ||
            record->changedNanoseconds != local->changedNanoseconds)
            return std::nullopt;
        for (const PartRange& range : record->ranges) {
            if (range.done > partSize)
                return std::nullopt; // the panel's copy was cut short since
        }
        if (m_inOrder) {
            // A server that writes only at a file's end can continue only a ".part" that
            // holds a beginning of the file and nothing after it.
            qint64 held = 0;
            for (const PartRange& range : record->ranges) {
                if (range.done == range.begin)
                    continue;
                if (range.begin != held)
                    return std::nullopt;
                held = range.done;
            }
            if (held != partSize)
                return std::nullopt;
        }
        resume.ranges = record->ranges;
        resume.recorded = true;
    } else {
        // Written from the start on one connection: it holds a beginning of the file as
        // long as it is not longer, and the local file has not changed since it was
        // written (the panel's clock running behind only costs a new upload). A large
        // file may have been written in ranges, with gaps its size does not show: it is
        // continued only from its record.
        if (partSize > local->size || local->size >= m_settings.splitBytes)
            return std::nullopt;
        const QDateTime written = client.sftpModified(partPath);
        if (!written.isValid() || written.toSecsSinceEpoch() < local->modified)
            return std::nullopt;
        resume.ranges = {PartRange{0, partSize, local->size}};
    }
    // The first and the last block of what each range holds must be the local file's
    // bytes at those places.
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const PartRange& range : std::as_const(resume.ranges)) {
        if (range.done == range.begin)
            continue;
        const bool small = range.done - range.begin <= 2 * kTailCheckBytes;
        const QList<std::pair<qint64, qint64>> blocks =
            small
                ? QList<std::pair<qint64, qint64>>{{range.begin, range.done - range.begin}}
                : QList<std::pair<qint64, qint64>>{{range.begin, kTailCheckBytes},
                                                   {range.done - kTailCheckBytes, kTailCheckBytes}};
        for (const auto& [from, length] : blocks) {
            if (sameBytes(client, file, partPath, from, length) != true)
                return std::nullopt;
        }
    }
    if (resume.held() == 0)
        return std::nullopt;
    return resume;
}

SftpResult PanelTransfer::uploadPart(int connection, SftpClient& client, const QString& localPath,
                                     const QString& partPath, const std::optional<Resume>& resume,
                                     bool counted, QList<qint64>* resumedAt)
{
    const std::optional<LocalFile> local = statLocal(localPath);
    const qint64 bytes = local ? local->size : 0;
    std::vector<std::pair<int, SftpClient*>> writers;
    if (m_rangeClients.size() >= 2 && &client == m_rangeClients.front().second &&
        bytes >= m_settings.splitBytes && !m_inOrder) {
        // Those still up: one lost for good leaves its share to the others.
        for (const auto& writer : m_rangeClients) {
            if (writer.second->sftpConnected())
                writers.push_back(writer);
        }
    }
    if (writers.size() < 2 && bytes < m_settings.splitBytes && (!resume || !resume->recorded)) {
        // One connection writes the file from the start, or from where its ".part" ends.
        m_bytes[static_cast<size_t>(connection)].counted = counted;
        SftpResult uploaded;
        if (!resume) {
            uploaded = client.sftpUpload(partPath, localPath);
        } else if (const PartRange& rest = resume->ranges.front(); !rest.complete()) {
            resumedAt->append(rest.done);
            uploaded =
                client.sftpUploadRange(partPath, localPath, rest.done, rest.end - rest.done, false);
            if (!uploaded && uploaded.kind() == SftpFailure::WriteRefused)
                m_inOrder = true;
        }
        uploadEnded(connection);
        return uploaded;
    }
    if (writers.size() < 2)
        writers = {{connection, &client}};

    // In ranges, each connection writing the next range at its place, all at once (a
    // server that writes only at a file's end: one connection, one range after the
    // other); the record follows what the server confirmed, so that a cut costs only
    // what was in flight.
    const QString key = PartRecords::key(m_task.host, m_task.port, partPath);
    SplitUpload split;
    split.key = key;
    split.record.size = bytes;
    split.record.modified = local ? local->modified : 0;
    split.record.nanoseconds = local ? local->nanoseconds : 0;
    split.record.changed = local ? local->changed : 0;
    split.record.changedNanoseconds = local ? local->changedNanoseconds : 0;
    if (resume && resume->recorded) {
        split.record.ranges = resume->ranges;
    } else {
        // The first connection creates (or empties) the file. The ranges depend on the
        // size only, so that the next send can check a record against them.
        m_records.drop(key);
        if (SftpResult created = client.sftpUploadRange(partPath, localPath, 0, 0, true); !created)
            return created;
        split.record.ranges = PartRecords::split(bytes);
    }
    for (const PartRange& range : std::as_const(split.record.ranges)) {
        if (!range.complete() && range.done > 0)
            resumedAt->append(range.done);
    }
    saveSplit(split, true);
    for (const auto& writer : writers)
        m_splitOf[static_cast<size_t>(writer.first)] = &split;
    const SftpResult written = writeRanges(split, localPath, partPath, writers, counted);
    for (const auto& writer : writers)
        m_splitOf[static_cast<size_t>(writer.first)] = nullptr;
    saveSplit(split, true);
    // Whatever is left on the panel stays there for the next attempt to continue.
    return written;
}

SftpResult PanelTransfer::writeRanges(SplitUpload& split, const QString& localPath,
                                      const QString& partPath,
                                      const std::vector<std::pair<int, SftpClient*>>& writers,
                                      bool counted)
{
    std::atomic<qsizetype> next{0};
    std::vector<SftpResult> results(writers.size());
    const auto write = [&](size_t k) {
        const auto [number, writer] = writers[k];
        const size_t slot = static_cast<size_t>(number);
        while (!stopped()) {
            const qsizetype index = next++;
            PartRange range;
            {
                const std::lock_guard lock(split.mutex);
                if (index >= split.record.ranges.size())
                    return;
                range = split.record.ranges[index];
                if (range.complete())
                    continue;
                split.rangeOf[slot] = static_cast<int>(index);
                split.from[slot] = range.done;
            }
            m_bytes[slot].counted = counted;
            SftpResult written = writer->sftpUploadRange(partPath, localPath, range.done,
                                                         range.end - range.done, false);
            uploadEnded(number);
            {
                const std::lock_guard lock(split.mutex);
                PartRange& mine = split.record.ranges[index];
                mine.done = std::min(mine.end, range.done + writer->sftpUploaded());
                if (written)
                    mine.done = mine.end;
                split.rangeOf[slot] = -1;
            }
            saveSplit(split, true);
            if (!written) {
                if (written.kind() == SftpFailure::WriteRefused)
                    m_inOrder = true; // the rest of the file goes in order
                results[k] = std::move(written);
                return; // this connection takes no more; the range stays for a later one
            }
        }
    };
    {
        PoolTasks others(m_pool);
        for (size_t k = 1; k < writers.size(); ++k)
            others.start([&write, k] { write(k); });
        write(0);
    }
    for (const SftpResult& result : results) {
        if (!result)
            return result;
    }
    const std::lock_guard lock(split.mutex);
    // Ranges left without a failure: the stop ended the writes.
    if (!std::all_of(split.record.ranges.begin(), split.record.ranges.end(),
                     [](const PartRange& range) { return range.complete(); }))
        return SftpResult::failed(SftpFailure::Stopped, kStoppedReason);
    return {};
}

void PanelTransfer::saveSplit(SplitUpload& split, bool force)
{
    PartRecord record;
    {
        const std::lock_guard lock(split.mutex);
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - split.savedAt < std::chrono::seconds(1))
            return;
        split.savedAt = now;
        record = split.record;
    }
    m_records.put(split.key, record);
}

void PanelTransfer::uploadProgressed(int connection, qint64 written)
{
    if (SplitUpload* split = m_splitOf[static_cast<size_t>(connection)]) {
        bool moved = false;
        {
            const std::lock_guard lock(split->mutex);
            const int index = split->rangeOf[static_cast<size_t>(connection)];
            if (index >= 0) {
                PartRange& range = split->record.ranges[index];
                range.done =
                    std::min(range.end, split->from[static_cast<size_t>(connection)] + written);
                moved = true;
            }
        }
        if (moved)
            saveSplit(*split, false);
    }
    ConnectionBytes& bytes = m_bytes[static_cast<size_t>(connection)];
    if (!bytes.counted || !m_listener)
        return;
    bytes.current = written;
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (now - bytes.lastReport < kBytesReportMs)
        return;
    bytes.lastReport = now;
    m_listener->bytesWritten(m_task.panel, connection, bytes.written + written);
}

void PanelTransfer::uploadEnded(int connection)
{
    ConnectionBytes& bytes = m_bytes[static_cast<size_t>(connection)];
    if (!bytes.counted || !m_listener)
        return;
    bytes.written += bytes.current;
    bytes.current = 0;
    bytes.counted = false;
    m_listener->bytesWritten(m_task.panel, connection, bytes.written);
}

} // namespace clipvane
