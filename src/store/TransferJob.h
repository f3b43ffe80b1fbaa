#pragma once
// TransferJob: sending a program to the panels as a job, on a thread pool of the
// transfer's own (its panels and connections block on the network; they must never hold
// up other work or wait for it). The questions of the send ("Odeslat data…?", "Opakovat
// přenos?") and its messages go through the job's questionAsked signal and are answered
// back; "transfer_error.txt" is opened by the owner's shell.
//
// The project and the configuration are read by the job while it runs: the owner keeps
// them unchanged until finished() (its progress window holds the application off).

#include "library/Config.h"
#include "model/ProjectData.h"
#include "platform/Job.h"
#include "store/Transfer.h"

#include <QThreadPool>

#include <functional>
#include <optional>
#include <vector>

namespace clipvane {

class TransferJob final : public Job {
    Q_OBJECT
public:
    enum class Work {
        Send, // the send command: asks, passes until one succeeds or the user gives up
        Pass, // one pass over the panels, asking nothing
        Plan, // a dry run: which files a pass would send
    };

    TransferJob(ProjectData& project, const ConfigTAG& config, QString projectName,
                SftpClientFactory clients, Work work = Work::Send, QObject* parent = nullptr);
    ~TransferJob() override;

    void setClientSettings(const SftpSettings& settings) { m_settings = settings; }
    void setPause(std::function<void(int milliseconds)> pause) { m_pause = std::move(pause); }
    // See Transfer::overrideRateLimit.
    void overrideRateLimit(qint64 bytesPerSecond) { m_rateLimitOverride = bytesPerSecond; }

    // What one pass left behind, or what a dry run found, once finished() has come.
    [[nodiscard]] const TransferPass& pass() const { return m_pass; }
    [[nodiscard]] const std::vector<PanelOutcome>& plan() const { return m_plan; }

protected:
    void run() override;
    QThreadPool* ownPool() override { return &m_pool; }

private:
    ProjectData& m_project;
    const ConfigTAG& m_config;
    QString m_projectName;
    SftpClientFactory m_clients;
    Work m_work;
    std::optional<SftpSettings> m_settings;
    std::function<void(int)> m_pause;
    std::optional<qint64> m_rateLimitOverride;
    TransferPass m_pass;
    std::vector<PanelOutcome> m_plan;
    QThreadPool m_pool;
};

} // namespace clipvane
