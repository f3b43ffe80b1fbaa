/*
 * Takes, checks and releases a panel's lock file over an SFTP client, and turns whatever stands at
 * the lock's place into a Czech refusal with advice on clearing it. inspectPanelLock sorts the
 * entry by kind first, then by size, body and dates, and takePanelLock, checkPanelLock and the
 * refusal texts all start from its answer. takePanelLock creates the lock exclusively with a new
 * token, reads it back byte for byte, and only then puts the token's nonce into a process-wide set
 * guarded by a mutex. releasePanelLock removes the lock only when its body still equals the
 * token's text; it and endPanelLockSend drop the nonce, after which a lock left with that nonce
 * counts as abandoned. A send is expected to call takePanelLock, then checkPanelLock before
 * replacing files, then releasePanelLock or endPanelLockSend.
 */
#include "store/PanelLock.h"

#include "library/FileProps.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QSysInfo>

#include <cerrno>
#include <csignal>

#include <mutex>

namespace clipvane {

namespace {

// The common middle part of every refusal, telling that nothing was sent to the panel.
const QString kNothingSent = QStringLiteral("na panel nebylo nic odesláno");

// The tokens of this process's sends that are under way: a lock of this process with
// another token was left behind by a send that has ended.
std::mutex g_liveMutex;
// A nonce is added only after takePanelLock has read its own lock back, and removed only by
// endPanelLockSend; every access holds g_liveMutex.
QSet<QString> g_liveNonces;

// True from the moment a send of this process has proved its lock until that send ends.
bool liveSend(const QString& nonce)
{
    const std::lock_guard lock(g_liveMutex);
    return g_liveNonces.contains(nonce);
}

// How to break a lock on purpose.
QString unlockHint(int panel)
{
    // The panel number goes into both the command and the hint, e.g. panel 2 gives "clipvane-cli
    // unlock 2".
    return QStringLiteral("příkazem \"clipvane-cli unlock %1\" nebo tlačítkem \"Odemknout "
                          "panel…\" na stránce panelu v okně \"Nastavení pro SFTP přenos dat\"")
        .arg(panel);
}

QString refusal(const QString& what, const QString& advice)
{
    // Joins the obstacle, the nothing-sent note and the advice as "what - nothing sent; advice".
    return QStringLiteral("%1 - %2; %3").arg(what, kNothingSent, advice);
}

// Why a lock at the lock's place keeps this send from the panel, and how to clear it.
QString refusalFor(const PanelLockState& state, int panel)
{
    // Held, Invalid, Folder, Link and Special each get their own text, while Unknown and None fall
    // through to the generic text below, which quotes state.why. Held may dereference holder
    // because inspectPanelLock sets it whenever it returns Held.
    switch (state.kind) {
    case PanelLockKind::Held:
        return refusal(QStringLiteral("panel právě obsluhuje jiné odesílání (%1)")
                           .arg(state.holder->holderText()),
                       QStringLiteral("pokud už neběží, zámek odstraníte ") + unlockHint(panel));
    case PanelLockKind::Invalid:
        return refusal(QStringLiteral("neplatný zámek panelu (%1)").arg(state.why),
                       QStringLiteral("pokud jiné odesílání neběží, zámek odstraníte ") +
                           unlockHint(panel));
    case PanelLockKind::Folder:
        return refusal(QStringLiteral("na místě zámku panelu je složka"),
                       QStringLiteral("je-li prázdná, odstraníte ji ") + unlockHint(panel) +
                           QStringLiteral(", jinak ji odstraňte na panelu ručně"));
    case PanelLockKind::Link:
        return refusal(QStringLiteral("na místě zámku panelu je symbolický odkaz"),
                       QStringLiteral("odstraňte jej na panelu ručně"));
    case PanelLockKind::Special:
        return refusal(QStringLiteral("na místě zámku panelu je roura, zařízení nebo soket"),
                       QStringLiteral("odstraňte jej na panelu ručně"));
    case PanelLockKind::Unknown:
    case PanelLockKind::None:
        break;
    }
    return refusal(QStringLiteral("zámek panelu nelze zjistit (%1)").arg(state.why),
                   QStringLiteral("zkontrolujte spojení a práva k datové složce na panelu"));
}

// Whether the sender of a lock is surely gone: a process of this computer that no longer
// runs, or a send of this process that has ended.
bool senderGone(const PanelLockToken& holder)
{
    // A lock from another computer is never judged gone, because neither its process nor its nonce
    // can be checked from here.
    if (holder.host != QSysInfo::machineHostName())
        return false;
    // forThisSend always fills a nonce, so a lock without one that names this process id was
    // written by an earlier process that had the same id. A lock with a nonce is gone once that
    // nonce is no longer live.
    if (holder.process == QCoreApplication::applicationPid())
        return holder.nonce.isEmpty() || !liveSend(holder.nonce);
    // Signal 0 only probes the process and sends nothing. Only ESRCH (no such process) counts as
    // gone; success or any other error, such as EPERM, counts as still running. errno is read only
    // after kill has failed.
    return ::kill(pid_t(holder.process), 0) != 0 && errno == ESRCH;
}

QString failedText(const QString& reason)
{
    // Keeps messages from ending in empty parentheses when the server gives no reason.
    return reason.isEmpty() ? QStringLiteral("server nesdělil důvod") : reason;
}

} // namespace

// A folder with or without a trailing "/" gives the same path, e.g. "/data" and "/data/" both give
// "/data/.clipvane.lock".
QString panelLockPath(const QString& remoteDataDir)
{
    // Without a remote data folder the data is relative to the account's folder.
    if (remoteDataDir.isEmpty())
        return kPanelLockName;
    QString path = toRemoteSlashes(remoteDataDir);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + kPanelLockName;
}

QString panelLockText(const QString& host, qint64 process, const QDateTime& since,
                      const QString& nonce)
{
    // Every line ends with LF, and since is written in UTC ISO form. The token line appears only
    // when there is a nonce, so a nonce-less token renders like an older lock; checkPanelLock and
    // releasePanelLock compare bodies with this text byte for byte.
    QString text = QStringLiteral("host=%1\nprocess=%2\nsince=%3\n")
                       .arg(host)
                       .arg(process)
                       .arg(since.toUTC().toString(Qt::ISODate));
    if (!nonce.isEmpty())
        text += QStringLiteral("token=%1\n").arg(nonce);
    return text;
}

PanelLockToken PanelLockToken::forThisSend()
{
    PanelLockToken token;
    token.host = QSysInfo::machineHostName();
    token.process = QCoreApplication::applicationPid();
    token.since = QDateTime::currentDateTimeUtc();
    quint64 random[2];
    // Two 64-bit values from the system generator make 16 bytes, which become 32 hex characters;
    // this makes it unlikely that two sends share a nonce.
    QRandomGenerator::system()->fillRange(random);
    token.nonce = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex());
    return token;
}

