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
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace clipvane {

namespace {

const QString kProgramXmlName = QStringLiteral("program.xml");

// The remote program folder and, for a program in a sub-folder of the programs tree, each
// of its parents below RPROG, parents first: "RPROG/2024", "RPROG/2024/jaro".
QStringList programFolderLevels(const QString& remoteProgramDir, const QString& programName)
{
    const qsizetype levels = std::max<qsizetype>(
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
// a folder. `nanoseconds` tells a change within the second.
struct LocalFile {
    qint64 size = 0;
    qint64 modified = 0;
    long nanoseconds = 0;
    bool regular = true;

    bool sameAs(const LocalFile& other) const
    {
        return size == other.size && modified == other.modified && nanoseconds == other.nanoseconds;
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
    return LocalFile{static_cast<qint64>(local.st_size), static_cast<qint64>(local.st_mtim.tv_sec),
                     local.st_mtim.tv_nsec, S_ISREG(local.st_mode)};
}

const QString kChangedWhileSentReason =
    QStringLiteral("místní soubor se během přenosu změnil - soubor na panelu nebyl nahrazen");

const QString kNotRegularReason =
    QStringLiteral("nejde o obyčejný soubor (zařízení, roura nebo složka) - soubor nebyl odeslán");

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

QString panelLockPath(const QString& remoteDataDir)
{
    // Without a remote data folder the data is relative to the account's folder.
    return remoteDataDir.isEmpty() ? kPanelLockName : remoteJoin(remoteDataDir, kPanelLockName);
}

QString panelLockText(const QString& host, qint64 process, const QDateTime& since)
{
    return QStringLiteral("host=%1\nprocess=%2\nsince=%3\n")
        .arg(host)
        .arg(process)
        .arg(since.toUTC().toString(Qt::ISODate));
}

std::optional<QString> takePanelLock(SftpClient& client, const QString& lockPath, bool* taken)
{
    if (taken)
        *taken = false;
    const QString thisHost = QSysInfo::machineHostName();
    const qint64 thisProcess = QCoreApplication::applicationPid();
    const QByteArray mine =
        panelLockText(thisHost, thisProcess, QDateTime::currentDateTimeUtc()).toUtf8();
    bool folderMade = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (client.sftpCreateExclusive(lockPath, mine)) {
            if (taken)
                *taken = true;
            return std::nullopt;
        }
        const std::optional<QByteArray> held = client.sftpReadSmall(lockPath, 1024);
        if (!held) {
            // No lock there: the data folder of a panel sent to for the first time does
            // not exist yet. A folder that refuses the lock altogether (a read-only root)
            // is sent to without one, as before; its files fail on their own if need be.
            const qsizetype slash = lockPath.lastIndexOf(QLatin1Char('/'));
            if (!folderMade && slash > 0) {
                folderMade = true;
                client.sftpMkdir(lockPath.left(slash));
                continue;
            }
            return std::nullopt;
        }
        const QString text = QString::fromUtf8(*held);
        const auto field = [&text](const QString& name) {
            for (const QString& line : text.split(QLatin1Char('\n'))) {
                if (line.startsWith(name + QLatin1Char('=')))
                    return line.mid(name.size() + 1).trimmed();
            }
            return QString();
        };
        const QString host = field(QStringLiteral("host"));
        const qint64 process = field(QStringLiteral("process")).toLongLong();
        const QDateTime since = QDateTime::fromString(field(QStringLiteral("since")), Qt::ISODate);
        const QDateTime written = client.sftpModified(lockPath);
        // Taken over only when its sender is surely gone: this very process (a connection
        // cut before it could remove its lock), a process of this computer that no longer
        // runs, or a lock older than kPanelLockMaxAgeSeconds.
        const bool thisComputer = host == thisHost && process > 0;
        const bool gone = thisComputer && (process == thisProcess ||
                                           (::kill(pid_t(process), 0) != 0 && errno == ESRCH));
        const bool tooOld = written.isValid() && written.secsTo(QDateTime::currentDateTimeUtc()) >
                                                     kPanelLockMaxAgeSeconds;
        if (gone || tooOld) {
            client.sftpRemove(lockPath);
            continue;
        }
        return QStringLiteral("panel právě obsluhuje jiné odesílání (počítač %1, proces %2, od "
                              "%3 UTC) - na panel nebylo nic odesláno")
            .arg(host.isEmpty() ? QStringLiteral("?") : host)
            .arg(process)
            .arg(since.isValid() ? since.toUTC().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                 : QStringLiteral("?"));
    }
    return QStringLiteral("zámek panelu %1 nelze převzít").arg(lockPath);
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
struct PanelTransfer::Job {
    PlannedFile file;
    std::optional<bool> remoteExists; // known from the comparison
    QList<int> items;                 // the items, in item order; -1 for a program file
    // Per item: how it went; nothing while it was not gone through (the stop came first).
    QList<std::optional<ItemResult>> results;
    bool replaced = false; // the first item's replacement succeeded
};

struct PanelTransfer::Connection {
    std::unique_ptr<SftpClient> client;
    bool connected = false;
};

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
      m_pause(std::move(pause)), m_pool(pool), m_listener(listener)
{
}

PanelTransfer::~PanelTransfer() = default;

bool PanelTransfer::stopped() const
{
    return m_settings.stop && m_settings.stop->load(std::memory_order_relaxed);
}

FailureKind PanelTransfer::connect(SftpClient& client, int connection, SftpSettings settings)
{
    if (connection >= 0) {
        settings.uploadProgress = [this, connection](qint64 written) {
            uploadProgressed(connection, written);
        };
    }
    client.configure(settings);
    if (!client.sftpConnect(m_task.host, m_task.port))
        return client.sftpFailure() == SftpFailure::HostKeyChanged ? FailureKind::HostKey
                                                                   : FailureKind::Connection;
    if (!client.sftpLogin(m_task.login, m_task.password))
        return client.sftpFailure() == SftpFailure::Connection ||
                       client.sftpFailure() == SftpFailure::Stopped
                   ? FailureKind::Connection
                   : FailureKind::Login;
    if (!client.sftpStart())
        return FailureKind::Connection;
    return FailureKind::None;
}

PanelOutcome PanelTransfer::planTransfer()
{
    PanelOutcome outcome;
    outcome.panel = m_task.panel;
    m_primary = m_clients();
    SftpSettings settings = m_settings;
    settings.recordNewHostKeys = false;
    const FailureKind refused = connect(*m_primary, 0, settings);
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
        if (auto file = compare(*m_primary, shown, local, remote, &notRegular))
            outcome.planned.append(*file);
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
    const FailureKind refused = connect(*m_primary, 0, m_settings);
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
    const QString lockPath = panelLockPath(m_task.remoteDataDir);
    bool locked = false;
    if (const std::optional<QString> holder = takePanelLock(*m_primary, lockPath, &locked)) {
        outcome.failures = 1;
        outcome.failureKind = FailureKind::Other;
        outcome.errorText = transferErrorBlock(lockPath, *holder);
        outcome.protocolLog = protocolLog();
        disconnectAll();
        if (m_listener)
            m_listener->filesFinished(m_task.panel, itemCount, totalBytes);
        return outcome;
    }

    // Every folder exists before any file is sent, parents before their children.
    mirrorFolders(*m_primary);

    QList<std::optional<ItemResult>> results(itemCount);
    std::vector<Job> jobs;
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
        const auto same = std::find_if(jobs.begin(), jobs.end(), [&](const Job& job) {
            return job.file.remotePath == remote;
        });
        if (same != jobs.end()) {
            same->items.append(i);
            continue;
        }
        bool notRegular = false;
        const std::optional<PlannedFile> file =
            compare(*m_primary, path, joinLocal(m_task.localDataDir, path), remote, &notRegular);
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
        Job job;
        job.file = *file;
        job.remoteExists = file->reason != SendReason::Missing;
        job.items.append(i);
        jobs.push_back(std::move(job));
    }
    if (m_listener && current > 0)
        m_listener->filesFinished(m_task.panel, current, currentBytes);

    runJobs(jobs, true);
    verifySizes(jobs);
    for (const Job& job : jobs) {
        for (qsizetype k = 0; k < job.items.size(); ++k)
            results[job.items[k]] = job.results.value(k);
        if (job.replaced)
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
    if (outcome.failures == 0 && !itemsStopped && !stopped()) {
        // Every level, so that a program in a sub-folder reaches a panel that has only
        // RPROG; failures (the folder exists) are ignored as for the data folders.
        for (const QString& folder :
             programFolderLevels(m_task.remoteProgramDir, m_task.programName))
            m_primary->sftpMkdir(folder);
        std::vector<Job> programJobs;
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
            Job job;
            job.file = *file;
            job.remoteExists = file->reason != SendReason::Missing;
            job.items.append(-1);
            programJobs.push_back(std::move(job));
        }
        // Over the connections already open: two small files do not pay for a new one.
        runJobs(programJobs, false);
        verifySizes(programJobs);
        for (const Job& job : programJobs) {
            if (job.replaced)
                outcome.programSent = true;
            const std::optional<ItemResult> result = job.results.value(0);
            if (!result || result->state == ItemState::Stopped) {
                outcome.stopped = true; // left for the next send, without a block
            } else if (result->state == ItemState::Failed) {
                outcome.errorText += transferErrorBlock(job.file.shownPath, result->reason);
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

    if (locked)
        releaseLock(lockPath);
    if (outcome.failures != 0)
        outcome.protocolLog = protocolLog();
    disconnectAll();
    return outcome;
}

void PanelTransfer::releaseLock(const QString& lockPath)
{
    if (m_primary->sftpRemove(lockPath) || m_primary->sftpFailure() != SftpFailure::Connection)
        return;
    // The first connection is gone: a stop gives up a connection whose server is slow to
    // take what was in flight. Another one removes the lock, so that no sender is kept
    // from the panel by a send that is over.
    for (const auto& extra : m_extra) {
        if (extra->connected && (extra->client->sftpRemove(lockPath) ||
                                 extra->client->sftpFailure() != SftpFailure::Connection))
            return;
    }
    if (!stopped())
        return; // the link failed: a new connection would most likely wait in vain
    // A connection of its own, which the stop does not give up, kept short.
    SftpSettings settings = m_settings;
    settings.stop.reset();
    settings.connectTimeoutMs = std::min(settings.connectTimeoutMs, kLockReleaseTimeoutMs);
    settings.idleTimeoutMs = std::min(settings.idleTimeoutMs, kLockReleaseTimeoutMs);
    auto connection = std::make_unique<Connection>();
    connection->client = m_clients();
    connection->connected = connect(*connection->client, -1, settings) == FailureKind::None;
    if (connection->connected)
        connection->client->sftpRemove(lockPath);
    m_extra.push_back(std::move(connection)); // its log goes with the others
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
    file.reason = remoteSize == -1            ? SendReason::Missing
                  : remoteSize != local->size ? SendReason::Size
                                              : SendReason::Time;
    return file;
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
                                                     std::optional<bool> remoteExists, bool counted)
{
    const QString partPath = remotePath + QStringLiteral(".part");
    const std::optional<LocalFile> before = statLocal(localPath);
    QString partError;
    if (!uploadPart(connection, client, localPath, partPath, counted, &partError))
        return uploadFailure(client, partError);
    // Written, but once the stop is asked the panel's file is not touched: the ".part"
    // stays for the next send to replace.
    if (stopped())
        return Sent::stoppedHere();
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
        if (client.sftpRename(partPath, remotePath))
            return Sent::done();
    }
    const QString text = client.sftpErrorText();
    return Sent::failed(text.isEmpty() ? QStringLiteral("neznámá chyba") : text,
                        FailureKind::FileInUse);
}

void PanelTransfer::pauseUnlessStopped(int milliseconds)
{
    for (int left = milliseconds; left > 0 && !stopped(); left -= kPauseSliceMs)
        m_pause(std::min(left, kPauseSliceMs));
}

bool PanelTransfer::uploadPart(int connection, SftpClient& client, const QString& localPath,
                               const QString& partPath, bool counted, QString* partError)
{
    const qint64 bytes = QFileInfo(localPath).size();
    if (m_rangeClients.size() < 2 || &client != m_rangeClients.front().second ||
        bytes < kSplitBytes) {
        m_bytes[static_cast<size_t>(connection)].counted = counted;
        const bool uploaded = client.sftpUpload(partPath, localPath);
        uploadEnded(connection);
        return uploaded;
    }

    // The first connection creates (or empties) the file; then every connection writes
    // its share at its place, all at once. The rest of the replacement goes on as for a
    // file written whole.
    if (!client.sftpUploadRange(partPath, localPath, 0, 0, true))
        return false;
    const qint64 count = static_cast<qint64>(m_rangeClients.size());
    const qint64 share = (bytes + count - 1) / count;
    std::vector<char> written(m_rangeClients.size(), 0);
    const auto writeShare = [&](size_t k) {
        const auto [number, writer] = m_rangeClients[k];
        const qint64 offset = share * static_cast<qint64>(k);
        const qint64 length = std::max<qint64>(0, std::min(share, bytes - offset));
        m_bytes[static_cast<size_t>(number)].counted = counted;
        written[k] =
            length == 0 || writer->sftpUploadRange(partPath, localPath, offset, length, false);
        uploadEnded(number);
    };
    {
        PoolTasks writers(m_pool);
        for (size_t k = 1; k < m_rangeClients.size(); ++k)
            writers.start([&writeShare, k] { writeShare(k); });
        writeShare(0);
    }
    for (size_t k = 0; k < m_rangeClients.size(); ++k) {
        if (!written[k]) {
            if (k > 0)
                *partError = m_rangeClients[k].second->sftpErrorText();
            // A stopped upload keeps what it wrote.
            if (!stopped())
                client.sftpRemove(partPath);
            return false;
        }
    }
    return true;
}

void PanelTransfer::uploadProgressed(int connection, qint64 written)
{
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

void PanelTransfer::runJob(int connection, SftpClient& client, Job& job)
{
    job.results = QList<std::optional<ItemResult>>(job.items.size());
    // The program files are no items: the progress display counts items only.
    PanelListener* const listener = job.items.value(0) >= 0 ? m_listener : nullptr;
    const bool counted = listener != nullptr;
    if (listener)
        listener->fileStarted(m_task.panel, job.file.shownPath);
    const Sent first = replaceRemoteFile(connection, client, job.file.localPath,
                                         job.file.remotePath, job.remoteExists, counted);
    job.results[0] = first.result;
    job.replaced = first.isDone();
    if (listener)
        listener->fileEnded(m_task.panel, job.file.shownPath);
    // The same file named again: current now, unless the first attempt failed.
    for (qsizetype k = 1; k < job.items.size() && !stopped(); ++k) {
        if (listener)
            listener->fileStarted(m_task.panel, job.file.shownPath);
        const Sent again =
            uploadIfChanged(connection, client, job.file.localPath, job.file.remotePath, counted);
        job.results[k] = again.result;
        if (listener) {
            if (again.isDone() && first.isDone())
                listener->filesFinished(m_task.panel, 1, job.file.bytes);
            listener->fileEnded(m_task.panel, job.file.shownPath);
        }
    }
}

void PanelTransfer::runJobs(std::vector<Job>& jobs, bool widen)
{
    if (jobs.empty() || stopped())
        return;
    std::atomic<size_t> next{0};
    // Between files a connection looks at the stop; the jobs it leaves keep no result.
    const auto work = [&](int connection, SftpClient& client) {
        for (size_t i = next++; i < jobs.size() && !stopped(); i = next++)
            runJob(connection, client, jobs[i]);
    };

    if (widen && jobs.size() == 1 && jobs.front().file.bytes >= kSplitBytes &&
        m_primary->canUploadRanges()) {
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
                        connect(*connection->client, number, m_settings) == FailureKind::None;
                });
            }
        }
        m_rangeClients = {{0, m_primary.get()}};
        for (size_t i = 0; i < m_extra.size(); ++i) {
            if (m_extra[i]->connected && m_extra[i]->client->canUploadRanges())
                m_rangeClients.emplace_back(static_cast<int>(i + 1), m_extra[i]->client.get());
        }
        if (!stopped())
            runJob(0, *m_primary, jobs.front());
        m_rangeClients.clear();
        return;
    }

    const size_t wanted = std::min<size_t>(kMaxConnections, jobs.size());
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
                connect(*connection->client, number, m_settings) == FailureKind::None;
            if (connection->connected)
                work(number, *connection->client);
        });
    }
    work(0, *m_primary);
    workers.wait();
}

void PanelTransfer::verifySizes(std::vector<Job>& jobs)
{
    QStringList paths;
    std::vector<Job*> replaced;
    for (Job& job : jobs) {
        if (job.replaced) {
            paths.append(job.file.remotePath);
            replaced.push_back(&job);
        }
    }
    if (paths.isEmpty())
        return;
    // Asked on the first connection, which did not write most of them: the sizes are
    // read anew, a folder with many of them listed once.
    const QList<qint64> sizes = m_primary->sftpFreshSizes(paths);
    for (size_t i = 0; i < replaced.size(); ++i) {
        Job& job = *replaced[i];
        const qint64 size = sizes.value(static_cast<qsizetype>(i), -1);
        if (size != job.file.bytes) {
            job.replaced = false;
            job.results[0] = ItemResult{ItemState::Failed, sizeMismatchReason(size, job.file.bytes),
                                        FailureKind::Other};
        }
    }
}

QString PanelTransfer::protocolLog() const
{
    QString log = m_primary->sftpProtocolLog();
    for (size_t i = 0; i < m_extra.size(); ++i) {
        log += QStringLiteral("--- spojení %1 ---\r\n").arg(i + 2);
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
