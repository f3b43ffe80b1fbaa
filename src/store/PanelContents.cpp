/*
 * Reads what a panel holds over SFTP, and writes and reads its last-send record. readPanelContents
 * first walks the program folder level by level. It collects each folder holding program.prg and
 * parses that script's AVI and PICT lines into media names with panelScriptMedia. It then walks
 * the data folder the same way and lists every other file as a candidate, leaving out program
 * folders and the lock and record files. Both walks share one entry count and depth bound and fail
 * with ServerRefused past either. panelMediaKey gives the case-insensitive key that matches media
 * names to files.
 */
#include "store/PanelContents.h"

#include "library/FileProps.h"
#include "platform/Cp1250.h"
#include "store/PanelLock.h"

#include <QSet>
#include <QStringView>

#include <utility>

namespace clipvane {

namespace {

// Name of the record while it is written; it is renamed over kSendRecordName only once complete.
const QString kSendRecordNewName = QStringLiteral(".clipvane.sent.new");
const QString kScriptName = QStringLiteral("program.prg");
const QString kXmlName = QStringLiteral("program.xml");

// Joins without doubling the separator at the root: "/" and "a" give "/a", "/srv" and "a" give
// "/srv/a".
QString childPath(const QString& folder, const QString& name)
{
    if (folder == QLatin1String("/"))
        return u'/' + name;
    return folder + u'/' + name;
}

// A name that a key can carry: none that climbs, none with a separator of either kind (a
// hostile server could list "../x"). Entries with other names are left alone.
bool keyableName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/') && !name.contains(u'\\');
}

// Record values go through printableKey both when written and when parsed.
QString escapedText(const QString& text)
{
    return printableKey(text);
}

// One folder to list in a walk.
struct Pending {
    // The path to list; relative is the backslash-joined key below the walk's root, and depth
    // counts levels below it, the root being 0.
    QString remote;
    QString relative;
    int depth = 0;
};

using Listing = SftpValue<QList<RemoteListedEntry>>;

QString tooManyReason(const QString& root)
{
    return QStringLiteral("složka %1 panelu má více než %2 položek nebo více než %3 úrovní - "
                          "nebyla přečtena celá")
        .arg(root)
        .arg(kMostPanelEntries)
        .arg(kMostPanelDepth);
}

} // namespace

// Writes one key=value line each for program, time (UTC, ending in Z), computer and sha256;
// parseSendRecord reads this form back.
QByteArray sendRecordText(const LastSendRecord& record)
{
    const auto line = [](const char* key, const QString& value) {
        return QByteArray(key) + '=' + escapedText(value).toUtf8() + '\n';
    };
    return line("program", record.program) +
           line("time", record.time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))) +
           line("computer", record.computer) + line("sha256", record.sha256);
}

