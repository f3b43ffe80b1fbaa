#pragma once
// PanelStatusJob and PanelCleanJob: the panels' status and one panel's clean-up as jobs,
// for the window that shows them. Each reads everything it needs from its own copy of the
// request, so its owner may go away while it runs. Neither can stop half-way through its
// network work (a clean-up holds the panel's lock until it has released it again): a stop
// only keeps further panels from being started, and an owner that closes early lets the
// job end on its own (see releaseWhenFinished).

#include "platform/Job.h"
#include "platform/Result.h"
#include "store/PanelClean.h"
#include "store/PanelStatus.h"

#include <vector>

namespace clipvane {

using PanelStatusList = std::vector<PanelStatus>;

class PanelStatusJob final : public Job {
    Q_OBJECT
public:
    PanelStatusJob(StatusRequest request, SftpClientFactory clients, SftpSettings settings,
                   QObject* parent = nullptr);
    ~PanelStatusJob() override;

    // See releaseWhenFinished; the owner's thread only.
    void markReleased() { m_released = true; }
    bool released() const { return m_released; }

Q_SIGNALS:
    void finished(const clipvane::Result<clipvane::PanelStatusList>& panels);

protected:
    void work() override;

private:
    bool m_released = false;
    StatusRequest m_request;
    SftpClientFactory m_clients;
    SftpSettings m_settings;
};

class PanelCleanJob final : public Job {
    Q_OBJECT
public:
    PanelCleanJob(PanelTask task, CleanOptions options, SftpClientFactory clients,
                  SftpSettings settings, QObject* parent = nullptr);
    ~PanelCleanJob() override;

    // See releaseWhenFinished; the owner's thread only.
    void markReleased() { m_released = true; }
    bool released() const { return m_released; }

Q_SIGNALS:
    void finished(const clipvane::Result<clipvane::CleanOutcome>& outcome);

protected:
    void work() override;

private:
    bool m_released = false;
    PanelTask m_task;
    CleanOptions m_options;
    SftpClientFactory m_clients;
    SftpSettings m_settings;
};

// A job whose owner no longer waits for it (the owner has disconnected from it first): it
// is asked to stop and deletes itself once its work has ended (at once when it is not
// running).
void releaseWhenFinished(std::unique_ptr<PanelStatusJob> job);
void releaseWhenFinished(std::unique_ptr<PanelCleanJob> job);

} // namespace clipvane

Q_DECLARE_METATYPE(clipvane::Result<clipvane::PanelStatusList>)
Q_DECLARE_METATYPE(clipvane::Result<clipvane::CleanOutcome>)
