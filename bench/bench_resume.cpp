// Resuming a cut upload: `clipvane-cli send` of one 100 MB file to the test server through
// a relay on loopback (capped at 25 MB/s, so that the cut falls where it is meant to) is
// stopped with Ctrl+C once 90 MB have gone to the server, which leaves the file's ".part"
// on the panel. A dry run then shows what the next send means to do, and the next send
// must write at most 15 MB more, counted at the relay from client to server (handshake,
// listing and all), and leave on the panel a file byte-identical to the local one.
//
// Needs the test server of scripts/test-sshd.sh; when none is running it is started for
// the run and stopped afterwards.

#include "BenchServer.h"
#include "CliSend.h"
#include "DelayRelay.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace clipvane;
using namespace clipvane::bench;

namespace {

constexpr qint64 kFileBytes = 100LL * 1000 * 1000;
constexpr qint64 kCutAtBytes = 90LL * 1000 * 1000;
constexpr qint64 kMostResentBytes = 15LL * 1000 * 1000;
constexpr qint64 kLinkBytesPerSecond = 25LL * 1000 * 1000;

double megabytes(qint64 bytes)
{
    return bytes / 1e6;
}

// True when both files hold the same bytes.
bool sameContent(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) ||
        first.size() != second.size())
        return false;
    while (!first.atEnd()) {
        if (first.read(4 * 1024 * 1024) != second.read(4 * 1024 * 1024))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const BenchServer testServer("bench_resume");
    if (!testServer.get())
        return 1;
    const test::TestSshd& server = *testServer.get();

    SendFolder folder(server);
    if (!folder.isValid())
        return 1;
    const QString key = QStringLiteral("clips\\big.bin");
    folder.addMedia(key, kFileBytes, 11);
    const QString remote = freshRemote(server, QStringLiteral("resume"));
    const QString remoteFile = remote + QStringLiteral("/DATA/clips/big.bin");
    // One relay for all three sends: the host key recorded by the first is the one the
    // dry run needs.
    LinkShape shape;
    shape.bytesPerSecond = kLinkBytesPerSecond;
    const DelayRelay relay(server.port, shape);
    if (!folder.write({{relay.port(), remote}})) {
        std::fprintf(stderr, "bench_resume: the working folder could not be written\n");
        return 1;
    }

    std::printf("resume of a cut upload: one %.0f MB file, cut by Ctrl+C at %.0f MB, over a "
                "%.0f MB/s link on loopback\n",
                megabytes(kFileBytes), megabytes(kCutAtBytes), megabytes(kLinkBytesPerSecond));
    int status = 0;

    qint64 atCut = 0;
    SendResult first;
    {
        SendRun run(folder);
        while (!run.waitFor(10)) {
            if (atCut == 0 && relay.bytesFromClients() >= kCutAtBytes) {
                atCut = relay.bytesFromClients();
                run.interrupt();
            }
        }
        first = run.result();
    }
    const qint64 firstBytes = relay.bytesFromClients();
    const qint64 partBytes = QFileInfo(remoteFile + QStringLiteral(".part")).size();
    if (atCut == 0 || first.completed()) {
        printSendFailure("first send: was not cut short", first);
        return 1;
    }
    std::printf("first send: stopped %.1f s after its start; %.1f MB through the link when "
                "cut, %.1f MB at its end; '.part' on the panel %.1f MB\n",
                first.seconds, megabytes(atCut), megabytes(firstBytes), megabytes(partBytes));

    const SendResult plan = sendOnce(folder, {QStringLiteral("--dry-run")});
    std::printf("dry run before the second send (exit status %d):\n%s", plan.status,
                plan.out.isEmpty() ? plan.tail(3).constData() : plan.out.constData());

    const qint64 before = relay.bytesFromClients();
    const SendResult second = sendOnce(folder);
    const qint64 written = relay.bytesFromClients() - before;
    if (!second.completed()) {
        printSendFailure("second send: FAILED", second);
        status = 1;
    }
    const bool same = sameContent(folder.mediaPath(key), remoteFile);
    std::printf("second send: %s in %.1f s, %.2f MB from client to server\n",
                second.completed() ? "completed" : "FAILED", second.seconds, megabytes(written));
    std::printf("written by the second send / %.0f MB bound: %.2f (at most 1: %s)\n",
                megabytes(kMostResentBytes), double(written) / kMostResentBytes,
                written <= kMostResentBytes ? "yes" : "NO");
    std::printf("file on the panel byte-identical to the local one: %s\n", same ? "yes" : "NO");
    QDir(remote).removeRecursively();
    return status;
}
