/*
 * Unlocks a panel in two network steps with a question between them. findPanelLock logs in and
 * inspects the lock's place under the remote data folder. When there is nothing to remove, or what
 * stands there must not be removed, it disconnects and reports. Otherwise it leaves the connection
 * open and builds the question. removePanelLock inspects the place again, removes only what is
 * unchanged, and disconnects on every path. unlockPanel chains the two steps synchronously around
 * a prompt. PanelUnlockJob runs either step on its own pool and hands the open client from the
 * first job to the second inside an UnlockStep.
 */
#include "store/PanelUnlock.h"

#include "store/Transfer.h"

namespace clipvane {

namespace {

using UnlockResult = Result<UnlockOutcome>;

QString titleOf(const PanelTask& task)
{
    return panelTitle(task.panel, task.name);
}

// What the question says stands at the lock's place.
QString foundText(const PanelLockState& state)
{
    switch (state.kind) {
    case PanelLockKind::Held:
        return QStringLiteral("Zámek drží: %1.").arg(state.holder->holderText());
    case PanelLockKind::Invalid:
        return QStringLiteral("Neplatný zámek (%1).").arg(state.why);
    case PanelLockKind::Folder:
        return QStringLiteral("Na místě zámku je složka (odstraní se, jen je-li prázdná).");
    default:
        return QString();
    }
}

QString ageText(const PanelLockState& state, const QDateTime& now)
{
    const std::optional<qint64> age = state.ageSeconds(now);
    if (!age)
        return QStringLiteral("neznámé");
    // Only a lock time further ahead of now than kPanelLockFutureSeconds counts as future-dated; a
    // smaller negative age still goes to lockAgeText.
    if (*age < -kPanelLockFutureSeconds)
        return QStringLiteral("datován do budoucnosti");
    return lockAgeText(*age);
}

} // namespace

PanelTask unlockTask(const SftpInfoTAG& info, int panel)
{
    PanelTask task;
    task.panel = panel;
    task.name = info.NAME;
    // The host is trimmed, so a server field of blanks counts as empty and findPanelLock refuses
    // it before connecting.
    task.host = info.SERVER.str().trimmed();
    // A port of 0 means none was set and falls back to the standard SSH port.
    task.port = info.PORT == 0 ? 22 : info.PORT;
    task.login = info.LOGIN;
    task.password = info.PASSWD;
    task.remoteDataDir = info.RDATA;
    return task;
}

Result<LockFinding> findPanelLock(const PanelTask& task, SftpClient& client,
                                  const SftpSettings& settings, const QDateTime& now)
{
    using FindResult = Result<LockFinding>;
    const QString title = titleOf(task);
    if (task.host.isEmpty())
        return FindResult::failed(QStringLiteral("%1 nemá zadaný server.").arg(title));
    client.configure(settings);
    // Each step runs only if the one before it succeeded, so `connected` ends holding the reason
    // of the first step that failed.
    SftpResult connected = client.sftpConnect(task.host, task.port);
    if (connected)
        connected = client.sftpLogin(task.login, task.password);
    if (connected)
        connected = client.sftpStart();
    if (!connected) {
        return FindResult::failed(QStringLiteral("Nepodařilo se spojit s panelem %1 (%2).")
                                      .arg(title, connected.reason()));
    }
    LockFinding finding;
    finding.seen = inspectPanelLock(client, panelLockPath(task.remoteDataDir), now);
    const PanelLockState& seen = finding.seen;
    // Every return below goes through this lambda and disconnects; only the question path at the
    // end keeps the connection for removePanelLock.
    const auto done = [&client](FindResult result) {
        client.sftpDisconnect();
        return result;
    };
    // Held, Invalid and Folder fall through to the question. A link, a pipe, device or socket, or
    // a state that could not be read is reported and left alone.
    switch (seen.kind) {
    case PanelLockKind::None:
        return done(finding);
    case PanelLockKind::Link:
        return done(FindResult::failed(
            QStringLiteral("%1: na místě zámku je symbolický odkaz - nebyl odstraněn; "
                           "odstraňte jej na panelu ručně.")
                .arg(title)));
    case PanelLockKind::Special:
        return done(FindResult::failed(
            QStringLiteral("%1: na místě zámku je roura, zařízení nebo soket - nebyl "
                           "odstraněn; odstraňte jej na panelu ručně.")
                .arg(title)));
    case PanelLockKind::Unknown:
        return done(FindResult::failed(
            QStringLiteral("%1: zámek nelze zjistit (%2).").arg(title, seen.why)));
    case PanelLockKind::Held:
    case PanelLockKind::Invalid:
    case PanelLockKind::Folder:
        break;
    }
    finding.question =
        QStringLiteral("%1 je zamčen.\n\n%2\nStáří zámku: %3.\n\nZámek odstraňte jen tehdy, "
                       "když na tento panel právě nic neodesílá jiný počítač ani jiné okno "
                       "programu.\n\nOdstranit zámek?")
            .arg(title, foundText(seen), ageText(seen, now));
    return finding; // still connected: the removal follows the question
}

UnlockResult removePanelLock(const PanelTask& task, SftpClient& client, const LockFinding& finding,
                             bool remove, const QDateTime& now)
{
    const QString title = titleOf(task);
    const QString lockPath = panelLockPath(task.remoteDataDir);
    const PanelLockState& seen = finding.seen;
    const auto done = [&client](UnlockResult result) {
        client.sftpDisconnect();
        return result;
    };
    // A declined question still goes through done, so the connection opened by findPanelLock is
    // closed.
    if (!remove)
        return done(UnlockOutcome::Declined);

    // What goes is what the question named: a lock taken or changed meanwhile stays.
    const PanelLockState again = inspectPanelLock(client, lockPath, now);
    // Removing the path without this check could delete a lock that another sender took after the
    // question was built.
    if (!again.sameAs(seen)) {
        return done(UnlockResult::failed(
            QStringLiteral("%1: zámek se mezitím změnil - nebyl odstraněn. Zkuste to "
                           "znovu.")
                .arg(title)));
    }
    // A folder is removed with rmdir, which the server refuses for a non-empty folder, so a
    // folder's contents are never deleted.
    if (seen.kind == PanelLockKind::Folder) {
        if (const SftpResult removed = client.sftpRmdir(lockPath); !removed) {
            return done(UnlockResult::failed(
                QStringLiteral("%1: složku na místě zámku se nepodařilo odstranit (%2) - "
                               "odstraní se jen prázdná složka; jinou odstraňte na panelu "
                               "ručně.")
                    .arg(title, removed.reason())));
        }
    } else if (const SftpResult removed = client.sftpRemove(lockPath); !removed) {
        return done(UnlockResult::failed(QStringLiteral("%1: zámek se nepodařilo "
                                                        "odstranit (%2).")
                                             .arg(title, removed.reason())));
    }
    return done(UnlockOutcome::Removed);
}

UnlockResult unlockPanel(const PanelTask& task, SftpClient& client, const SftpSettings& settings,
                         UserPrompt& prompt, const QDateTime& now)
{
    const Result<LockFinding> found = findPanelLock(task, client, settings, now);
    if (!found)
        return UnlockResult::failed(found.reason());
    // An empty question means there was no lock; findPanelLock has already disconnected.
    if (found.value().question.isEmpty())
        return UnlockOutcome::NoLock;
    // Only an explicit Yes removes. Any other answer passes `remove` as false, so removePanelLock
    // still runs and closes the connection.
    const bool remove = prompt.askStyled(found.value().question, kUnlockCaption,
                                         PromptIcon::Warning, kUnlockQuestionStyle) == Answer::Yes;
    return removePanelLock(task, client, found.value(), remove, now);
}

QString unlockOutcomeText(const PanelTask& task, const Result<UnlockOutcome>& outcome)
{
    if (!outcome)
        return outcome.reason();
    switch (outcome.value()) {
    case UnlockOutcome::Removed:
        return QStringLiteral("%1: zámek byl odstraněn.").arg(titleOf(task));
    case UnlockOutcome::NoLock:
        return QStringLiteral("%1 není zamčen.").arg(titleOf(task));
    case UnlockOutcome::Declined:
        // Declined leaves the switch and shares the fallback text with any other value.
        break;
    }
    return QStringLiteral("%1: zámek nebyl odstraněn.").arg(titleOf(task));
}

PanelUnlockJob::PanelUnlockJob(PanelTask task, SftpClientFactory clients, SftpSettings settings,
                               QObject* parent)
    : Job(parent), m_task(std::move(task)), m_clients(std::move(clients)),
      m_settings(std::move(settings))
{
    // Registered so the finished signal's Result can be delivered across threads through queued
    // connections.
    qRegisterMetaType<Result<UnlockStep>>();
}

PanelUnlockJob::PanelUnlockJob(PanelTask task, UnlockStep found, bool remove, QObject* parent)
    : Job(parent), m_task(std::move(task)), m_found(std::move(found)), m_remove(remove)
{
    qRegisterMetaType<Result<UnlockStep>>();
}

PanelUnlockJob::~PanelUnlockJob()
{
    endWork();
}

void PanelUnlockJob::work()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // m_found is set only by the second constructor, so its presence selects the removal step over
    // the look.
    if (m_found) {
        // After the question: remove (or only let go of the connection).
        UnlockStep step = std::move(*m_found);
        // The step is moved out and m_found cleared, so the job no longer holds the client once
        // the removal is done.
        m_found.reset();
        const Result<UnlockOutcome> outcome =
            removePanelLock(m_task, *step.client, step.finding, m_remove, now);
        // removePanelLock has already disconnected. The emitted step carries no client, only the
        // outcome.
        step.client.reset();
        if (!outcome) {
            Q_EMIT finished(Result<UnlockStep>::failed(outcome.reason()));
            return;
        }
        step.outcome = outcome.value();
        Q_EMIT finished(step);
        return;
    }
    progress().open(kUnlockCaption);
    progress().setLine1(QStringLiteral("Připojuji se k panelu %1…").arg(m_task.name));
    // "Zrušit" gives up the connection being made.
    SftpSettings settings = m_settings;
    // The job's stop flag is shared with the settings copy through a no-op deleter, so it is not
    // owned or freed here. It lets the cancel button abort the connection attempt.
    settings.stop = std::shared_ptr<const std::atomic<bool>>(&stopFlag(), [](const auto*) {});
    UnlockStep step;
    // The client is held in a shared_ptr so the step can be copied through the signal and handed
    // to the removal job with the connection still open.
    step.client = std::shared_ptr<SftpClient>(m_clients());
    const Result<LockFinding> found = findPanelLock(m_task, *step.client, settings, now);
    progress().close();
    if (!found) {
        Q_EMIT finished(Result<UnlockStep>::failed(found.reason()));
        return;
    }
    step.finding = found.value();
    // Without a question, findPanelLock has already disconnected; the client is dropped and NoLock
    // is set, so the owner asks nothing and starts no second job.
    if (step.finding.question.isEmpty()) {
        step.client.reset();
        step.outcome = UnlockOutcome::NoLock;
    }
    // With a question, the step carries the still-open client and outcome stays empty until the
    // removal job sets it.
    Q_EMIT finished(step);
}

} // namespace clipvane
