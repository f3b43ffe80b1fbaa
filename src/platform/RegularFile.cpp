#include "platform/RegularFile.h"

#include "platform/SystemReason.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clipvane {
namespace {

QString sizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 kB").arg(bytes / 1024);
    return QStringLiteral("%1 B").arg(bytes);
}

} // namespace

namespace {

// Reads the regular file at `path`: at most `limit` + 1 bytes. The + 1 tells a file larger
// than `limit` from one of exactly that size.
Result<QByteArray> readRegular(const QString& path, qint64 limit, qint64 sizeBound,
                               LinkAtPath links)
{
    // Opened without blocking, so that a FIFO with no writer does not wait for one; what
    // was opened is then checked, not the name (it may have been replaced meanwhile).
    const int fd =
        ::open(QFile::encodeName(path).constData(),
               O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == LinkAtPath::Refuse ? O_NOFOLLOW : 0));
    if (fd < 0)
        return Result<QByteArray>::failed(systemReason(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return Result<QByteArray>::failed(systemReason(errno));
    if (!S_ISREG(info.st_mode))
        return Result<QByteArray>::failed(QStringLiteral("nejde o obyčejný soubor"));
    const QString tooLarge = QStringLiteral("soubor je větší než %1").arg(sizeText(sizeBound));
    if (info.st_size > sizeBound)
        return Result<QByteArray>::failed(tooLarge);
    QByteArray content;
    content.resize(qsizetype(std::min<qint64>(info.st_size, limit)) + 1);
    qsizetype length = 0;
    for (;;) {
        if (length == content.size()) {
            // The file grew since it was looked at: read on only up to the limit.
            if (content.size() > limit)
                break;
            content.resize(std::min<qint64>(limit + 1, content.size() * 2 + 4096));
        }
        const ssize_t got = ::read(fd, content.data() + length, size_t(content.size() - length));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Result<QByteArray>::failed(systemReason(errno));
        if (got == 0)
            break;
        length += got;
    }
    if (length > sizeBound)
        return Result<QByteArray>::failed(tooLarge);
    content.truncate(std::min<qint64>(length, limit));
    return content;
}

} // namespace

Result<QByteArray> readRegularFile(const QString& path, qint64 mostBytes, LinkAtPath links)
{
    return readRegular(path, mostBytes, mostBytes, links);
}

Result<QByteArray> readRegularFileHead(const QString& path, qint64 bytes)
{
    return readRegular(path, bytes, std::numeric_limits<qint64>::max(), LinkAtPath::Follow);
}

bool isMissingFile(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT;
}

} // namespace clipvane
