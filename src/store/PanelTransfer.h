#pragma once
// PanelTransfer: serving one panel, on whichever thread runs it (a task of the transfer's
// pool; its extra connections are tasks of the same pool). It connects, takes the panel's
// lock (PanelLock: no lock, no send; looked at again before files are replaced), mirrors the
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
//
// The stop flag of its client settings (SftpSettings::stop) stops it between files, and
// its clients between the blocks of a file: once the stop is seen no old file is removed
// or renamed and the program files are not sent; a ".part" written so far stays on the
// panel. The files left unsent get the error block kStoppedReason.
//
// Field links: a ".part" left on the panel by a cut, a stop or an earlier failure is
// continued instead of written anew when it still holds the beginning of this very file
// (its first and last blocks are compared with the local file). A continued or
// range-written ".part" is read back before it replaces the old copy (its first block, the
// first block after each place a write began, its last block), because some servers open
// an existing file for writing as an empty one; one that differs is written anew from its
// start, and fails the file when it differs again.
//
// Servers that write only at a file's end refuse the ranges of a large file: the first
// refusal turns the panel's send to writing in order, over one connection, continuing a
// ".part" only where it ends. A connection lost during the pass is
// made again, up to kMostReconnects times for the panel with growing waits between, and
// the pass goes on where it was; only what still fails after that is a failed file. The
// panel's rate limit bounds all of its connections together.
//
// The class's work is in one file per concern: the pass as its steps (PanelTransfer.cpp),
// which files it sends (PanelPlan.cpp), its connections and their reconnection
// (PanelConnection.cpp), its use of the panel's lock (PanelTransferLock.cpp), the
// replacement of files (FileReplacement.cpp), the writing of a ".part" whole, continued or
// in ranges (RangeUpload.cpp), and the checks that a file arrived whole and right
// (PanelVerification.cpp).

#include "store/PanelLock.h"
#include "store/PartRecords.h"
#include "store/SftpClient.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThreadPool;

namespace clipvane {

// The remote counterpart of "%s/%s": `folder` and `relative` joined by one "/". A folder
// that ends with "/" (RDATA "/") gets no second one: "//x.avi" is not the "/x.avi" that
// the server lists, and the file would look missing on every send. An empty folder gives
// "/" followed by `relative`.
QString remoteJoin(const QString& folder, const QString& relative);

// The error block of one failed file.
QString transferErrorBlock(const QString& path, const QString& reason);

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
    // The most bytes per second that all connections to the panel write together; 0: no
    // limit.
    qint64 rateLimit = 0;
    // Where the records of ".part" files written over several connections are kept.
    QString partRecordsDir = kPartRecordsDir;
    QStringList items; // the project items' PATHs, in item order
};

// Why a file is to be sent. Resume: its ".part" on the panel is continued.
enum class SendReason { Missing, Size, Time, Resume };
QString sendReasonName(SendReason reason); // "missing", "size", "time", "resume"

// A file that differs from the panel's copy.
struct PlannedFile {
    QString shownPath; // in its error block: the item's PATH, or a program file's local path
    QString localPath;
    QString remotePath;
    qint64 bytes = 0; // the local size when it was compared
    SendReason reason = SendReason::Missing;
    // What a send would write of it: `bytes`, or less when its ".part" is continued.
    qint64 sendBytes = 0;
};

// What kind of failure a panel's first failure was (its first error block).
enum class FailureKind {
    None,
    Connection,   // the panel could not be reached (or the connection was lost at once)
    Login,        // the panel refused the user name or the password
    HostKey,      // the server's key differs from the recorded one
    RemoteFolder, // a folder on the panel is missing and could not be created
    FileInUse,    // the old file stayed in use through every rename attempt
    Other,
};