std::optional<LastSendRecord> parseSendRecord(const QByteArray& body)
{
    // An oversized body is rejected whole; readLastSendRecord reads one byte past the bound so
    // that this check can see it.
    if (body.size() > kMostSendRecordBytes)
        return std::nullopt;
    LastSendRecord record;
    for (const QByteArray& raw : body.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype equals = line.indexOf(u'=');
        // Lines with no '=' or an empty key are skipped. Unknown keys are ignored, and a later
        // line with the same key overwrites an earlier one.
        if (equals <= 0)
            continue;
        const QStringView key = QStringView(line).left(equals);
        const QString value = escapedText(line.mid(equals + 1));
        if (key == QLatin1String("program"))
            record.program = value;
        else if (key == QLatin1String("time"))
            record.time = QDateTime::fromString(value, QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
        else if (key == QLatin1String("computer"))
            record.computer = value;
        else if (key == QLatin1String("sha256"))
            record.sha256 = value;
    }
    // A record needs a program and a readable time; the other values may be empty.
    if (record.program.isEmpty() || !record.time.isValid())
        return std::nullopt;
    // Marks the time as UTC, matching the Z it was written with.
    record.time.setTimeSpec(Qt::UTC);
    return record;
}

// Converts to forward slashes and drops trailing ones but keeps a lone root: "data//" gives
// "data", "/" stays "/", and an empty setting gives ".".
QString remoteDataFolder(const QString& remoteDataDir)
{
    QString folder = toRemoteSlashes(remoteDataDir);
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder.isEmpty() ? QStringLiteral(".") : folder;
}

SftpResult writeLastSendRecord(SftpClient& client, const QString& remoteDataDir,
                               const LastSendRecord& record)
{
    const QString folder = remoteDataFolder(remoteDataDir);
    const QString target = childPath(folder, kSendRecordName);
    const QString fresh = childPath(folder, kSendRecordNewName);
    (void)client.sftpRemove(fresh); // left by a write that was cut off
    if (const SftpResult created = client.sftpCreateExclusive(fresh, sendRecordText(record));
        !created)
        return created;
    // A failed removal of the old record returns only when the link is down; with the link up it
    // goes on to the rename.
    if (const SftpResult removed = client.sftpRemove(target);
        !removed && removed.kind() != SftpFailure::NoSuchPath && !client.sftpConnected())
        return removed;
    return client.sftpRename(fresh, target);
}

std::optional<LastSendRecord> readLastSendRecord(SftpClient& client, const QString& remoteDataDir)
{
    const QString path = childPath(remoteDataFolder(remoteDataDir), kSendRecordName);
    // Only a regular file is opened: a pipe would hold the server's reader.
    const SftpValue<RemoteEntry> entry = client.sftpEntry(path);
    if (!entry || entry.value().kind != RemoteKind::File)
        return std::nullopt;
    // Reads at most one byte past the bound, so parseSendRecord can reject a record that is too
    // large.
    const SftpValue<QByteArray> body = client.sftpReadSmall(path, kMostSendRecordBytes + 1);
    if (!body)
        return std::nullopt;
    return parseSendRecord(body.value());
}

// A script with a NUL byte is refused as not text; otherwise it is decoded from Windows-1250 and
// read line by line.
Result<QStringList> panelScriptMedia(const QByteArray& script)
{
    if (script.contains('\0'))
        return Result<QStringList>::failed(
            QStringLiteral("obsahuje nulové bajty - nejde o text skriptu"));
    QStringList media;
    const QString text = fromCp1250(script);
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines[i].trimmed();
        // Blank lines and lines starting with ';' are skipped.
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        qsizetype end = 0;
        // The command is the first run of non-space characters; only AVI and PICT, in any case,
        // name media.
        while (end < line.size() && !line[end].isSpace())
            ++end;
        const QStringView command = line.left(end);
        if (command.compare(QLatin1String("AVI"), Qt::CaseInsensitive) != 0 &&
            command.compare(QLatin1String("PICT"), Qt::CaseInsensitive) != 0)
            continue;
        const QStringView rest = line.mid(end).trimmed();
        const auto notUnderstood = [&](const QString& why) {
            return Result<QStringList>::failed(QStringLiteral("řádek %1 (%2): %3")
                                                   .arg(i + 1)
                                                   .arg(printableKey(line.toString()), why));
        };
        // The rest must be exactly one quoted name with no quote inside. Two quoted names or an
        // unquoted one are refused with the line's number and text.
        if (rest.size() < 2 || !rest.startsWith(u'"') || !rest.endsWith(u'"') ||
            rest.mid(1, rest.size() - 2).contains(u'"'))
            return notUnderstood(QStringLiteral("za příkazem nestojí jeden název v uvozovkách"));
        const QString name = rest.mid(1, rest.size() - 2).toString();
        // An empty name, or one that leaves the base folder, makes the whole script not
        // understood, so that no file it might name is taken as unused.
        if (name.isEmpty() || leavesBaseFolder(name))
            return notUnderstood(QStringLiteral("název vede mimo datovou složku"));
        media.append(name);
    }
    return media;
}

// Matching key in lower case with backslash separators and no leading ".\": "./Media/Clip.AVI"
// gives "media\clip.avi".
QString panelMediaKey(const QString& relative)
{
    QString key = relative.toLower();
    key.replace(u'/', u'\\');
    while (key.startsWith(QLatin1String(".\\")))
        key.remove(0, 2);
    return key;
}

