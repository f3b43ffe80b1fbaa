#pragma once
// What may stand at a path the user names for a file to be written: a regular file, a
// link to one (in its folder or out of it), and all that must not be replaced by a file —
// a directory, a dangling link, a link to a device, a FIFO, a device, a socket.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace clipvane::test {

enum class HostileTarget {
    Absent,
    RegularFile,
    ModeNone, // a regular file nobody but root may read or write (mode 000)
    Directory,
    DanglingLink,
    LinkToFile,
    LinkOutOfFolder, // a link to a regular file in another folder
    LinkToDevice,
    Fifo,
    Device,
    Socket,
};

// The bytes a regular target holds before the save.
inline const QByteArray kHostileOldBytes = "old bytes";

// The file type bits of what stands at `path` (a link itself, not followed); 0 when nothing.
inline mode_t fileTypeAt(const QString& path)
{
    struct stat entry {};
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0 ? (entry.st_mode & S_IFMT) : 0;
}

// A made target: `path` is what the save is given, `finalPath` where a followed link leads
// (the path itself otherwise). `skipReason` is set when this system cannot make it.
struct MadeTarget {
    QString path;
    QString finalPath;
    QString skipReason;
    int socket = -1; // the bound socket of a Socket target; closed with the object

    MadeTarget() = default;
    MadeTarget(const MadeTarget&) = delete;
    MadeTarget& operator=(const MadeTarget&) = delete;
    ~MadeTarget()
    {
        if (socket >= 0)
            ::close(socket);
    }
};

// Makes `kind` at `folder`/`name`; links out of the folder lead into `elsewhere`. False
// (with `made.skipReason` empty) when making it failed.
inline bool makeHostileTarget(HostileTarget kind, const QString& folder, const QString& elsewhere,
                              const QString& name, MadeTarget& made)
{
    made.path = folder + QLatin1Char('/') + name;
    made.finalPath = made.path;
    const auto writeOld = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) &&
               file.write(kHostileOldBytes) == kHostileOldBytes.size();
    };
    // A character device of the test's own, with the null device's numbers: a save that
    // wrongly replaced it never touches the system's /dev/null. Only root may make one;
    // anyone else is given the system's node, which they cannot replace anyway.
    const auto device = [&made](const QString& inFolder) -> std::optional<QString> {
        if (::geteuid() != 0)
            return QStringLiteral("/dev/null");
        const QString path = inFolder + QStringLiteral("/null");
        if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            made.skipReason = QStringLiteral("no device node can be made here (%1)")
                                  .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return std::nullopt;
        }
        return path;
    };
    const auto link = [&made](const QString& to) {
        made.finalPath = to;
        return QFile::link(to, made.path);
    };
    const QByteArray native = QFile::encodeName(made.path);
    switch (kind) {
    case HostileTarget::Absent:
        return true;
    case HostileTarget::RegularFile:
        return writeOld(made.path);
    case HostileTarget::ModeNone:
        return writeOld(made.path) && ::chmod(native.constData(), 0) == 0;
    case HostileTarget::Directory:
        return QDir().mkdir(made.path);
    case HostileTarget::DanglingLink:
        return link(folder + QStringLiteral("/missing-") + name);
    case HostileTarget::LinkToFile:
        return writeOld(folder + QStringLiteral("/real-") + name) &&
               link(folder + QStringLiteral("/real-") + name);
    case HostileTarget::LinkOutOfFolder:
        return writeOld(elsewhere + QLatin1Char('/') + name) &&
               link(elsewhere + QLatin1Char('/') + name);
    case HostileTarget::LinkToDevice: {
        const std::optional<QString> node = device(elsewhere);
        return node && link(*node);
    }
    case HostileTarget::Fifo:
        return ::mkfifo(native.constData(), 0644) == 0;
    case HostileTarget::Device: {
        const std::optional<QString> node = device(folder);
        if (!node)
            return false;
        made.path = made.finalPath = *node;
        return true;
    }
    case HostileTarget::Socket: {
        sockaddr_un address{};
        if (native.size() >= qsizetype(sizeof address.sun_path)) {
            made.skipReason = QStringLiteral("the socket's path is too long");
            return false;
        }
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        made.socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        return made.socket >= 0 && ::bind(made.socket, reinterpret_cast<const sockaddr*>(&address),
                                          sizeof address) == 0;
    }
    }
    return false;
}

// The refusal the save gives for `kind`; empty when the target is replaced.
inline QString hostileTargetRefusal(HostileTarget kind)
{
    switch (kind) {
    case HostileTarget::Absent:
    case HostileTarget::RegularFile:
    case HostileTarget::LinkToFile:
    case HostileTarget::LinkOutOfFolder:
        return QString();
    case HostileTarget::ModeNone:
        // The permission bits are the system's to enforce: root may replace such a file.
        return ::geteuid() == 0 ? QString() : QStringLiteral("přístup odepřen");
    case HostileTarget::Directory:
        return QStringLiteral("cíl není obyčejný soubor, ale složka");
    case HostileTarget::DanglingLink:
        return QStringLiteral("cíl je odkaz, který nevede na žádný soubor");
    case HostileTarget::LinkToDevice:
        return QStringLiteral("cíl je odkaz na zařízení, ne na obyčejný soubor");
    case HostileTarget::Fifo:
        return QStringLiteral("cíl není obyčejný soubor, ale pojmenovaná roura (FIFO)");
    case HostileTarget::Device:
        return QStringLiteral("cíl není obyčejný soubor, ale zařízení");
    case HostileTarget::Socket:
        return QStringLiteral("cíl není obyčejný soubor, ale soket");
    }
    return QString();
}

// Every row of the table, named.
inline QList<std::pair<const char*, HostileTarget>> hostileTargetRows()
{
    return {{"absent", HostileTarget::Absent},
            {"regular file", HostileTarget::RegularFile},
            {"mode 000", HostileTarget::ModeNone},
            {"link to a regular file", HostileTarget::LinkToFile},
            {"link out of its folder", HostileTarget::LinkOutOfFolder},
            {"directory", HostileTarget::Directory},
            {"dangling link", HostileTarget::DanglingLink},
            {"link to a device", HostileTarget::LinkToDevice},
            {"FIFO", HostileTarget::Fifo},
            {"device", HostileTarget::Device},
            {"socket", HostileTarget::Socket}};
}

} // namespace clipvane::test
