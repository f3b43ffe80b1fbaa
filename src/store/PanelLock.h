#pragma once
// PanelLock: the lock a sender holds on a panel while it changes anything there, the file
// ".clipvane.lock" in the panel's data folder.
//
// A sender creates the lock exclusively with its token (computer, process, start time and
// a random value) and reads it back: only a regular file that holds its own token is its
// lock, and no lock means no send. Whatever else stands at that place — a folder, a link,
// a pipe or a device, a file that cannot be read or that holds another token — fails the
// panel before anything on it is changed, with the reason and how to clear it. A server
// that does not honour the exclusive create is caught by the read-back, and by the check
// of the lock before the first old file on the panel is replaced.
//
// A lock left behind is taken over only when its sender is surely gone (a process of this
// computer that no longer runs, or a send of this process that has ended) or it is older
// than kPanelLockMaxAgeSeconds. A lock whose body cannot be read, or whose time lies more
// than kPanelLockFutureSeconds ahead, is an invalid lock: it is never taken over by
// itself, only broken on purpose after a question (PanelUnlock).
//
// Nothing here opens a remote entry before its kind is known: a pipe would hold the
// server's reader for good.

#include "platform/Result.h"
#include "store/SftpClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace clipvane {

inline const QString kPanelLockName = QStringLiteral(".clipvane.lock");
inline constexpr qint64 kPanelLockMaxAgeSeconds = 12 * 3600;
// A lock dated further ahead of this computer's clock is not believed.
inline constexpr qint64 kPanelLockFutureSeconds = 10 * 60;
// The most bytes a lock may have; this program writes about a hundred.
inline constexpr qint64 kPanelLockMaxBytes = 4096;

QString panelLockPath(const QString& remoteDataDir);

// Who wrote a lock.
struct PanelLockToken {
    QString host;
    qint64 process = 0;
    QDateTime since; // UTC
    QString nonce;   // random; empty in the locks of older versions

    // The token of a new send of this process: this computer, this process, now, and a
    // new random value.
    static PanelLockToken forThisSend();
    // The token a lock's body holds; nothing when the body is not such a text.
    static std::optional<PanelLockToken> parse(const QByteArray& body);
    QByteArray text() const;
    // "počítač HOST, proces N, od dd.MM.yyyy HH:mm:ss UTC", control characters escaped.
    QString holderText() const;
};

QString panelLockText(const QString& host, qint64 process, const QDateTime& since,
                      const QString& nonce = QString());

enum class PanelLockKind {
    None,    // nothing there
    Held,    // a lock with a readable token
    Invalid, // a regular file that is no readable lock, or one dated in the future
    Folder,
    Link,
    Special, // a pipe, a device or a socket
    Unknown, // the server could not be asked
};

// What stands at the lock's place.
struct PanelLockState {
    PanelLockKind kind = PanelLockKind::Unknown;
    std::optional<PanelLockToken> holder; // Held
    QByteArray body;                      // Held, Invalid: as far as it was read
    QDateTime written;                    // the entry's modification time, when known
    QString why;                          // Invalid, Unknown: the reason, in Czech

    // Whether `other` shows the same entry (so that what was asked about is what goes).
    bool sameAs(const PanelLockState& other) const;
    // Seconds since the lock was made (its token's time, else its modification time);
    // nothing when neither is known.
    std::optional<qint64> ageSeconds(const QDateTime& now) const;
};

// Looks at the lock's place; changes nothing.
PanelLockState inspectPanelLock(SftpClient& client, const QString& lockPath,
                                const QDateTime& now = QDateTime::currentDateTimeUtc());

// Takes the lock of panel `panel` (1..4, named in the advice how to clear a lock); its
// token, or the reason the panel is not sent to. The lock's folder (the panel's data
// folder) is made when it is missing; `folderMissing` tells that it could not be.
Result<PanelLockToken> takePanelLock(SftpClient& client, const QString& lockPath, int panel,
                                     bool* folderMissing = nullptr);

// Whether the lock still holds `token`; the reason when it does not (another sender's
// token after a server that ignored the exclusive create, or a lock broken on purpose).
Result<void> checkPanelLock(SftpClient& client, const QString& lockPath,
                            const PanelLockToken& token);

// Removes the lock when it still holds `token`. Fails when the server could not be asked
// or refused the removal; done also when it holds another token, which is then left as it
// is.
SftpResult releasePanelLock(SftpClient& client, const QString& lockPath,
                            const PanelLockToken& token);

// The token's send has ended: a lock left behind with it is taken over by the next send
// of this process. (Called by releasing, and by a send whose lock could not be removed.)
void endPanelLockSend(const PanelLockToken& token);

// How long ago, in Czech: "45 s", "12 min", "3 h 5 min", "2 d 4 h".
QString lockAgeText(qint64 seconds);

} // namespace clipvane
