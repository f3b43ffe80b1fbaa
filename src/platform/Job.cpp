#include "platform/Job.h"

#include <QThreadPool>

#include <chrono>

namespace clipvane {

// The work's progress as signals.
class Job::Progress final : public ProgressSink {
public:
    explicit Progress(Job& job) : m_job(job) {}
    void open(const QString& title) override { Q_EMIT m_job.opened(title); }
    void setLine1(const QString& text) override { Q_EMIT m_job.line1Changed(text); }
    void setLine2(const QString& text) override { Q_EMIT m_job.line2Changed(text); }
    void setRange(int maximum) override { Q_EMIT m_job.rangeChanged(maximum); }
    void setPos(int position) override { Q_EMIT m_job.positionChanged(position); }
    void hideCancel() override { Q_EMIT m_job.cancelHidden(); }
    void close() override { Q_EMIT m_job.closed(); }
    bool cancelRequested() override { return m_job.stopRequested(); }

private:
    Job& m_job;
};

void tellAll(UserPrompt& prompt, const QList<PromptMessage>& messages)
{
    for (const PromptMessage& message : messages)
        prompt.tell(message.text, message.caption, message.icon);
}

Job::Job(QObject* parent) : QObject(parent), m_progress(std::make_unique<Progress>(*this))
{
    // The object outlives its run: its owner deletes it.
    setAutoDelete(false);
}

Job::~Job()
{
    endWork();
}

void Job::endWork()
{
    stop();
    waitForFinished();
}

void Job::start(QThreadPool* pool)
{
    if (m_started)
        return;
    m_started = true;
    {
        const std::lock_guard lock(m_mutex);
        m_running = true;
    }
    if (!pool)
        pool = ownPool();
    (pool ? pool : QThreadPool::globalInstance())->start(this);
}

void Job::runHere()
{
    if (m_started)
        return;
    m_started = true;
    {
        const std::lock_guard lock(m_mutex);
        m_running = true;
    }
    run();
}

void Job::run()
{
    work();
    // The last touch of the object: once the flag is down, the owner may destroy it. The
    // waiter is woken under the lock, so it cannot go before the notification is over.
    const std::lock_guard lock(m_mutex);
    m_running = false;
    m_endedChanged.notify_all();
}

bool Job::isRunning() const
{
    const std::lock_guard lock(m_mutex);
    return m_running;
}

bool Job::waitForFinished(int milliseconds)
{
    std::unique_lock lock(m_mutex);
    if (milliseconds < 0) {
        m_endedChanged.wait(lock, [this] { return !m_running; });
        return true;
    }
    return m_endedChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                   [this] { return !m_running; });
}

} // namespace clipvane
