#include "library/FileSystem.h"

#include "library/FileProps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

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

int walk(const QString& root, const QString& relDir, const WalkCallback& callback, WalkMode mode)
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

        bool isFolder = false;
        bool isLinkedFolder = false;
        if (entry->d_type == DT_DIR) {
            isFolder = true;
        } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st {};
            const QString path = joinLocal(root, relDir, name);
            if (statPath(path, st) && S_ISDIR(st.st_mode)) {
                isFolder = true;
                isLinkedFolder = entry->d_type == DT_LNK;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat lst {};
                    isLinkedFolder = ::lstat(QFile::encodeName(path).constData(), &lst) == 0 &&
                                     S_ISLNK(lst.st_mode);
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
        if (name.startsWith(QLatin1Char('.')))
            continue;
        if (!reportFiles) {
            callback(name, root, relDir);
            ++calls;
        }
        if (deep && !isLinkedFolder) {
            const QString childRel = relDir.isEmpty() ? name : relDir + QLatin1Char('\\') + name;
            calls += walk(root, childRel, callback, mode);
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
    return walk(root, relDir, callback, mode);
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
