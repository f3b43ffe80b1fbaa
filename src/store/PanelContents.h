#pragma once
// PanelContents: what a panel holds, read from the panel itself over its SFTP login — the
// programs under its program folder with the media their "program.prg" names, every file
// under its data folder, and the small record of the last complete send that a send leaves
// beside the panel's lock. Panel status and clean-up both start from it; nothing here
// changes anything on the panel except writeLastSendRecord.
//
// Bounds: a walk lists at most kMostPanelEntries entries and kMostPanelDepth levels below
// its folder (each listing also within the client's own bounds); a "program.prg" is read
// only when it is a regular file of at most kMostPanelScriptBytes, and the record only up to
// kMostSendRecordBytes. Links are listed as links and never followed.

#include "platform/Result.h"
#include "store/PanelTransfer.h"
#include "store/SftpClient.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace clipvane {

inline constexpr qsizetype kMostPanelEntries = 200000;
inline constexpr int kMostPanelDepth = 32;
// A loop of 100,000 entries makes a script of about 10 MB.
inline constexpr qint64 kMostPanelScriptBytes = 32 * 1024 * 1024;

// The record of the last complete send, in the panel's data folder next to its lock:
// UTF-8 text, one "key=value" line each (LF), keys program, time (UTC
// yyyy-MM-ddTHH:mm:ssZ), computer and sha256 (of the "program.prg" sent); unknown keys are
// skipped, so later versions may add lines.
inline const QString kSendRecordName = QStringLiteral(".clipvane.sent");
inline constexpr qint64 kMostSendRecordBytes = 4096;

struct LastSendRecord {
    QString program; // "\" between levels
    QDateTime time;  // UTC
    QString computer;
    QString sha256;
};

QByteArray sendRecordText(const LastSendRecord& record);
// The record of a body; nothing when it is not one (no program or no valid time).
std::optional<LastSendRecord> parseSendRecord(const QByteArray& body);

// Writes the record into the data folder: a file of its own name first, then put in the
// record's place (the old record removed just before), so that a reader finds either a
// whole record or none.
SftpResult writeLastSendRecord(SftpClient& client, const QString& remoteDataDir,
                               const LastSendRecord& record);

// The media a "program.prg" names (its AVI and PICT lines), as written there: relative to
// the data folder, "\" between levels. A script that cannot be understood — not text, an
// AVI or PICT line without one quoted name, a name that is absolute or leaves the data
// folder — gives the reason, naming the line.
Result<QStringList> panelScriptMedia(const QByteArray& script);

// One program on the panel: a folder under the program folder that holds "program.prg".
struct PanelProgram {
    QString name;   // relative to the program folder, "\" between levels
    QString folder; // remote path
    RemoteEntry script;
    RemoteEntry xml; // Missing when there is none
    QStringList media;
    bool understood = false;
    QString why; // when not understood: why it cannot be read or understood
};

// An entry under the data folder (no folders).
struct PanelFile {
    QString relative; // "\" between levels
    QString remotePath;
    RemoteEntry entry;
};

struct PanelContents {
    QList<PanelProgram> programs; // in the order of the walk
    QList<PanelFile> files;       // regular files, links and others, never folders
    bool sendRecordSeen = false;  // the record's name stands in the data folder
};

// The data folder as a remote folder to list: "/" stays, a trailing "/" goes, none is
// the login's own folder (".").
QString remoteDataFolder(const QString& remoteDataDir);

// Reads the panel's programs and files over a connected client. Fails only when the
// connection is lost or a bound is passed; a folder that does not exist holds nothing, and
// a program that cannot be read or understood is listed with its reason.
SftpValue<PanelContents> readPanelContents(SftpClient& client, const PanelTask& task);

// The record of the last send when the data folder holds one that can be read.
std::optional<LastSendRecord> readLastSendRecord(SftpClient& client, const QString& remoteDataDir);

// Whether a program's media key names `relative` (the panel may ignore letter case, so
// names that differ only there count as the same file).
QString panelMediaKey(const QString& relative);

} // namespace clipvane
