// Which files a pass sends: the comparison of each local file with the panel's copy, the
// folders made first, and the dry run that only answers what a send would upload.

#include "store/PanelTransferParts.h"

#include "library/FileSystem.h"
#include "model/ProjectFile.h"
#include "platform/FileNames.h"
#include "store/ProgramStore.h"

#include <algorithm>

namespace clipvane {

namespace {

// The remote program folder and each of its parents up to RPROG, parents first:
// "RPROG", "RPROG/2024", "RPROG/2024/jaro".
QStringList programFolderLevels(const QString& remoteProgramDir, const QString& programName)
{
    // remoteProgramDir is the program's own folder, and the count is one level per part of the
    // name plus RPROG. For "2024\jaro" that is three levels, and a name with no parts still counts
    // as one part.
    const qsizetype levels =
        1 + std::max<qsizetype>(
                1, toRemoteSlashes(programName).split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
    QStringList folders;
    QString folder = toRemoteSlashes(remoteProgramDir);
    for (qsizetype i = 0; i < levels && !folder.isEmpty(); ++i) {
        // Prepending while walking up gives the parents-first order. Stopping at slash <= 0 keeps
        // a leading "/" and the root out of the list.
        folders.prepend(folder);
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        folder.truncate(slash);
    }
    return folders;
}

} // namespace

// Exactly one "/" goes between the parts, whether or not folder already ends with one.
QString remoteJoin(const QString& folder, const QString& relative)
{
    QString path = toRemoteSlashes(folder);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + toRemoteSlashes(relative);
}

QString transferErrorBlock(const QString& path, const QString& reason)
{
    // A CRLF-framed block with a trailing blank line, appended to the outcome's errorText once for
    // each failed file.
    return QStringLiteral("Chyba přenosu souboru \"%1\" \r\n(Chyba %2)\r\n\r\n").arg(path, reason);
}

QString sendReasonName(SendReason reason)
{
    // Short fixed names of the send reasons; any other value gives an empty string.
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

// The dry run uses its own connection: it compares every data item and the two program files,
// turns a resumable ".part" into pending bytes, sums the bytes to write, asks for free space and
// disconnects. Nothing on the panel is changed.
PanelOutcome PanelTransfer::planTransfer()
{
    PanelOutcome outcome;
    outcome.panel = m_task.panel;
    m_primary = m_clients();
    SftpSettings settings = m_settings;
    // A dry run never records a host key it has not seen before.
    settings.recordNewHostKeys = false;
    if (const auto opened = openConnection(*m_primary, 0, settings); !opened) {
        outcome.connectError = opened.reason();
        // The panel-level failure kind comes from the failed open, so callers can tell connection
        // trouble from other failures.
        outcome.failureKind = opened.kind().panel;
        return outcome;
    }
    outcome.connected = true;
    QStringList seen;
    // Items are deduplicated by remote path, so two items naming one remote file are planned and
    // counted once.
    const auto consider = [&](const QString& shown, const QString& local, const QString& remote) {
        if (seen.contains(remote))
            return; // sent once, then current
        seen.append(remote);
        bool notRegular = false;
        if (auto file = compare(*m_primary, shown, local, remote, &notRegular)) {
            const QString partPath = remote + QStringLiteral(".part");
            // A ".part" beside the remote file (size >= 0) that resumable accepts turns the plan
            // into a resume, counting only the pending bytes.
            if (m_primary->sftpSize(partPath) >= 0) {
                if (const std::optional<Resume> resume = resumable(*m_primary, local, partPath)) {
                    file->reason = SendReason::Resume;
                    file->sendBytes = resume->pending();
                }
            }
            outcome.planned.append(*file);
        }
        // A local entry that is no regular file is reported as a failure and never planned.
        if (notRegular) {
            outcome.errorText += transferErrorBlock(shown, kNotRegularReason);
            ++outcome.failures;
            if (outcome.failureKind == FailureKind::None)
                outcome.failureKind = FailureKind::Other;
        }
    };
    for (const QString& path : m_task.items) {
        // A path that leaves the data folder is skipped here without a report, while planMedia
        // marks it failed.
        if (!leavesBaseFolder(path))
            consider(path, joinLocal(m_task.localDataDir, path),
                     remoteJoin(m_task.remoteDataDir, path));
    }
    // The local program files are found without regard to letter case, while the remote names are
    // the fixed ones.
    for (const QString& name : {kScriptFileName, kProgramXmlName}) {
        const QString local = findFileNoCase(keyToLocal(m_task.localProgramDir), name);
        consider(local, local, remoteJoin(m_task.remoteProgramDir, name));
    }
    for (const PlannedFile& file : std::as_const(outcome.planned))
        outcome.bytesToWrite += file.sendBytes;
    // Free space is asked of the data folder, or "." without one; a failed answer leaves space
    // unset without failing the plan.
    const SftpValue<std::optional<RemoteSpace>> space = m_primary->sftpSpace(
        m_task.remoteDataDir.isEmpty() ? QStringLiteral(".") : m_task.remoteDataDir);
    if (space)
        outcome.space = space.value();
    m_primary->sftpDisconnect();
    return outcome;
}

void PanelTransfer::planMedia(Pass& pass)
{
    // Every folder exists before any file is sent, parents before their children.
    mirrorFolders(*m_primary);
    // When mirroring lost the connection, it runs once more after reconnecting; folders that
    // already exist simply refuse to be made.
    if (!m_primary->sftpConnected() && reconnect(0, *m_primary))
        mirrorFolders(*m_primary);

    const int itemCount = pass.itemCount;
    QList<std::optional<ItemResult>>& results = pass.results;
    // One empty slot per item; slots still empty when a stop ends the loop belong to the stop.
    results = QList<std::optional<ItemResult>>(itemCount);
    std::vector<FileReplacement>& replacements = pass.replacements;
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
        // An item naming a remote file already planned joins that replacement instead of being
        // compared again.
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
        // The check comes after compare, because sizes and times read on a lost connection mean
        // nothing.
        if (!m_primary->sftpConnected()) {
            // The answer of a lost connection says nothing: asked again once it is back.
            if (reconnect(0, *m_primary)) {
                // With the loop's ++i, the same item is compared again on the new connection.
                --i;
                continue;
            }
            if (stopped())
                break; // the items left are the stop's
            const QString reason = lostConnectionReason(
                m_lostReason.isEmpty() ? m_primary->sftpLink().reason() : m_lostReason);
            // The current item and every item after it fail with the connection reason.
            for (int k = i; k < itemCount; ++k)
                results[k] = ItemResult{ItemState::Failed, reason, FailureKind::Connection};
            break;
        }
        if (notRegular) {
            results[i] = ItemResult{ItemState::Failed, kNotRegularReason, FailureKind::Other};
            continue;
        }
        // compare gives nothing both when the panel's copy is current and when the local file is
        // absent; either item counts as done without sending.
        if (!file) {
            results[i] = ItemResult{ItemState::Done, QString(), FailureKind::None};
            ++current;
            currentBytes += pass.itemBytes[i];
            continue;
        }
        FileReplacement replacement;
        replacement.file = *file;
        // Only a Missing reason means there is no old remote file to replace.
        replacement.remoteExists = file->reason != SendReason::Missing;
        // The folder's listing answers this too: no question to the panel for it.
        replacement.partSeen = m_primary->sftpSize(remote + QStringLiteral(".part")) >= 0;
        replacement.items.append(i);
        replacements.push_back(std::move(replacement));
    }
    // Already-current items are reported once, in one call, with their count and bytes.
    if (m_listener && current > 0)
        m_listener->filesFinished(m_task.panel, current, currentBytes);
}

// The script and the XML are compared like data items. Their failures go straight into outcome
// because no item slot belongs to them.
std::vector<PanelTransfer::FileReplacement> PanelTransfer::planProgramFiles(PanelOutcome& outcome)
{
    std::vector<FileReplacement> replacements;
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
        // -1 marks a replacement that stands for no data item.
        replacement.items.append(-1);
        replacements.push_back(std::move(replacement));
    }
    return replacements;
}

void PanelTransfer::makeProgramFolders(SftpClient& client)
{
    // Every level, so that a program reaches a panel that lacks RPROG or a sub-folder of
    // it; a level that exists refuses its creation, which is ignored as for the data
    // folders. RPROG's own parents are made only when RPROG cannot be made without them.
    const QStringList levels = programFolderLevels(m_task.remoteProgramDir, m_task.programName);
    // Levels go parents first. Only a NoSuchPath refusal for the first level (RPROG itself) leads
    // to making RPROG's parents, and then RPROG again.
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const SftpResult made = client.sftpMkdir(levels[i]);
        if (made || i > 0 || made.kind() != SftpFailure::NoSuchPath)
            continue;
        QStringList parents;
        // Each round drops the last level, so "a/b/RPROG" gives "a/b" and then "a"; prepending
        // makes "a" the first one created.
        for (QString folder = levels[i].section(QLatin1Char('/'), 0, -2); !folder.isEmpty();
             folder = folder.section(QLatin1Char('/'), 0, -2))
            parents.prepend(folder);
        for (const QString& parent : std::as_const(parents))
            (void)client.sftpMkdir(parent);
        (void)client.sftpMkdir(levels[i]);
    }
}

