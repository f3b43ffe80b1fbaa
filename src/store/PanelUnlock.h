#pragma once
// PanelUnlock: breaking a panel's lock on purpose — the way out of a lock that a send left
// behind, that is invalid, or that something else stands in the place of. It connects to
// the panel, looks at the lock's place, asks whether to remove what it found (naming the
// holder and the lock's age; the answer offered first is "Ne"), and removes it only when
// it is a regular file or an empty folder and is still what the question named. A link,
// a pipe or a device of that name is never removed: the user is told to remove it on the
// panel by hand.
//
// unlockPanel is the plain function; PanelUnlockJob runs it off the window's thread (its
// question comes to the window through the job) and tells how it went.

#include "library/Config.h"
#include "platform/Job.h"
#include "platform/Result.h"
#include "platform/UserPrompt.h"
#include "store/PanelTransfer.h"
#include "store/SftpClient.h"

#include <QDateTime>
#include <QThreadPool>

namespace clipvane {

inline const QString kUnlockCaption = QStringLiteral("Odemknout panel");

enum class UnlockOutcome { Removed, NoLock, Declined };

// The panel's connection as the settings give it (panel 1..4).
PanelTask unlockTask(const SftpInfoTAG& info, int panel);

// Connects over `client` (configured with `settings`), asks and removes; how it went, or
// why nothing was removed.
Result<UnlockOutcome> unlockPanel(const PanelTask& task, SftpClient& client,
                                  const SftpSettings& settings, UserPrompt& prompt,
                                  const QDateTime& now = QDateTime::currentDateTimeUtc());

// What the user is told after unlockPanel.
QString unlockOutcomeText(const PanelTask& task, const Result<UnlockOutcome>& outcome);

class PanelUnlockJob final : public Job {
    Q_OBJECT
public:
    PanelUnlockJob(PanelTask task, SftpClientFactory clients, SftpSettings settings,
                   QObject* parent = nullptr);
    ~PanelUnlockJob() override;

    // How it went, once finished() has come.
    [[nodiscard]] const std::optional<Result<UnlockOutcome>>& outcome() const { return m_outcome; }

protected:
    void run() override;
    QThreadPool* ownPool() override { return &m_pool; }

private:
    PanelTask m_task;
    SftpClientFactory m_clients;
    SftpSettings m_settings;
    std::optional<Result<UnlockOutcome>> m_outcome;
    // Its own pool: the connection blocks on the network.
    QThreadPool m_pool;
};

} // namespace clipvane
