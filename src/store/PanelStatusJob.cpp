#include "store/PanelStatusJob.h"

namespace clipvane {
namespace {

// Connected before the work starts, so that the end of the work is never missed; it runs
// on the owner's thread, where the job is marked released.
template <class JobClass> void deleteOnceReleased(JobClass* job)
{
    QObject::connect(
        job, &JobClass::finished, job,
        [job] {
            if (job->released())
                job->deleteLater();
        },
        Qt::QueuedConnection);
}

template <class JobClass> void release(std::unique_ptr<JobClass> job)
{
    if (!job)
        return;
    job->stop();
    job->markReleased();
    JobClass* raw = job.release();
    // A job that has ended (or never started) has no finished signal to come.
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
    deleteOnceReleased(this);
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
    deleteOnceReleased(this);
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
