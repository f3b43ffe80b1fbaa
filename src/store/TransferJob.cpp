#include "store/TransferJob.h"

namespace clipvane {

TransferJob::TransferJob(ProjectData& project, const ConfigTAG& config, QString projectName,
                         SftpClientFactory clients, Work work, QObject* parent)
    : Job(parent), m_project(project), m_config(config), m_projectName(std::move(projectName)),
      m_clients(std::move(clients)), m_work(work)
{
    m_pool.setMaxThreadCount(1);
}

TransferJob::~TransferJob()
{
    endWork();
}

void TransferJob::run()
{
    Transfer transfer(m_project, m_config, m_projectName, m_clients, prompt(), shell(), progress());
    if (m_settings)
        transfer.setClientSettings(*m_settings);
    if (m_pause)
        transfer.setPause(m_pause);
    if (m_rateLimitOverride)
        transfer.overrideRateLimit(*m_rateLimitOverride);
    switch (m_work) {
    case Work::Send:
        transfer.sendToPanels();
        break;
    case Work::Pass:
        m_pass = transfer.runPass();
        break;
    case Work::Plan:
        m_plan = transfer.planPass();
        break;
    }
}

} // namespace clipvane
