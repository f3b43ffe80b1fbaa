/* A preload library (LD_PRELOAD) that makes file writes fail on demand, so that tests
 * can run a save under a full disk or a failing device without root and without a real
 * small file system. Used by tests only.
 *
 * Nothing happens unless CLIPVANE_FAULT_DIR names an absolute folder: only regular files
 * below it are affected, so the process's pipes, terminals and files elsewhere are not.
 *
 *   CLIPVANE_FAULT_WRITE_AFTER=N   the first N bytes written (in total, over every file
 *                                  below the folder) succeed; a write that crosses the
 *                                  limit writes up to it and returns the short count, as
 *                                  a full disk does, and every later write fails
 *   CLIPVANE_FAULT_FSYNC_AFTER=N   the first N calls of fsync or fdatasync succeed, every
 *                                  later one fails
 *   CLIPVANE_FAULT_RENAME_AFTER=N  the first N calls that put a name into the folder
 *                                  (rename, renameat, renameat2, link, linkat) succeed,
 *                                  every later one fails
 *   CLIPVANE_FAULT_ERRNO=EIO       the error of a failed call: ENOSPC (default) or EIO
 *   CLIPVANE_FAULT_COUNT_FILE=P    at exit, write "bytes fsyncs renames\n" (what the run
 *                                  did below the folder) to P, so a test can learn the
 *                                  fault points of an operation from a run without faults
 *
 * Interposed: write, pwrite, pwrite64, writev, pwritev, fsync, fdatasync, rename,
 * renameat, renameat2, link, linkat. The counters are process-wide; a lock makes each
 * watched call and its counting one step, so that a process that writes from several
 * threads (the update pass's workers) meets its fault point exactly once.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum { kUnlimited = -1 };

static int g_ready;
static char g_dir[PATH_MAX];
static size_t g_dirLength;
static long long g_writeAfter = kUnlimited;
static long long g_fsyncAfter = kUnlimited;
static long long g_renameAfter = kUnlimited;
static int g_errno = ENOSPC;
static const char* g_countFile;

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

static long long g_bytes;
static long long g_fsyncs;
static long long g_renames;

static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
static ssize_t (*real_pwrite64)(int, const void*, size_t, off64_t);
static ssize_t (*real_writev)(int, const struct iovec*, int);
static ssize_t (*real_pwritev)(int, const struct iovec*, int, off_t);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_rename)(const char*, const char*);
static int (*real_renameat)(int, const char*, int, const char*);
static int (*real_renameat2)(int, const char*, int, const char*, unsigned int);
static int (*real_link)(const char*, const char*);
static int (*real_linkat)(int, const char*, int, const char*, int);

static long long numberFromEnv(const char* name)
{
    const char* text = getenv(name);
    if (!text || !*text)
        return kUnlimited;
    return strtoll(text, NULL, 10);
}

static void setUp(void)
{
    if (g_ready)
        return;
    real_write = dlsym(RTLD_NEXT, "write");
    real_pwrite = dlsym(RTLD_NEXT, "pwrite");
    real_pwrite64 = dlsym(RTLD_NEXT, "pwrite64");
    real_writev = dlsym(RTLD_NEXT, "writev");
    real_pwritev = dlsym(RTLD_NEXT, "pwritev");
    real_fsync = dlsym(RTLD_NEXT, "fsync");
    real_fdatasync = dlsym(RTLD_NEXT, "fdatasync");
    real_rename = dlsym(RTLD_NEXT, "rename");
    real_renameat = dlsym(RTLD_NEXT, "renameat");
    real_renameat2 = dlsym(RTLD_NEXT, "renameat2");
    real_link = dlsym(RTLD_NEXT, "link");
    real_linkat = dlsym(RTLD_NEXT, "linkat");

    const char* dir = getenv("CLIPVANE_FAULT_DIR");
    if (dir && dir[0] == '/' && strlen(dir) < sizeof g_dir - 1) {
        strcpy(g_dir, dir);
        g_dirLength = strlen(g_dir);
        while (g_dirLength > 1 && g_dir[g_dirLength - 1] == '/')
            g_dir[--g_dirLength] = '\0';
    }
    g_writeAfter = numberFromEnv("CLIPVANE_FAULT_WRITE_AFTER");
    g_fsyncAfter = numberFromEnv("CLIPVANE_FAULT_FSYNC_AFTER");
    g_renameAfter = numberFromEnv("CLIPVANE_FAULT_RENAME_AFTER");
    const char* error = getenv("CLIPVANE_FAULT_ERRNO");
    if (error && strcmp(error, "EIO") == 0)
        g_errno = EIO;
    g_countFile = getenv("CLIPVANE_FAULT_COUNT_FILE");
    g_ready = 1;
}

__attribute__((constructor)) static void onLoad(void)
{
    setUp();
}

__attribute__((destructor)) static void onUnload(void)
{
    if (!g_countFile || !real_write)
        return;
    const int fd = open(g_countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char line[96];
    const int length =
        snprintf(line, sizeof line, "%lld %lld %lld\n", g_bytes, g_fsyncs, g_renames);
    if (length > 0)
        (void)real_write(fd, line, (size_t)length);
    close(fd);
}

/* True when `path` (absolute) lies below the fault folder. */
static int pathIsWatched(const char* path)
{
    if (g_dirLength == 0 || !path)
        return 0;
    if (strncmp(path, g_dir, g_dirLength) != 0)
        return 0;
    return path[g_dirLength] == '/' || path[g_dirLength] == '\0';
}