struct PanelOutcome {
    int panel = 0;
    bool connected = false;
    QString connectError;       // the reason the first connection could not be made
    int failures = 0;           // failed files (files left unsent by a stop are not counted)
    QString errorText;          // one block per failed file: items in order, then program files
    QString protocolLog;        // the log of every connection of the panel, kept after failures
    QList<PlannedFile> planned; // a dry run's answer: what a send would upload
    FailureKind failureKind = FailureKind::None; // of the first failure
    // The stop left something of this panel undone: its connection, files, or the
    // program files.
    bool stopped = false;
    int filesSent = 0;        // items whose file was replaced on the panel
    int filesNotSent = 0;     // items with an error block (failed, or left by the stop)
    bool programSent = false; // "program.prg" or "program.xml" was replaced on the panel
    // The free and total space of the panel's data folder's file system, when the server
    // told it (asked before the first upload, and by a dry run).
    std::optional<RemoteSpace> space;
    // What the pass was to write there (a dry run: would write), after resumes.
    qint64 bytesToWrite = 0;
};

// The room a send leaves free beyond what it writes: the larger of 1 % of the disk and
// 16 MiB (a panel's player, its logs and the file system itself need some).
qint64 spaceMargin(qint64 totalBytes);
// Whether `bytes` fit into `space` with the margin to spare.
bool fitsSpace(qint64 bytes, const RemoteSpace& space);
// Why a panel was not sent to: what is needed, what is free, and the way to make room.
QString noSpaceReason(int panel, qint64 bytes, const RemoteSpace& space);

// Reports of a panel's progress. Called from the panel's threads, possibly from several
// at once: implementations must be thread-safe and must not block for long. Only the
// project's items are reported, never the program files.
class PanelListener {
public:
    virtual ~PanelListener() = default;
    // The first connection is up; `items` files are to be gone through, `bytes` their
    // local sizes together.
    virtual void connected(int panel, int items, qint64 bytes) = 0;
    // A file goes out on one of the panel's connections; it is over (sent or not) at
    // fileEnded. Several may be under way at once.
    virtual void fileStarted(int panel, const QString& path) = 0;
    virtual void fileEnded(int panel, const QString& path) = 0;
    // `connection` (0 for the first) has written `bytes` bytes of the items' files in this
    // send so far. Reported at most every kBytesReportMs per connection while a file is
    // written, and when it ends; never less than reported before.
    virtual void bytesWritten(int panel, int connection, qint64 bytes) = 0;
    // `count` items need no upload (current already, or missing locally): their `bytes`
    // count as done. Also the part of a file that an earlier send left on the panel
    // (`count` 0).
    virtual void filesFinished(int panel, int count, qint64 bytes) = 0;
    // A connection was lost: attempt `attempt` of `most` to make it again is under way
    // (waiting first); reconnected() once it is up.
    virtual void reconnecting(int panel, int attempt, int most)
    {
        Q_UNUSED(panel);
        Q_UNUSED(attempt);
        Q_UNUSED(most);
    }
    virtual void reconnected(int panel) { Q_UNUSED(panel); }
};

class PanelTransfer {
public:
    // Connections to one panel at most: the first, and up to three more for uploads. A
    // server that refuses the extra ones is served over those it accepted.
    static constexpr int kMaxConnections = 4;
    // The least time between two byte reports of one connection.
    static constexpr int kBytesReportMs = 50;

    // `pool` runs the extra connections; it must have a slot for each of them. The stop
    // flag comes with `settings`; `pause` is taken in slices of at most kPauseSliceMs so
    // that a stop is seen during the waits between rename attempts.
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

    // The longest piece of a pause between rename attempts.
    static constexpr int kPauseSliceMs = 50;
    // Connections lost during one pass that are made again, at most, for the panel (a
    // cut that takes all its connections at once counts once), and the wait before each.
    static constexpr int kMostReconnects = 5;
    static constexpr std::array<int, kMostReconnects> kReconnectWaitsMs = {1000, 2000, 4000, 8000,
                                                                           16000};
    // The block compared with the local file at each place checked: the start and the end
    // of what each range of a ".part" holds before it is continued, and the places read
    // back before a continued or range-written ".part" replaces the old copy.
    static constexpr qint64 kTailCheckBytes = 64 * 1024;
    // The time-outs of the connection that removes the panel's lock after a stop, when
    // the connections of the send were given up.
    static constexpr int kLockReleaseTimeoutMs = 2000;

private:
    struct FileReplacement;
    struct Connection;
    struct Sent;
    struct SplitUpload;
    struct Pass;
    // What a ".part" on the panel holds that can be continued.
    struct Resume {
        QList<PartRange> ranges;
        bool recorded = false; // from a record: written over several connections
        qint64 pending() const;
        qint64 held() const;
    };
    // Bytes written by one connection; used only by the thread that uses the connection.
    struct ConnectionBytes {
        qint64 written = 0;   // by the uploads that have ended
        qint64 current = 0;   // by the upload under way
        bool counted = false; // the upload under way is of an item (reported)
        qint64 lastReport = 0;
    };

