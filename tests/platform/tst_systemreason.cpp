// The reasons of the system's failures as the user reads them: the reasons a user meets
// in Czech, every other one as the system's text after a Czech lead-in.
#include "platform/AtomicFile.h"
#include "platform/SystemReason.h"

#include <QtTest>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

using namespace clipvane;

namespace {

// Returns the C library's own wording for an error number, decoded from the local 8-bit encoding.
// The expected rows are built from this text so that they hold under any system language.
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Builds the wording expected for errors that have no Czech text of their own: the system's text
// after a fixed Czech prefix.
QString leadIn(const QString& text)
{
    return QStringLiteral("systémová chyba: ") + text;
}

} // namespace

class SystemReasonTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorNumbers_data();
    void errorNumbers();
    void errorTexts_data();
    void errorTexts();
    void sftpStatuses_data();
    void sftpStatuses();
    void sshErrors_data();
    void sshErrors();
    void failedFiles();
};

// Error numbers with a Czech wording map to it. Every other number is expected as the prefixed
// system text, so new numbers need no new rows.
void SystemReasonTest::errorNumbers_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no space") << ENOSPC << QStringLiteral("na disku není místo");
    QTest::newRow("permission denied") << EACCES << QStringLiteral("přístup odepřen");
    QTest::newRow("operation not permitted") << EPERM << QStringLiteral("operace není povolena");
    QTest::newRow("file exists") << EEXIST << QStringLiteral("soubor již existuje");
    QTest::newRow("not found") << ENOENT << QStringLiteral("soubor nebo složka neexistuje");
    QTest::newRow("read-only") << EROFS << QStringLiteral("systém souborů je jen pro čtení");
    QTest::newRow("timed out") << ETIMEDOUT << QStringLiteral("vypršel časový limit");
    QTest::newRow("connection refused") << ECONNREFUSED << QStringLiteral("spojení odmítnuto");
    // EIO, ENOTDIR and EHOSTUNREACH have no Czech wording, so these rows check the fallback path,
    // not a table entry.
    QTest::newRow("input/output error") << EIO << leadIn(systemText(EIO));
    QTest::newRow("not a directory") << ENOTDIR << leadIn(systemText(ENOTDIR));
    QTest::newRow("no route to host") << EHOSTUNREACH << leadIn(systemText(EHOSTUNREACH));
    // Zero is no error at all, yet it still yields a readable "unknown error" text rather than an
    // empty string.
    QTest::newRow("none") << 0 << QStringLiteral("neznámá chyba");
}

void SystemReasonTest::errorNumbers()
{
    QFETCH(int, error);
    QFETCH(QString, reason);
    QCOMPARE(systemReason(error), reason);
}

// Each row gives a failure text, possibly in Qt's or the C library's words, and the errno of the
// failing call. The text is matched first, and the errno is used only when the text is empty.
void SystemReasonTest::errorTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    // Qt's own words for a few errors, the system's for the rest; with or without the
    // errno of the failing call.
    QTest::newRow("Qt: not found")
        << qt_error_string(ENOENT) << 0 << QStringLiteral("soubor nebo složka neexistuje");
    // Qt's wording for EACCES is matched, whether or not the row also carries the same errno.
    QTest::newRow("Qt: permission denied")
        << qt_error_string(EACCES) << EACCES << QStringLiteral("přístup odepřen");
    QTest::newRow("Qt: no space") << qt_error_string(ENOSPC) << ENOSPC
                                  << QStringLiteral("na disku není místo");
    // The C library's texts are recognised with an errno of zero, so a caller that kept only the
    // text still gets Czech.
    QTest::newRow("system: file exists")
        << systemText(EEXIST) << 0 << QStringLiteral("soubor již existuje");
    QTest::newRow("system: read-only")
        << systemText(EROFS) << EROFS << QStringLiteral("systém souborů je jen pro čtení");
    QTest::newRow("system: not permitted")
        << systemText(EPERM) << 0 << QStringLiteral("operace není povolena");
    QTest::newRow("system: timed out")
        << systemText(ETIMEDOUT) << 0 << QStringLiteral("vypršel časový limit");
    QTest::newRow("system: refused")
        << systemText(ECONNREFUSED) << 0 << QStringLiteral("spojení odmítnuto");
    // A stale errno does not change what the text says.
    QTest::newRow("text wins over a stale errno")
        << systemText(ENOENT) << EACCES << QStringLiteral("soubor nebo složka neexistuje");
    // A recognised system text with no Czech wording gets the same prefix that systemReason gives
    // for its number.
    QTest::newRow("other system text") << systemText(EIO) << EIO << leadIn(systemText(EIO));
    // An unrecognised text is never dropped: it is kept behind the prefix.
    QTest::newRow("Qt's own text") << QStringLiteral("Destination file exists") << 0
                                   << leadIn(QStringLiteral("Destination file exists"));
    // Whitespace after a system text is ignored when matching.
    QTest::newRow("trailing space")
        << systemText(ENOSPC) + u' ' << 0 << QStringLiteral("na disku není místo");
    // A reason made already stays as it is.
    QTest::newRow("Czech reason") << QStringLiteral("přístup odepřen") << 0
                                  << QStringLiteral("přístup odepřen");
    // A text that already carries the prefix is not prefixed a second time.
    QTest::newRow("led in") << leadIn(systemText(EIO)) << 0 << leadIn(systemText(EIO));
    // With an empty text the errno decides. In contrast with systemReason(0), an empty text with
    // errno 0 gives an empty string, not "unknown error".
    QTest::newRow("empty with errno")
        << QString() << ENOSPC << QStringLiteral("na disku není místo");
    QTest::newRow("empty") << QString() << 0 << QString();
}