// Fails only when the link is lost or a bound is passed. A program-walk folder that cannot be read
// becomes a program that is not understood.
SftpValue<PanelContents> readPanelContents(SftpClient& client, const PanelTask& task)
{
    using Contents = SftpValue<PanelContents>;
    PanelContents contents;
    const QString dataFolder = remoteDataFolder(task.remoteDataDir);
    const QString programFolder = remoteDataFolder(task.remoteProgramDir);
    // Shared by both walks, so kMostPanelEntries bounds the program and data listings together.
    qsizetype entries = 0;

    // The programs first: every folder below the program folder that holds "program.prg".
    // A folder there that cannot be listed may hold a program: it is listed as one that
    // cannot be read, so that nothing it may name is taken for unused.
    QList<Pending> pending{{programFolder, QString(), 0}};
    // Level by level: the folders of a level are listed at once.
    while (!pending.isEmpty()) {
        // std::exchange empties pending, so this level's listings can queue the next level's
        // folders.
        const QList<Pending> level = std::exchange(pending, {});
        QStringList paths;
        for (const Pending& folder : level)
            paths.append(folder.remote);
        // One pipelined listing per folder of the level; results come in the order of paths.
        const QList<Listing> listings = client.sftpListMany(paths);
        for (qsizetype n = 0; n < level.size(); ++n) {
            const Pending& folder = level[n];
            const Listing& listing = listings[n];
            if (!listing) {
                if (!client.sftpConnected())
                    return Contents::failed(listing.kind(), listing.reason());
                // Only a missing root ends quietly. At depth 0 the level holds just that folder,
                // so break ends the walk with no programs.
                if (listing.kind() == SftpFailure::NoSuchPath && folder.depth == 0)
                    break; // no program folder: no programs
                // Added with understood left false, which makes cleanPanel refuse to remove
                // anything.
                PanelProgram unreadable;
                unreadable.name = folder.relative;
                unreadable.folder = folder.remote;
                unreadable.why = QStringLiteral("složku nelze přečíst: %1").arg(listing.reason());
                contents.programs.append(unreadable);
                continue;
            }
            entries += listing.value().size();
            if (entries > kMostPanelEntries)
                return Contents::failed(SftpFailure::ServerRefused, tooManyReason(programFolder));
            const RemoteListedEntry* script = nullptr;
            const RemoteListedEntry* xml = nullptr;
            for (const RemoteListedEntry& item : listing.value()) {
                // Names that could climb or carry a separator are skipped before any use.
                if (!keyableName(item.name))
                    continue;
                // Names match without case. A folder holding program.prg is still searched for
                // deeper programs.
                if (item.name.compare(kScriptName, Qt::CaseInsensitive) == 0)
                    script = &item;
                else if (item.name.compare(kXmlName, Qt::CaseInsensitive) == 0)
                    xml = &item;
                else if (item.entry.kind == RemoteKind::Folder) {
                    // Passing kMostPanelDepth fails the whole read instead of cutting the tree
                    // short.
                    if (folder.depth + 1 > kMostPanelDepth)
                        return Contents::failed(SftpFailure::ServerRefused,
                                                tooManyReason(programFolder));
                    pending.append({childPath(folder.remote, item.name),
                                    folder.relative.isEmpty() ? item.name
                                                              : folder.relative + u'\\' + item.name,
                                    folder.depth + 1});
                }
            }
            // Folders without program.prg are walked through but are no programs.
            if (!script)
                continue;
            PanelProgram program;
            program.name = folder.relative;
            program.folder = folder.remote;
            program.script = script->entry;
            if (xml)
                program.xml = xml->entry;
            const QString scriptPath = childPath(folder.remote, script->name);
            // The script is read only when its listing shows a regular file within
            // kMostPanelScriptBytes. One byte past the bound is read to catch a file that has
            // grown since.
            if (script->entry.kind != RemoteKind::File) {
                program.why = QStringLiteral("%1 není obyčejný soubor").arg(script->name);
            } else if (script->entry.size > kMostPanelScriptBytes) {
                program.why = QStringLiteral("%1 je větší než %2 MB")
                                  .arg(script->name)
                                  .arg(kMostPanelScriptBytes / (1024 * 1024));
            } else {
                const SftpValue<QByteArray> body =
                    client.sftpReadSmall(scriptPath, kMostPanelScriptBytes + 1);
                // A failed read fails the whole read only when the link is down; otherwise the
                // program is kept as not understood.
                if (!body && !client.sftpConnected())
                    return Contents::failed(body.kind(), body.reason());
                if (!body) {
                    program.why =
                        QStringLiteral("%1 nelze přečíst: %2").arg(script->name, body.reason());
                } else if (body.value().size() > kMostPanelScriptBytes) {
                    program.why = QStringLiteral("%1 je větší než %2 MB")
                                      .arg(script->name)
                                      .arg(kMostPanelScriptBytes / (1024 * 1024));
                } else if (const Result<QStringList> media = panelScriptMedia(body.value());
                           !media) {
                    program.why =
                        QStringLiteral("%1 nelze porozumět: %2").arg(script->name, media.reason());
                } else {
                    program.media = media.value();
                    // understood is set only here, together with the parsed media.
                    program.understood = true;
                }
            }
            contents.programs.append(program);
        }
    }

    // Every file below the data folder, but not the program folder when it lies inside,
    // nor the folder of any program (the program folder may be the data folder itself):
    // a program's own files are no media.
    QSet<QString> programFolders;
    // Every program's folder, the unreadable ones included, so none of them is walked as media.
    for (const PanelProgram& program : std::as_const(contents.programs))
        programFolders.insert(program.folder);
    // Second walk, over the data folder; the entry count goes on from the program walk.
    pending = {{dataFolder, QString(), 0}};
    // Level by level: the folders of a level are listed at once.
    while (!pending.isEmpty()) {
        const QList<Pending> level = std::exchange(pending, {});
        QStringList paths;
        for (const Pending& folder : level)
            paths.append(folder.remote);
        const QList<Listing> listings = client.sftpListMany(paths);
        for (qsizetype n = 0; n < level.size(); ++n) {
            const Pending& folder = level[n];
            const Listing& listing = listings[n];
            if (!listing) {
                // A missing folder with the link up is skipped, whether the data folder or a
                // subfolder gone since its parent was listed; any other failure fails the read.
                if (listing.kind() == SftpFailure::NoSuchPath && client.sftpConnected())
                    continue; // no data folder (or a folder gone meanwhile): nothing there
                return Contents::failed(listing.kind(),
                                        QStringLiteral("složku %1 panelu nelze přečíst: %2")
                                            .arg(folder.remote, listing.reason()));
            }
            entries += listing.value().size();
            if (entries > kMostPanelEntries)
                return Contents::failed(SftpFailure::ServerRefused, tooManyReason(dataFolder));
            for (const RemoteListedEntry& item : listing.value()) {
                if (!keyableName(item.name))
                    continue;
                const QString remote = childPath(folder.remote, item.name);
                const QString relative =
                    folder.relative.isEmpty() ? item.name : folder.relative + u'\\' + item.name;
                if (item.entry.kind == RemoteKind::Folder) {
                    // The program folder and program folders are not entered; other folders beside
                    // them are.
                    if (remote == programFolder || programFolders.contains(remote))
                        continue;
                    if (folder.depth + 1 > kMostPanelDepth)
                        return Contents::failed(SftpFailure::ServerRefused,
                                                tooManyReason(dataFolder));
                    pending.append({remote, relative, folder.depth + 1});
                    continue;
                }
                // Other program folders are never entered, so this applies only when the data
                // folder is itself a program's folder; its script and XML are left out, its other
                // files listed.
                if (programFolders.contains(folder.remote) &&
                    (item.name.compare(kScriptName, Qt::CaseInsensitive) == 0 ||
                     item.name.compare(kXmlName, Qt::CaseInsensitive) == 0))
                    continue;
                // At the root only, the lock and the record files are never candidates;
                // sendRecordSeen notes only the finished record, not the temporary one.
                if (folder.depth == 0 &&
                    (item.name == kPanelLockName || item.name == kSendRecordName ||
                     item.name == kSendRecordNewName)) {
                    contents.sendRecordSeen =
                        contents.sendRecordSeen || item.name == kSendRecordName;
                    continue;
                }
                // Links and special files are listed with their kind; cleanPanel skips every kind
                // other than File.
                contents.files.append({relative, remote, item.entry});
            }
        }
    }
    return contents;
}

} // namespace clipvane
