// A send to one panel, as the steps of its pass: reach the panel, lock it, plan, send the
// media, verify them, send the program files, leave the record of the send, unlock.

#include "store/PanelTransferParts.h"

#include "library/FileSystem.h"
#include "model/ProjectFile.h"
#include "platform/FileNames.h"
#include "platform/RegularFile.h"
#include "store/PanelContents.h"
#include "store/ProgramStore.h"
#include "store/SendJournal.h"

#include <QLocale>

#include <algorithm>

namespace clipvane {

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

void PanelTransfer::pauseUnlessStopped(int milliseconds)
{
    for (int left = milliseconds; left > 0 && !stopped(); left -= kPauseSliceMs)
        m_pause(std::min(left, kPauseSliceMs));
}

PanelOutcome PanelTransfer::transferToPanel()
{
    Pass pass;
    pass.outcome.panel = m_task.panel;
    pass.itemCount = static_cast<int>(m_task.items.size());
    if (!reachPanel(pass) || !lockPanel(pass))
        return pass.outcome;
    planMedia(pass);
    sendMedia(pass);
    verifySizes(pass.replacements);
    settleMedia(pass);
    sendProgramFiles(pass);
    recordSend(pass);
    endPass(pass);
    return pass.outcome;
}

void PanelTransfer::recordSend(const Pass& pass)
{
    const PanelOutcome& outcome = pass.outcome;
    if (!outcome.programSent || outcome.failures != 0 || pass.itemsStopped || stopped() ||
        !m_primary->sftpConnected())
        return;
    const QString local = findFileNoCase(keyToLocal(m_task.localProgramDir), kScriptFileName);
    const Result<QByteArray> script = readRegularFile(local, kSentProgramBytes);
    if (!script)
        return;
    const LastSendRecord record{m_task.programName, QDateTime::currentDateTimeUtc(), thisComputer(),
                                sha256Hex(script.value())};
    // Informative: the send is complete whether or not the panel keeps its record (the
    // protocol log has the failure), and the journal of this computer has it anyway.
    static_cast<void>(writeLastSendRecord(*m_primary, m_task.remoteDataDir, record));
}

bool PanelTransfer::reachPanel(Pass& pass)
{
    PanelOutcome& outcome = pass.outcome;
    // Stopped before the panel was reached: none of its files was sent.
    const auto leftUnsent = [this, &outcome] {
        outcome.stopped = true;
        for (const QString& path : m_task.items)
            outcome.errorText += transferErrorBlock(path, kStoppedReason);
        outcome.filesNotSent = static_cast<int>(m_task.items.size());
    };
    if (stopped()) {
        leftUnsent();
        return false;
    }
    m_primary = m_clients();
    if (const auto opened = openConnection(*m_primary, 0, m_settings); !opened) {
        // No log and no disconnect: the next connection starts anew. A connection the
        // stop gave up is no failure of the panel.
        if (opened.kind().client == SftpFailure::Stopped) {
            leftUnsent();
        } else {
            outcome.connectError = opened.reason();
            outcome.failureKind = opened.kind().panel;
        }
        return false;
    }
    outcome.connected = true;
    pass.itemBytes = QList<qint64>(pass.itemCount, 0);
    for (int i = 0; i < pass.itemCount; ++i) {
        const QString& path = m_task.items[i];
        if (leavesBaseFolder(path))
            continue;
        const std::optional<LocalFile> local = statLocal(joinLocal(m_task.localDataDir, path));
        if (local && local->regular)
            pass.itemBytes[i] = local->size;
        pass.totalBytes += pass.itemBytes[i];
    }
    if (m_listener)
        m_listener->connected(m_task.panel, pass.itemCount, pass.totalBytes);
    return true;
}

qint64 spaceMargin(qint64 totalBytes)
{
    return std::max<qint64>(totalBytes / 100, qint64(16) * 1024 * 1024);
}

bool fitsSpace(qint64 bytes, const RemoteSpace& space)
{
    return bytes <= 0 || bytes + spaceMargin(space.total) <= space.free;
}

QString noSpaceReason(int panel, qint64 bytes, const RemoteSpace& space)
{
    const QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
    const auto size = [&czech](qint64 value) {
        return czech.formattedDataSize(value, 1, QLocale::DataSizeTraditionalFormat);
    };
    return QStringLiteral("na disku panelu není dost místa: soubory k odeslání potřebují %1, "
                          "volných je %2 a odeslání ponechává volných alespoň %3 - na panel "
                          "nebylo nic odesláno; místo uvolní úklid nepoužitých souborů "
                          "(clipvane-cli clean --panel %4)")
        .arg(size(bytes), size(space.free), size(spaceMargin(space.total)))
        .arg(panel);
}

bool PanelTransfer::roomForMedia(Pass& pass)
{
    qint64 bytes = 0;
    for (const FileReplacement& replacement : pass.replacements) {
        qint64 pending = replacement.file.sendBytes;
        // A ".part" that this send continues needs only what it lacks.
        if (replacement.partSeen) {
            if (const std::optional<Resume> resume =
                    resumable(*m_primary, replacement.file.localPath,
                              replacement.file.remotePath + QStringLiteral(".part")))
                pending = resume->pending();
        }
        bytes += pending;
    }
    pass.outcome.bytesToWrite = bytes;
    if (bytes == 0 || stopped())
        return true;
    const QString folder =
        m_task.remoteDataDir.isEmpty() ? QStringLiteral(".") : m_task.remoteDataDir;
    const SftpValue<std::optional<RemoteSpace>> space = m_primary->sftpSpace(folder);
    // A server that does not tell (or a question lost with the link, which the uploads
    // then meet) is sent to as before.
    if (!space || !space.value())
        return true;
    pass.outcome.space = space.value();
    if (fitsSpace(bytes, *space.value()))
        return true;
    const QString reason = noSpaceReason(m_task.panel, bytes, *space.value());
    for (FileReplacement& replacement : pass.replacements) {
        replacement.results = QList<std::optional<ItemResult>>(
            replacement.items.size(), ItemResult{ItemState::Failed, reason, FailureKind::Other});
    }
    return false;
}

void PanelTransfer::sendMedia(Pass& pass)
{
    if (!roomForMedia(pass))
        return;
    if (stillLocked(pass.replacements, pass.lockPath))
        runReplacements(pass.replacements, true);
}

void PanelTransfer::settleMedia(Pass& pass)
{
    PanelOutcome& outcome = pass.outcome;
    for (const FileReplacement& replacement : pass.replacements) {
        for (qsizetype k = 0; k < replacement.items.size(); ++k)
            pass.results[replacement.items[k]] = replacement.results.value(k);
        if (replacement.replaced)
            ++outcome.filesSent;
    }
    for (int i = 0; i < pass.itemCount; ++i) {
        // An item the stop kept from being gone through is as unsent as one it cut short.
        const ItemResult result = pass.results[i].value_or(
            ItemResult{ItemState::Stopped, kStoppedReason, FailureKind::None});
        if (result.state == ItemState::Done)
            continue;
        outcome.errorText += transferErrorBlock(m_task.items[i], result.reason);
        ++outcome.filesNotSent;
        if (result.state == ItemState::Stopped) {
            pass.itemsStopped = true;
            continue;
        }
        ++outcome.failures;
        if (outcome.failureKind == FailureKind::None)
            outcome.failureKind = result.kind;
    }
}

void PanelTransfer::sendProgramFiles(Pass& pass)
{
    PanelOutcome& outcome = pass.outcome;
    // The program files go only with every media file in place, and never after a stop.
    const bool programDue = outcome.failures == 0 && !pass.itemsStopped && !stopped();
    const bool linkUp = programDue && ensureConnected(0, *m_primary);
    if (programDue && !linkUp && !stopped()) {
        // Every media file is in place, but the link to the panel did not come back.
        const QString local = findFileNoCase(keyToLocal(m_task.localProgramDir), kScriptFileName);
        outcome.errorText += transferErrorBlock(
            local, lostConnectionReason(m_lostReason.isEmpty() ? m_primary->sftpLink().reason()
                                                               : m_lostReason));
        ++outcome.failures;
        outcome.failureKind = FailureKind::Connection;
    } else if (programDue && linkUp) {
        makeProgramFolders(*m_primary);
        std::vector<FileReplacement> programReplacements = planProgramFiles(outcome);
        // Over the connections already open: two small files do not pay for a new one.
        if (stillLocked(programReplacements, pass.lockPath))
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
    if (pass.itemsStopped)
        outcome.stopped = true;
}

} // namespace clipvane