    // The steps of a send, in their order. The first two end the pass when they fail.
    bool reachPanel(Pass& pass);
    bool lockPanel(Pass& pass);
    // Makes the data folders and finds the media files that differ from the panel's.
    void planMedia(Pass& pass);
    void sendMedia(Pass& pass);
    // Puts each item's result into the outcome, in item order.
    void settleMedia(Pass& pass);
    void sendProgramFiles(Pass& pass);
    // Unlocks the panel and lets its connections go.
    // After a complete pass that put the program on the panel: the record of this send
    // beside the panel's lock, which the panel's status shows on any computer.
    void recordSend(const Pass& pass);
    // Before the first upload: whether the media to send fit on the panel's disk. When
    // they do not, every file of the pass fails with the reason and nothing is written.
    bool roomForMedia(Pass& pass);
    void endPass(Pass& pass);
    // The program files that differ from the panel's; a local one that is not a regular
    // file is a failure of `outcome`.
    std::vector<FileReplacement> planProgramFiles(PanelOutcome& outcome);

    bool stopped() const;
    // Why a connection could not be made: what it means for the panel, and the client's
    // own kind of the failure.
    struct ConnectionFailure {
        FailureKind panel = FailureKind::Connection;
        SftpFailure client = SftpFailure::Other;
    };
    // Connects `client` as connection number `connection`.
    Result<void, ConnectionFailure> openConnection(SftpClient& client, int connection,
                                                   SftpSettings settings);
    void mirrorFolders(SftpClient& client);
    // The changed-file test: a file to send, or nothing (current, missing locally, or not
    // a regular file — then `notRegular` is set and the server is not asked).
    std::optional<PlannedFile> compare(SftpClient& client, const QString& shownPath,
                                       const QString& localPath, const QString& remotePath,
                                       bool* notRegular = nullptr);
    // How replacing the file went on connection `connection` (`client`); `counted` files
    // are reported to the listener.
    Sent uploadIfChanged(int connection, SftpClient& client, const QString& localPath,
                         const QString& remotePath, bool counted);
    // `partSeen`: a ".part" may be on the panel (else none was there at the comparison);
    // `firstAttempt`: the file was not tried yet in this pass.
    Sent replaceRemoteFile(int connection, SftpClient& client, const QString& localPath,
                           const QString& remotePath, std::optional<bool> remoteExists,
                           bool counted, bool partSeen = true, bool firstAttempt = true);
    // How much of the ".part" on the panel can be kept; nothing when it is to be written
    // anew. Changes nothing.
    std::optional<Resume> resumable(SftpClient& client, const QString& localPath,
                                    const QString& partPath);
    // Makes the lost connection `connection` again, within the panel's bound; false when
    // it is not to be (the bound is spent, the stop, a refusal). Waits while another
    // connection of the panel is being made again, and then needs no attempt of its own.
    bool reconnect(int connection, SftpClient& client);
    bool ensureConnected(int connection, SftpClient& client);
    // Whether a failure of `client` came from a lost link (of it, or of another
    // connection writing a part of the same file).
    bool linkLost(const SftpClient& client) const;
    // How a file whose upload failed went.
    Sent uploadFailure(const SftpResult& failure) const;
    bool remoteFileExists(SftpClient& client, const QString& remotePath);
    // Writes the ".part" file: in parts over every connection of `m_rangeClients` when the
    // file is large enough and `client` is the first connection, else whole on `client`.
    // A failure is that of the connection that failed first in connection order.
    // `resume` tells what the ".part" holds already.
    // `resumedAt` receives the places inside the file where a write began.
    SftpResult uploadPart(int connection, SftpClient& client, const QString& localPath,
                          const QString& partPath, const std::optional<Resume>& resume,
                          bool counted, QList<qint64>* resumedAt);
    // Whether the ".part" holds the local file's bytes in its first block, the first block
    // from each of `resumedAt` on, and its last block; nothing when it cannot be read.
    std::optional<bool> partMatches(SftpClient& client, const QString& localPath,
                                    const QString& partPath, const QList<qint64>& resumedAt);
    // Writes the unfinished ranges of `split` over `writers`, each taking the next one.
    SftpResult writeRanges(SplitUpload& split, const QString& localPath, const QString& partPath,
                           const std::vector<std::pair<int, SftpClient*>>& writers, bool counted);
    // Writes the record of `split`; at most once a second unless `force`d.
    void saveSplit(SplitUpload& split, bool force);
    // Runs the replacements over the connections; opens more connections (up to the most)
    // when `widen` is set. A replacement the stop left unrun keeps no result.
    void runReplacements(std::vector<FileReplacement>& replacements, bool widen);
    void runReplacement(int connection, SftpClient& client, FileReplacement& replacement);
    // The bytes of connection `connection`: an upload's progress, and its end.
    void uploadProgressed(int connection, qint64 written);
    void uploadEnded(int connection);
    // The pause between rename attempts, cut short by the stop.
    void pauseUnlessStopped(int milliseconds);
    // Removes the panel's lock over any connection still up, or a new one after a stop.
    void releaseLock(const QString& lockPath);
    // The reason of a failure that a lost connection left: once every attempt to make it
    // again has failed, it says so before the technical text.
    QString lostConnectionReason(const QString& technical) const;
    // Whether the panel's lock still holds this send's token before `replacements` replace
    // files on the panel: a server that ignores the exclusive create may have let another
    // sender overwrite it after it was read back. When it does not, every replacement fails
    // with the reason and nothing is replaced.
    bool stillLocked(std::vector<FileReplacement>& replacements, const QString& lockPath);
    // Makes each missing folder of the program's path on the panel, RPROG included.
    void makeProgramFolders(SftpClient& client);
    // Replaced files whose size on the panel is not the local one fail now.
    void verifySizes(std::vector<FileReplacement>& replacements);
    QString protocolLog() const;
    void disconnectAll();

