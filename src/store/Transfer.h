#pragma once
// The transfer of a program to the panels: for every selected panel, connect, mirror the
// data folder's tree, replace every changed media file of the project through a ".part"
// upload and a rename (with timed retries while the panel holds the old file open), then
// send "program.prg" and "program.xml" into the program's folder on the panel when every
// media file got there. Failures of single files are collected into one error text,
// written to "transfer_error.txt"; a panel with failed files leaves its client's protocol
// log in "sftp_log.txt".
//
// The checked panels are served at the same time, each as a task of the transfer's own
// thread pool (PanelTransfer, whose extra connections are tasks of the same pool), while
// the calling thread stays the only one that asks, tells, shows progress and writes files: messages
// come in panel order, the error text and the files hold the panels' blocks in panel order, as if
// the panels had been served one after the other.

#include "library/Config.h"
#include "model/ProjectData.h"
#include "platform/Result.h"
#include "store/PanelTransfer.h"
#include "store/SftpClient.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>
#include <vector>

namespace clipvane {

class ProgressSink;
class Shell;
class UserPrompt;

// The caption of the transfer's progress window.
inline const QString kTransferProgressTitle = QStringLiteral("Přenos dat");
inline const QString kTransferErrorFile = QStringLiteral("transfer_error.txt");
inline const QString kSftpLogFile = QStringLiteral("sftp_log.txt");

// What one pass over the panels left behind.
struct TransferPass {
    int result = 0; // bitwise OR of the panels' failure counts (1 for a failed connection)
    // What "transfer_error.txt" holds: for each panel with errors, in panel order, its
    // heading line and its error blocks.
    QString errorText;
    FailureKind failureKind = FailureKind::None; // of the first failure, in panel order
    bool stopped = false;                        // "Zrušit" left something undone
    int filesSent = 0;                           // items whose file was replaced, over all panels
    int filesNotSent = 0; // items with an error block (failed, or left by the stop)
    // The panels ("Panel N – NAME") whose program files were replaced in this pass.
    QStringList programChanged;
    // The write of "transfer_error.txt" after a pass with errors; when it failed, an older
    // file there is not this pass's and must not be shown.
    Result<void> errorFile;
    bool succeeded() const { return !stopped && result == 0 && errorText.isEmpty(); }
};

// "Panel N – NAME": how messages and "transfer_error.txt" name a panel (1..4).
QString panelTitle(int panel, const QString& name);
// The repeat question after a pass with errors, saying what kind its first failure was.
QString sendFailedQuestion(FailureKind kind);
// What the user is told after a stopped pass.
QString sendStoppedText(const TransferPass& pass);
// The connection message of a panel that could not be reached.
QString connectFailedText(const PanelTask& task, const PanelOutcome& outcome);
// What the user is told when "transfer_error.txt" could not be written, and why.
QString errorFileNotWrittenText(const QString& reason);

// The steps of the send command around its passes, taken on the thread that asks (a
// window runs each pass as a job between them). Before the first pass: with no panel
// checked (and named) it says so; otherwise it asks whether to send. True to send.
bool confirmSend(const ProjectData& project, const ConfigTAG& config, UserPrompt& prompt);
// After a pass: tells how it went (done, or stopped), or asks whether to repeat it and
// opens "transfer_error.txt". True when another pass is to run.
bool afterSendPass(const TransferPass& pass, UserPrompt& prompt, Shell& shell);

class Transfer {
public:
    // `projectName` is the program's folder below PROG, with "\" between levels.
    // `clients` makes one client per connection (several per panel).
    Transfer(ProjectData& project, const ConfigTAG& config, const QString& projectName,
             SftpClientFactory clients, UserPrompt& prompt, Shell& shell, ProgressSink& progress);

    // How a pause between rename attempts is taken; tests replace it. Called from the
    // panels' threads.
    void setPause(std::function<void(int milliseconds)> pause) { m_pause = std::move(pause); }
    // Settings given to the client before every connection (time-outs, known hosts).
    void setClientSettings(const SftpSettings& settings) { m_settings = settings; }
    // Replaces every panel's configured rate limit (RATE) in the passes that follow:
    // bytes per second for each panel's connections together, 0 for no limit.
    void overrideRateLimit(qint64 bytesPerSecond) { m_rateLimitOverride = bytesPerSecond; }

    // The send command on the calling thread: confirmSend, then passes until
    // afterSendPass asks for no more.
    void sendToPanels();

    // One pass over panels 1 to 4 (those with a NAME and their send flag set). Writes
    // "transfer_error.txt" when the pass did not succeed; asks nothing.
    TransferPass runPass();

    // A dry run over the same panels: which files a pass would send to each, in panel
    // order. Changes nothing on the servers and records no new host key (an unknown
    // server is refused); a panel that cannot be reached is told in the connection
    // message and comes back not connected.
    std::vector<PanelOutcome> planPass();

    // The panels of a pass: those with a NAME and their send flag set, in order, each with
    // its rate limit in bytes per second (RATE kB/s, or the override).
    std::vector<PanelTask> panelTasks() const;

private:
    // Appends the pass's lines to the send journal and keeps the program sent.
    void journalPass(const std::vector<PanelTask>& tasks, const std::vector<PanelOutcome>& outcomes,
                     const QDateTime& started, const std::vector<QDateTime>& endedAt,
                     const std::vector<QHash<int, qint64>>& written) const;

    ProjectData& m_project;
    const ConfigTAG& m_config;
    QString m_projectName;
    SftpClientFactory m_clients;
    UserPrompt& m_prompt;
    Shell& m_shell;
    ProgressSink& m_progress;
    SftpSettings m_settings;
    std::function<void(int)> m_pause;
    std::optional<qint64> m_rateLimitOverride;
    // Every panel and every connection of a pass at once: kPanelCount panel tasks, each
    // with up to kMaxConnections - 1 connection tasks (a panel task gives its slot back
    // while it waits for them). Blocking network calls never wait for a slot.
    QThreadPool m_pool;
};

// Texts of the transfer.
extern const char kSendQuestion[];
extern const char kSendCaption[];
extern const char kSendDone[];
extern const char kSendDoneCaption[];
extern const char kSendNoPanel[];
extern const char kSendFailedQuestion[];
extern const char kConnectFailed[];
extern const char kHostKeyChangedHint[];
extern const char kSendStopped[];
extern const char kProgramNotChanged[];
extern const char kProgramChangedOn[];
extern const char kProgramChangedOnPanels[];
extern const char kConnectingLine1[];
extern const char kConnectingLine2[];
extern const char kFilesAtOnce[];

} // namespace clipvane
