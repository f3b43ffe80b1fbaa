#pragma once
// PanelTransfer: serving one panel, on whichever thread runs it (a task of the transfer's
// pool; its extra connections are tasks of the same pool). It connects, mirrors the
// data folder's tree, decides which media files differ from the panel's copies, replaces
// them over up to kMaxConnections connections at once (each file through its ".part"
// upload, date, removal of the old file and rename with retries), checks that every
// replaced file has its local size on the panel, and then sends "program.prg" and
// "program.xml" when every media file got there.
//
// It talks to no person and touches no window: what a progress display shows is reported
// through PanelListener (called from the panel's threads), and the error blocks and the
// protocol log come back in PanelOutcome for the caller to put in panel order. The error
// blocks are in item order whatever order the connections finished in.

#include "store/SftpClient.h"

#include <QList>
#include <QString>
#include <QStringList>

class QThreadPool;

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace clipvane {

// The remote counterpart of "%s/%s": `folder` and `relative` joined by one "/". A folder
// that ends with "/" (RDATA "/") gets no second one: "//x.avi" is not the "/x.avi" that
// the server lists, and the file would look missing on every send. An empty folder gives
// "/" followed by `relative`.
QString remoteJoin(const QString& folder, const QString& relative);

// The error block of one failed file.
QString transferErrorBlock(const QString& path, const QString& reason);

// The lock a sender holds on a panel while it changes anything there: a file in the
// panel's data folder, created exclusively, naming the computer, the process and the
// start time. It is removed at the end of the panel's send; a lock left behind is taken
// over when its process is known to be gone (same computer) or it is older than
// kPanelLockMaxAgeSeconds.
inline const QString kPanelLockName = QStringLiteral(".clipvane.lock");
inline constexpr qint64 kPanelLockMaxAgeSeconds = 12 * 3600;
QString panelLockPath(const QString& remoteDataDir);
QString panelLockText(const QString& host, qint64 process, const QDateTime& since);
// Takes the lock; nothing when the send may go on (`taken` tells whether a lock is held:
// a folder that refuses the lock file is sent to without one), else why not (who holds
// the panel and since when).
std::optional<QString> takePanelLock(SftpClient& client, const QString& lockPath,
                                     bool* taken = nullptr);

// What serving one panel needs; plain data, copied to the panel's thread.
struct PanelTask {
    int panel = 0; // 1..4
    QString name;  // NAME, for the progress display
    QString host;
    quint32 port = 0;
    QString login;
    QString password;
    QString localDataDir;
    QString remoteDataDir;
    QString localProgramDir;
    QString remoteProgramDir;
    QString programName; // below PROG, "\" between levels
    int retries = 0;     // rename retries, one second apart
    QStringList items;   // the project items' PATHs, in item order
};

// Why a file is to be sent.
enum class SendReason { Missing, Size, Time };
QString sendReasonName(SendReason reason); // "missing", "size", "time"

// A file that differs from the panel's copy.
struct PlannedFile {
    QString shownPath; // in its error block: the item's PATH, or a program file's local path
    QString localPath;
    QString remotePath;
    qint64 bytes = 0; // the local size when it was compared
    SendReason reason = SendReason::Missing;
};

struct PanelOutcome {
    int panel = 0;
    bool connected = false;
    QString connectError;       // sftpErrorText of the failed first connection
    int failures = 0;           // failed files
    QString errorText;          // one block per failed file: items in order, then program files
    QString protocolLog;        // the log of every connection of the panel, kept after failures
    QList<PlannedFile> planned; // a dry run's answer: what a send would upload
};

// Reports of a panel's progress. Called from the panel's threads, possibly from several
// at once: implementations must be thread-safe and must not block for long.
class PanelListener {
public:
    virtual ~PanelListener() = default;
    // The first connection is up; `items` files are to be gone through.
    virtual void connected(int panel, int items) = 0;
    virtual void fileStarted(int panel, const QString& path) = 0;
    // `count` more items are done (sent, current already, or missing locally).
    virtual void filesFinished(int panel, int count) = 0;
};

class PanelTransfer {
public:
    // Connections to one panel at most: the first, and up to three more for uploads. A
    // server that refuses the extra ones is served over those it accepted.
    static constexpr int kMaxConnections = 4;
    // A file at least this large that is the only one to send is written over all the
    // connections at once, each a part of it: one connection's throughput is bounded by
    // the server's window per round trip, which a long round trip makes small.
    static constexpr qint64 kSplitBytes = 32 * 1024 * 1024;

    // `pool` runs the extra connections; it must have a slot for each of them.
    PanelTransfer(PanelTask task, SftpClientFactory clients, SftpSettings settings,
                  std::function<void(int milliseconds)> pause, QThreadPool& pool,
                  PanelListener* listener);
    ~PanelTransfer();
    PanelTransfer(const PanelTransfer&) = delete;
    PanelTransfer& operator=(const PanelTransfer&) = delete;

    // The send to this panel.
    PanelOutcome transferToPanel();
    // A dry run: connects (refusing a server whose key is not recorded yet), lists and
    // answers which files a send would upload; creates, writes and records nothing.
    PanelOutcome planTransfer();

private:
    struct Job;
    struct Connection;

    bool connect(SftpClient& client, const SftpSettings& settings);
    void mirrorFolders(SftpClient& client);
    // The changed-file test: a file to send, or nothing (current, missing locally, or not
    // a regular file — then `notRegular` is set and the server is not asked).
    std::optional<PlannedFile> compare(SftpClient& client, const QString& shownPath,
                                       const QString& localPath, const QString& remotePath,
                                       bool* notRegular = nullptr);
    // Both return 0 when the panel has the file now. `failure` receives the reason when
    // the upload was refused after it was written (the local file changed meanwhile, or
    // the ".part" has another size); other failures are the client's error.
    int uploadIfChanged(SftpClient& client, const QString& localPath, const QString& remotePath,
                        QString* failure = nullptr);
    int replaceRemoteFile(SftpClient& client, const QString& localPath, const QString& remotePath,
                          std::optional<bool> remoteExists, QString* failure = nullptr);
    bool remoteFileExists(SftpClient& client, const QString& remotePath);
    // Writes the ".part" file: in parts over every connection of `m_rangeClients` when the
    // file is large enough and `client` is the first connection, else whole on `client`.
    bool uploadPart(SftpClient& client, const QString& localPath, const QString& partPath);
    // Runs the jobs over the connections; opens more connections (up to the most) when
    // `widen` is set. Each job ends with its result set.
    void runJobs(std::vector<Job>& jobs, bool widen);
    void runJob(SftpClient& client, Job& job);
    // Replaced files whose size on the panel is not the local one fail now.
    void verifySizes(std::vector<Job>& jobs);
    QString protocolLog() const;
    void disconnectAll();

    PanelTask m_task;
    SftpClientFactory m_clients;
    SftpSettings m_settings;
    std::function<void(int)> m_pause;
    QThreadPool& m_pool;
    PanelListener* m_listener;
    std::unique_ptr<SftpClient> m_primary;
    // Extra upload connections in the order they were made, connected or not (the log of
    // a refused one is still worth keeping).
    std::vector<std::unique_ptr<Connection>> m_extra;
    // The connections that write one large file together (the first among them); empty
    // unless such a file is being sent.
    std::vector<SftpClient*> m_rangeClients;
    // Why writing a file in parts failed, when the failing connection was not the first.
    QString m_partError;
};

} // namespace clipvane
