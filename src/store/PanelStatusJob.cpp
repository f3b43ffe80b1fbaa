#include "store/PanelStatusJob.h"

namespace clipvane {
namespace {

template <class JobClass> void release(std::unique_ptr<JobClass> job)
{
    if (!job)
        return;
    job->stop();
    // Connected before the look at isRunning(): a finish after the look deletes it then.
    JobClass* raw = job.release();
    QObject::connect(raw, &JobClass::finished, raw, &QObject::deleteLater, Qt::QueuedConnection);
    if (!raw->isRunning())
        raw->deleteLater();
}

} // namespace

PanelStatusJob::PanelStatusJob(StatusRequest request, SftpClientFactory clients,
                               SftpSettings settings, QObject* parent)
    : Job(parent), m_request(std::move(request)), m_clients(std::move(clients)),
      m_settings(std::move(settings))
{
    qRegisterMetaType<Result<PanelStatusList>>();
}

PanelStatusJob::~PanelStatusJob()
{
    endWork();
}

void PanelStatusJob::work()
{
    Q_EMIT finished(Result<PanelStatusList>(readPanelStatus(m_request, m_clients, m_settings)));
}

PanelCleanJob::PanelCleanJob(PanelTask task, CleanOptions options, SftpClientFactory clients,
                             SftpSettings settings, QObject* parent)
    : Job(parent), m_task(std::move(task)), m_options(std::move(options)),
      m_clients(std::move(clients)), m_settings(std::move(settings))
{
    qRegisterMetaType<Result<CleanOutcome>>();
}

PanelCleanJob::~PanelCleanJob()
{
    endWork();
}

void PanelCleanJob::work()
{
    if (stopRequested()) {
        Q_EMIT finished(Result<CleanOutcome>::failed(QStringLiteral("Úklid byl zastaven.")));
        return;
    }
    const std::unique_ptr<SftpClient> client = m_clients();
    Q_EMIT finished(cleanPanel(m_task, *client, m_settings, m_options));
}

void releaseWhenFinished(std::unique_ptr<PanelStatusJob> job)
{
    release(std::move(job));
}

void releaseWhenFinished(std::unique_ptr<PanelCleanJob> job)
{
    release(std::move(job));
}

} // namespace clipvane
