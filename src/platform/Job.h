#pragma once
// Job: a long piece of work (the library update, one pass of the transfer, a look at a
// panel's lock) run off the thread of the object that owns it.
//
// A job is a QObject and a QRunnable: a thread pool runs it, its progress reaches the
// owner's thread as signals (queued, in the order the work made them), and it ends with
// one signal of its own class, finished(Result<...>), that carries its whole result.
// Nothing is read off a job once it ran. The work never waits for the owner's thread: it
// asks nothing (the questions are the owner's steps before and after a job) and moves
// files to the trash itself. So stopping a job and waiting for it — its destructor does
// both — always returns, whichever thread waits. Stopping is an atomic flag, read by the
// work between its steps through progress().cancelRequested().
//
// A window starts the job and reacts to finished; the progress window shows the signals.
// The command line may run the work on its own thread with runHere().

#include "platform/ProgressSink.h"
#include "platform/UserPrompt.h"

#include <QList>
#include <QObject>
#include <QRunnable>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class QThreadPool;

namespace clipvane {

// A message a job's work had for the user; the owner tells it once the job has finished.
struct PromptMessage {
    QString text;
    QString caption;
    PromptIcon icon = PromptIcon::Information;
};

// The prompt of work that runs without a person: messages are kept, in order, for the
// owner to tell; a question is answered "Ne" (nothing is done on a guess).
class KeptMessages final : public UserPrompt {
public:
    Answer ask(const QString&, const QString&, PromptIcon) override { return Answer::No; }
    void tell(const QString& text, const QString& caption, PromptIcon icon) override
    {
        messages.append({text, caption, icon});
    }
    QList<PromptMessage> messages;
};

// Tells `messages` through `prompt`, in order.
void tellAll(UserPrompt& prompt, const QList<PromptMessage>& messages);

class Job : public QObject, public QRunnable {
    Q_OBJECT
public:
    explicit Job(QObject* parent = nullptr);
    // The destructor of every job class calls endWork() first (the work uses its members).
    ~Job() override;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Runs the work on `pool` (when null: the job's own pool, else the application's).
    // Once per job.
    void start(QThreadPool* pool = nullptr);
    // Runs the work on the calling thread; the signals are emitted there, before this
    // returns. Once per job.
    void runHere();

    // Asks the work to stop; it does at its next step. Safe from any thread.
    void stop() { m_stop.store(true); }
    [[nodiscard]] bool stopRequested() const { return m_stop.load(); }
    // The flag itself, for a signal handler (Ctrl+C): it only stores to it.
    std::atomic<bool>& stopFlag() { return m_stop; }

    [[nodiscard]] bool isRunning() const;
    // Waits until the work has ended (true), or `milliseconds` have passed (false). Safe on
    // any thread: the work needs none but its own.
    bool waitForFinished(int milliseconds = -1);

Q_SIGNALS:
    void opened(const QString& title);
    void line1Changed(const QString& text);
    void line2Changed(const QString& text);
    void rangeChanged(int maximum);
    void positionChanged(int position);
    void cancelHidden();
    void closed();

protected:
    // The work; runs on the pool's thread (or the caller's with runHere()). It ends by
    // emitting its class's finished signal with its result.
    virtual void work() = 0;
    // Stops the work and waits for it to end.
    void endWork();
    // The pool the job runs on unless start() is given one; null: the application's.
    virtual QThreadPool* ownPool() { return nullptr; }

    ProgressSink& progress() { return *m_progress; }

private:
    class Progress;
    void run() final;

    std::atomic<bool> m_stop{false};
    bool m_started = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_endedChanged;
    bool m_running = false; // guarded by m_mutex
    std::unique_ptr<ProgressSink> m_progress;
};

} // namespace clipvane
