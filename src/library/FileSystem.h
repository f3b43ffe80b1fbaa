#pragma once
// File-system helpers of the library: the directory walker, existence and freshness
// tests, folder chains, and copying a media file's modification time onto its cache
// files. Modification times are compared and copied at full (nanosecond) precision.
//
// Relative folders (`relDir`) use "\" between levels, like keys. A name that contains
// "\" itself cannot be keyed: such entries are neither reported nor entered.

#include <QString>

#include <functional>

namespace clipvane {

enum class WalkMode : int {
    Files = 0,       // every entry that is not a folder, this folder only
    Folders = 1,     // every folder not beginning with ".", this folder only
    FilesDeep = 4,   // every non-folder, depth first into folders not beginning with "."
    FoldersDeep = 5, // every folder not beginning with ".", reported before its contents
};

// name, root, relDir (empty at the top level)
using WalkCallback =
    std::function<void(const QString& name, const QString& root, const QString& relDir)>;

// Lists the folder `root` joined with `relDir`, in the order the file system returns the
// entries, and calls `callback` as `mode` says. Returns the number of callbacks; 0 when
// the folder cannot be listed. Symbolic links are followed: a linked folder is reported
// and entered like any folder, except one that is already on the path from the root
// down to the folder being listed (compared by device and inode): such a loop is neither
// reported nor entered, so every walk ends. A deep walk also enters every real folder
// once only: a folder reached again through another link (links that fan out would make
// the walk exponential) is neither reported nor entered again, so its files are listed
// under the first path that reached them.
int walkDirectory(const QString& root, const QString& relDir, const WalkCallback& callback,
                  WalkMode mode);

// True when a file or folder of that path exists.
bool pathExists(const QString& path);

// Creates every missing folder of the folder part of `filePath`.
bool makeFolderChain(const QString& filePath);

// The working folder (taken once, at the first call) joined with `relativePath`.
QString absolutePath(const QString& relativePath);

// -1 when the media file does not exist, 1 when the reference does not exist or the
// modification times differ, 0 when they are equal.
int isFresh(const QString& mediaPath, const QString& referencePath);

// Gives `targetPath` the modification time of `mediaPath` (access time untouched);
// nothing happens when either is missing.
bool stampLike(const QString& mediaPath, const QString& targetPath);

// Joins a root and a relative folder ("\" levels) and a name into a local path.
QString joinLocal(const QString& root, const QString& relDir, const QString& name = QString());

} // namespace clipvane
