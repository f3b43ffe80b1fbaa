#pragma once
// SftpClient: the operations the panel transfer needs from an SFTP client, and
// Libssh2SftpClient, the real one on libssh2.
//
// Every operation blocks until it succeeds, fails or the session time-out passes; after
// a time-out or a broken connection the session is thrown away and every later
// operation fails until the next sftpConnect. Remote times are whole seconds in UTC.
// Host keys are trusted on first use and kept in an OpenSSH known_hosts file; a key that
// differs from the recorded one refuses the connection before any password is sent.
// The protocol log records each operation with its result; it never holds a password.
//
// One client is one connection and is used by one thread at a time; several clients may
// run on several threads at once (the transfer keeps up to four per panel). Recording a
// new host key is serialised across clients, so that two first connections at once
// cannot drop each other's entry.
//
// A send can be stopped from another thread through SftpSettings::stop: an upload ends
// between its blocks, a connection being made is given up, a folder listing is broken
// off, and any other operation is given a fraction of a second to finish (a removal of
// the panel's lock after the stop still goes through on a server that answers); each ends
// within a fraction of a second. An operation the stop ended throws the session away. A
// stopped upload fails and leaves its remote file as far as it got.
//
// Every operation that can fail returns its Result: the kind of the failure (SftpFailure)
// and what failed and why, with the library's code where the library gives no text of its
// own. sftpLink tells whether the connection is up, and when it is not, the failure that
// left it down.

#include "platform/Result.h"
#include "store/RateLimit.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace clipvane {

// Why an operation failed, as far as the caller tells failures apart; the reason says
// more.
enum class SftpFailure {
    Other,
    Connection,     // no connection, the server did not answer in time, the link broke
    HostKeyChanged, // the server shows another key than the one recorded for it
    LoginRefused,   // the server refused the user name or the password
    NoSuchPath,     // the server has no such file or folder (a missing parent folder)
    Stopped,        // SftpSettings::stop ended it
    // A write at a place of the caller's choosing (a range, a continued file) was
    // refused with a plain failure: a server that writes only at a file's end answers so.
    WriteRefused,
    // The server answered beyond a bound (an endless, trickling or unreadable listing):
    // this client refuses it for the rest of its life, a new connection included.
    ServerRefused,
};

// The longest one folder listing may take, from its first request to its end. Listing a
// panel's folder of a few thousand files takes well under a second on a LAN and seconds
// on a slow link; a server that sends its entries slowly enough to exceed this (one every
// half second, forever) is refused.
inline constexpr int kMostListingMs = 60 * 1000;

struct SftpSettings {
    int connectTimeoutMs = 10000; // TCP connection
    int idleTimeoutMs = 10000;    // longest wait for the server during one operation
    QString knownHostsPath = QStringLiteral("BIN/CFG/known_hosts");
    // Off: a server whose key is not recorded yet is refused instead of trusted, and the
    // known hosts file is never written (a dry run leaves everything as it found it).
    bool recordNewHostKeys = true;
    // The most entries of one folder listing; a server that lists more (an endless
    // listing of a hostile server) is refused for the rest of the connection.
    int mostListedEntries = 200000;
    // The longest one folder listing may take; a server that is slower is refused like one
    // that lists too much.
    int mostListingMs = kMostListingMs;
    // Set (from any thread) when the work is to stop: an upload ends after the block in
    // flight, a connection being made is given up. Null: never.
    std::shared_ptr<const std::atomic<bool>> stop;
    // Called on the uploading thread whenever the server has taken more of an upload,
    // with the bytes of that upload taken so far (at most once per block).
    std::function<void(qint64 written)> uploadProgress;
    // Uploads pass on no more than this lets through (shared by the connections it
    // bounds together). Null: no limit.
    std::shared_ptr<RateLimit> rateLimit;
    // A file at least this large that is the only one to send is written over all the
    // connections at once, each a part of it: one connection's throughput is bounded by
    // the server's window per round trip, which a long round trip makes small.
    qint64 splitBytes = 32 * 1024 * 1024;
};

// What stands at a remote path (links not followed).
enum class RemoteKind {
    Missing,
    File, // a regular file
    Folder,
    Link,  // a symbolic link, whether or not it leads anywhere
    Other, // a pipe, a device, a socket
};
struct RemoteEntry {
    RemoteKind kind = RemoteKind::Missing;
    qint64 size = -1;   // when the server told it
    QDateTime modified; // UTC, whole seconds; invalid when the server did not tell it
};

