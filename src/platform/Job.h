#pragma once
// Job: a long piece of work (the library update, the transfer to the panels) run off the
// thread of the object that owns it, reporting through signals.
//
// The work is written against the usual seams: it reports through progress(), asks and
// tells through prompt() and opens files through shell(). The job turns each call into a
// signal (progress and lines) or a request answered back (a question waits, off the
// owner's thread, until answer() is called; a file is opened by the owner's shell on the
// owner's thread). Stopping is an atomic flag, read by the work between its steps through
// progress().cancelRequested().
//
// A window starts the job on a pool and keeps its event loop running until finished(): it
// repaints all the while, and the progress window bound to the signals keeps the rest of
// the application off by its modality. The command line runs the work on its own thread
// with runHere() and writes the signals' texts to stderr.

#include "platform/ProgressSink.h"
#include "platform/Shell.h"
#include "platform/UserPrompt.h"

#include <QObject>
#include <QSemaphore>
#include <QString>

#include <atomic>
#include <memory>

class QThreadPool;

namespace clipvane {

// A question or a message of a job for a person.
struct JobQuestion {
    enum class Kind { Ask, Tell };
    Kind kind = Kind::Ask;
    QString text;
    QString caption;
    PromptIcon icon = PromptIcon::Information;
    QuestionStyle style;
};

class Job : public QObject {
    Q_OBJECT
public:
    explicit Job(QObject* parent = nullptr);
    // Stops the work and waits for it to end; a question still waiting is answered "Ne".
    ~Job() override;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Files are opened by `shell` on the job's owner's thread (never on the work's).
    void setShell(Shell* shell) { m_ownerShell = shell; }

    // Runs the work on `pool` (when null: the job's own pool, else the application's).
    // Once per job.
    void start(QThreadPool* pool = nullptr);
    // Runs the work on the calling thread, which must be the owner's; the signals are
    // emitted there, before this returns.
    void runHere();

    // Asks the work to stop; it does at its next step. Safe from any thread.
    void stop() { m_stop.store(true); }
    [[nodiscard]] bool stopRequested() const { return m_stop.load(); }
    // The flag itself, for a signal handler (Ctrl+C): it only stores to it.
    std::atomic<bool>& stopFlag() { return m_stop; }

    [[nodiscard]] bool isRunning() const { return m_running.load(); }
    // Waits until the work has ended (true), or `milliseconds` have passed (false). Not
    // to be called on the owner's thread while the work may ask or open something.
    bool waitForFinished(int milliseconds = -1);

    // The answer to the question last asked (any thread). Messages are answered too,
    // once they have been seen, so the work goes on in the order it told things.
    void answer(Answer answer);

Q_SIGNALS:
    void opened(const QString& title);
    void line1Changed(const QString& text);
    void line2Changed(const QString& text);
    void rangeChanged(int maximum);
    void positionChanged(int position);
    void cancelHidden();
    void closed();
    // A question or a message: answer it with answer(). When nothing is connected, a
    // question is answered "Ne" and a message goes unseen.
    void questionAsked(const clipvane::JobQuestion& question);
    // The work has ended (emitted on the work's thread; queued to the owner).
    void finished();

protected:
    // The work; runs on the pool's thread (or the owner's with runHere()).
    virtual void run() = 0;
    // Stops the work, answers a waiting question "Ne" and waits for the work to end. The
    // destructor of every job class calls it first: the work uses the class's members.
    void endWork();
    // The pool the job runs on unless start() is given one; null: the application's.
    virtual QThreadPool* ownPool() { return nullptr; }

    ProgressSink& progress() { return *m_progress; }
    UserPrompt& prompt() { return *m_prompt; }
    Shell& shell() { return *m_shell; }

private:
    class Progress;
    class Prompt;
    class ShellOnOwner;
    friend class Progress;
    friend class Prompt;
    friend class ShellOnOwner;

    void execute();
    Answer ask(const JobQuestion& question);

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_abandoned{false};
    bool m_started = false;
    QSemaphore m_ended{0};
    QSemaphore m_answered{0};
    std::atomic<Answer> m_answer{Answer::No};
    Shell* m_ownerShell = nullptr;
    std::unique_ptr<ProgressSink> m_progress;
    std::unique_ptr<UserPrompt> m_prompt;
    std::unique_ptr<Shell> m_shell;
};

} // namespace clipvane

Q_DECLARE_METATYPE(clipvane::JobQuestion)
