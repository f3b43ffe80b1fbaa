#include "library/FileSystem.h"

#include "library/FileProps.h"
#include "platform/SystemReason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace clipvane {
namespace {

bool statPath(const QString& path, struct stat& st)
{
    const QByteArray native = QFile::encodeName(path);
    return ::stat(native.constData(), &st) == 0;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// A folder as the file system knows it, whatever name or link led to it.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FolderId&, const FolderId&) = default;
};

// The folders from the walk's root down to the folder being listed. A folder reached
// through a symbolic link (or a bind mount) may be one of them; entering it again would
// never end.
using FolderPath = std::vector<FolderId>;

struct FolderIdHash {
    size_t operator()(const FolderId& id) const
    {
        return std::hash<quint64>()(quint64(id.device) * 1000003u ^ quint64(id.inode));
    }
};
// Every folder a deep walk has entered, wherever it was met.
using FolderSet = std::unordered_set<FolderId, FolderIdHash>;

std::optional<FolderId> folderIdOf(const QString& path)
{
    struct stat st {};
    if (!statPath(path.isEmpty() ? QStringLiteral(".") : path, st) || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderId{st.st_dev, st.st_ino};
}

bool isOnPath(const FolderPath& path, const FolderId& id)
{
    return std::find(path.begin(), path.end(), id) != path.end();
}

// File-system types (statfs magic numbers) that hold no library: the kernel's views of
// itself and the system's own mounts. Entering them walks endless or unreadable files.
constexpr quint32 kPseudoFileSystems[] = {
    0x9fa0,     // proc
    0x62656572, // sysfs
    0x1cd1,     // devpts
    0x27e0eb,   // cgroup
    0x63677270, // cgroup2
    0x64626720, // debugfs
    0x74726163, // tracefs
    0x73636673, // securityfs
    0x6165676c, // pstore
    0xcafe4a11, // bpf
    0x62656570, // configfs
    0x65735543, // fusectl
    0x19800202, // mqueue
    0x958458f6, // hugetlbfs
    0x0187,     // autofs
    0x42494e4d, // binfmt_misc
    0xde5e81e4, // efivarfs
    0xf97cff8c, // selinuxfs
    0x43415d53, // smackfs
    0x6e736673, // nsfs
    0x67596969, // rpc_pipefs
    0x6e667364, // nfsd
    0x1373,     // devfs
    0x9fa2,     // usbdevfs
    0x9fa1,     // openprom
    0xabba1974, // xenfs
};
// tmpfs: an ordinary folder in memory, or the system's device folder (devtmpfs), which
// reports the same type and is told apart by its mount.
constexpr quint32 kTmpfs = 0x01021994;

// True when the file system of device `device` is mounted as devtmpfs.
bool isDeviceFileSystem(dev_t device)
{
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    const QByteArray id =
        QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    // "36 35 0:5 / /dev rw,nosuid - devtmpfs udev rw,..."
    for (int lines = 0; lines < 100000 && !mounts.atEnd(); ++lines) {
        const QByteArray line = mounts.readLine(8192);
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields[2] != id)
            continue;
        const qsizetype dash = line.indexOf(" - ");
        if (dash >= 0 && line.mid(dash + 3).startsWith("devtmpfs "))
            return true;
    }
    return false;
}

int walk(const QString& root, const QString& relDir, const WalkCallback& callback, WalkMode mode,
         FolderPath& folders, FolderSet& entered, WalkBudget& budget)
{
    if (budget.spent())
        return 0;
    const QString folder = joinLocal(root, relDir);
    const QByteArray nativeFolder =
        QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(nativeFolder.constData()));
    if (!dir)
        return 0;
    // The folder's own file system: an entry on another one is a mount or a link out.
    struct stat here {};
    if (::fstat(::dirfd(dir.get()), &here) != 0)
        return 0;

    const bool deep = mode == WalkMode::FilesDeep || mode == WalkMode::FoldersDeep;
    const bool reportFiles = mode == WalkMode::Files || mode == WalkMode::FilesDeep;
    int calls = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        if (!budget.take())
            return calls;
        const QString name = QFile::decodeName(raw);
        if (name.contains(QLatin1Char('\\')))
            continue; // cannot be keyed

        // Whether the entry is a folder, and which one; links are followed. A real
        // folder's identity is needed only where it may be reported or entered.
        const bool hidden = name.startsWith(QLatin1Char('.'));
        bool isFolder = entry->d_type == DT_DIR;
        std::optional<FolderId> id;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN ||
            (isFolder && !hidden && (deep || !reportFiles))) {
            const QString path = joinLocal(root, relDir, name);
            struct stat st {};
            if (statPath(path, st)) {
                if (st.st_dev != here.st_dev && isPseudoFileSystem(path))
                    continue;
                if (S_ISDIR(st.st_mode)) {
                    id = FolderId{st.st_dev, st.st_ino};
                    isFolder = true;
                }
            }
        }

        if (!isFolder) {
            if (reportFiles) {
                callback(name, root, relDir);
                ++calls;
            }
            continue;
        }
        if (hidden)
            continue;
        // A folder that is already on the path (a link to itself or to a folder above)
        // holds nothing the walk has not met: it is neither reported nor entered.
        if (id && isOnPath(folders, *id))
            continue;
        // A deep walk meets each real folder once; what another link leads to again has
        // been listed already.
        if (deep && id && !entered.insert(*id).second)
            continue;
        if (!reportFiles) {
            callback(name, root, relDir);
            ++calls;
        }
        if (deep && id) {
            const QString childRel = relDir.isEmpty() ? name : relDir + QLatin1Char('\\') + name;
            folders.push_back(*id);
            calls += walk(root, childRel, callback, mode, folders, entered, budget);
            folders.pop_back();
        }
    }
    return calls;
}

} // namespace