static int fdIsWatched(int fd)
{
    if (g_dirLength == 0 || fd < 0)
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return 0;
    path[length] = '\0';
    /* An unnamed temporary file (O_TMPFILE) reads as "/folder/#123 (deleted)". */
    return pathIsWatched(path);
}

/* The absolute form of `path` relative to the folder `dirfd` (AT_FDCWD: the working
 * folder), without resolving links. */
static int absoluteAt(int dirfd, const char* path, char* out, size_t size)
{
    if (!path)
        return 0;
    if (path[0] == '/')
        return snprintf(out, size, "%s", path) < (int)size;
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base))
            return 0;
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t length = readlink(link, base, sizeof base - 1);
        if (length <= 0)
            return 0;
        base[length] = '\0';
    }
    return snprintf(out, size, "%s/%s", base, path) < (int)size;
}

/* Starts a write to `fd`: true (with the lock held) when the fd is watched. */
static int beginWrite(int fd)
{
    setUp();
    const int watched = fdIsWatched(fd);
    if (watched)
        pthread_mutex_lock(&g_lock);
    return watched;
}

static void endWrite(int watched)
{
    if (!watched)
        return;
    const int saved = errno;
    pthread_mutex_unlock(&g_lock);
    errno = saved;
}

/* How many of `count` bytes a write may write: all of them, fewer (the rest of the
 * allowance), or -1 with errno set when nothing may be written. */
static ssize_t allowance(int watched, size_t count)
{
    if (count == 0 || g_writeAfter == kUnlimited || !watched)
        return (ssize_t)count;
    const long long left = g_writeAfter - g_bytes;
    if (left <= 0) {
        errno = g_errno;
        return -1;
    }
    return (ssize_t)((long long)count < left ? (long long)count : left);
}

static void wrote(int watched, ssize_t written)
{
    if (written > 0 && watched)
        g_bytes += written;
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    const int watched = beginWrite(fd);
    const ssize_t allowed = allowance(watched, count);
    ssize_t written = -1;
    if (allowed >= 0) {
        written = real_write(fd, buffer, (size_t)allowed);
        wrote(watched, written);
    }
    endWrite(watched);
    return written;
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    const int watched = beginWrite(fd);
    const ssize_t allowed = allowance(watched, count);
    ssize_t written = -1;
    if (allowed >= 0) {
        written = real_pwrite(fd, buffer, (size_t)allowed, offset);
        wrote(watched, written);
    }
    endWrite(watched);
    return written;
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset)
{
    const int watched = beginWrite(fd);
    const ssize_t allowed = allowance(watched, count);
    ssize_t written = -1;
    if (allowed >= 0) {
        written = real_pwrite64(fd, buffer, (size_t)allowed, offset);
        wrote(watched, written);
    }
    endWrite(watched);
    return written;
}