std::optional<PanelLockToken> PanelLockToken::parse(const QByteArray& body)
{
    // A body that is not valid UTF-8 yields no token.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    // The first line starting with "name=" wins, and its value is trimmed, so a trailing CR is
    // dropped. Lines with other keys are ignored.
    const auto field = [&text](const QString& name) -> std::optional<QString> {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.startsWith(name + QLatin1Char('=')))
                return line.mid(name.size() + 1).trimmed();
        }
        return std::nullopt;
    };
    PanelLockToken token;
    const std::optional<QString> host = field(QStringLiteral("host"));
    const std::optional<QString> process = field(QStringLiteral("process"));
    const std::optional<QString> since = field(QStringLiteral("since"));
    // host must be present and non-empty. process and since need only be present here, because an
    // empty value fails the number and date checks below.
    if (!host || host->isEmpty() || !process || !since)
        return std::nullopt;
    bool numeric = false;
    token.host = *host;
    token.process = process->toLongLong(&numeric);
    token.since = QDateTime::fromString(*since, Qt::ISODate);
    // process must be a positive integer and since a valid ISO date; anything else yields no
    // token.
    if (!numeric || token.process <= 0 || !token.since.isValid())
        return std::nullopt;
    // Normalised to UTC so that comparisons and holderText do not depend on the offset written in
    // the lock.
    token.since = token.since.toUTC();
    token.nonce = field(QStringLiteral("token")).value_or(QString());
    return token;
}