void PanelTransfer::mirrorFolders(SftpClient& client)
{
    // walkDirectory calls back for each local folder with its name and its parent's relative path.
    // Each remote counterpart is made, and all refusals are ignored.
    walkDirectory(
        m_task.localDataDir, QString(),
        [&](const QString& name, const QString&, const QString& relDir) {
            if (stopped())
                return; // the rest of the walk only lists local folders
            // Relative paths use "\" between levels, as the items do.
            const QString relative = relDir.isEmpty() ? name : relDir + QLatin1Char('\\') + name;
            // Without a remote data folder the folders are relative to the account's folder.
            // One that exists already refuses; the uploads tell whether a folder is missing.
            (void)client.sftpMkdir(m_task.remoteDataDir.isEmpty()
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
    // A size of -1 marks a missing remote file. panelCopyCurrent decides from the local entry and
    // the remote size and time.
    const qint64 remoteSize = client.sftpSize(remotePath);
    const QDateTime remoteTime = client.sftpModified(remotePath);
    if (panelCopyCurrent(*local, remoteSize, remoteTime))
        return std::nullopt;
    PlannedFile file;
    file.shownPath = shownPath;
    file.localPath = localPath;
    file.remotePath = remotePath;
    file.bytes = local->size;
    file.sendBytes = local->size;
    // E.g. a remote size of 1000 against a local 1200 gives Size; equal sizes that
    // panelCopyCurrent still finds stale give Time.
    file.reason = remoteSize == -1            ? SendReason::Missing
                  : remoteSize != local->size ? SendReason::Size
                                              : SendReason::Time;
    return file;
}

} // namespace clipvane