/* The vector forms write at most the allowance, from the first buffers on. */
static ssize_t vectorWrite(int fd, const struct iovec* iov, int iovcnt, off_t offset,
                           int positioned)
{
    size_t total = 0;
    for (int i = 0; i < iovcnt; ++i)
        total += iov[i].iov_len;
    const int watched = beginWrite(fd);
    const ssize_t allowed = allowance(watched, total);
    ssize_t written = -1;
    if (allowed >= 0 && (size_t)allowed == total) {
        written =
            positioned ? real_pwritev(fd, iov, iovcnt, offset) : real_writev(fd, iov, iovcnt);
        wrote(watched, written);
    } else if (allowed >= 0) {
        struct iovec cut[64];
        int n = 0;
        size_t left = (size_t)allowed;
        for (int i = 0; i < iovcnt && left > 0 && n < 64; ++i) {
            cut[n].iov_base = iov[i].iov_base;
            cut[n].iov_len = iov[i].iov_len < left ? iov[i].iov_len : left;
            left -= cut[n].iov_len;
            ++n;
        }
        written = positioned ? real_pwritev(fd, cut, n, offset) : real_writev(fd, cut, n);
        wrote(watched, written);
    }
    endWrite(watched);
    return written;
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt)
{
    return vectorWrite(fd, iov, iovcnt, 0, 0);
}

ssize_t pwritev(int fd, const struct iovec* iov, int iovcnt, off_t offset)
{
    return vectorWrite(fd, iov, iovcnt, offset, 1);
}

/* Counts one call of a family; true when it is to fail. */
static int failsNow(long long* calls, long long after)
{
    pthread_mutex_lock(&g_lock);
    const long long count = ++*calls;
    pthread_mutex_unlock(&g_lock);
    return after != kUnlimited && count > after;
}

static int syncCall(int fd, int (*real)(int))
{
    setUp();
    if (fdIsWatched(fd) && failsNow(&g_fsyncs, g_fsyncAfter)) {
        errno = g_errno;
        return -1;
    }
    return real(fd);
}

int fsync(int fd)
{
    return syncCall(fd, real_fsync);
}

int fdatasync(int fd)
{
    return syncCall(fd, real_fdatasync);
}

/* True when a call that puts the name `newPath` (relative to `dirfd`) is to fail. */
static int nameFails(int dirfd, const char* newPath)
{
    setUp();
    char absolute[PATH_MAX];
    if (!absoluteAt(dirfd, newPath, absolute, sizeof absolute) || !pathIsWatched(absolute))
        return 0;
    if (failsNow(&g_renames, g_renameAfter)) {
        errno = g_errno;
        return 1;
    }
    return 0;
}

int rename(const char* oldPath, const char* newPath)
{
    return nameFails(AT_FDCWD, newPath) ? -1 : real_rename(oldPath, newPath);
}

int renameat(int oldDir, const char* oldPath, int newDir, const char* newPath)
{
    return nameFails(newDir, newPath) ? -1 : real_renameat(oldDir, oldPath, newDir, newPath);
}

int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned int flags)
{
    return nameFails(newDir, newPath) ? -1
                                      : real_renameat2(oldDir, oldPath, newDir, newPath, flags);
}

int link(const char* oldPath, const char* newPath)
{
    return nameFails(AT_FDCWD, newPath) ? -1 : real_link(oldPath, newPath);
}

int linkat(int oldDir, const char* oldPath, int newDir, const char* newPath, int flags)
{
    return nameFails(newDir, newPath) ? -1 : real_linkat(oldDir, oldPath, newDir, newPath, flags);
}
