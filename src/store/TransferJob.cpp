/*
 * Runs one pass of the send as a job and hands back what it left and what it had to tell. The
 * job's own pool gets one thread. Each run of work() builds a fresh Transfer on the stack, with a
 * KeptMessages that collects messages in place of a prompt and a NoShell whose calls only fail. It
 * passes on only the settings the owner set and emits the pass with the collected messages through
 * finished().
 */
#include "store/TransferJob.h"

#include "platform/Shell.h"

namespace clipvane {
namespace {

// A pass opens nothing and moves nothing to the trash.
class NoShell final : public Shell {
public:
    Result<void> openFile(const QString& path) override
    {
        return Result<void>::failed(openFailedText(path));
    }
    Result<void> moveToTrash(const QString&) override
    {
        return Result<void>::failed(QStringLiteral("koš není k dispozici"));
    }
};

} // namespace

TransferJob::TransferJob(ProjectData& project, const ConfigTAG& config, QString projectName,
                         SftpClientFactory clients, QObject* parent)
    : Job(parent), m_project(project), m_config(config), m_projectName(std::move(projectName)),
      m_clients(std::move(clients))
{
    qRegisterMetaType<Result<PassReport>>();
    // The job's own pool, returned by ownPool(), runs on a single thread.
    m_pool.setMaxThreadCount(1);
}

TransferJob::~TransferJob()
{
    // endWork runs in the destructor body, so it comes before the members, the pool among them,
    // are destroyed.
    endWork();
}

void TransferJob::work()
{
    KeptMessages messages;
    NoShell shell;
    Transfer transfer(m_project, m_config, m_projectName, m_clients, messages, shell, progress());
    // Options the owner left unset keep Transfer's own defaults.
    if (m_settings)
        transfer.setClientSettings(*m_settings);
    if (m_pause)
        transfer.setPause(m_pause);
    if (m_rateLimitOverride)
        transfer.overrideRateLimit(*m_rateLimitOverride);
    PassReport report;
    report.pass = transfer.runPass();
    report.messages = messages.messages;
    Q_EMIT finished(report);
}

} // namespace clipvane
