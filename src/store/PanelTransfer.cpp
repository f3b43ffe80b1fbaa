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

// One file to replace on the panel, and the items that name it (an item listed twice
// names the same file; the second is gone through after the first, as a send one item
// after the other would).
struct PanelTransfer::Job {
    PlannedFile file;
    std::optional<bool> remoteExists; // known from the comparison
    QList<int> items;                 // the items, in item order
    // Per item: why it failed, nothing when it is done.
    QList<std::optional<QString>> failures;
    bool replaced = false; // the first item's replacement succeeded
};

struct PanelTransfer::Connection {
    std::unique_ptr<SftpClient> client;
    bool connected = false;
};

PanelTransfer::PanelTransfer(PanelTask task, SftpClientFactory clients, SftpSettings settings,
                             std::function<void(int)> pause, QThreadPool& pool,
                             PanelListener* listener)
    : m_task(std::move(task)), m_clients(std::move(clients)), m_settings(std::move(settings)),
      m_pause(std::move(pause)), m_pool(pool), m_listener(listener)
{
}

PanelTransfer::~PanelTransfer() = default;

bool PanelTransfer::connect(SftpClient& client, const SftpSettings& settings)
{
    client.configure(settings);
    return client.sftpConnect(m_task.host, m_task.port) &&
           client.sftpLogin(m_task.login, m_task.password) && client.sftpStart();
}

PanelOutcome PanelTransfer::planTransfer()
{
    PanelOutcome outcome;
    outcome.panel = m_task.panel;
    m_primary = m_clients();
    SftpSettings settings = m_settings;
    settings.recordNewHostKeys = false;
    if (!connect(*m_primary, settings)) {
        outcome.connectError = m_primary->sftpErrorText();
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
    m_primary = m_clients();
    if (!connect(*m_primary, m_settings)) {
        // No log and no disconnect: the next connection starts anew.
        outcome.connectError = m_primary->sftpErrorText();
        return outcome;
    }
    outcome.connected = true;
    const int itemCount = static_cast<int>(m_task.items.size());
    if (m_listener)
        m_listener->connected(m_task.panel, itemCount);

    // One sender at a time per panel: two of them would remove what the other has just
    // put in place. A panel another sender holds is left untouched.
    const QString lockPath = panelLockPath(m_task.remoteDataDir);
    bool locked = false;
    if (const std::optional<QString> holder = takePanelLock(*m_primary, lockPath, &locked)) {
        outcome.failures = 1;
        outcome.errorText = transferErrorBlock(lockPath, *holder);
        outcome.protocolLog = protocolLog();
        disconnectAll();
        if (m_listener)
            m_listener->filesFinished(m_task.panel, itemCount);
        return outcome;
    }

    // Every folder exists before any file is sent, parents before their children.
    mirrorFolders(*m_primary);

    QList<std::optional<QString>> failures(itemCount);
    std::vector<Job> jobs;
    int current = 0;
    for (int i = 0; i < itemCount; ++i) {
        const QString& path = m_task.items[i];
        if (leavesBaseFolder(path)) {
            // A path that leaves the data folder is neither read nor sent.
            failures[i] = QStringLiteral("cesta k souboru vede mimo datovou složku - soubor "
                                         "nebyl odeslán");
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
            failures[i] = kNotRegularReason;
            continue;
        }
        if (!file) {
            ++current;
            continue;
        }
        Job job;
        job.file = *file;
        job.remoteExists = file->reason != SendReason::Missing;
        job.items.append(i);
        jobs.push_back(std::move(job));
    }
    if (m_listener && current > 0)
        m_listener->filesFinished(m_task.panel, current);

    runJobs(jobs, true);
    verifySizes(jobs);
    for (const Job& job : jobs) {
        for (qsizetype k = 0; k < job.items.size(); ++k)
            failures[job.items[k]] = job.failures.value(k);
    }
    for (int i = 0; i < itemCount; ++i) {
        if (failures[i]) {
            outcome.errorText += transferErrorBlock(m_task.items[i], *failures[i]);
            ++outcome.failures;
        }
    }

    if (outcome.failures == 0) {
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
            if (job.failures.value(0)) {
                outcome.errorText += transferErrorBlock(job.file.shownPath, *job.failures[0]);
                ++outcome.failures;
            }
        }
    }

    if (locked)
        m_primary->sftpRemove(lockPath);
    if (outcome.failures != 0)
        outcome.protocolLog = protocolLog();
    disconnectAll();
    return outcome;
}

