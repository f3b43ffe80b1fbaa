#pragma once
// What the files of PanelTransfer share, one concern each (the pass, the plan, the
// connections, the lock, the replacement of a file, the range upload, the verification):
// how one item went, the pass's own records (a file to replace, a connection, a file
// written in ranges, how one replacement went) and the reasons more than one of them gives.
// Private to those files.

#include "store/LocalFile.h"
#include "store/PanelTransfer.h"

#include <QFile>

#include <array>
#include <chrono>
#include <mutex>
#include <optional>

namespace clipvane {

inline const QString kNotRegularReason =
    QStringLiteral("nejde o obyčejný soubor (zařízení, roura nebo složka) - soubor nebyl odeslán");

inline const QString kReadBackReason =
    QStringLiteral("obsah souboru na serveru nesouhlasí s místním souborem ani po novém zápisu "
                   "celého souboru - soubor na panelu nebyl nahrazen");
inline const QString kNoReadBackReason =
    QStringLiteral("soubor na serveru nelze po přenosu přečíst ke kontrole obsahu - soubor na "
                   "panelu nebyl nahrazen");

// Why a file's size on the panel after its upload is not the local one (`remote` -1: it
// could not be read).
QString sizeMismatchReason(qint64 remote, qint64 local);

// Whether `length` bytes of the remote file from `from` on are the local file's bytes at
// the same place (fewer of them are not); nothing when either cannot be read.
std::optional<bool> sameBytes(SftpClient& client, QFile& local, const QString& remotePath,
                              qint64 from, qint64 length);

// How one item went.
enum class ItemState { Done, Failed, Stopped };
struct ItemResult {
    ItemState state = ItemState::Done;
    QString reason; // its error block's reason
    FailureKind kind = FailureKind::None;
};

// One file to replace on the panel, and the items that name it (an item listed twice
// names the same file; the second is gone through after the first, as a send one item
// after the other would).
struct PanelTransfer::FileReplacement {
    PlannedFile file;
    std::optional<bool> remoteExists; // known from the comparison
    bool partSeen = true;             // a ".part" of it may be on the panel
    QList<int> items;                 // the items, in item order; -1 for a program file
    // Per item: how it went; nothing while it was not gone through (the stop came first).
    QList<std::optional<ItemResult>> results;
    bool replaced = false; // the first item's replacement succeeded
};

struct PanelTransfer::Connection {
    std::unique_ptr<SftpClient> client;
    bool connected = false;
};

// A file written in ranges (over several connections, or continued from such a write)
// and its record, which follows the server's confirmations.
struct PanelTransfer::SplitUpload {
    std::mutex mutex;
    QString key;
    PartRecord record;
    // The range each connection writes (-1: none) and its `done` when the write began.
    std::array<int, kMaxConnections> rangeOf;
    std::array<qint64, kMaxConnections> from{};
    std::chrono::steady_clock::time_point savedAt;
    SplitUpload() { rangeOf.fill(-1); }
};

// How replacing one file went.
struct PanelTransfer::Sent {
    ItemResult result;
    static Sent done() { return {ItemResult{ItemState::Done, QString(), FailureKind::None}}; }
    static Sent stoppedHere()
    {
        return {ItemResult{ItemState::Stopped, kStoppedReason, FailureKind::None}};
    }
    static Sent failed(const QString& reason, FailureKind kind)
    {
        return {ItemResult{ItemState::Failed, reason, kind}};
    }
    bool isDone() const { return result.state == ItemState::Done; }
};

// What one send to the panel has found out so far, carried from each step to the next.
struct PanelTransfer::Pass {
    PanelOutcome outcome;
    QString lockPath;
    int itemCount = 0;
    // What the progress display counts: the local size of every item that can be sent.
    QList<qint64> itemBytes;
    qint64 totalBytes = 0;
    // Per item: how it went; nothing while it was not gone through (the stop came first).
    QList<std::optional<ItemResult>> results;
    std::vector<FileReplacement> replacements; // the media files that differ
    bool itemsStopped = false;                 // the stop left an item unsent
};

} // namespace clipvane