// One entry of a folder listing: its own name (no folder) and what the server said of it.
// An entry whose kind the server did not tell is Other: never followed nor removed.
struct RemoteListedEntry {
    QString name;
    RemoteEntry entry;
};

// The space of the file system that holds a remote path, in bytes.
struct RemoteSpace {
    qint64 free = 0; // what an unprivileged writer may still use
    qint64 total = 0;
};

// What an operation of the client gives back: done (or its value), or the kind of the
// failure and what failed and why.
using SftpResult = Result<void, SftpFailure>;
template <class T> using SftpValue = Result<T, SftpFailure>;

// The reason of an operation that the stop ended.
inline const QString kStoppedReason = QStringLiteral("přenos zastaven");

class SftpClient {
public:
    virtual ~SftpClient() = default;

    // Applied to the next connection.
    virtual void configure(const SftpSettings& settings) = 0;

    virtual SftpResult sftpConnect(const QString& host, quint32 port) = 0;
    virtual SftpResult sftpLogin(const QString& user, const QString& password) = 0;
    virtual SftpResult sftpStart() = 0;
    // Results of these two are informative only; the transfer ignores them.
    virtual SftpResult sftpMkdir(const QString& remotePath) = 0;
    virtual SftpResult sftpRemove(const QString& remotePath) = 0;
    virtual SftpResult sftpRename(const QString& fromPath, const QString& toPath) = 0;
    // Creates or truncates the remote file and writes the whole local file into it.
    virtual SftpResult sftpUpload(const QString& remotePath, const QString& localPath) = 0;
    // Writes `length` bytes of the local file from `offset` on at the same offset of the
    // remote file (several connections can fill one file this way); with `create` the
    // remote file is created or truncated first. The default cannot: a client that does
    // not override it (canUploadRanges) is never given a range.
    virtual SftpResult sftpUploadRange(const QString& remotePath, const QString& localPath,
                                       qint64 offset, qint64 length, bool create);
    virtual bool canUploadRanges() const { return false; }
    // Size of the path itself (links not followed); -1 when it cannot be read. Like
    // sftpModified, a question whose "no" is an answer: a refusal of the server here is no
    // failure of the connection. (A lost connection is: sftpLink tells why.)
    virtual qint64 sftpSize(const QString& remotePath) = 0;
    // Last-write time in UTC, whole seconds; invalid when it cannot be read.
    virtual QDateTime sftpModified(const QString& remotePath) = 0;
    // Sizes of paths that may have changed since this client last saw them (another
    // connection may have written them): read anew from the server, -1 for a path that
    // cannot be read. The default asks sftpSize for each; a client with a cache of
    // attributes drops it for these paths first.
    virtual QList<qint64> sftpFreshSizes(const QStringList& remotePaths);
    // Gives the remote file the local file's access and modification times.
    virtual SftpResult sftpCopyAttributes(const QString& localPath, const QString& remotePath) = 0;
    // Creates the remote file only when it does not exist yet, and writes `content` into
    // it; fails when it exists (or cannot be made). The default cannot.
    virtual SftpResult sftpCreateExclusive(const QString& remotePath, const QByteArray& content);
    // The first `maxBytes` of a remote file. The default cannot.
    virtual SftpValue<QByteArray> sftpReadSmall(const QString& remotePath, qsizetype maxBytes);
    // Up to `bytes` of a remote file from `offset` on (fewer at its end). The default
    // cannot.
    virtual SftpValue<QByteArray> sftpReadAt(const QString& remotePath, qint64 offset,
                                             qsizetype bytes);
    // What stands at the path now, asked of the server (never answered from a listing
    // read earlier); a failure when the server cannot be asked or does not say what kind
    // of entry it is. The default cannot.
    virtual SftpValue<RemoteEntry> sftpEntry(const QString& remotePath);
    // Removes an empty folder. The default cannot.
    virtual SftpResult sftpRmdir(const QString& remotePath);
    // The entries of a folder (without "." and ".."), asked of the server now, links not
    // followed; bounded as every listing of the client (SftpSettings::mostListedEntries,
    // mostListingMs: a server beyond them is refused). The default cannot.
    virtual SftpValue<QList<RemoteListedEntry>> sftpList(const QString& folder);
    // The free and total space of the file system that holds the path; nothing when the
    // server cannot tell it (it lacks the statvfs extension), which is an answer, not a
    // failure. The default cannot.
    virtual SftpValue<std::optional<RemoteSpace>> sftpSpace(const QString& remotePath);
    // Listings of several folders, one per folder in the same order, each as sftpList
    // gives it (a client may list them all at once; those listings are not kept for
    // sftpSize and sftpModified). The default lists them one after the other.
    virtual QList<SftpValue<QList<RemoteListedEntry>>> sftpListMany(const QStringList& folders);
    // Removes files, one result per path in the same order. The default removes them one
    // after the other; a client may keep many removals in flight at once.
    virtual QList<SftpResult> sftpRemoveMany(const QStringList& remotePaths);
    // How many bytes of the last upload, from its offset on, the server has confirmed
    // writing — also of an upload that failed or was stopped (what a later upload may
    // continue from).
    virtual qint64 sftpUploaded() const { return 0; }
    // Whether the connection is up; when it is not (after a time-out or a broken link threw
    // the session away, a refused server, the stop, and before the first connection), the
    // failure that left it down: the last one that concerned the connection.
    virtual SftpResult sftpLink() const = 0;
    bool sftpConnected() const { return sftpLink().ok(); }
    virtual void sftpDisconnect() = 0;
    // The log of the current (or last) connection, one line per operation.
    virtual QString sftpProtocolLog() const = 0;
};

