#include "platform/AtomicFile.h"

#include "platform/SystemReason.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace clipvane {
namespace {

// Bytes gathered before they are handed to the file: large enough that a long file costs
// few system calls, small enough not to matter in memory.
constexpr qsizetype kChunk = 64 * 1024;

// What kind of file a mode is, as the subject of a sentence and after "na".
struct FileKind {
    QString subject;
    QString object;
};

FileKind kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return {QStringLiteral("složka"), QStringLiteral("složku")};
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return {QStringLiteral("zařízení"), QStringLiteral("zařízení")};
    if (S_ISFIFO(mode))
        return {QStringLiteral("pojmenovaná roura (FIFO)"),
                QStringLiteral("pojmenovanou rouru (FIFO)")};
    if (S_ISSOCK(mode))
        return {QStringLiteral("soket"), QStringLiteral("soket")};
    return {QStringLiteral("soubor neznámého druhu"), QStringLiteral("soubor neznámého druhu")};
}

} // namespace

Result<void> checkReplaceableTarget(const QString& path)
{
    using Checked = Result<void>;
    const QByteArray name = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(name.constData(), &entry) != 0) {
        const int error = errno;
        return error == ENOENT ? Checked() : Checked::failed(systemReason(error));
    }
    if (S_ISREG(entry.st_mode))
        return {};
    if (!S_ISLNK(entry.st_mode))
        return Checked::failed(
            QStringLiteral("cíl není obyčejný soubor, ale %1").arg(kindOf(entry.st_mode).subject));
    // A link is followed to what it finally names; the rename then replaces that file and
    // the link stays.
    struct stat target {};
    if (::stat(name.constData(), &target) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return Checked::failed(QStringLiteral("cíl je odkaz, který nevede na žádný soubor"));
        return Checked::failed(
            QStringLiteral("cíl je odkaz, který nelze sledovat (%1)").arg(systemReason(error)));
    }
    if (S_ISREG(target.st_mode))
        return {};
    return Checked::failed(QStringLiteral("cíl je odkaz na %1, ne na obyčejný soubor")
                               .arg(kindOf(target.st_mode).object));
}

AtomicFile::AtomicFile(const QString& path, WriteAccess access) : m_file(path), m_access(access)
{
    // Never write into the target itself, even where no file can be made beside it.
    m_file.setDirectWriteFallback(false);
}

AtomicFile::~AtomicFile()
{
    discard();
}

bool AtomicFile::open(OpenMode mode)
{
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly) || (mode & Append)) {
        setErrorString(QStringLiteral("soubor lze otevřít jen jednou, jen pro zápis"));
        return false;
    }
    m_pending.clear();
    m_failed = false;
    if (const Result<void> replaceable = checkReplaceableTarget(m_file.fileName()); !replaceable) {
        setErrorString(replaceable.reason());
        return false;
    }
    // Unbuffered: every byte QSaveFile is given goes to the file at once, so that no
    // flush inside commit() can fail unseen.
    errno = 0;
    if (!m_file.open(WriteOnly | Unbuffered)) {
        const int error = errno;
        setErrorString(fileReason(m_file, error, QStringLiteral("soubor nelze vytvořit")));
        return false;
    }
    errno = 0;
    if (m_access == WriteAccess::OwnerOnly &&
        !m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const int error = errno;
        setErrorString(fileReason(m_file, error, QStringLiteral("oprávnění nelze nastavit")));
        m_file.cancelWriting();
        m_file.commit(); // discards the new file
        return false;
    }
    return QIODevice::open(WriteOnly | Unbuffered);
}

qint64 AtomicFile::readData(char*, qint64)
{
    return -1;
}

qint64 AtomicFile::writeData(const char* data, qint64 size)
{
    if (m_failed)
        return -1;
    m_pending.append(data, size);
    if (m_pending.size() >= kChunk && !writePending())
        return -1;
    return size;
}

bool AtomicFile::writePending()
{
    if (m_failed)
        return false;
    if (m_pending.isEmpty())
        return true;
    errno = 0;
    // QFile reports a short write (the disk took only part of it) as the number of bytes
    // taken, without an error: anything but the whole chunk is a failure.
    const qint64 written = m_file.write(m_pending);
    const int error = errno;
    if (written != m_pending.size()) {
        fail(fileReason(m_file, error == 0 ? ENOSPC : error, QString()));
        return false;
    }
    m_pending.clear();
    return true;
}

void AtomicFile::fail(const QString& reason)
{
    m_failed = true;
    setErrorString(reason);
}

bool AtomicFile::commit()
{
    if (!isOpen() || !m_file.isOpen()) {
        if (errorString().isEmpty() || !m_failed)
            setErrorString(QStringLiteral("soubor není otevřen"));
        return false;
    }
    writePending();
    // QSaveFile syncs too but ignores a failure; a file the disk could not keep must not
    // replace the old one.
    if (!m_failed && ::fsync(m_file.handle()) != 0)
        fail(systemReason(errno));
    // Whatever took the target's place while the file was written is not replaced either.
    if (!m_failed) {
        if (const Result<void> replaceable = checkReplaceableTarget(m_file.fileName());
            !replaceable)
            fail(replaceable.reason());
    }
    if (m_failed) {
        discard();
        return false;
    }
    errno = 0;
    const bool committed = m_file.commit();
    const int error = errno;
    QIODevice::close();
    if (!committed || m_file.error() != QFileDevice::NoError) {
        fail(
            fileReason(m_file, error, QStringLiteral("soubor nelze přejmenovat na konečný název")));
        return false;
    }
    return true;
}

void AtomicFile::cancelWriting()
{
    if (!isOpen())
        return;
    fail(QStringLiteral("zápis byl zrušen"));
    discard();
}

void AtomicFile::close()
{
    discard();
}

void AtomicFile::discard()
{
    m_pending.clear();
    if (m_file.isOpen()) {
        m_file.cancelWriting();
        m_file.commit(); // fails after cancelWriting and removes the new file
    }
    if (isOpen())
        QIODevice::close();
}

Result<void> saveFileAtomically(const QString& path, QByteArrayView bytes, WriteAccess access)
{
    AtomicFile file(path, access);
    const bool saved = file.open(QIODevice::WriteOnly) &&
                       file.write(bytes.data(), bytes.size()) == bytes.size() && file.commit();
    if (!saved)
        return Result<void>::failed(file.errorString());
    return {};
}

} // namespace clipvane
