#pragma once
// TransferJob: one pass of a send over the panels as a job, on a thread pool of the
// transfer's own (its panels and connections block on the network; they must never hold
// up other work or wait for it). It asks nothing: the send's questions ("Odeslat data…?",
// "Opakovat přenos?") are the owner's steps before and after each pass (confirmSend,
// afterSendPass), and the messages the pass has for the user (a panel that could not be
// reached) come back with its result, in the order it had them.
//
// The project and the configuration are read by the job while it runs: the owner keeps
// them unchanged until finished() (its progress window holds the application off).

#include "library/Config.h"
#include "model/ProjectData.h"
#include "platform/Job.h"
#include "platform/Result.h"
#include "store/Transfer.h"

#include <QThreadPool>

#include <functional>
#include <optional>

namespace clipvane {

// What one pass left behind, and what it had to tell.
struct PassReport {
    TransferPass pass;
    QList<PromptMessage> messages;
};

class TransferJob final : public Job {
    Q_OBJECT
public:
    TransferJob(ProjectData& project, const ConfigTAG& config, QString projectName,
                SftpClientFactory clients, QObject* parent = nullptr);
    ~TransferJob() override;

    void setClientSettings(const SftpSettings& settings) { m_settings = settings; }
    void setPause(std::function<void(int milliseconds)> pause) { m_pause = std::move(pause); }
    // See Transfer::overrideRateLimit.
    void overrideRateLimit(qint64 bytesPerSecond) { m_rateLimitOverride = bytesPerSecond; }

Q_SIGNALS:
    void finished(const clipvane::Result<clipvane::PassReport>& report);

protected:
    void work() override;
    QThreadPool* ownPool() override { return &m_pool; }

private:
    ProjectData& m_project;
    const ConfigTAG& m_config;
    QString m_projectName;
    SftpClientFactory m_clients;
    std::optional<SftpSettings> m_settings;
    std::function<void(int)> m_pause;
    std::optional<qint64> m_rateLimitOverride;
    QThreadPool m_pool;
};

} // namespace clipvane

Q_DECLARE_METATYPE(clipvane::Result<clipvane::PassReport>)
