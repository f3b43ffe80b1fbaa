#include "platform/Job.h"

#include <QMetaMethod>
#include <QThread>
#include <QThreadPool>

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

// The work's questions and messages, answered back.
class Job::Prompt final : public UserPrompt {
public:
    explicit Prompt(Job& job) : m_job(job) {}
    Answer ask(const QString& text, const QString& caption, PromptIcon icon) override
    {
        return m_job.ask({JobQuestion::Kind::Ask, text, caption, icon, QuestionStyle{}});
    }
    Answer askStyled(const QString& text, const QString& caption, PromptIcon icon,
                     const QuestionStyle& style) override
    {
        return m_job.ask({JobQuestion::Kind::Ask, text, caption, icon, style});
    }
    void tell(const QString& text, const QString& caption, PromptIcon icon) override
    {
        m_job.ask({JobQuestion::Kind::Tell, text, caption, icon, QuestionStyle{}});
    }

private:
    Job& m_job;
};

// The owner's shell, called on the owner's thread: the desktop's opener reports back
// through that thread's event loop.
class Job::ShellOnOwner final : public Shell {
public:
    explicit ShellOnOwner(Job& job) : m_job(job) {}
    bool openFile(const QString& path) override
    {
        return onOwner([&](Shell& shell) { return shell.openFile(path); });
    }
    bool moveToTrash(const QString& path) override
    {
        return onOwner([&](Shell& shell) { return shell.moveToTrash(path); });
    }

private:
    template <class Call> bool onOwner(const Call& call)
    {
        Shell* shell = m_job.m_ownerShell;
        if (!shell)
            return false;
        if (QThread::currentThread() == m_job.thread())
            return call(*shell);
        bool result = false;
        QMetaObject::invokeMethod(
            &m_job, [&] { result = call(*shell); }, Qt::BlockingQueuedConnection);
        return result;
    }

    Job& m_job;
};

Job::Job(QObject* parent)
    : QObject(parent), m_progress(std::make_unique<Progress>(*this)),
      m_prompt(std::make_unique<Prompt>(*this)), m_shell(std::make_unique<ShellOnOwner>(*this))
{
    qRegisterMetaType<JobQuestion>();
}

Job::~Job()
{
    endWork();
}

void Job::endWork()
{
    m_abandoned.store(true);
    stop();
    waitForFinished();
}

void Job::start(QThreadPool* pool)
{
    if (m_started)
        return;
    m_started = true;
    m_running.store(true);
    if (!pool)
        pool = ownPool();
    (pool ? pool : QThreadPool::globalInstance())->start([this] { execute(); });
}

void Job::runHere()
{
    if (m_started)
        return;
    m_started = true;
    m_running.store(true);
    execute();
}

void Job::execute()
{
    run();
    m_running.store(false);
    // The last touch of the object: once released, the owner may destroy it.
    Q_EMIT finished();
    m_ended.release();
}

bool Job::waitForFinished(int milliseconds)
{
    if (!m_started)
        return true;
    if (milliseconds < 0)
        m_ended.acquire();
    else if (!m_ended.tryAcquire(1, milliseconds))
        return false;
    m_ended.release(); // later waits return at once
    return true;
}

void Job::answer(Answer answer)
{
    m_answer.store(answer);
    m_answered.release();
}

Answer Job::ask(const JobQuestion& question)
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&Job::questionAsked);
    if (!isSignalConnected(signal))
        return Answer::No;
    Q_EMIT questionAsked(question);
    // The answer comes from the owner's thread; a job given up by its owner gets "Ne".
    while (!m_answered.tryAcquire(1, 50)) {
        if (m_abandoned.load())
            return Answer::No;
    }
    return m_answer.load();
}

} // namespace clipvane
