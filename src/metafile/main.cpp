// clipvane-metafile: draws one Windows metafile for the media probe, in a process of its
// own (the protocol is in library/MetafileHelper.h). Not meant to be run by hand.
//
//   clipvane-metafile wmf|emf [--keep-texts]  < metafile  > width, height, pixels
//
// Exit status: 0 the picture was written; 1 the file is not a picture that can be drawn
// (or the answer could not be written); 2 usage error.

#include "library/MetafileHelper.h"
#include "metafile/MetafileConvert.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace clipvane;

// Bounds this process's memory: the address space it has now plus kMetafileHelperMemory.
// An allocation beyond fails, and the conversion with it.
void limitMemory()
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const qint64 now = qint64(pages) * ::sysconf(_SC_PAGESIZE);
    const rlim_t limit = rlim_t(now + kMetafileHelperMemory);
    const rlimit bound{limit, limit};
    ::setrlimit(RLIMIT_AS, &bound);
}

// The metafile from standard input; empty when it is empty, cannot be read or is larger
// than kMetafileInputLimit.
QByteArray readInput()
{
    QByteArray data;
    qint64 size = 0;
    for (;;) {
        if (size > kMetafileInputLimit)
            return QByteArray();
        data.resize(size + 65536);
        const ssize_t got = ::read(STDIN_FILENO, data.data() + size, 65536);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return QByteArray();
        if (got == 0)
            break;
        size += got;
    }
    data.resize(size);
    return data;
}

bool writeAll(const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool keepTexts = argc == 3 && std::strcmp(argv[2], "--keep-texts") == 0;
    if ((argc != 2 && !keepTexts) ||
        (std::strcmp(argv[1], "wmf") != 0 && std::strcmp(argv[1], "emf") != 0)) {
        std::fputs("usage: clipvane-metafile wmf|emf [--keep-texts] < METAFILE\n", stderr);
        return 2;
    }
    const bool wmf = std::strcmp(argv[1], "wmf") == 0;

    // Qt lays out text only in a GUI application; this one needs no display.
    std::unique_ptr<QGuiApplication> application;
    if (keepTexts) {
        static char platform[] = "-platform";
        static char offscreen[] = "offscreen";
        static char* arguments[] = {argv[0], platform, offscreen, nullptr};
        static int count = 3;
        application = std::make_unique<QGuiApplication>(count, arguments);
    }
    limitMemory();

    QByteArray data = readInput();
    if (data.isEmpty())
        return 1;
    const QImage image =
        wmf ? metafile::drawWmf(std::move(data)) : metafile::drawEmf(std::move(data), keepTexts);
    if (image.isNull() || image.format() != QImage::Format_RGB32)
        return 1;
    const qint32 header[2] = {image.width(), image.height()};
    const bool sent =
        writeAll(reinterpret_cast<const char*>(header), sizeof header) &&
        writeAll(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return sent ? 0 : 1;
}
