/*
 * Turns system error numbers, Qt file errors, SFTP statuses and libssh2 codes into Czech reasons
 * for the user. Known codes map to fixed Czech phrases. Other system errors get
 * kSystemReasonLeadIn followed by the system's text, and other libssh2 errors get kSshReasonLeadIn
 * followed by the library's message. systemReasonFromText recognises a text that is already a
 * reason, or is the system's or Qt's wording of an errno, so a reason that passes through twice is
 * never given a second lead-in.
 */
#include "platform/SystemReason.h"

#include <QFileDevice>
#include <QSaveFile>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <cerrno>
#include <cstring>

namespace clipvane {
namespace {

// The Czech reasons, shared by the errno, SFTP and libssh2 mappings.
QString noSpaceReason()
{
    return QStringLiteral("na disku není místo");
}
QString accessDeniedReason()
{
    return QStringLiteral("přístup odepřen");
}
QString notPermittedReason()
{
    return QStringLiteral("operace není povolena");
}
QString existsReason()
{
    return QStringLiteral("soubor již existuje");
}
QString notFoundReason()
{
    return QStringLiteral("soubor nebo složka neexistuje");
}
QString readOnlyReason()
{
    return QStringLiteral("systém souborů je jen pro čtení");
}
QString timedOutReason()
{
    return QStringLiteral("vypršel časový limit");
}
QString refusedReason()
{
    return QStringLiteral("spojení odmítnuto");
}
QString hostKeyMismatchReason()
{
    return QStringLiteral("klíč serveru nesouhlasí");
}
QString hostKeyUnknownReason()
{
    return QStringLiteral("neznámý klíč serveru");
}
QString authenticationReason()
{
    return QStringLiteral("přihlášení selhalo");
}
QString unknownReason()
{
    return QStringLiteral("neznámá chyba");
}

// The error numbers that read in Czech.
constexpr int kCzechErrors[] = {ENOSPC, EACCES, EPERM,     EEXIST,
                                ENOENT, EROFS,  ETIMEDOUT, ECONNREFUSED};

// The Czech reason of `error`; empty when it has none.
QString czechReason(int error)
{
    // Every error in kCzechErrors needs a case here, because isReason and systemReasonFromText
    // look reasons up through that list.
    switch (error) {
    case ENOSPC:
        return noSpaceReason();
    case EACCES:
        return accessDeniedReason();
    case EPERM:
        return notPermittedReason();
    case EEXIST:
        return existsReason();
    case ENOENT:
        return notFoundReason();
    case EROFS:
        return readOnlyReason();
    case ETIMEDOUT:
        return timedOutReason();
    case ECONNREFUSED:
        return refusedReason();
    default:
        return QString();
    }
}

QString systemText(int error)
{
    // strerror gives text in the process's locale encoding; it is trimmed so that comparisons with
    // Qt's or a caller's text do not fail on whitespace.
    return QString::fromLocal8Bit(std::strerror(error)).trimmed();
}

// Whether `text` is what the system or Qt says for `error` (Qt spells a few errors in
// words of its own, the rest is strerror() in the process's language).
bool isTextOf(const QString& text, int error)
{
    return text == systemText(error) || text == qt_error_string(error);
}

// Whether `text` is a reason made here already.
bool isReason(const QString& text)
{
    // Any text that starts with either lead-in was made by systemReason or sshReason already.
    if (text.startsWith(kSystemReasonLeadIn) || text.startsWith(kSshReasonLeadIn))
        return true;
    for (const int error : kCzechErrors) {
        if (text == czechReason(error))
            return true;
    }
    // These four phrases are not reached through kCzechErrors, so they are compared one by one.
    return text == hostKeyMismatchReason() || text == hostKeyUnknownReason() ||
           text == authenticationReason() || text == unknownReason();
}

} // namespace

QString systemReason(int error)
{
    // Zero means no error was recorded, so nothing more specific can be said.
    if (error == 0)
        return unknownReason();
    const QString czech = czechReason(error);
    if (!czech.isEmpty())
        return czech;
    const QString text = systemText(error);
    // An error without system text still shows its number after the lead-in, for example the
    // lead-in followed by "123".
    return kSystemReasonLeadIn.toString() + (text.isEmpty() ? QString::number(error) : text);
}

QString systemReasonFromText(const QString& text, int error)
{
    const QString trimmed = text.trimmed();
    // An empty text with no error gives an empty reason, which leaves the wording to the caller.
    if (trimmed.isEmpty())
        return error != 0 ? systemReason(error) : QString();
    // An existing reason passes through unchanged, so mapping a reason twice never stacks
    // lead-ins.
    if (isReason(trimmed))
        return trimmed;
    // The caller's errno is tried first. After that, any known error whose system or Qt wording
    // matches is used, so such text still ends up in Czech.
    if (error != 0 && isTextOf(trimmed, error))
        return systemReason(error);
    for (const int known : kCzechErrors) {
        if (isTextOf(trimmed, known))
            return systemReason(known);
    }
    // Unrecognised text keeps its own wording behind the lead-in.
    return kSystemReasonLeadIn.toString() + trimmed;
}

QString fileReason(const QFileDevice& file, int error, const QString& fallback)
{
    const QFileDevice::FileError code = file.error();
    const QString text = file.errorString();
    // Qt's text is preferred when it names a specific error; UnspecifiedError, NoError or an empty
    // text fall through to the errno.
    if (code != QFileDevice::NoError && code != QFileDevice::UnspecifiedError && !text.isEmpty()) {
        // QSaveFile refuses an existing file it may not write before trying, in words of
        // its own; the access check behind them left its errno.
        if (text == QSaveFile::tr("Existing file %1 is not writable").arg(file.fileName()))
            return systemReason(error == EROFS ? EROFS : EACCES);
        return systemReasonFromText(text, error);
    }
    // The order after Qt's text is the errno, then the caller's fallback, then whatever text there
    // is, and last the unknown reason.
    if (error != 0)
        return systemReason(error);
    if (!fallback.isEmpty())
        return fallback;
    return text.isEmpty() ? unknownReason() : systemReasonFromText(text);
}

// Maps an SFTP status to a Czech phrase; any status not listed gives the generic "chyba".
QString sftpStatusReason(unsigned long status)
{
    switch (status) {
    case LIBSSH2_FX_EOF:
        return QStringLiteral("konec souboru");
    case LIBSSH2_FX_NO_SUCH_FILE:
    case LIBSSH2_FX_NO_SUCH_PATH:
        return notFoundReason();
    case LIBSSH2_FX_PERMISSION_DENIED:
        return accessDeniedReason();
    case LIBSSH2_FX_FAILURE:
        return QStringLiteral("server operaci odmítl");
    case LIBSSH2_FX_BAD_MESSAGE:
        return QStringLiteral("chybná zpráva");
    case LIBSSH2_FX_NO_CONNECTION:
    case LIBSSH2_FX_CONNECTION_LOST:
        return QStringLiteral("spojení ztraceno");
    case LIBSSH2_FX_OP_UNSUPPORTED:
        return QStringLiteral("operace není podporována");
    case LIBSSH2_FX_FILE_ALREADY_EXISTS:
        return existsReason();
    case LIBSSH2_FX_WRITE_PROTECT:
        return readOnlyReason();
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM:
    case LIBSSH2_FX_QUOTA_EXCEEDED:
        // The disk of the server, not of this computer.
        return QStringLiteral("na serveru není místo");
    case LIBSSH2_FX_LOCK_CONFLICT:
        return QStringLiteral("soubor je uzamčen");
    case LIBSSH2_FX_DIR_NOT_EMPTY:
        return QStringLiteral("složka není prázdná");
    case LIBSSH2_FX_NOT_A_DIRECTORY:
        return QStringLiteral("není složka");
    case LIBSSH2_FX_INVALID_FILENAME:
        return QStringLiteral("neplatný název");
    default:
        return QStringLiteral("chyba");
    }
}

QString sshReason(int code, const QString& message)
{
    // Codes with a fixed meaning get fixed phrases. The rest keep the library's message behind
    // kSshReasonLeadIn, or give the unknown reason when the message is empty.
    switch (code) {
    case LIBSSH2_ERROR_TIMEOUT:
    case LIBSSH2_ERROR_SOCKET_TIMEOUT:
        return timedOutReason();
    case LIBSSH2_ERROR_HOSTKEY_SIGN:
        return hostKeyMismatchReason();
    case LIBSSH2_ERROR_HOSTKEY_INIT:
        return hostKeyUnknownReason();
    case LIBSSH2_ERROR_AUTHENTICATION_FAILED:
    case LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED:
    case LIBSSH2_ERROR_KEYFILE_AUTH_FAILED:
        return authenticationReason();
    default:
        break;
    }
    const QString text = message.trimmed();
    return text.isEmpty() ? unknownReason() : kSshReasonLeadIn.toString() + text;
}

} // namespace clipvane
