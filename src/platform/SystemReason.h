#pragma once
// SystemReason: why the system refused, as the user reads it. The one place that turns
// the system's error codes into the reason shown in a message ("Projekt se nepodařilo
// uložit do souboru ... (na disku není místo)"): an errno, a failed QFile or QSaveFile,
// an SFTP status from the server and a libssh2 error.
//
// The reasons a user meets read in Czech (no space, no permission, operation not
// permitted, file exists, not found, read-only file system, timed out, connection
// refused, host key, authentication). Every other reason keeps the system's own text
// after a Czech lead-in ("systémová chyba: Input/output error"), so that nothing the
// system said is lost.
//
// The codes decide, not the English words: an errno, QFileDevice's error with the errno
// captured at the failing call, libssh2's LIBSSH2_ERROR_* and the SFTP LIBSSH2_FX_*
// statuses. Where only a text is left (Qt's errorString()), it is compared with the texts
// the system and Qt make for the errors above, in whatever language they are made.

#include <QString>
#include <QStringView>

class QFileDevice;

namespace clipvane {

// Put before a system's text that has no Czech wording.
inline constexpr QStringView kSystemReasonLeadIn = u"systémová chyba: ";
// Put before a libssh2 text that has no Czech wording.
inline constexpr QStringView kSshReasonLeadIn = u"chyba SSH: ";

// The reason of the error number `error` (errno). Never empty.
QString systemReason(int error);

// The reason behind a system's or Qt's error text (strerror(), qt_error_string(),
// QFileDevice::errorString()). `error` is the errno captured right after the failing
// call, 0 when unknown; it is used only when `text` is its text. A text that is already
// a reason of this file is returned as it is. Empty for an empty text without an error.
QString systemReasonFromText(const QString& text, int error = 0);

// The reason of a failed operation on `file`: from Qt's error when it has one (with
// `error`, the errno captured right after the failing call), else from `error`, else
// `fallback`, else Qt's text after the lead-in.
QString fileReason(const QFileDevice& file, int error = 0, const QString& fallback = QString());

// The reason of an SFTP status from the server (LIBSSH2_FX_*, libssh2_sftp_last_error()).
QString sftpStatusReason(unsigned long status);

// The reason of a libssh2 failure: `code` is the LIBSSH2_ERROR_* value, `message` the text
// libssh2 gave with it (libssh2_session_last_error()), possibly empty.
QString sshReason(int code, const QString& message);

} // namespace clipvane
