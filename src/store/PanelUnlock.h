#pragma once
// PanelUnlock: breaking a panel's lock on purpose — the way out of a lock that a send left
// behind, that is invalid, or that something else stands in the place of. It connects to
// the panel, looks at the lock's place, asks whether to remove what it found (naming the
// holder and the lock's age; the answer offered first is "Ne"), and removes it only when
// it is a regular file or an empty folder and is still what the question named. A link,
// a pipe or a device of that name is never removed: the user is told to remove it on the
// panel by hand.
//
// unlockPanel is the plain function: findPanelLock, the question, removePanelLock. A window
// runs the two network steps as PanelUnlockJobs off its thread and asks between them.

#include "library/Config.h"
#include "platform/Job.h"
#include "platform/Result.h"
#include "platform/UserPrompt.h"
#include "store/PanelLock.h"
#include "store/PanelTransfer.h"
#include "store/SftpClient.h"

#include <QDateTime>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace clipvane {

inline const QString kUnlockCaption = QStringLiteral("Odemknout panel");

enum class UnlockOutcome { Removed, NoLock, Declined };

// The panel's connection as the settings give it (panel 1..4).
PanelTask unlockTask(const SftpInfoTAG& info, int panel);

// The question before a lock is removed: "Ne" is offered first.
inline constexpr QuestionStyle kUnlockQuestionStyle{QuestionButtons::YesNo, Answer::No};

// What stands at the lock's place, and the question to ask before it goes.
struct LockFinding {
    PanelLockState seen;
    QString question; // empty: there is no lock (and the connection is closed)
};

// Connects over `client` (configured with `settings`) and looks at the lock's place. With
// a question to ask, the connection stays open for removePanelLock; otherwise it is
// closed. A failure says why nothing can be removed.
Result<LockFinding> findPanelLock(const PanelTask& task, SftpClient& client,
                                  const SftpSettings& settings, const QDateTime& now);
// After the question: removes what `finding` named when `remove` and it is still the same,
// and closes the connection.
Result<UnlockOutcome> removePanelLock(const PanelTask& task, SftpClient& client,
                                      const LockFinding& finding, bool remove,
                                      const QDateTime& now);

// Connects over `client` (configured with `settings`), asks and removes; how it went, or
// why nothing was removed.
Result<UnlockOutcome> unlockPanel(const PanelTask& task, SftpClient& client,
                                  const SftpSettings& settings, UserPrompt& prompt,
                                  const QDateTime& now = QDateTime::currentDateTimeUtc());

// What the user is told after unlockPanel.
QString unlockOutcomeText(const PanelTask& task, const Result<UnlockOutcome>& outcome);

// One network step of the unlock button: the look, or (after the owner's question) the
// removal. Its result carries the connection from the one to the other.
struct UnlockStep {
    std::shared_ptr<SftpClient> client; // open between the look and the removal
    LockFinding finding;
    std::optional<UnlockOutcome> outcome; // set once there is nothing more to do
};

class PanelUnlockJob final : public Job {
    Q_OBJECT
public:
    // The look at the lock's place.
    PanelUnlockJob(PanelTask task, SftpClientFactory clients, SftpSettings settings,
                   QObject* parent = nullptr);
    // The removal after the question (`remove`: it was answered "Ano").
    PanelUnlockJob(PanelTask task, UnlockStep found, bool remove, QObject* parent = nullptr);
    ~PanelUnlockJob() override;

Q_SIGNALS:
    void finished(const clipvane::Result<clipvane::UnlockStep>& step);

protected:
    void work() override;
    QThreadPool* ownPool() override { return &m_pool; }

private:
    PanelTask m_task;
    SftpClientFactory m_clients;
    SftpSettings m_settings;
    std::optional<UnlockStep> m_found;
    bool m_remove = false;
    // Its own pool: the connection blocks on the network.
    QThreadPool m_pool;
};

} // namespace clipvane

Q_DECLARE_METATYPE(clipvane::Result<clipvane::UnlockStep>)