    PanelTask m_task;
    PanelLockToken m_lock; // the panel's lock, once taken
    SftpClientFactory m_clients;
    SftpSettings m_settings;
    std::function<void(int)> m_pause;
    QThreadPool& m_pool;
    PanelListener* m_listener;
    std::unique_ptr<SftpClient> m_primary;
    // Extra upload connections in the order they were made, connected or not (the log of
    // a refused one is still worth keeping).
    std::vector<std::unique_ptr<Connection>> m_extra;
    // The connections that write one large file together (the first among them), by
    // connection number; empty unless such a file is being sent.
    std::vector<std::pair<int, SftpClient*>> m_rangeClients;
    std::array<ConnectionBytes, kMaxConnections> m_bytes;
    PartRecords m_records;
    // The file being written in ranges that each connection is writing a range of, if
    // any; set before its writers start and cleared after they end.
    std::array<SplitUpload*, kMaxConnections> m_splitOf{};
    // Reconnection: rounds spent, and a count of connections made again, against which
    // each connection knows whether the link came back since it was made.
    std::mutex m_reconnectMutex;
    int m_reconnects = 0;
    int m_generation = 0;
    bool m_gaveUp = false;
    bool m_attemptsSpent = false; // every attempt to make a lost connection again failed
    QString m_lostReason;         // why the last connection that could not be made again failed
    std::array<int, kMaxConnections> m_connectedAt{};
    // The logs of the connections lost so far, by connection number.
    std::array<QString, kMaxConnections> m_earlierLogs;
    // The panel refused a write at a place other than a file's end: from then on, files
    // go in order over one connection.
    std::atomic<bool> m_inOrder{false};
};

} // namespace clipvane