void SystemReasonTest::errorTexts()
{
    QFETCH(QString, text);
    QFETCH(int, error);
    QFETCH(QString, reason);
    QCOMPARE(systemReasonFromText(text, error), reason);
}

// Status codes of the SFTP protocol as libssh2 names them. Several statuses share one wording.
void SystemReasonTest::sftpStatuses_data()
{
    QTest::addColumn<qulonglong>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such file") << qulonglong(LIBSSH2_FX_NO_SUCH_FILE)
                                  << QStringLiteral("soubor nebo složka neexistuje");
    QTest::newRow("no such path") << qulonglong(LIBSSH2_FX_NO_SUCH_PATH)
                                  << QStringLiteral("soubor nebo složka neexistuje");
    QTest::newRow("permission denied")
        << qulonglong(LIBSSH2_FX_PERMISSION_DENIED) << QStringLiteral("přístup odepřen");
    QTest::newRow("file exists") << qulonglong(LIBSSH2_FX_FILE_ALREADY_EXISTS)
                                 << QStringLiteral("soubor již existuje");
    QTest::newRow("write protect") << qulonglong(LIBSSH2_FX_WRITE_PROTECT)
                                   << QStringLiteral("systém souborů je jen pro čtení");
    // Both a full filesystem and an exceeded quota read as no room on the server, which differs
    // from ENOSPC's wording about the disk.
    QTest::newRow("no space") << qulonglong(LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM)
                              << QStringLiteral("na serveru není místo");
    QTest::newRow("quota") << qulonglong(LIBSSH2_FX_QUOTA_EXCEEDED)
                           << QStringLiteral("na serveru není místo");
    QTest::newRow("failure") << qulonglong(LIBSSH2_FX_FAILURE)
                             << QStringLiteral("server operaci odmítl");
    QTest::newRow("connection lost")
        << qulonglong(LIBSSH2_FX_CONNECTION_LOST) << QStringLiteral("spojení ztraceno");
    // A status outside the known set, such as 99, gets only the bare word "chyba".
    QTest::newRow("unknown status") << qulonglong(99) << QStringLiteral("chyba");
}

void SystemReasonTest::sftpStatuses()
{
    QFETCH(qulonglong, status);
    QFETCH(QString, reason);
    // The column is stored as qulonglong and narrowed here to the unsigned long the function
    // takes.
    QCOMPARE(sftpStatusReason(static_cast<unsigned long>(status)), reason);
}

