#include "store/PanelTransfer.h"

#include "library/FileProps.h"
#include "library/FileSystem.h"
#include "model/ProjectFile.h"
#include "platform/FileNames.h"
#include "store/PoolTasks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace clipvane {

namespace {

const QString kProgramXmlName = QStringLiteral("program.xml");

// The remote program folder and each of its parents up to RPROG, parents first:
// "RPROG", "RPROG/2024", "RPROG/2024/jaro".
QStringList programFolderLevels(const QString& remoteProgramDir, const QString& programName)
{
    const qsizetype levels =
        1 + std::max<qsizetype>(
                1, toRemoteSlashes(programName).split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
    QStringList folders;
    QString folder = toRemoteSlashes(remoteProgramDir);
    for (qsizetype i = 0; i < levels && !folder.isEmpty(); ++i) {
        folders.prepend(folder);
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        folder.truncate(slash);
    }
    return folders;
}

// Size and whole-second modification time of a local file; nothing for a missing file or
// a folder. `nanoseconds` tells a change within the second. The change time (ctime) tells
// a file rewritten in place whose modification time was put back afterwards: no one can
// set it.
struct LocalFile {
    qint64 size = 0;
    qint64 modified = 0;
    long nanoseconds = 0;
    bool regular = true;
    qint64 changed = 0;
    long changedNanoseconds = 0;

    bool sameAs(const LocalFile& other) const
    {
        return size == other.size && modified == other.modified &&
               nanoseconds == other.nanoseconds && changed == other.changed &&
               changedNanoseconds == other.changedNanoseconds;
    }
};

// Only regular files are sent (links followed): a device such as /dev/zero would fill the
// panel's disk, a pipe would block the send. `regular` tells them apart; a missing file
// gives nothing (it is neither sent nor reported).
std::optional<LocalFile> statLocal(const QString& path)
{
    struct stat local {};
    if (::stat(QFile::encodeName(path).constData(), &local) != 0)
        return std::nullopt;
    return LocalFile{static_cast<qint64>(local.st_size),
                     static_cast<qint64>(local.st_mtim.tv_sec),
                     local.st_mtim.tv_nsec,
                     S_ISREG(local.st_mode),
                     static_cast<qint64>(local.st_ctim.tv_sec),
                     local.st_ctim.tv_nsec};
}

const QString kChangedWhileSentReason =
    QStringLiteral("místní soubor se během přenosu změnil - soubor na panelu nebyl nahrazen");

const QString kNotRegularReason =
    QStringLiteral("nejde o obyčejný soubor (zařízení, roura nebo složka) - soubor nebyl odeslán");

// Whether `length` bytes of the remote file from `from` on are the local file's bytes at
// the same place (fewer of them are not); nothing when either cannot be read.
std::optional<bool> sameBytes(SftpClient& client, QFile& local, const QString& remotePath,
                              qint64 from, qint64 length)
{
    if (!local.seek(from))
        return std::nullopt;
    const QByteArray mine = local.read(length);
    if (mine.size() != length)
        return std::nullopt;
    const std::optional<QByteArray> theirs =
        client.sftpReadAt(remotePath, from, static_cast<qsizetype>(length));
    if (!theirs)
        return std::nullopt;
    return *theirs == mine;
}

const QString kReadBackReason =
    QStringLiteral("obsah souboru na serveru nesouhlasí s místním souborem ani po novém zápisu "
                   "celého souboru - soubor na panelu nebyl nahrazen");
const QString kNoReadBackReason =
    QStringLiteral("soubor na serveru nelze po přenosu přečíst ke kontrole obsahu - soubor na "
                   "panelu nebyl nahrazen");

QString sizeMismatchReason(qint64 remote, qint64 local)
{
    if (remote < 0)
        return QStringLiteral("velikost souboru na serveru nelze po přenosu zjistit - soubor "
                              "nemusí být přenesen celý");
    return QStringLiteral("soubor na serveru má po přenosu %1 B, místní soubor %2 B - soubor "
                          "nebyl přenesen celý")
        .arg(remote)
        .arg(local);
}

} // namespace

QString remoteJoin(const QString& folder, const QString& relative)
{
    QString path = toRemoteSlashes(folder);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + toRemoteSlashes(relative);
}

QString transferErrorBlock(const QString& path, const QString& reason)
{
    return QStringLiteral("Chyba přenosu souboru \"%1\" \r\n(Chyba %2)\r\n\r\n").arg(path, reason);
}

QString sendReasonName(SendReason reason)
{
    switch (reason) {
    case SendReason::Missing:
        return QStringLiteral("missing");
    case SendReason::Size:
        return QStringLiteral("size");
    case SendReason::Time:
        return QStringLiteral("time");
    case SendReason::Resume:
        return QStringLiteral("resume");
    }
    return QString();
}

namespace {

// How one item went.
enum class ItemState { Done, Failed, Stopped };
struct ItemResult {
    ItemState state = ItemState::Done;
    QString reason; // its error block's reason
    FailureKind kind = FailureKind::None;
};

} // namespace

// One file to replace on the panel, and the items that name it (an item listed twice
// names the same file; the second is gone through after the first, as a send one item
// after the other would).
struct PanelTransfer::FileReplacement {
    PlannedFile file;
    std::optional<bool> remoteExists; // known from the comparison
    bool partSeen = true;             // a ".part" of it may be on the panel
    QList<int> items;                 // the items, in item order; -1 for a program file
    // Per item: how it went; nothing while it was not gone through (the stop came first).
    QList<std::optional<ItemResult>> results;
    bool replaced = false; // the first item's replacement succeeded
};

struct PanelTransfer::Connection {
    std::unique_ptr<SftpClient> client;
    bool connected = false;
};

// A file written in ranges (over several connections, or continued from such a write)
// and its record, which follows the server's confirmations.
struct PanelTransfer::SplitUpload {
    std::mutex mutex;
    QString key;
    PartRecord record;
    // The range each connection writes (-1: none) and its `done` when the write began.
    std::array<int, kMaxConnections> rangeOf;
    std::array<qint64, kMaxConnections> from{};
    std::chrono::steady_clock::time_point savedAt;
    SplitUpload() { rangeOf.fill(-1); }
};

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

// How replacing one file went.
struct PanelTransfer::Sent {
    ItemResult result;
    static Sent done() { return {ItemResult{ItemState::Done, QString(), FailureKind::None}}; }
    static Sent stoppedHere()
    {
        return {ItemResult{ItemState::Stopped, kStoppedReason, FailureKind::None}};
    }
    static Sent failed(const QString& reason, FailureKind kind)
    {
        return {ItemResult{ItemState::Failed, reason, kind}};
    }
    bool isDone() const { return result.state == ItemState::Done; }
};

PanelTransfer::PanelTransfer(PanelTask task, SftpClientFactory clients, SftpSettings settings,
                             std::function<void(int)> pause, QThreadPool& pool,
                             PanelListener* listener)
    : m_task(std::move(task)), m_clients(std::move(clients)), m_settings(std::move(settings)),
      m_pause(std::move(pause)), m_pool(pool), m_listener(listener),
      m_records(m_task.partRecordsDir)
{
    // One limit for all the connections of the panel.
    if (m_task.rateLimit > 0)
        m_settings.rateLimit = std::make_shared<RateLimit>(m_task.rateLimit);
}

PanelTransfer::~PanelTransfer() = default;

bool PanelTransfer::stopped() const
{
    return m_settings.stop && m_settings.stop->load(std::memory_order_relaxed);
}

FailureKind PanelTransfer::openConnection(SftpClient& client, int connection, SftpSettings settings)
{
    if (connection >= 0) {
        settings.uploadProgress = [this, connection](qint64 written) {
            uploadProgressed(connection, written);
        };
    }
    client.configure(settings);
    if (!client.sftpConnect(m_task.host, m_task.port)) {
        // A server the client refused (its listing was beyond a bound) is not tried again.
        if (client.sftpFailure() == SftpFailure::ServerRefused)
            return FailureKind::Other;
        return client.sftpFailure() == SftpFailure::HostKeyChanged ? FailureKind::HostKey
                                                                   : FailureKind::Connection;
    }
    if (!client.sftpLogin(m_task.login, m_task.password))
        return client.sftpFailure() == SftpFailure::Connection ||
                       client.sftpFailure() == SftpFailure::Stopped
                   ? FailureKind::Connection
                   : FailureKind::Login;
    if (!client.sftpStart())
        return FailureKind::Connection;
    return FailureKind::None;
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
    if (client.sftpFailure() == SftpFailure::ServerRefused) {
        m_gaveUp = true;
        m_lostReason = client.sftpErrorText();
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
            const FailureKind refused = openConnection(client, connection, m_settings);
            lock.lock();
            if (refused == FailureKind::None) {
                m_connectedAt[slot] = generation;
                return true;
            }
            keepLog();
            if (refused != FailureKind::Connection || stopped()) {
                m_lostReason = client.sftpErrorText();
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
        const FailureKind refused = openConnection(client, connection, m_settings);
        if (refused == FailureKind::None) {
            m_connectedAt[slot] = ++m_generation;
            if (m_listener)
                m_listener->reconnected(m_task.panel);
            return true;
        }
        m_lostReason = client.sftpErrorText();
        keepLog();
        if (refused != FailureKind::Connection) {
            // A changed key or a refused login will not go away by waiting.
            m_gaveUp = true;
            return false;
        }
    }
}

PanelOutcome PanelTransfer::planTransfer()
{
    PanelOutcome outcome;
    outcome.panel = m_task.panel;
    m_primary = m_clients();
    SftpSettings settings = m_settings;
    settings.recordNewHostKeys = false;
    const FailureKind refused = openConnection(*m_primary, 0, settings);
    if (refused != FailureKind::None) {
        outcome.connectError = m_primary->sftpErrorText();
        outcome.failureKind = refused;
        return outcome;
    }
    outcome.connected = true;
    QStringList seen;
    const auto consider = [&](const QString& shown, const QString& local, const QString& remote) {
        if (seen.contains(remote))
            return; // sent once, then current
        seen.append(remote);
        bool notRegular = false;
        if (auto file = compare(*m_primary, shown, local, remote, &notRegular)) {
            const QString partPath = remote + QStringLiteral(".part");
            if (m_primary->sftpSize(partPath) >= 0) {
                if (const std::optional<Resume> resume = resumable(*m_primary, local, partPath)) {
                    file->reason = SendReason::Resume;
                    file->sendBytes = resume->pending();
                }
            }
            outcome.planned.append(*file);
        }
        if (notRegular) {
            outcome.errorText += transferErrorBlock(shown, kNotRegularReason);
            ++outcome.failures;
            if (outcome.failureKind == FailureKind::None)
                outcome.failureKind = FailureKind::Other;
        }
    };
    for (const QString& path : m_task.items) {
        if (!leavesBaseFolder(path))
            consider(path, joinLocal(m_task.localDataDir, path),
                     remoteJoin(m_task.remoteDataDir, path));
    }
    for (const QString& name : {kScriptFileName, kProgramXmlName}) {
        const QString local = findFileNoCase(keyToLocal(m_task.localProgramDir), name);
        consider(local, local, remoteJoin(m_task.remoteProgramDir, name));
    }
    m_primary->sftpDisconnect();
    return outcome;
}

PanelOutcome PanelTransfer::transferToPanel()
{
    PanelOutcome outcome;
    outcome.panel = m_task.panel;
    // Stopped before the panel was reached: none of its files was sent.
    const auto leftUnsent = [this, &outcome] {
        outcome.stopped = true;
        for (const QString& path : m_task.items)
            outcome.errorText += transferErrorBlock(path, kStoppedReason);
        outcome.filesNotSent = static_cast<int>(m_task.items.size());
    };
    if (stopped()) {
        leftUnsent();
        return outcome;
    }
    m_primary = m_clients();
    const FailureKind refused = openConnection(*m_primary, 0, m_settings);
    if (refused != FailureKind::None) {
        // No log and no disconnect: the next connection starts anew. A connection the
        // stop gave up is no failure of the panel.
        if (m_primary->sftpFailure() == SftpFailure::Stopped) {
            leftUnsent();
        } else {
            outcome.connectError = m_primary->sftpErrorText();
            outcome.failureKind = refused;
        }
        return outcome;
    }
    outcome.connected = true;
    const int itemCount = static_cast<int>(m_task.items.size());
    // What the progress display counts: the local size of every item that can be sent.
    QList<qint64> itemBytes(itemCount, 0);
    qint64 totalBytes = 0;
    for (int i = 0; i < itemCount; ++i) {
        const QString& path = m_task.items[i];
        if (leavesBaseFolder(path))
            continue;
        const std::optional<LocalFile> local = statLocal(joinLocal(m_task.localDataDir, path));
        if (local && local->regular)
            itemBytes[i] = local->size;
        totalBytes += itemBytes[i];
    }
    if (m_listener)
        m_listener->connected(m_task.panel, itemCount, totalBytes);

    // One sender at a time per panel: two of them would remove what the other has just
    // put in place. A panel another sender holds is left untouched.
    // No lock, no send.
    const QString lockPath = panelLockPath(m_task.remoteDataDir);
    bool folderMissing = false;
    const Result<PanelLockToken> lock =
        takePanelLock(*m_primary, lockPath, m_task.panel, &folderMissing);
    if (!lock) {
        outcome.failures = 1;
        outcome.failureKind = folderMissing                 ? FailureKind::RemoteFolder
                              : !m_primary->sftpConnected() ? FailureKind::Connection
                                                            : FailureKind::Other;
        outcome.errorText = transferErrorBlock(lockPath, lock.reason());
        outcome.protocolLog = protocolLog();
        disconnectAll();
        if (m_listener)
            m_listener->filesFinished(m_task.panel, itemCount, totalBytes);
        return outcome;
    }
    m_lock = lock.value();

    // Every folder exists before any file is sent, parents before their children.
    mirrorFolders(*m_primary);
    if (!m_primary->sftpConnected() && reconnect(0, *m_primary))
        mirrorFolders(*m_primary);

    QList<std::optional<ItemResult>> results(itemCount);
    std::vector<FileReplacement> replacements;
    int current = 0;
    qint64 currentBytes = 0;
    for (int i = 0; i < itemCount && !stopped(); ++i) {
        const QString& path = m_task.items[i];
        if (leavesBaseFolder(path)) {
            // A path that leaves the data folder is neither read nor sent.
            results[i] = ItemResult{ItemState::Failed,
                                    QStringLiteral("cesta k souboru vede mimo datovou složku - "
                                                   "soubor nebyl odeslán"),
                                    FailureKind::Other};
            continue;
        }
        const QString remote = remoteJoin(m_task.remoteDataDir, path);
        const auto same = std::find_if(replacements.begin(), replacements.end(),
                                       [&](const FileReplacement& replacement) {
                                           return replacement.file.remotePath == remote;
                                       });
        if (same != replacements.end()) {
            same->items.append(i);
            continue;
        }
        bool notRegular = false;
        const std::optional<PlannedFile> file =
            compare(*m_primary, path, joinLocal(m_task.localDataDir, path), remote, &notRegular);
        if (!m_primary->sftpConnected()) {
            // The answer of a lost connection says nothing: asked again once it is back.
            if (reconnect(0, *m_primary)) {
                --i;
                continue;
            }
            if (stopped())
                break; // the items left are the stop's
            const QString reason = lostConnectionReason(
                m_lostReason.isEmpty() ? m_primary->sftpErrorText() : m_lostReason);
            for (int k = i; k < itemCount; ++k)
                results[k] = ItemResult{ItemState::Failed, reason, FailureKind::Connection};
            break;
        }
        if (notRegular) {
            results[i] = ItemResult{ItemState::Failed, kNotRegularReason, FailureKind::Other};
            continue;
        }
        if (!file) {
            results[i] = ItemResult{ItemState::Done, QString(), FailureKind::None};
            ++current;
            currentBytes += itemBytes[i];
            continue;
        }
        FileReplacement replacement;
        replacement.file = *file;
        replacement.remoteExists = file->reason != SendReason::Missing;
        // The folder's listing answers this too: no question to the panel for it.
        replacement.partSeen = m_primary->sftpSize(remote + QStringLiteral(".part")) >= 0;
        replacement.items.append(i);
        replacements.push_back(std::move(replacement));
    }
    if (m_listener && current > 0)
        m_listener->filesFinished(m_task.panel, current, currentBytes);

    if (stillLocked(replacements, lockPath))
        runReplacements(replacements, true);
    verifySizes(replacements);
    for (const FileReplacement& replacement : replacements) {
        for (qsizetype k = 0; k < replacement.items.size(); ++k)
            results[replacement.items[k]] = replacement.results.value(k);
        if (replacement.replaced)
            ++outcome.filesSent;
    }
    bool itemsStopped = false;
    for (int i = 0; i < itemCount; ++i) {
        // An item the stop kept from being gone through is as unsent as one it cut short.
        const ItemResult result =
            results[i].value_or(ItemResult{ItemState::Stopped, kStoppedReason, FailureKind::None});
        if (result.state == ItemState::Done)
            continue;
        outcome.errorText += transferErrorBlock(m_task.items[i], result.reason);
        ++outcome.filesNotSent;
        if (result.state == ItemState::Stopped) {
            itemsStopped = true;
            continue;
        }
        ++outcome.failures;
        if (outcome.failureKind == FailureKind::None)
            outcome.failureKind = result.kind;
    }

    // The program files go only with every media file in place, and never after a stop.
    const bool programDue = outcome.failures == 0 && !itemsStopped && !stopped();
    const bool linkUp = programDue && ensureConnected(0, *m_primary);
    if (programDue && !linkUp && !stopped()) {
        // Every media file is in place, but the link to the panel did not come back.
        const QString local = findFileNoCase(keyToLocal(m_task.localProgramDir), kScriptFileName);
        outcome.errorText += transferErrorBlock(
            local, lostConnectionReason(m_lostReason.isEmpty() ? m_primary->sftpErrorText()
                                                               : m_lostReason));
        ++outcome.failures;
        outcome.failureKind = FailureKind::Connection;
    } else if (programDue && linkUp) {
        makeProgramFolders(*m_primary);
        std::vector<FileReplacement> programReplacements;
        for (const QString& name : {kScriptFileName, kProgramXmlName}) {
            const QString local = findFileNoCase(keyToLocal(m_task.localProgramDir), name);
            bool notRegular = false;
            const std::optional<PlannedFile> file = compare(
                *m_primary, local, local, remoteJoin(m_task.remoteProgramDir, name), &notRegular);
            if (notRegular) {
                outcome.errorText += transferErrorBlock(local, kNotRegularReason);
                ++outcome.failures;
                if (outcome.failureKind == FailureKind::None)
                    outcome.failureKind = FailureKind::Other;
                continue;
            }
            if (!file)
                continue;
            FileReplacement replacement;
            replacement.file = *file;
            replacement.remoteExists = file->reason != SendReason::Missing;
            replacement.items.append(-1);
            programReplacements.push_back(std::move(replacement));
        }
        // Over the connections already open: two small files do not pay for a new one.
        if (stillLocked(programReplacements, lockPath))
            runReplacements(programReplacements, false);
        verifySizes(programReplacements);
        for (const FileReplacement& replacement : programReplacements) {
            if (replacement.replaced)
                outcome.programSent = true;
            const std::optional<ItemResult> result = replacement.results.value(0);
            if (!result || result->state == ItemState::Stopped) {
                outcome.stopped = true; // left for the next send, without a block
            } else if (result->state == ItemState::Failed) {
                outcome.errorText += transferErrorBlock(replacement.file.shownPath, result->reason);
                ++outcome.failures;
                if (outcome.failureKind == FailureKind::None)
                    outcome.failureKind = result->kind;
            }
        }
    } else if (outcome.failures == 0) {
        outcome.stopped = true;
    }
    if (itemsStopped)
        outcome.stopped = true;

    releaseLock(lockPath);
    if (outcome.failures != 0)
        outcome.protocolLog = protocolLog();
    disconnectAll();
    return outcome;
}

void PanelTransfer::releaseLock(const QString& lockPath)
{
    // Only while it holds this send's token: a lock broken on purpose and taken by
    // another sender since stays. A lock that cannot be removed now is taken over by the
    // next send of this process.
    const auto release = [&](SftpClient& client) {
        return releasePanelLock(client, lockPath, m_lock) ||
               client.sftpFailure() != SftpFailure::Connection;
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
            releasePanelLock(*m_primary, lockPath, m_lock);
        return;
    }
    // A connection of its own, which the stop does not give up, kept short.
    SftpSettings settings = m_settings;
    settings.stop.reset();
    settings.connectTimeoutMs = std::min(settings.connectTimeoutMs, kLockReleaseTimeoutMs);
    settings.idleTimeoutMs = std::min(settings.idleTimeoutMs, kLockReleaseTimeoutMs);
    auto connection = std::make_unique<Connection>();
    connection->client = m_clients();
    connection->connected = openConnection(*connection->client, -1, settings) == FailureKind::None;
    if (connection->connected)
        releasePanelLock(*connection->client, lockPath, m_lock);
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

QString PanelTransfer::lostConnectionReason(const QString& technical) const
{
    if (!m_attemptsSpent)
        return technical;
    const QString lost = QStringLiteral("spojení s panelem bylo přerušeno a nepodařilo se je "
                                        "znovu navázat (%1 pokusů)")
                             .arg(kMostReconnects);
    return technical.isEmpty() ? lost : lost + QStringLiteral(" - ") + technical;
}

void PanelTransfer::makeProgramFolders(SftpClient& client)
{
    // Every level, so that a program reaches a panel that lacks RPROG or a sub-folder of
    // it; a level that exists refuses its creation, which is ignored as for the data
    // folders. RPROG's own parents are made only when RPROG cannot be made without them.
    const QStringList levels = programFolderLevels(m_task.remoteProgramDir, m_task.programName);
    for (qsizetype i = 0; i < levels.size(); ++i) {
        if (client.sftpMkdir(levels[i]) || i > 0 || client.sftpFailure() != SftpFailure::NoSuchPath)
            continue;
        QStringList parents;
        for (QString folder = levels[i].section(QLatin1Char('/'), 0, -2); !folder.isEmpty();
             folder = folder.section(QLatin1Char('/'), 0, -2))
            parents.prepend(folder);
        for (const QString& parent : std::as_const(parents))
            client.sftpMkdir(parent);
        client.sftpMkdir(levels[i]);
    }
}

void PanelTransfer::mirrorFolders(SftpClient& client)
{
    walkDirectory(
        m_task.localDataDir, QString(),
        [&](const QString& name, const QString&, const QString& relDir) {
            if (stopped())
                return; // the rest of the walk only lists local folders
            const QString relative = relDir.isEmpty() ? name : relDir + QLatin1Char('\\') + name;
            // Without a remote data folder the folders are relative to the account's folder.
            client.sftpMkdir(m_task.remoteDataDir.isEmpty()
                                 ? toRemoteSlashes(relative)
                                 : remoteJoin(m_task.remoteDataDir, relative));
        },
        WalkMode::FoldersDeep);
}

std::optional<PlannedFile> PanelTransfer::compare(SftpClient& client, const QString& shownPath,
                                                  const QString& localPath,
                                                  const QString& remotePath, bool* notRegular)
{
    const std::optional<LocalFile> local = statLocal(localPath);
    if (!local)
        return std::nullopt; // neither sent nor reported
    if (!local->regular) {
        if (notRegular)
            *notRegular = true;
        return std::nullopt;
    }
    const qint64 remoteSize = client.sftpSize(remotePath);
    const QDateTime remoteTime = client.sftpModified(remotePath);
    // Sizes in full 64 bits; times to the second, as the protocol carries them.
    const bool sameTime = remoteTime.isValid() && remoteTime.toSecsSinceEpoch() == local->modified;
    if (remoteSize == local->size && sameTime)
        return std::nullopt;
    PlannedFile file;
    file.shownPath = shownPath;
    file.localPath = localPath;
    file.remotePath = remotePath;
    file.bytes = local->size;
    file.sendBytes = local->size;
    file.reason = remoteSize == -1            ? SendReason::Missing
                  : remoteSize != local->size ? SendReason::Size
                                              : SendReason::Time;
    return file;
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

PanelTransfer::Sent PanelTransfer::uploadFailure(SftpClient& client, const QString& partError) const
{
    // Whatever failed once the stop was asked is put down to the stop.
    if (stopped())
        return Sent::stoppedHere();
    const QString text = partError.isEmpty() ? client.sftpErrorText() : partError;
    return Sent::failed(text.isEmpty() ? QStringLiteral("neznámá chyba") : text,
                        client.sftpFailure() == SftpFailure::NoSuchPath ? FailureKind::RemoteFolder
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
    QString partError;
    // Where writes began inside the file: a server that opens an existing file as an
    // empty one has lost what was before them.
    QList<qint64> resumedAt;
    const bool inOrderBefore = m_inOrder;
    bool uploaded = uploadPart(connection, client, localPath, partPath, resume, counted, &partError,
                               &resumedAt);
    if (!uploaded && !inOrderBefore && m_inOrder && !stopped() && !linkLost(client)) {
        // The server writes only at a file's end: the file goes again in order, on this
        // connection, continuing its ".part" only where it ends.
        partError.clear();
        // A ".part" of one connection was refused at its very end: written anew.
        resume = resume && resume->recorded ? resumable(client, localPath, partPath) : std::nullopt;
        uploaded = uploadPart(connection, client, localPath, partPath, resume, counted, &partError,
                              &resumedAt);
    }
    if (!uploaded)
        return uploadFailure(client, partError);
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
            if (!client.sftpUpload(partPath, localPath))
                return uploadFailure(client, QString());
            same = partMatches(client, localPath, partPath, {});
        }
        if (stopped())
            return Sent::stoppedHere();
        if (same != true) {
            // A link lost while reading is made again and the file tried once more.
            if (linkLost(client))
                return Sent::failed(kNoReadBackReason, FailureKind::Connection);
            client.sftpRemove(partPath);
            dropRecord();
            return Sent::failed(same ? kReadBackReason : kNoReadBackReason, FailureKind::Other);
        }
    }
    if (!client.sftpCopyAttributes(localPath, partPath)) {
        const Sent failure = uploadFailure(client, QString());
        if (!stopped())
            client.sftpRemove(partPath);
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
        client.sftpRemove(partPath);
        dropRecord();
        return Sent::failed(refused, FailureKind::Other);
    }
    // A plain SFTP rename does not replace an existing file, so the old one goes first.
    // While the panel plays it, removing may fail as well: every retry removes it again
    // while it is still there, so that it is replaced as soon as the panel lets it go.
    // The first attempt knows from the comparison whether there is an old file. The stop
    // is looked at before an attempt, never between the removal and the rename.
    for (int attempt = 0; attempt <= m_task.retries; ++attempt) {
        if (attempt > 0)
            pauseUnlessStopped(1000);
        if (stopped())
            return Sent::stoppedHere();
        const bool exists =
            attempt == 0 && remoteExists ? *remoteExists : remoteFileExists(client, remotePath);
        if (exists)
            client.sftpRemove(remotePath);
        if (client.sftpRename(partPath, remotePath)) {
            dropRecord();
            return Sent::done();
        }
    }
    const QString text = client.sftpErrorText();
    return Sent::failed(text.isEmpty() ? QStringLiteral("neznámá chyba") : text,
                        FailureKind::FileInUse);
}

std::optional<bool> PanelTransfer::partMatches(SftpClient& client, const QString& localPath,
                                               const QString& partPath,
                                               const QList<qint64>& resumedAt)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    QList<qint64> places = resumedAt;
    places.append(0);
    places.append(std::max<qint64>(0, size - kTailCheckBytes));
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    for (const qint64 from : std::as_const(places)) {
        if (from >= size && size > 0)
            continue;
        const std::optional<bool> same =
            sameBytes(client, file, partPath, from, std::min(kTailCheckBytes, size - from));
        if (same != true)
            return same;
    }
    return true;
}

void PanelTransfer::pauseUnlessStopped(int milliseconds)
{
    for (int left = milliseconds; left > 0 && !stopped(); left -= kPauseSliceMs)
        m_pause(std::min(left, kPauseSliceMs));
}

bool PanelTransfer::uploadPart(int connection, SftpClient& client, const QString& localPath,
                               const QString& partPath, const std::optional<Resume>& resume,
                               bool counted, QString* partError, QList<qint64>* resumedAt)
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
        bool uploaded = true;
        if (!resume) {
            uploaded = client.sftpUpload(partPath, localPath);
        } else if (const PartRange& rest = resume->ranges.front(); !rest.complete()) {
            resumedAt->append(rest.done);
            uploaded =
                client.sftpUploadRange(partPath, localPath, rest.done, rest.end - rest.done, false);
            if (!uploaded && client.sftpFailure() == SftpFailure::WriteRefused)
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
        if (!client.sftpUploadRange(partPath, localPath, 0, 0, true))
            return false;
        split.record.ranges = PartRecords::split(bytes);
    }
    for (const PartRange& range : std::as_const(split.record.ranges)) {
        if (!range.complete() && range.done > 0)
            resumedAt->append(range.done);
    }
    saveSplit(split, true);
    for (const auto& writer : writers)
        m_splitOf[static_cast<size_t>(writer.first)] = &split;
    const bool written = writeRanges(split, localPath, partPath, writers, counted, partError);
    for (const auto& writer : writers)
        m_splitOf[static_cast<size_t>(writer.first)] = nullptr;
    saveSplit(split, true);
    // Whatever is left on the panel stays there for the next attempt to continue.
    return written;
}

bool PanelTransfer::writeRanges(SplitUpload& split, const QString& localPath,
                                const QString& partPath,
                                const std::vector<std::pair<int, SftpClient*>>& writers,
                                bool counted, QString* error)
{
    std::atomic<qsizetype> next{0};
    std::vector<QString> errors(writers.size());
    std::vector<char> failed(writers.size(), 0);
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
            const bool ok = writer->sftpUploadRange(partPath, localPath, range.done,
                                                    range.end - range.done, false);
            uploadEnded(number);
            {
                const std::lock_guard lock(split.mutex);
                PartRange& mine = split.record.ranges[index];
                mine.done = std::min(mine.end, range.done + writer->sftpUploaded());
                if (ok)
                    mine.done = mine.end;
                split.rangeOf[slot] = -1;
            }
            saveSplit(split, true);
            if (!ok) {
                if (writer->sftpFailure() == SftpFailure::WriteRefused)
                    m_inOrder = true; // the rest of the file goes in order
                failed[k] = 1;
                errors[k] = writer->sftpErrorText();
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
    for (size_t k = 0; k < writers.size(); ++k) {
        if (failed[k]) {
            if (k > 0 && error)
                *error = errors[k];
            return false;
        }
    }
    const std::lock_guard lock(split.mutex);
    return std::all_of(split.record.ranges.begin(), split.record.ranges.end(),
                       [](const PartRange& range) { return range.complete(); });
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
                    connection->connected = openConnection(*connection->client, number,
                                                           m_settings) == FailureKind::None;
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
            connection->connected =
                openConnection(*connection->client, number, m_settings) == FailureKind::None;
            if (connection->connected)
                work(number, *connection->client);
        });
    }
    work(0, *m_primary);
    workers.wait();
    failUnrun();
}

void PanelTransfer::verifySizes(std::vector<FileReplacement>& replacements)
{
    QStringList paths;
    std::vector<FileReplacement*> replaced;
    for (FileReplacement& replacement : replacements) {
        if (replacement.replaced) {
            paths.append(replacement.file.remotePath);
            replaced.push_back(&replacement);
        }
    }
    if (paths.isEmpty())
        return;
    ensureConnected(0, *m_primary);
    // Asked on the first connection, which did not write most of them: the sizes are
    // read anew, a folder with many of them listed once.
    const QList<qint64> sizes = m_primary->sftpFreshSizes(paths);
    for (size_t i = 0; i < replaced.size(); ++i) {
        FileReplacement& replacement = *replaced[i];
        const qint64 size = sizes.value(static_cast<qsizetype>(i), -1);
        if (size != replacement.file.bytes) {
            replacement.replaced = false;
            replacement.results[0] =
                ItemResult{ItemState::Failed, sizeMismatchReason(size, replacement.file.bytes),
                           FailureKind::Other};
        }
    }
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
