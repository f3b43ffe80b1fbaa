/*
 * Reads how each panel stands over SFTP and renders the result as tab-separated lines or readable
 * Czech text. readOnePanelStatus connects, reads free space, the lock, the listing and the last
 * send record, then disconnects. It compares the listing against this computer's program folders
 * and data folder entirely offline. readPanelStatus runs one such read per panel on its own thread
 * with its own client and keeps results in request order. statusTsv and statusText only format
 * PanelStatus values, and PanelStatus::fine reduces one panel to a yes/no.
 */
#include "store/PanelStatus.h"

#include "library/FileProps.h"
#include "library/FileSystem.h"
#include "platform/FileNames.h"
#include "store/LocalFile.h"
#include "store/PanelLock.h"
#include "store/PanelUnlock.h"
#include "store/Transfer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QThreadPool>

#include <algorithm>

namespace clipvane {

namespace {

// Looked up with findFileNoCase, so a local "Program.PRG" is found as well.
const QString kScriptName = QStringLiteral("program.prg");
const QString kXmlName = QStringLiteral("program.xml");
// A listed file ending in this suffix is reported as Partial and never as Unused.
const QString kPartSuffix = QStringLiteral(".part");

// An invalid time gives "-", so a TSV column is never empty.
QString utcText(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
                          : QStringLiteral("-");
}

// Turns "clips/a.jpg" into "clips\a.jpg", so media names written with either separator give the
// same key in exact and reported.
QString normalKey(const QString& path)
{
    QString key = path;
    key.replace(u'/', u'\\');
    return key;
}

// Whether the panel's copy of a local file is current (a missing local file counts as
// current: there is nothing to compare).
bool sameOnPanel(const QString& localPath, const RemoteEntry& remote)
{
    // A missing or non-regular local file returns true, so only files present here can make a
    // program or item differ.
    const std::optional<LocalFile> local = statLocal(localPath);
    if (!local || !local->regular)
        return true;
    // A remote entry that is not a plain file always counts as different.
    return remote.kind == RemoteKind::File &&
           panelCopyCurrent(*local, remote.size, remote.modified);
}

// Returns an empty string for None, Unknown and a Held lock without a holder; the caller treats
// empty as "no send under way".
QString lockText(const PanelLockState& lock)
{
    switch (lock.kind) {
    case PanelLockKind::Held:
        return lock.holder ? lock.holder->holderText() : QString();
    case PanelLockKind::Invalid:
        return QStringLiteral("neplatný zámek (%1)").arg(printableKey(lock.why));
    case PanelLockKind::Folder:
        return QStringLiteral("na místě zámku je složka");
    case PanelLockKind::Link:
        return QStringLiteral("na místě zámku je odkaz");
    case PanelLockKind::Special:
        return QStringLiteral("na místě zámku je zvláštní soubor");
    case PanelLockKind::None:
    case PanelLockKind::Unknown:
        break;
    }
    return QString();
}

QString bytesText(qint64 bytes)
{
    return QLocale(QLocale::Czech, QLocale::CzechRepublic).formattedDataSize(bytes);
}

} // namespace

// Takes the connection fields from unlockTask and adds the remote program folder needed to list
// programs.
PanelTask panelStatusTask(const SftpInfoTAG& info, int panel)
{
    PanelTask task = unlockTask(info, panel);
    task.remoteProgramDir = info.RPROG;
    return task;
}

// The words used in the PROGRAM lines of statusTsv; an out-of-range value gives an empty string.
QString programStateWord(ProgramState state)
{
    switch (state) {
    case ProgramState::Current:
        return QStringLiteral("current");
    case ProgramState::Differs:
        return QStringLiteral("differs");
    case ProgramState::OnlyOnPanel:
        return QStringLiteral("only-on-panel");
    case ProgramState::Missing:
        return QStringLiteral("missing");
    }
    return QString();
}

// The words used in the FILE lines of statusTsv; an out-of-range value gives an empty string.
QString fileStateWord(FileState state)
{
    switch (state) {
    case FileState::Missing:
        return QStringLiteral("missing");
    case FileState::Differs:
        return QStringLiteral("differs");
    case FileState::Unused:
        return QStringLiteral("unused");
    case FileState::Partial:
        return QStringLiteral("partial");
    }
    return QString();
}

// Unused and Partial files and OnlyOnPanel programs do not make a panel not fine. Missing or
// Differs files, and Differs, Missing or unreadable programs, do.
bool PanelStatus::fine(const QString& asked) const
{
    if (!reached || !reason.isEmpty())
        return false;
    for (const FileStatus& file : files) {
        if (file.state == FileState::Missing || file.state == FileState::Differs)
            return false;
    }
    // With a name asked for, the result stays false unless a listed program matches it
    // case-insensitively and is Current. When several entries match, the last one decides.
    bool askedCurrent = asked.isEmpty();
    for (const ProgramStatus& program : programs) {
        if (program.state == ProgramState::Differs || program.state == ProgramState::Missing ||
            !program.why.isEmpty())
            return false;
        if (!asked.isEmpty() && program.name.compare(asked, Qt::CaseInsensitive) == 0)
            askedCurrent = program.state == ProgramState::Current;
    }
    return askedCurrent;
}

SftpResult connectToPanel(SftpClient& client, const PanelTask& task, SftpSettings settings)
{
    // An empty host fails before the client is configured or touched.
    if (task.host.isEmpty())
        return SftpResult::failed(SftpFailure::Connection,
                                  QStringLiteral("panel nemá v nastavení zadaný server"));
    // Nothing is recorded here: an unknown server is refused, and the client's reason says
    // how to make it known.
    settings.recordNewHostKeys = false;
    // Settings must reach the client before sftpConnect, since the host key check happens during
    // connection.
    client.configure(settings);
    // Each step runs only if the previous one succeeded, so the first failure's result and reason
    // are what is returned.
    SftpResult connected = client.sftpConnect(task.host, task.port);
    if (connected)
        connected = client.sftpLogin(task.login, task.password);
    if (connected)
        connected = client.sftpStart();
    return connected;
}

PanelStatus readOnePanelStatus(const StatusRequest& request, const PanelTask& task,
                               SftpClient& client, SftpSettings settings)
{
    PanelStatus status;
    status.panel = task.panel;
    status.name = task.name;
    // connectMs covers connect, login and start together, and is measured on failure too.
    QElapsedTimer timer;
    timer.start();
    const SftpResult connected = connectToPanel(client, task, settings);
    status.connectMs = timer.elapsed();
    if (!connected) {
        status.reason = connected.reason();
        // The client is disconnected even after a failed or partial connection, so it is not left
        // half-open.
        client.sftpDisconnect();
        return status;
    }
    // Set before the listing is read, so a panel can be reached and still carry a reason when
    // reading its contents fails.
    status.reached = true;

    // A server without the space extension answers "unknown"; so does one that refuses.
    if (const auto space = client.sftpSpace(remoteDataFolder(task.remoteDataDir)); space)
        status.space = space.value();
    status.lockHolder = lockText(inspectPanelLock(client, panelLockPath(task.remoteDataDir)));
    const SftpValue<PanelContents> read = readPanelContents(client, task);
    // On a listing failure, space and lock holder are kept, but programs and files stay empty.
    if (!read) {
        status.reason = read.reason();
        client.sftpDisconnect();
        return status;
    }
    const PanelContents& contents = read.value();
    // The last send record is fetched only when the listing saw it, which saves a failing read.
    if (contents.sendRecordSeen)
        status.lastSend = readLastSendRecord(client, task.remoteDataDir);
    // From here on everything is local: the connection is closed before any comparison with this
    // computer's files.
    client.sftpDisconnect();

    // Holds pointers into contents.files, which stay valid until this function returns because
    // read lives that long.
    QHash<QString, const PanelFile*> exact; // by relative path as listed
    for (const PanelFile& file : contents.files)
        exact.insert(file.relative, &file);
    // named is keyed by panelMediaKey, while exact and reported use the normalised path as it
    // stands.
    QSet<QString> named; // panelMediaKey of every file a program names
    QSet<QString> reported;
    QList<FileStatus> missing;
    // A medium missing on the panel is reported once even when several programs name it. Its bytes
    // are this computer's size, or -1 when it is not here either.
    for (const PanelProgram& program : contents.programs) {
        for (const QString& media : program.media) {
            const QString key = normalKey(media);
            named.insert(panelMediaKey(key));
            if (!exact.contains(key) && !reported.contains(key)) {
                reported.insert(key);
                const std::optional<LocalFile> local =
                    statLocal(joinLocal(request.localDataDir, key));
                missing.append({FileState::Missing, local ? local->size : -1, key});
            }
        }
    }

    // The programs: this computer's when it has them, compared as a send compares.
    const LocalProgram* asked = request.program ? &*request.program : nullptr;
    bool askedSeen = false;
    QList<FileStatus> differing;
    for (const PanelProgram& program : contents.programs) {
        ProgramStatus shown;
        shown.name = program.name;
        shown.date = program.script.modified;
        shown.why = program.why;
        // Program names match case-insensitively, so "Shop\A" on the panel is the asked "shop\a".
        const bool isAsked = asked && program.name.compare(asked->name, Qt::CaseInsensitive) == 0;
        const QString localFolder =
            isAsked ? asked->folder : joinLocal(request.localProgramsDir, program.name);
        const QString localScript = findFileNoCase(keyToLocal(localFolder), kScriptName);
        // A program that is not the asked one is compared only when localProgramsDir is set and
        // its local program.prg exists. With an empty localProgramsDir, every other program is
        // OnlyOnPanel.
        const bool here =
            (isAsked || !request.localProgramsDir.isEmpty()) && statLocal(localScript).has_value();
        // The asked program is always compared, even without a local script; a missing local
        // script then counts as matching.
        if (!here && !isAsked) {
            shown.state = ProgramState::OnlyOnPanel;
        } else {
            // Both program.prg and program.xml must match, and the panel's script must have been
            // understood, for the program to be Current.
            bool same = sameOnPanel(localScript, program.script);
            const QString localXml = findFileNoCase(keyToLocal(localFolder), kXmlName);
            same = sameOnPanel(localXml, program.xml) && same;
            shown.state =
                same && program.understood ? ProgramState::Current : ProgramState::Differs;
        }
        askedSeen = askedSeen || isAsked;
        status.programs.append(shown);
    }
    if (asked) {
        // Its media, as a send would compare them.
        bool mediaDiffer = false;
        // Items for which leavesBaseFolder holds are skipped entirely.
        for (const QString& item : asked->items) {
            const QString key = normalKey(item);
            if (leavesBaseFolder(key))
                continue;
            const PanelFile* onPanel = exact.value(key);
            // An item absent from the panel is compared against an empty RemoteEntry. An item
            // absent here as well counts as matching and is skipped.
            if (sameOnPanel(joinLocal(request.localDataDir, key),
                            onPanel ? onPanel->entry : RemoteEntry{}))
                continue;
            mediaDiffer = true;
            // reported is shared with the missing loop above, so a medium already listed as
            // Missing is not listed again as Differs.
            if (!reported.contains(key)) {
                reported.insert(key);
                differing.append({FileState::Differs, onPanel ? onPanel->entry.size : -1, key});
            }
        }
        // When the asked program is not on the panel, it is appended last as Missing with no date.
        if (!askedSeen) {
            status.programs.append({asked->name, ProgramState::Missing, QDateTime(), QString()});
        } else if (mediaDiffer) {
            // A differing medium marks the asked program Differs even when its script and XML
            // matched.
            for (ProgramStatus& program : status.programs) {
                if (program.name.compare(asked->name, Qt::CaseInsensitive) == 0)
                    program.state = ProgramState::Differs;
            }
        }
    }

    QList<FileStatus> unused;
    QList<FileStatus> partial;
    for (const PanelFile& file : contents.files) {
        if (file.entry.kind != RemoteKind::File)
            continue; // links and the like are neither media nor ours to count
        // The partial check comes first, so a ".part" file is never counted as Unused, even if no
        // program names it.
        if (file.relative.endsWith(kPartSuffix))
            partial.append({FileState::Partial, file.entry.size, file.relative});
        else if (!named.contains(panelMediaKey(file.relative)))
            unused.append({FileState::Unused, file.entry.size, file.relative});
    }
    // This order is what statusText and the header promise: missing, differing, unused, then
    // partial.
    status.files = missing + differing + unused + partial;
    return status;
}

std::vector<PanelStatus> readPanelStatus(const StatusRequest& request, SftpClientFactory clients,
                                         SftpSettings settings)
{
    // Presized so each task writes only its own slot, with no locking between tasks.
    std::vector<PanelStatus> statuses(request.panels.size());
    QThreadPool pool;
    // One thread per panel. The minimum of 1 keeps the pool valid when the request has no panels.
    pool.setMaxThreadCount(std::max<int>(1, static_cast<int>(request.panels.size())));
    for (size_t i = 0; i < request.panels.size(); ++i) {
        // request, clients, settings and statuses are captured by reference; they outlive the
        // tasks because waitForDone blocks until every task has ended.
        pool.start([&, i] {
            // Each task asks the factory for its own client, so the factory is called from several
            // threads at once.
            const std::unique_ptr<SftpClient> client = clients();
            statuses[i] = readOnePanelStatus(request, request.panels[i], *client, settings);
        });
    }
    pool.waitForDone();
    return statuses;
}

QString statusTsv(const std::vector<PanelStatus>& panels)
{
    QString text;
    // -1, meaning unknown, prints as "-".
    const auto number = [](qint64 value) {
        return value < 0 ? QStringLiteral("-") : QString::number(value);
    };
    for (const PanelStatus& panel : panels) {
        // For example "PANEL\t2\tHall\tok\t1000\t5000\t-": number, name, reachability, free and
        // total bytes, and lock holder, with "-" for unknown space or no lock.
        text += QStringLiteral("PANEL\t%1\t%2\t%3\t%4\t%5\t%6\n")
                    .arg(panel.panel)
                    .arg(printableKey(panel.name),
                         panel.reached ? QStringLiteral("ok") : QStringLiteral("unreachable"),
                         number(panel.space ? panel.space->free : -1),
                         number(panel.space ? panel.space->total : -1),
                         panel.lockHolder.isEmpty() ? QStringLiteral("-")
                                                    : printableKey(panel.lockHolder));
        // An unreachable panel has no programs or files, so it yields only its PANEL line.
        for (const ProgramStatus& program : panel.programs) {
            text += QStringLiteral("PROGRAM\t%1\t%2\t%3\t%4\n")
                        .arg(panel.panel)
                        .arg(printableKey(program.name), programStateWord(program.state),
                             utcText(program.date));
        }
        for (const FileStatus& file : panel.files) {
            text +=
                QStringLiteral("FILE\t%1\t%2\t%3\t%4\n")
                    .arg(panel.panel)
                    .arg(fileStateWord(file.state), number(file.bytes), printableKey(file.path));
        }
    }
    return text;
}

QString statusText(const std::vector<PanelStatus>& panels)
{
    QString text;
    for (const PanelStatus& panel : panels) {
        text += panelTitle(panel.panel, printableKey(panel.name)) + QLatin1Char('\n');
        // For an unreachable panel only the reason is printed; space, lock and programs are
        // skipped.
        if (!panel.reached) {
            text += QStringLiteral("  nedostupný: %1\n").arg(printableKey(panel.reason));
            continue;
        }
        text += QStringLiteral("  dostupný, spojení %1 ms\n").arg(panel.connectMs);
        text += panel.space ? QStringLiteral("  volné místo: %1 z %2\n")
                                  .arg(bytesText(panel.space->free), bytesText(panel.space->total))
                            : QStringLiteral("  volné místo: neznámé\n");
        if (!panel.lockHolder.isEmpty())
            text += QStringLiteral("  probíhá odesílání: %1\n").arg(printableKey(panel.lockHolder));
        if (panel.lastSend) {
            text += QStringLiteral("  poslední úplné odeslání: %1, %2 UTC, počítač %3\n")
                        .arg(printableKey(panel.lastSend->program),
                             panel.lastSend->time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                             printableKey(panel.lastSend->computer));
        }
        if (!panel.reason.isEmpty())
            text += QStringLiteral("  CHYBA: %1\n").arg(printableKey(panel.reason));
        for (const ProgramStatus& program : panel.programs) {
            QString state;
            switch (program.state) {
            case ProgramState::Current:
                state = QStringLiteral("aktuální");
                break;
            case ProgramState::Differs:
                state = QStringLiteral("liší se");
                break;
            case ProgramState::OnlyOnPanel:
                state = QStringLiteral("jen na panelu");
                break;
            case ProgramState::Missing:
                state = QStringLiteral("na panelu chybí");
                break;
            }
            text +=
                QStringLiteral("  program %1: %2%3\n")
                    .arg(printableKey(program.name), state,
                         program.date.isValid()
                             ? QStringLiteral(", ") +
                                   program.date.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
                                   QStringLiteral(" UTC")
                             : QString());
            if (!program.why.isEmpty())
                text += QStringLiteral("    nelze přečíst: %1\n").arg(printableKey(program.why));
        }
        // Indexed by FileState in declaration order, Missing 0 through Partial 3. Negative sizes
        // add 0, so unknown sizes do not lower the totals.
        qint64 counts[4] = {};
        qint64 bytes[4] = {};
        for (const FileStatus& file : panel.files) {
            const auto index = static_cast<size_t>(file.state);
            ++counts[index];
            bytes[index] += std::max<qint64>(0, file.bytes);
            // Only missing and differing files are listed by name; unused and partial files are
            // summarised as a count and size below.
            if (file.state == FileState::Missing)
                text += QStringLiteral("  chybí: %1\n").arg(printableKey(file.path));
            else if (file.state == FileState::Differs)
                text += QStringLiteral("  liší se: %1\n").arg(printableKey(file.path));
        }
        text += QStringLiteral("  nepoužité soubory: %1 (%2)\n")
                    .arg(counts[static_cast<size_t>(FileState::Unused)])
                    .arg(bytesText(bytes[static_cast<size_t>(FileState::Unused)]));
        text += QStringLiteral("  nedokončené soubory .part: %1 (%2)\n")
                    .arg(counts[static_cast<size_t>(FileState::Partial)])
                    .arg(bytesText(bytes[static_cast<size_t>(FileState::Partial)]));
    }
    return text;
}

} // namespace clipvane