QString joinLocal(const QString& root, const QString& relDir, const QString& name)
{
    QString path = root;
    for (const QString& part : {keyToLocal(relDir), name}) {
        if (part.isEmpty())
            continue;
        if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += part;
    }
    return path;
}

QString walkTooLargeText(qint64 bound)
{
    return QStringLiteral("Složka dat obsahuje více než %1 souborů a složek (počítají se i ty, "
                          "k nimž vedou odkazy), tolik jich projít nelze. Zkontrolujte, zda "
                          "některý odkaz nevede mimo knihovnu.")
        .arg(bound);
}

bool isPseudoFileSystem(const QString& path)
{
    struct statfs info {};
    const QByteArray native = QFile::encodeName(path.isEmpty() ? QStringLiteral(".") : path);
    if (::statfs(native.constData(), &info) != 0)
        return false;
    const auto type = static_cast<quint32>(info.f_type);
    if (std::find(std::begin(kPseudoFileSystems), std::end(kPseudoFileSystems), type) !=
        std::end(kPseudoFileSystems))
        return true;
    struct stat st {};
    return type == kTmpfs && ::stat(native.constData(), &st) == 0 && isDeviceFileSystem(st.st_dev);
}

int walkDirectory(const QString& root, const QString& relDir, const WalkCallback& callback,
                  WalkMode mode, WalkBudget* budget)
{
    if (isPseudoFileSystem(joinLocal(root, relDir)))
        return 0;
    WalkBudget ownBudget;
    // The path starts with the root and every level of relDir, so that a walk that
    // starts below the root (the library tree walks one level at a time) still knows
    // the folders above it.
    FolderPath folders;
    if (const std::optional<FolderId> rootId = folderIdOf(root))
        folders.push_back(*rootId);
    QString levels;
    for (const QString& level : relDir.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        levels = levels.isEmpty() ? level : levels + QLatin1Char('\\') + level;
        if (const std::optional<FolderId> levelId = folderIdOf(joinLocal(root, levels)))
            folders.push_back(*levelId);
    }
    FolderSet entered(folders.begin(), folders.end());
    return walk(root, relDir, callback, mode, folders, entered, budget ? *budget : ownBudget);
}

bool pathExists(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && statPath(path, st);
}

Result<void> makeFolderChain(const QString& filePath)
{
    const QString folder = QDir::cleanPath(QFileInfo(filePath).path());
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return {};
    // Level by level, so that the level that cannot be made is the one named, with the
    // system's own reason.
    qsizetype from = folder.startsWith(QLatin1Char('/')) ? 1 : 0;
    for (;;) {
        const qsizetype slash = folder.indexOf(QLatin1Char('/'), from);
        const QString level = slash < 0 ? folder : folder.left(slash);
        if (!QFileInfo(level).isDir() && ::mkdir(QFile::encodeName(level).constData(), 0777) != 0) {
            const int error = errno;
            // Something else made it meanwhile: that is as good.
            if (error != EEXIST || !QFileInfo(level).isDir())
                return Result<void>::failed(
                    QStringLiteral("složku %1 nelze vytvořit: %2")
                        .arg(QDir::toNativeSeparators(level),
                             systemReason(error == EEXIST ? ENOTDIR : error)));
        }
        if (slash < 0)
            return {};
        from = slash + 1;
    }
}

QString absolutePath(const QString& relativePath)
{
    static const QString workingFolder = QDir::currentPath();
    if (QDir::isAbsolutePath(relativePath))
        return QDir::cleanPath(relativePath);
    return QDir::cleanPath(workingFolder + QLatin1Char('/') + keyToLocal(relativePath));
}

Freshness isFresh(const QString& mediaPath, const QString& referencePath)
{
    struct stat media {};
    if (!statPath(mediaPath, media))
        return Freshness::Missing;
    struct stat reference {};
    if (!statPath(referencePath, reference))
        return Freshness::Stale;
    return media.st_mtim.tv_sec == reference.st_mtim.tv_sec &&
                   media.st_mtim.tv_nsec == reference.st_mtim.tv_nsec
               ? Freshness::Fresh
               : Freshness::Stale;
}

Result<void, StampFailure> stampLike(const QString& mediaPath, const QString& targetPath)
{
    using Stamped = Result<void, StampFailure>;
    struct stat media {};
    if (!statPath(mediaPath, media)) {
        const int error = errno;
        return Stamped::failed(error == ENOENT ? StampFailure::Missing : StampFailure::NotSet,
                               QStringLiteral("čas změny souboru %1 nelze zjistit: %2")
                                   .arg(mediaPath, systemReason(error)));
    }
    const QByteArray target = QFile::encodeName(targetPath);
    struct stat entry {};
    if (::lstat(target.constData(), &entry) != 0 && errno == ENOENT)
        return Stamped::failed(StampFailure::Missing, systemReason(ENOENT));
    const timespec times[2] = {{0, UTIME_OMIT}, media.st_mtim};
    if (::utimensat(AT_FDCWD, target.constData(), times, 0) != 0) {
        const int error = errno;
        return Stamped::failed(
            StampFailure::NotSet,
            QStringLiteral("čas změny nelze nastavit: %1").arg(systemReason(error)));
    }
    return {};
}

} // namespace clipvane
