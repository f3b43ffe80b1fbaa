#pragma once
// File-system helpers of the library: the directory walker, existence and freshness
// tests, folder chains, and copying a media file's modification time onto its cache
// files. Modification times are compared and copied at full (nanosecond) precision.
//
// Relative folders (`relDir`) use "\" between levels, like keys. A name that contains
// "\" itself cannot be keyed: such entries are neither reported nor entered.

#include "platform/Result.h"

#include <QString>

#include <functional>

namespace clipvane {

enum class WalkMode : int {
    Files = 0,       // every entry that is not a folder, this folder only
    Folders = 1,     // every folder not beginning with ".", this folder only
    FilesDeep = 4,   // every non-folder, depth first into folders not beginning with "."
    FoldersDeep = 5, // every folder not beginning with ".", reported before its contents
};

// The most directory entries one listing reads (files, folders and links of every level
// together): a library is far smaller, and a link out of the data folder (to "/") must not
// walk the whole machine.
inline constexpr qint64 kMostWalkEntries = 200000;

// How many directory entries walks may still read. One budget may be shared by several
// walks that make up one listing (a tree listed level by level); once spent, every walk
// that shares it stops reading and reports nothing more.
class WalkBudget {
public:
    explicit WalkBudget(qint64 entries = kMostWalkEntries) : m_bound(entries), m_left(entries) {}
    // Takes one entry; false (and spent from then on) when none is left.
    bool take()
    {
        if (m_left <= 0) {
            m_spent = true;
            return false;
        }
        --m_left;
        return true;
    }
    // True once a walk met more entries than the bound: its listing is not whole.
    bool spent() const { return m_spent; }
    qint64 bound() const { return m_bound; }

private:
    qint64 m_bound;
    qint64 m_left;
    bool m_spent = false;
};

// What the user is told when a listing met more entries than `bound`.
QString walkTooLargeText(qint64 bound);

// True when the folder at `path` lies on a file system that holds no files of a library:
// the kernel's and the system's pseudo file systems (proc, sysfs, devtmpfs, devpts,
// cgroup, debugfs, tracefs, securityfs, pstore, bpf, configfs, fusectl, mqueue,
// hugetlbfs, autofs, binfmt_misc and the like), told by the file system's type, whatever
// path or link leads there.
bool isPseudoFileSystem(const QString& path);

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
// A folder on a pseudo file system (isPseudoFileSystem), and a link to anything on one,
// is neither reported nor entered; a link to a folder on another real disk is followed.
// The walk reads at most the entries `budget` allows (kMostWalkEntries when none is given):
// beyond that it stops, and the budget says so.
int walkDirectory(const QString& root, const QString& relDir, const WalkCallback& callback,
                  WalkMode mode, WalkBudget* budget = nullptr);

// True when a file or folder of that path exists.
bool pathExists(const QString& path);

// Creates every missing folder of the folder part of `filePath`. Fails with the level
// that could not be made and why (a file in its place, no permission, no space).
[[nodiscard]] Result<void> makeFolderChain(const QString& filePath);

// The working folder (taken once, at the first call) joined with `relativePath`.
QString absolutePath(const QString& relativePath);

// How a cache file stands to its media file. The values are the numbers the freshness
// test has always answered with.
enum class Freshness : int {
    Missing = -1, // the media file does not exist
    Fresh = 0,    // the reference carries the media file's modification time
    Stale = 1,    // the reference does not exist, or the modification times differ
};

Freshness isFresh(const QString& mediaPath, const QString& referencePath);

// Why a modification time was not copied.
enum class StampFailure {
    Missing, // the media file or the target does not exist: nothing happened
    NotSet,  // the target is there, but its time could not be set (it stays stale)
};

// Gives `targetPath` the modification time of `mediaPath` (access time untouched).
// Nothing happens when either is missing.
[[nodiscard]] Result<void, StampFailure> stampLike(const QString& mediaPath,
                                                   const QString& targetPath);

// Joins a root and a relative folder ("\" levels) and a name into a local path.
QString joinLocal(const QString& root, const QString& relDir, const QString& name = QString());

} // namespace clipvane