// Makes a new, unconnected client; the transfer asks for one per connection.
using SftpClientFactory = std::function<std::unique_ptr<SftpClient>()>;

class Libssh2SftpClient final : public SftpClient {
public:
    Libssh2SftpClient();
    ~Libssh2SftpClient() override;
    Libssh2SftpClient(const Libssh2SftpClient&) = delete;
    Libssh2SftpClient& operator=(const Libssh2SftpClient&) = delete;

    void configure(const SftpSettings& settings) override;
    SftpResult sftpConnect(const QString& host, quint32 port) override;
    SftpResult sftpLogin(const QString& user, const QString& password) override;
    SftpResult sftpStart() override;
    SftpResult sftpMkdir(const QString& remotePath) override;
    SftpResult sftpRemove(const QString& remotePath) override;
    SftpResult sftpRename(const QString& fromPath, const QString& toPath) override;
    SftpResult sftpUpload(const QString& remotePath, const QString& localPath) override;
    SftpResult sftpUploadRange(const QString& remotePath, const QString& localPath, qint64 offset,
                               qint64 length, bool create) override;
    bool canUploadRanges() const override { return true; }
    qint64 sftpSize(const QString& remotePath) override;
    QDateTime sftpModified(const QString& remotePath) override;
    QList<qint64> sftpFreshSizes(const QStringList& remotePaths) override;
    SftpResult sftpCreateExclusive(const QString& remotePath, const QByteArray& content) override;
    SftpValue<QByteArray> sftpReadSmall(const QString& remotePath, qsizetype maxBytes) override;
    SftpValue<QByteArray> sftpReadAt(const QString& remotePath, qint64 offset,
                                     qsizetype bytes) override;
    SftpValue<RemoteEntry> sftpEntry(const QString& remotePath) override;
    SftpResult sftpRmdir(const QString& remotePath) override;
    SftpValue<QList<RemoteListedEntry>> sftpList(const QString& folder) override;
    SftpValue<std::optional<RemoteSpace>> sftpSpace(const QString& remotePath) override;
    QList<SftpValue<QList<RemoteListedEntry>>> sftpListMany(const QStringList& folders) override;
    QList<SftpResult> sftpRemoveMany(const QStringList& remotePaths) override;
    qint64 sftpUploaded() const override;
    SftpResult sftpLink() const override;
    SftpResult sftpCopyAttributes(const QString& localPath, const QString& remotePath) override;
    void sftpDisconnect() override;
    QString sftpProtocolLog() const override;

    // Makes libssh2 clients.
    static SftpClientFactory factory();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Removes every key recorded for `host` at `port` from the known hosts file, keeping the
// other lines as they are; the file is replaced atomically. The next connection to the
// server records the key it shows, as a first connection does. True also when nothing was
// recorded for it (or the file does not exist); the reason when the file cannot be read
// or written.
Result<void> forgetHostKey(const QString& knownHostsPath, const QString& host, quint32 port);

} // namespace clipvane