// libssh2 error codes with the library's message. Known codes map to Czech and ignore the message,
// while other codes keep the message after an "SSH error" prefix.
void SystemReasonTest::sshErrors_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    // Both the session timeout and the socket timeout give the same Czech wording.
    QTest::newRow("timed out") << LIBSSH2_ERROR_TIMEOUT
                               << QStringLiteral("Timed out waiting on socket")
                               << QStringLiteral("vypršel časový limit");
    QTest::newRow("socket timed out")
        << LIBSSH2_ERROR_SOCKET_TIMEOUT << QStringLiteral("Timeout waiting for status message")
        << QStringLiteral("vypršel časový limit");
    QTest::newRow("authentication") << LIBSSH2_ERROR_AUTHENTICATION_FAILED
                                    << QStringLiteral("Authentication failed (username/password)")
                                    << QStringLiteral("přihlášení selhalo");
    QTest::newRow("host key signature")
        << LIBSSH2_ERROR_HOSTKEY_SIGN << QStringLiteral("Unable to verify hostkey signature")
        << QStringLiteral("klíč serveru nesouhlasí");
    QTest::newRow("host key unknown")
        << LIBSSH2_ERROR_HOSTKEY_INIT << QStringLiteral("Unable to initialize hostkey importer")
        << QStringLiteral("neznámý klíč serveru");
    QTest::newRow("other") << LIBSSH2_ERROR_KEX_FAILURE
                           << QStringLiteral("Unable to exchange encryption keys")
                           << QStringLiteral("chyba SSH: Unable to exchange encryption keys");
    // An unlisted code with an empty message falls back to "unknown error" rather than showing a
    // bare prefix.
    QTest::newRow("other without text")
        << LIBSSH2_ERROR_SOCKET_DISCONNECT << QString() << QStringLiteral("neznámá chyba");
}

void SystemReasonTest::sshErrors()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    QCOMPARE(sshReason(code, message), reason);
}

// Real failures of QFile and of the atomic file read in Czech.
void SystemReasonTest::failedFiles()
{
    // A path under a folder that does not exist makes every attempt to read or write it fail with
    // ENOENT.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("chybi/soubor.txt"));

    QFile file(missing);
    // errno is cleared first so the value read after the failed open comes from that open and not
    // from an earlier call.
    errno = 0;
    QVERIFY(!file.open(QIODevice::ReadOnly));
    // fileReason turns QFile's error, together with the errno, into the Czech reason.
    QCOMPARE(fileReason(file, errno), QStringLiteral("soubor nebo složka neexistuje"));

    // The atomic file cannot make its temporary file in the missing folder. Its errorString is
    // already the Czech reason.
    AtomicFile atomic(missing);
    QVERIFY(!atomic.open(QIODevice::WriteOnly));
    QCOMPARE(atomic.errorString(), QStringLiteral("soubor nebo složka neexistuje"));

    // The one-call save helper reports the same reason as the AtomicFile it is built on.
    const Result<void> notSaved = saveFileAtomically(missing, "abc");
    QVERIFY(!notSaved);
    QCOMPARE(notSaved.reason(), QStringLiteral("soubor nebo složka neexistuje"));

    // No Qt error: the errno, else the fallback.
    QFile untouched(dir.filePath(QStringLiteral("a.txt")));
    // A file that was never opened has no Qt error, so the errno passed in decides.
    QCOMPARE(fileReason(untouched, EROFS), QStringLiteral("systém souborů je jen pro čtení"));
    // With no Qt error and an errno of 0, the third argument is returned as it stands.
    QCOMPARE(fileReason(untouched, 0, QStringLiteral("náhradní důvod")),
             QStringLiteral("náhradní důvod"));

    // A file that may not be written (root may write any file).
    if (::geteuid() == 0)
        QSKIP("run as root: every file is writable");
    // The file is written first so it exists before it is made read-only.
    const QString locked = dir.filePath(QStringLiteral("zamceny.txt"));
    QVERIFY(saveFileAtomically(locked, "old"));
    QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner));
    const Result<void> lockedFile = saveFileAtomically(locked, "new");
    QVERIFY(!lockedFile);
    // The folder stays writable, and a rename there would replace even a read-only file. So the
    // refusal here cannot come from the rename alone.
    QCOMPARE(lockedFile.reason(), QStringLiteral("přístup odepřen"));
    // Removing the folder's write permission stops the save before any temporary file can be made.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const Result<void> lockedFolder =
        saveFileAtomically(dir.filePath(QStringLiteral("novy.txt")), "new");
    // Write permission is restored before the checks, so that a failing QVERIFY, which returns at
    // once, does not leave a folder QTemporaryDir cannot delete.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner));
    QVERIFY(!lockedFolder);
    QCOMPARE(lockedFolder.reason(), QStringLiteral("přístup odepřen"));
}

QTEST_GUILESS_MAIN(SystemReasonTest)
#include "tst_systemreason.moc"