void PanelTransfer::mirrorFolders(SftpClient& client)
{
    walkDirectory(
        m_task.localDataDir, QString(),
        [&](const QString& name, const QString&, const QString& relDir) {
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

int PanelTransfer::uploadIfChanged(SftpClient& client, const QString& localPath,
                                   const QString& remotePath, QString* failure)
{
    const std::optional<PlannedFile> file = compare(client, localPath, localPath, remotePath);
    if (!file)
        return 0;
    return replaceRemoteFile(client, localPath, remotePath, file->reason != SendReason::Missing,
                             failure);
}

int PanelTransfer::replaceRemoteFile(SftpClient& client, const QString& localPath,
                                     const QString& remotePath, std::optional<bool> remoteExists,
                                     QString* failure)
{
    const QString partPath = remotePath + QStringLiteral(".part");
    const std::optional<LocalFile> before = statLocal(localPath);
    if (!uploadPart(client, localPath, partPath))
        return 1;
    if (!client.sftpCopyAttributes(localPath, partPath)) {
        client.sftpRemove(partPath);
        return 1;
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
        if (failure)
            *failure = refused;
        return 1;
    }
    // A plain SFTP rename does not replace an existing file, so the old one goes first.
    // While the panel plays it, removing may fail as well: every retry removes it again
    // while it is still there, so that it is replaced as soon as the panel lets it go.
    // The first attempt knows from the comparison whether there is an old file.
    for (int attempt = 0; attempt <= m_task.retries; ++attempt) {
        if (attempt > 0)
            m_pause(1000);
        const bool exists =
            attempt == 0 && remoteExists ? *remoteExists : remoteFileExists(client, remotePath);
        if (exists)
            client.sftpRemove(remotePath);
        if (client.sftpRename(partPath, remotePath))
            return 0;
    }
    return 1;
}

bool PanelTransfer::uploadPart(SftpClient& client, const QString& localPath,
                               const QString& partPath)
{
    m_partError.clear();
    const qint64 bytes = QFileInfo(localPath).size();
    if (m_rangeClients.size() < 2 || &client != m_rangeClients.front() || bytes < kSplitBytes)
        return client.sftpUpload(partPath, localPath);

    // The first connection creates (or empties) the file; then every connection writes
    // its share at its place, all at once. The rest of the replacement goes on as for a
    // file written whole.
    if (!client.sftpUploadRange(partPath, localPath, 0, 0, true))
        return false;
    const qint64 count = static_cast<qint64>(m_rangeClients.size());
    const qint64 share = (bytes + count - 1) / count;
    std::vector<char> written(m_rangeClients.size(), 0);
    const auto writeShare = [&](size_t k) {
        const qint64 offset = share * static_cast<qint64>(k);
        const qint64 length = std::max<qint64>(0, std::min(share, bytes - offset));
        written[k] = length == 0 ||
                     m_rangeClients[k]->sftpUploadRange(partPath, localPath, offset, length, false);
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
                m_partError = m_rangeClients[k]->sftpErrorText();
            client.sftpRemove(partPath);
            return false;
        }
    }
    return true;
}

bool PanelTransfer::remoteFileExists(SftpClient& client, const QString& remotePath)
{
    return client.sftpSize(remotePath) != -1;
}

void PanelTransfer::runJob(SftpClient& client, Job& job)
{
    QString refused; // why a file was not let replace the panel's copy
    const auto failureText = [this, &client, &refused] {
        if (!refused.isEmpty())
            return refused;
        const QString text = m_partError.isEmpty() ? client.sftpErrorText() : m_partError;
        return text.isEmpty() ? QStringLiteral("neznámá chyba") : text;
    };
    job.failures = QList<std::optional<QString>>(job.items.size());
    // The program files are no items: the progress display counts items only.
    PanelListener* const listener = job.items.value(0) >= 0 ? m_listener : nullptr;
    if (listener)
        listener->fileStarted(m_task.panel, job.file.shownPath);
    if (replaceRemoteFile(client, job.file.localPath, job.file.remotePath, job.remoteExists,
                          &refused)) {
        job.failures[0] = failureText();
    } else {
        job.replaced = true;
        if (listener)
            listener->filesFinished(m_task.panel, 1);
    }
    // The same file named again: current now, unless the first attempt failed.
    for (qsizetype k = 1; k < job.items.size(); ++k) {
        if (listener)
            listener->fileStarted(m_task.panel, job.file.shownPath);
        refused.clear();
        if (uploadIfChanged(client, job.file.localPath, job.file.remotePath, &refused))
            job.failures[k] = failureText();
        else if (listener)
            listener->filesFinished(m_task.panel, 1);
    }
}

void PanelTransfer::runJobs(std::vector<Job>& jobs, bool widen)
{
    if (jobs.empty())
        return;
    std::atomic<size_t> next{0};
    const auto work = [&](SftpClient& client) {
        for (size_t i = next++; i < jobs.size(); i = next++)
            runJob(client, jobs[i]);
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
                connecting.start([this, connection] {
                    connection->connected = connect(*connection->client, m_settings);
                });
            }
        }
        m_rangeClients = {m_primary.get()};
        for (const auto& extra : m_extra) {
            if (extra->connected && extra->client->canUploadRanges())
                m_rangeClients.push_back(extra->client.get());
        }
        runJob(*m_primary, jobs.front());
        m_rangeClients.clear();
        return;
    }

    const size_t wanted = std::min<size_t>(kMaxConnections, jobs.size());
    PoolTasks workers(m_pool);
    size_t working = 1; // the first connection, on this thread
    // Connections already open take their share at once.
    for (const auto& extra : m_extra) {
        if (extra->connected && working < wanted) {
            ++working;
            workers.start([&work, client = extra->client.get()] { work(*client); });
        }
    }
    // New ones join as soon as they are up; one the server refuses is simply not used.
    while (widen && m_extra.size() + 1 < wanted) {
        m_extra.push_back(std::make_unique<Connection>());
        Connection* connection = m_extra.back().get();
        connection->client = m_clients();
        workers.start([this, &work, connection] {
            connection->connected = connect(*connection->client, m_settings);
            if (connection->connected)
                work(*connection->client);
        });
    }
    work(*m_primary);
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
            job.failures[0] = sizeMismatchReason(size, job.file.bytes);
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
