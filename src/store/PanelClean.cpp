/*
 * Cleans a panel's data folder over SFTP. It connects, takes the panel's lock unless in a dry run,
 * and reads the panel's contents. It then builds one list of paths: unused media and .part files
 * first, then the files of the programs asked for. A dry run stops there. A real run checks the
 * lock again, removes the paths in one pipelined call, removes each emptied program folder,
 * releases the lock and appends a journal line. cleanOutcomeText turns the outcome into the Czech
 * summary shown to the user.
 */
#include "store/PanelClean.h"

#include "library/FileProps.h"
#include "store/PanelContents.h"
#include "store/PanelLock.h"
#include "store/PanelStatus.h"
#include "store/Transfer.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <optional>

namespace clipvane {

namespace {

// Suffix of a partly sent file; its base name decides whether a program still names it.
const QString kPartSuffix = QStringLiteral(".part");

// Puts an asked program name in the form program names take on the panel, with backslashes between
// levels and no trailing separator: "news/daily/" gives "news\daily". Case is kept; the lookup
// below ignores it.
QString programKey(const QString& name)
{
    QString key = name;
    key.replace(u'/', u'\\');
    while (key.endsWith(u'\\'))
        key.chop(1);
    return key;
}

} // namespace

Result<CleanOutcome> cleanPanel(const PanelTask& task, SftpClient& client, SftpSettings settings,
                                const CleanOptions& options)
{
    using Cleaned = Result<CleanOutcome>;
    const QString title = panelTitle(task.panel, task.name);
    const QString dataFolder = remoteDataFolder(task.remoteDataDir);
    // remoteDataFolder gives "." for an empty setting. Both "." and "/" are refused before
    // connecting, since every removal path lies below this folder.
    if (dataFolder == QLatin1String(".") || dataFolder == QLatin1String("/"))
        return Cleaned::failed(
            QStringLiteral("%1: datová složka panelu není nastavena nebo je to kořen serveru - "
                           "úklid by sahal mimo ni, nic nebylo odstraněno")
                .arg(title));
    // Taken before connecting, so the journal line covers the whole run, the connection included.
    const QDateTime start = QDateTime::currentDateTimeUtc();
    if (const SftpResult connected = connectToPanel(client, task, settings); !connected) {
        client.sftpDisconnect();
        return Cleaned::failed(QStringLiteral("Nepodařilo se spojit s panelem %1 (%2).")
                                   .arg(title, connected.reason()));
    }
    const QString lockPath = panelLockPath(task.remoteDataDir);
    // Stays empty in a dry run, which removes nothing and so takes no lock; every use of *token
    // lies past the dry-run return.
    std::optional<PanelLockToken> token;
    if (!options.dryRun) {
        const Result<PanelLockToken> taken = takePanelLock(client, lockPath, task.panel);
        if (!taken) {
            client.sftpDisconnect();
            return Cleaned::failed(QStringLiteral("%1: %2").arg(title, taken.reason()));
        }
        token = taken.value();
    }
    // Every way out lets the lock go.
    const auto refuse = [&](const QString& reason) {
        if (token) {
            (void)releasePanelLock(client, lockPath, *token);
            endPanelLockSend(*token);
        }
        client.sftpDisconnect();
        return Cleaned::failed(
            QStringLiteral("%1: %2 - na panelu nebylo nic odstraněno").arg(title, reason));
    };

    const SftpValue<PanelContents> read = readPanelContents(client, task);
    if (!read)
        return refuse(read.reason());
    const PanelContents& contents = read.value();
    QStringList unreadable;
    // A program that was not understood could name any file, so a single one stops the whole
    // clean-up before anything is chosen.
    for (const PanelProgram& program : contents.programs) {
        if (!program.understood)
            unreadable.append(QStringLiteral("program \"%1\": %2")
                                  .arg(printableKey(program.name), printableKey(program.why)));
    }
    if (!unreadable.isEmpty())
        return refuse(unreadable.join(QStringLiteral("; ")));

    // The programs to remove, and what each of their folders holds (files only).
    QSet<QString> removedPrograms;
    QList<CleanedFile> programFiles;
    QStringList programFolders;
    // Each asked program must be on the panel; a missing name, or one of separators only, refuses
    // the whole run instead of being skipped.
    for (const QString& asked : options.programs) {
        const QString key = programKey(asked);
        const auto found = std::find_if(
            contents.programs.cbegin(), contents.programs.cend(), [&](const PanelProgram& program) {
                return program.name.compare(key, Qt::CaseInsensitive) == 0;
            });
        if (key.isEmpty() || found == contents.programs.cend())
            return refuse(QStringLiteral("program \"%1\" na panelu není").arg(printableKey(asked)));
        const SftpValue<QList<RemoteListedEntry>> listing = client.sftpList(found->folder);
        if (!listing)
            return refuse(QStringLiteral("složku programu \"%1\" nelze přečíst: %2")
                              .arg(printableKey(found->name), listing.reason()));
        // Only a folder of plain files is taken; a subfolder, link or other entry inside makes the
        // run refuse, since only files are removed before the folder itself.
        for (const RemoteListedEntry& item : listing.value()) {
            if (item.entry.kind != RemoteKind::File)
                return refuse(QStringLiteral("složka programu \"%1\" obsahuje jiné položky než "
                                             "soubory (%2) - odstraňte ji na panelu ručně")
                                  .arg(printableKey(found->name), printableKey(item.name)));
            // Program files carry their full remote path, so the folder check after the removals
            // can match them by prefix.
            programFiles.append({found->folder + u'/' + item.name, item.entry.size, QString()});
        }
        removedPrograms.insert(found->name);
        programFolders.append(found->folder);
    }

    // Media keys named by every program that stays; media named only by removed programs count as
    // unused in this same run.
    QSet<QString> named;
    for (const PanelProgram& program : contents.programs) {
        if (removedPrograms.contains(program.name))
            continue;
        for (const QString& media : program.media)
            named.insert(panelMediaKey(media));
    }
    CleanOutcome outcome;
    outcome.panel = task.panel;
    QStringList paths;
    for (const PanelFile& file : contents.files) {
        if (file.entry.kind != RemoteKind::File)
            continue; // a link or a special file is never removed
        bool remove = false;
        // A .part file goes when it is older than kPartMaxAgeSeconds, or when no remaining program
        // names its base ("clip.avi" for "clip.avi.part"). An unknown modification time never
        // makes it old.
        if (file.relative.endsWith(kPartSuffix)) {
            const QString base = file.relative.chopped(kPartSuffix.size());
            const bool old = file.entry.modified.isValid() &&
                             file.entry.modified.secsTo(options.now) > kPartMaxAgeSeconds;
            remove = old || !named.contains(panelMediaKey(base));
        } else {
            remove = !named.contains(panelMediaKey(file.relative));
        }
        if (!remove)
            continue;
        // An unknown (negative) size counts as 0 bytes freed.
        outcome.files.append({file.relative, std::max<qint64>(0, file.entry.size), QString()});
        paths.append(file.remotePath);
    }
    // Media entries take indexes 0 to mediaCount-1 in both outcome.files and paths, and program
    // files follow, so each index matches one removal result.
    const qsizetype mediaCount = paths.size();
    for (const CleanedFile& file : std::as_const(programFiles)) {
        outcome.files.append({file.path, std::max<qint64>(0, file.bytes), QString()});
        paths.append(file.path);
    }

    // A dry run counts every chosen file as freed and every asked folder as removed, then returns
    // without removing or journaling anything.
    if (options.dryRun) {
        for (const CleanedFile& file : std::as_const(outcome.files))
            outcome.freedBytes += file.bytes;
        outcome.programsRemoved = programFolders;
        client.sftpDisconnect();
        return outcome;
    }

    // The lock is still ours right before anything goes.
    if (const Result<void> held = checkPanelLock(client, lockPath, *token); !held)
        return refuse(held.reason());
    // Results come in the order of paths. A path with no result, past the end of a shorter list,
    // is marked with kStoppedReason and counted as a failure.
    const QList<SftpResult> results = client.sftpRemoveMany(paths);
    for (qsizetype i = 0; i < outcome.files.size(); ++i) {
        CleanedFile& file = outcome.files[i];
        if (i < results.size() && results[i]) {
            outcome.freedBytes += file.bytes;
        } else {
            file.why = i < results.size() ? results[i].reason() : kStoppedReason;
            ++outcome.failures;
        }
    }
    // A program's folder goes once its files went.
    for (qsizetype p = 0; p < programFolders.size(); ++p) {
        // Only program files, from mediaCount on, are checked. A folder holding any file that
        // stayed is kept and counted as a failure, as is a failed sftpRmdir.
        bool emptied = true;
        for (qsizetype i = mediaCount; i < outcome.files.size(); ++i) {
            if (outcome.files[i].path.startsWith(programFolders[p] + u'/') &&
                !outcome.files[i].why.isEmpty())
                emptied = false;
        }
        if (emptied && client.sftpRmdir(programFolders[p]))
            outcome.programsRemoved.append(programFolders[p]);
        else
            ++outcome.failures;
    }
    // The lock file is released only while the link is up; endPanelLockSend runs either way.
    if (client.sftpConnected()) {
        (void)releasePanelLock(client, lockPath, *token);
    }
    endPanelLockSend(*token);
    client.sftpDisconnect();

    // An empty path skips the journal. A failed write reports the run as failed although the
    // removals already happened; the message carries the freed bytes.
    if (!options.journalPath.isEmpty()) {
        JournalEntry entry;
        entry.start = start;
        entry.end = QDateTime::currentDateTimeUtc();
        entry.computer = thisComputer();
        entry.panel = task.panel;
        entry.panelName = task.name;
        entry.host = task.host;
        entry.result = JournalResult::Clean;
        entry.files = outcome.files.size() - outcome.failures;
        entry.bytes = outcome.freedBytes;
        if (const Result<void> written = appendJournal({entry}, options.journalPath); !written)
            return Cleaned::failed(
                QStringLiteral("%1: úklid proběhl (uvolněno %2 B), ale deník odesílání nelze "
                               "zapsat: %3")
                    .arg(title)
                    .arg(outcome.freedBytes)
                    .arg(written.reason()));
    }
    return outcome;
}

// Files with an empty why count as done. Each file with a reason gets its own line before the
// summary, and the size appears both in Czech formatting and in raw bytes.
QString cleanOutcomeText(const PanelTask& task, const CleanOutcome& outcome, bool dryRun)
{
    const QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
    qsizetype done = 0;
    for (const CleanedFile& file : outcome.files)
        done += file.why.isEmpty() ? 1 : 0;
    QString failures;
    for (const CleanedFile& file : outcome.files) {
        if (!file.why.isEmpty())
            failures += QStringLiteral("Soubor \"%1\" nelze odstranit (%2)\n")
                            .arg(printableKey(file.path), printableKey(file.why));
    }
    const QString title = panelTitle(task.panel, task.name);
    const QString summary =
        dryRun ? QStringLiteral("%1: úklid by odstranil %2 souborů a uvolnil %3 (%4 B)\n")
               : QStringLiteral("%1: odstraněno %2 souborů, uvolněno %3 (%4 B)\n");
    return failures + summary.arg(title)
                          .arg(done)
                          .arg(czech.formattedDataSize(outcome.freedBytes))
                          .arg(outcome.freedBytes);
}

} // namespace clipvane
