#include "library/MetafileHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace clipvane {

namespace {

// The folder of this program's executable, also before (or without) a QCoreApplication.
QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

bool isProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Starts the helper with `input` as its standard input and `output` as its standard
// output; its own errors go nowhere. Nothing of this process runs in the child before
// the helper: posix_spawn execs at once, with default signal handling and no signal
// blocked (whatever this thread has).
pid_t spawnHelper(const QString& helper, MetafileKind kind, bool keepTexts, int input, int output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    QByteArray program = QFile::encodeName(helper);
    QByteArray kindArgument = kind == MetafileKind::Wmf ? "wmf" : "emf";
    QByteArray textsArgument = "--keep-texts";
    char* arguments[] = {program.data(), kindArgument.data(),
                         keepTexts ? textsArgument.data() : nullptr, nullptr};
    pid_t child = -1;
    const int spawned =
        ::posix_spawn(&child, program.constData(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

// True when the child ends before the deadline (it is then left for waitpid to collect).
bool endsBy(pid_t child, std::chrono::steady_clock::time_point deadline)
{
    const int handle = int(::syscall(SYS_pidfd_open, child, 0));
    if (handle < 0)
        return true; // an old kernel: waitpid waits, as for any helper that answered
    bool ended = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd waiting{handle, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, int(std::clamp<qint64>(left, 0, 1000)));
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            ended = ready > 0;
            break;
        }
        if (ready == 0 && left <= 0)
            break;
    }
    ::close(handle);
    return ended;
}

} // namespace

Result<QString> metafileHelperPath()
{
    const QString name = QLatin1String(kMetafileHelperName);
    const QByteArray named = qgetenv(kMetafileHelperVariable);
    if (!named.isEmpty()) {
        const QString path = QFile::decodeName(named);
        if (isProgram(path))
            return path;
        return Result<QString>::failed(
            QStringLiteral("Obrázky WMF a EMF nelze změřit: pomocný program %1 chybí.").arg(path));
    }
    const QString folder = programFolder();
    const QString beside = folder + QLatin1Char('/') + name;
    if (isProgram(beside))
        return beside;
    // The package installs the helper into its own folder of helpers; the path from the
    // programs' folder to it is the one the build installs to.
    const QString helpers =
        QDir::cleanPath(folder + QLatin1Char('/') + QLatin1String(CLIPVANE_HELPERS_FROM_PROGRAMS));
    const QString installed = helpers + QLatin1Char('/') + name;
    if (isProgram(installed))
        return installed;
    return Result<QString>::failed(
        QStringLiteral("Obrázky WMF a EMF nelze změřit: pomocný program %1 není v %2 ani v %3.")
            .arg(name, folder, helpers));
}

QImage drawMetafileInHelper(const QString& helper, MetafileKind kind, int fd, bool keepTexts,
                            std::chrono::steady_clock::time_point deadline)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return QImage();
    const pid_t child = spawnHelper(helper, kind, keepTexts, fd, fds[1]);
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return QImage();
    }

    // The answer is read straight into the picture once its size is known: the size
    // first, then exactly the pixels of that size, then the end. Anything more, less or
    // later is no answer.
    qint32 size[2] = {0, 0};
    QImage image;
    char* target = reinterpret_cast<char*>(size);
    qint64 wanted = sizeof size;
    qint64 got = 0;
    bool complete = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        pollfd waiting{fds[0], POLLIN, 0};
        const int ready = ::poll(&waiting, 1, int(std::min<qint64>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char beyond = 0;
        const bool full = got == wanted;
        const ssize_t count = ::read(fds[0], full ? &beyond : target + got,
                                     full ? 1 : size_t(std::min<qint64>(wanted - got, 1 << 20)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        if (count == 0) {
            complete = !image.isNull() && full;
            break;
        }
        if (full)
            break;
        got += count;
        if (image.isNull() && got == wanted) {
            if (!metafileFitsPictureLimit(size[0], size[1]))
                break;
            image = QImage(size[0], size[1], QImage::Format_RGB32);
            if (image.isNull())
                break;
            // RGB32 rows of a width in whole pixels carry no padding.
            target = reinterpret_cast<char*>(image.bits());
            wanted = image.sizeInBytes();
            got = 0;
        }
    }
    ::close(fds[0]);
    // A helper that answered but does not end by the deadline gives no answer either.
    if (complete && !endsBy(child, deadline))
        complete = false;
    if (!complete)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QImage();
    return image;
}

} // namespace clipvane
