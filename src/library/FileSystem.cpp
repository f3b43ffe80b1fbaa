#include "library/FileSystem.h"

#include "library/FileProps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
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

int walk(const QString& root, const QString& relDir, const WalkCallback& callback, WalkMode mode,
         FolderPath& folders, FolderSet& entered)
{
    const QString folder = joinLocal(root, relDir);
    const QByteArray nativeFolder =
        QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(nativeFolder.constData()));
    if (!dir)
        return 0;

    const bool deep = mode == WalkMode::FilesDeep || mode == WalkMode::FoldersDeep;
    const bool reportFiles = mode == WalkMode::Files || mode == WalkMode::FilesDeep;
    int calls = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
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
            id = folderIdOf(joinLocal(root, relDir, name));
            isFolder = isFolder || id.has_value();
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
            calls += walk(root, childRel, callback, mode, folders, entered);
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

int walkDirectory(const QString& root, const QString& relDir, const WalkCallback& callback,
                  WalkMode mode)
{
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
    return walk(root, relDir, callback, mode, folders, entered);
}

bool pathExists(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && statPath(path, st);
}

bool makeFolderChain(const QString& filePath)
{
    const QString folder = QFileInfo(filePath).path();
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return true;
    return QDir().mkpath(folder);
}

QString absolutePath(const QString& relativePath)
{
    static const QString workingFolder = QDir::currentPath();
    if (QDir::isAbsolutePath(relativePath))
        return QDir::cleanPath(relativePath);
    return QDir::cleanPath(workingFolder + QLatin1Char('/') + keyToLocal(relativePath));
}

int isFresh(const QString& mediaPath, const QString& referencePath)
{
    struct stat media {};
    if (!statPath(mediaPath, media))
        return -1;
    struct stat reference {};
    if (!statPath(referencePath, reference))
        return 1;
    return media.st_mtim.tv_sec == reference.st_mtim.tv_sec &&
                   media.st_mtim.tv_nsec == reference.st_mtim.tv_nsec
               ? 0
               : 1;
}

bool stampLike(const QString& mediaPath, const QString& targetPath)
{
    struct stat media {};
    if (!statPath(mediaPath, media))
        return false;
    const timespec times[2] = {{0, UTIME_OMIT}, media.st_mtim};
    return ::utimensat(AT_FDCWD, QFile::encodeName(targetPath).constData(), times, 0) == 0;
}

} // namespace clipvane
