#pragma once
// SendJournal: the local record of what was sent to the panels and when. Every send pass
// and every clean-up appends one line per panel to "BIN/journal.tsv"; every "program.prg"
// sent is kept under its SHA-256 in "BIN/SENT", so that what a panel played at a given time
// can be read later exactly as it was sent.
//
// The journal is append-only: each line is written whole with one write to a file opened
// for appending, under an exclusive lock of the file (the window and the command line may
// append at once), and synced before the call returns. It stays bounded: once the file has
// reached kJournalRotateBytes, it becomes "journal.tsv.1" (replacing the generation before)
// and a new file is started; a reader reads both generations, the older first. A line is
//
//     START \t END \t COMPUTER \t N \t PANEL \t PROGRAM \t RESULT \t FILES \t BYTES \t SHA256 \t
//     HOST
//
// with the times in UTC (yyyy-MM-ddTHH:mm:ssZ), texts with their control characters written
// as "\xNN" (so no text holds a tab or a line break) and "-" for a SHA-256 that is not known.
// Lines that cannot be read (a cut last line, a line from a newer version with other
// fields) are skipped and counted. Only regular files are read, appended to or replaced.

#include "platform/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace clipvane {

inline const QString kJournalPath = QStringLiteral("BIN/journal.tsv");
inline const QString kSentProgramsFolder = QStringLiteral("BIN/SENT");
// The size at which the journal starts a new generation (two are kept: about 40,000 lines).
inline constexpr qint64 kJournalRotateBytes = 4 * 1024 * 1024;
// A generation is read only up to this size (a larger one is not ours to read whole).
inline constexpr qint64 kJournalReadBytes = 2 * kJournalRotateBytes;
// A kept "program.prg" is read only up to this size.
inline constexpr qint64 kSentProgramBytes = 64 * 1024 * 1024;

// How a pass ended on one panel.
enum class JournalResult { Done, Failed, Stopped, Nothing, Clean };

struct JournalEntry {
    QDateTime start; // UTC
    QDateTime end;   // UTC
    QString computer;
    int panel = 0; // 1..4
    QString panelName;
    QString host;
    QString program; // the program's name below PROG ("2024\spring"); empty for a clean-up
    JournalResult result = JournalResult::Done;
    qint64 files = 0; // files written (or removed, for a clean-up)
    qint64 bytes = 0; // bytes written (or freed)
    QString sha256;   // of the "program.prg" the panel holds after the pass; empty: unknown
};

// "done", "failed", "stopped", "nothing", "clean".
QString journalResultWord(JournalResult result);
std::optional<JournalResult> journalResultFromWord(QStringView word);

// UTC time as yyyy-MM-ddTHH:mm:ssZ.
QString journalTime(const QDateTime& time);

// One line of the journal, without its line break.
QString journalLine(const JournalEntry& entry);
// The entry of one line; nothing when the line is not one.
std::optional<JournalEntry> parseJournalLine(QStringView line);

// Appends the entries (one line each) to the journal at `path`, starting a new generation
// first when the file has grown to kJournalRotateBytes. The folder is made when missing.
Result<void> appendJournal(const std::vector<JournalEntry>& entries,
                           const QString& path = kJournalPath);

struct JournalContents {
    std::vector<JournalEntry> entries; // the older generation first, each in file order
    int skippedLines = 0;
};
// Both generations of the journal at `path`; no file is an empty journal.
Result<JournalContents> readJournal(const QString& path = kJournalPath);

// Lower-case hex SHA-256 of `bytes`.
QString sha256Hex(const QByteArray& bytes);

// Keeps `script` as "<folder>/<sha256>.prg" (written atomically once; a copy already there
// with the same content is kept) and gives its SHA-256.
Result<QString> keepSentProgram(const QByteArray& script,
                                const QString& folder = kSentProgramsFolder);
// The kept "program.prg" of that SHA-256, checked against it.
Result<QByteArray> readSentProgram(const QString& sha256,
                                   const QString& folder = kSentProgramsFolder);

// This computer's name as the journal and the panel's lock give it.
QString thisComputer();

} // namespace clipvane
