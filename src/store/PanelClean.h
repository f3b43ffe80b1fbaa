#pragma once
// PanelClean: the clean-up of a panel's data folder — removing the files that no
// "program.prg" on the panel names, and ".part" files that no program names or that are
// older than kPartMaxAgeSeconds.
//
// Every program on the panel is read from the panel itself; when any "program.prg" there
// cannot be read or understood, nothing is removed on that panel. Only regular files below
// the data folder are removed: never a link (nor what it leads to), never a folder, never
// anything outside the data folder (a panel whose data folder is not set, or is the
// server's root, is refused). A program's folder goes only when it is named; its media
// then count as unused in the same run. The panel's lock is taken as a send takes it, so a
// clean-up and a send never run at once; the lock is checked again right before the
// removals. The removals are pipelined (SftpClient::sftpRemoveMany).

#include "platform/Result.h"
#include "store/PanelTransfer.h"
#include "store/SendJournal.h"
#include "store/SftpClient.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace clipvane {

inline constexpr qint64 kPartMaxAgeSeconds = 7 * 24 * 3600;

struct CleanOptions {
    bool dryRun = false;  // only answer what would be removed; no lock, no journal
    QStringList programs; // programs to remove by name ("\" or "/" between levels)
    QDateTime now = QDateTime::currentDateTimeUtc();
    QString journalPath = kJournalPath; // empty: no journal line
};

struct CleanedFile {
    QString path; // relative to the data folder (a program's file: its remote path)
    qint64 bytes = 0;
    QString why; // empty: removed (or, in a dry run, to be removed); else why it stayed
};

struct CleanOutcome {
    int panel = 0;
    QList<CleanedFile> files;
    QStringList programsRemoved;
    qint64 freedBytes = 0; // of the files removed (in a dry run: that would be)
    int failures = 0;      // files that could not be removed
};

// Cleans the panel over `client`; what was removed, or why nothing was.
Result<CleanOutcome> cleanPanel(const PanelTask& task, SftpClient& client, SftpSettings settings,
                                const CleanOptions& options);

// What the user is told after the list of files: the files that stayed and why, how many
// were removed (or would be) and the bytes freed.
QString cleanOutcomeText(const PanelTask& task, const CleanOutcome& outcome, bool dryRun);

} // namespace clipvane