QByteArray PanelLockToken::text() const
{
    // This is the exact form compared with a lock's body, produced by the same panelLockText that
    // wrote the lock.
    return panelLockText(host, process, since, nonce).toUtf8();
}

QString PanelLockToken::holderText() const
{
    // printableKey escapes the host so that control characters from a panel's file cannot reach
    // the message raw.
    return QStringLiteral("počítač %1, proces %2, od %3 UTC")
        .arg(printableKey(host))
        .arg(process)
        .arg(since.toUTC().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
}

bool PanelLockState::sameAs(const PanelLockState& other) const
{
    // holder and why are not compared, so a lock replaced by identical bytes with a new
    // modification time counts as a different entry.
    return kind == other.kind && body == other.body && written == other.written;
}

std::optional<qint64> PanelLockState::ageSeconds(const QDateTime& now) const
{
    // The token's own time is preferred; a non-file or unreadable entry falls back to its
    // modification time. The result is negative when that time lies after now.
    if (holder)
        return holder->since.secsTo(now);
    if (written.isValid())
        return written.secsTo(now);
    return std::nullopt;
}

PanelLockState inspectPanelLock(SftpClient& client, const QString& lockPath, const QDateTime& now)
{
    PanelLockState state;
    // sftpEntry gives the kind without opening the entry, so a pipe at the lock's place is never
    // read.
    const SftpValue<RemoteEntry> found = client.sftpEntry(lockPath);
    if (!found) {
        // The server could not be asked, and takePanelLock refuses rather than creating a lock
        // over an unknown state.
        state.kind = PanelLockKind::Unknown;
        state.why = failedText(found.reason());
        return state;
    }
    const RemoteEntry* entry = &found.value();
    // The modification time is kept for every kind, for ageSeconds, the age check in takePanelLock
    // and the future check below.
    state.written = entry->modified;
    switch (entry->kind) {
    case RemoteKind::Missing:
        state.kind = PanelLockKind::None;
        return state;
    case RemoteKind::Folder:
        state.kind = PanelLockKind::Folder;
        return state;
    case RemoteKind::Link:
        state.kind = PanelLockKind::Link;
        return state;
    case RemoteKind::Other:
        state.kind = PanelLockKind::Special;
        return state;
    case RemoteKind::File:
        break;
    }
    // From here a regular file stays Invalid until its size, body and dates have all passed.
    state.kind = PanelLockKind::Invalid;
    const QString tooLarge = QStringLiteral("zámek je větší než %1 B").arg(kPanelLockMaxBytes);
    // The listed size is checked first, so an oversized file is never read.
    if (entry->size > kPanelLockMaxBytes) {
        state.why = tooLarge;
        return state;
    }
    const SftpValue<QByteArray> body =
        client.sftpReadSmall(lockPath, static_cast<qsizetype>(kPanelLockMaxBytes + 1));
    if (!body) {
        // A refusal of the server is an answer about the lock; a lost link is not.
        const SftpResult link = client.sftpLink();
        state.why = link ? QStringLiteral("obsah zámku nelze přečíst") : failedText(link.reason());
        if (!link)
            state.kind = PanelLockKind::Unknown;
        return state;
    }
    // The body is kept even for an invalid lock, so that sameAs can tell whether the entry
    // changed.
    state.body = body.value();
    if (body.value().size() > kPanelLockMaxBytes) {
        state.why = tooLarge;
        return state;
    }
    const std::optional<PanelLockToken> token = PanelLockToken::parse(body.value());
    if (!token) {
        state.why = QStringLiteral("obsah zámku není čitelný záznam zámku");
        return state;
    }
    // A clock that runs a few minutes ahead is no reason to refuse a lock; a date years
    // ahead would keep every sender away until then.
    const QDateTime latest = now.addSecs(kPanelLockFutureSeconds);
    // The token's time is checked first, then the modification time. With now at 12:00 and the
    // 10-minute margin, a since of 12:09 passes, while 12:11 makes the lock Invalid and names that
    // time.
    const QDateTime future =
        token->since > latest
            ? token->since
            : (state.written.isValid() && state.written > latest ? state.written : QDateTime());
    if (future.isValid()) {
        state.why = QStringLiteral("zámek je datován do budoucnosti, %1 UTC")
                        .arg(future.toUTC().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        return state;
    }
    state.kind = PanelLockKind::Held;
    // holder is set only in the Held state.
    state.holder = token;
    return state;
}

Result<PanelLockToken> takePanelLock(SftpClient& client, const QString& lockPath, int panel,
                                     bool* folderMissing)
{
    if (folderMissing)
        *folderMissing = false;
    // One token serves all attempts, so the text that is created and the text that is read back
    // are the same bytes.
    const PanelLockToken mine = PanelLockToken::forThisSend();
    const QByteArray text = mine.text();
    bool folderMade = false;
    // At most three rounds: removing a stale lock, making the missing data folder, or finding a
    // lock that arrived after a failed create each spend one. When all three are spent, the final
    // refusal below is returned.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const PanelLockState state = inspectPanelLock(client, lockPath, now);
        if (state.kind == PanelLockKind::Held) {
            // Taken over only when its sender is surely gone, or it is too old to be of a
            // send under way.
            const bool tooOld =
                state.written.isValid() && state.written.secsTo(now) > kPanelLockMaxAgeSeconds;
            if (senderGone(*state.holder) || tooOld) {
                // Looked at again on the next round, whether or not this went.
                (void)client.sftpRemove(lockPath);
                continue;
            }
        }
        // Any state other than None refuses the panel with its own reason: a live Held lock,
        // Invalid, Folder, Link, Special or Unknown.
        if (state.kind != PanelLockKind::None)
            return Result<PanelLockToken>::failed(refusalFor(state, panel));

        // The exclusive create is what keeps two senders from both holding the lock; the read-back
        // below covers servers that ignore it.
        if (const SftpResult created = client.sftpCreateExclusive(lockPath, text); !created) {
            const QString error = failedText(created.reason());
            // NoSuchPath is read as the data folder not existing yet.
            const bool noFolder = created.kind() == SftpFailure::NoSuchPath;
            // The data folder of a panel sent to for the first time does not exist yet.
            const qsizetype slash = lockPath.lastIndexOf(QLatin1Char('/'));
            // The folder is made at most once per call, and only when the path has a folder part.
            // slash > 0 also skips a lock directly under "/", and a bare lock name lives in the
            // login's own folder.
            if (noFolder && !folderMade && slash > 0) {
                folderMade = true;
                // The create that follows tells whether it was made.
                (void)client.sftpMkdir(lockPath.left(slash));
                continue;
            }
            // Another sender's lock may have come in the meantime.
            if (client.sftpConnected() &&
                inspectPanelLock(client, lockPath).kind != PanelLockKind::None)
                continue;
            // Reached when the create failed, nothing stands at the lock's place, or the link is
            // gone; folderMissing is set only when the failure was a missing folder.
            if (folderMissing)
                *folderMissing = noFolder;
            return Result<PanelLockToken>::failed(refusal(
                QStringLiteral("zámek panelu nelze vytvořit (%1)").arg(error),
                QStringLiteral("zkontrolujte, že datová složka na panelu existuje a lze do ní "
                               "zapisovat")));
        }
        // Read back: a server that ignores the exclusive create lets a second sender's
        // create overwrite the first one's lock.
        const SftpValue<RemoteEntry> entry = client.sftpEntry(lockPath);
        std::optional<QByteArray> held;
        // Only a regular file is read, so a pipe put at the lock's place in the meantime is not
        // opened.
        if (entry && entry.value().kind == RemoteKind::File) {
            SftpValue<QByteArray> read =
                client.sftpReadSmall(lockPath, static_cast<qsizetype>(kPanelLockMaxBytes + 1));
            if (read)
                held = std::move(read.value());
        }
        // A lock that was created but cannot be read back stays on the panel, and the advice says
        // how to break it.
        if (!held) {
            return Result<PanelLockToken>::failed(
                refusal(QStringLiteral("vytvořený zámek panelu nelze přečíst zpět"),
                        QStringLiteral("zámek odstraníte ") + unlockHint(panel)));
        }
        // Any body other than this token's exact text means another sender's create overwrote it.
        if (*held != text) {
            const std::optional<PanelLockToken> other = PanelLockToken::parse(*held);
            return Result<PanelLockToken>::failed(refusal(
                QStringLiteral("zámek panelu po zápisu drží jiné odesílání (%1) - "
                               "server asi nedodržuje výhradní vytvoření souboru")
                    .arg(other ? other->holderText() : QStringLiteral("neznámý obsah zámku")),
                QStringLiteral("opakujte odeslání, až jiné odesílání skončí")));
        }
        // From here senderGone treats this nonce as live until endPanelLockSend, so no other send
        // of this process takes the lock over.
        const std::lock_guard lock(g_liveMutex);
        g_liveNonces.insert(mine.nonce);
        return mine;
    }
    // All rounds are spent, e.g. a stale lock whose removal never succeeded.
    return Result<PanelLockToken>::failed(
        refusal(QStringLiteral("zámek panelu %1 nelze převzít").arg(printableKey(lockPath)),
                QStringLiteral("zámek odstraníte ") + unlockHint(panel)));
}

Result<void> checkPanelLock(SftpClient& client, const QString& lockPath,
                            const PanelLockToken& token)
{
    // Only a Held lock with exactly this token's bytes passes; a readable lock with any other
    // bytes belongs to another sender.
    const PanelLockState state = inspectPanelLock(client, lockPath);
    if (state.kind == PanelLockKind::Held && state.body == token.text())
        return {};
    QString what;
    switch (state.kind) {
    case PanelLockKind::Held:
        what = QStringLiteral("zámek panelu mezitím převzalo jiné odesílání (%1)")
                   .arg(state.holder->holderText());
        break;
    case PanelLockKind::None:
        what = QStringLiteral("zámek panelu mezitím zmizel");
        break;
    case PanelLockKind::Unknown:
    case PanelLockKind::Invalid:
        what = QStringLiteral("zámek panelu nelze ověřit (%1)").arg(state.why);
        break;
    // Folder, Link and Special.
    default:
        what = QStringLiteral("na místě zámku panelu je mezitím něco jiného");
        break;
    }
    return Result<void>::failed(
        QStringLiteral("%1 - soubory na panelu nebyly nahrazeny; opakujte odeslání, až jiné "
                       "odesílání skončí")
            .arg(what));
}

SftpResult releasePanelLock(SftpClient& client, const QString& lockPath,
                            const PanelLockToken& token)
{
    // When the entry cannot be listed, the nonce stays live; the header leaves it to such a send
    // to call endPanelLockSend itself.
    const SftpValue<RemoteEntry> entry = client.sftpEntry(lockPath);
    if (!entry)
        return SftpResult::failed(entry.kind(), entry.reason());
    if (entry.value().kind == RemoteKind::File) {
        const SftpValue<QByteArray> body =
            client.sftpReadSmall(lockPath, static_cast<qsizetype>(kPanelLockMaxBytes + 1));
        // A failed read on a live connection is a refusal by the server: the lock is left in place
        // and the release still succeeds. Only a lost link fails.
        if (!body) {
            if (SftpResult link = client.sftpLink(); !link)
                return link;
        }
        // Another sender's lock (or one that cannot be read) stays as it is.
        if (body && body.value() == token.text()) {
            if (SftpResult removed = client.sftpRemove(lockPath); !removed)
                return removed;
        }
    }
    // The nonce is dropped whether the lock was removed, held another token, or was no regular
    // file.
    endPanelLockSend(token);
    return {};
}

void endPanelLockSend(const PanelLockToken& token)
{
    const std::lock_guard lock(g_liveMutex);
    g_liveNonces.remove(token.nonce);
}

QString lockAgeText(qint64 seconds)
{
    // A negative age, from a lock time after now, shows as "0 s".
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(std::max<qint64>(seconds, 0));
    // Each unit is truncated: 11100 s gives 185 min, shown as "3 h 5 min"; 187200 s gives 52 h,
    // shown as "2 d 4 h".
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes % 60);
    return QStringLiteral("%1 d %2 h").arg(hours / 24).arg(hours % 24);
}

} // namespace clipvane
