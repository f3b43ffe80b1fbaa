// `clipvane-cli send` over a poor link to the test server, through a relay on loopback
// that stands for it (4 Mbit/s each way, 40 ms each way):
//   - a link cut every 20 s: one send of a 30 MB file must complete, in at most 1.4 times
//     the time of the same send over the same link without cuts, measured in this run;
//   - a link that goes silent in the middle of a 20 MB file for 40 s (nothing passes,
//     the connections stay open): the client must notice within 35 s, which shows as its
//     new connection, and the send must complete once the link is back.
//
// Needs the test server of scripts/test-sshd.sh; when none is running it is started for
// the run and stopped afterwards.

#include "BenchServer.h"
#include "CliSend.h"
#include "DelayRelay.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <optional>

using namespace clipvane;
using namespace clipvane::bench;
using namespace std::chrono_literals;

namespace {

using Clock = DelayRelay::Clock;

constexpr qint64 kLinkBytesPerSecond = 4 * 1000 * 1000 / 8; // 4 Mbit/s
constexpr std::chrono::milliseconds kDelayEachWay = 40ms;

constexpr qint64 kCutFileBytes = 30LL * 1000 * 1000;
constexpr std::chrono::milliseconds kCutEvery = 20s;
constexpr double kMostCutRatio = 1.4;

constexpr qint64 kSilentFileBytes = 20LL * 1000 * 1000;
constexpr qint64 kSilenceAtBytes = 5LL * 1000 * 1000;
constexpr std::chrono::milliseconds kSilence = 40s;
constexpr double kMostDetectionSeconds = 35;

// Longer than any of these sends may take: a send past it has hung.
constexpr int kSendLimitMs = 10 * 60 * 1000;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

LinkShape poorLink()
{
    LinkShape shape;
    shape.delayEachWay = kDelayEachWay;
    shape.bytesPerSecond = kLinkBytesPerSecond;
    return shape;
}

// One send of the folder's program to a fresh remote folder through `relay`, with a
// limit on its time; the relay is watched every 20 ms by `watch` while it runs.
template <typename Watch>
SendResult sendThrough(const test::TestSshd& server, SendFolder& folder, const DelayRelay& relay,
                       const QString& name, Watch watch)
{
    const QString remote = freshRemote(server, name);
    SendResult result;
    if (!folder.write({{relay.port(), remote}})) {
        result.err = "the working folder could not be written\n";
        return result;
    }
    {
        SendRun run(folder);
        while (!run.waitFor(20) && run.elapsed() * 1000 < kSendLimitMs)
            watch();
        result = run.result(); // a send over its time is killed
    }
    QDir(remote).removeRecursively();
    return result;
}

// A cut every 20 s against no cuts; false when a send failed.
bool cutLink(const test::TestSshd& server)
{
    SendFolder folder(server);
    folder.addMedia(QStringLiteral("clips\\cut.bin"), kCutFileBytes, 21);
    std::printf("link cut every %lld s: one %.0f MB file, 4 Mbit/s and %lld ms each way\n",
                static_cast<long long>(kCutEvery.count() / 1000), kCutFileBytes / 1e6,
                static_cast<long long>(kDelayEachWay.count()));
    std::fflush(stdout);

    SendResult whole;
    {
        const DelayRelay relay(server.port, poorLink());
        whole = sendThrough(server, folder, relay, QStringLiteral("whole"), [] {});
    }
    if (!whole.completed()) {
        printSendFailure("without cuts: FAILED", whole);
        return false;
    }
    std::printf("  without cuts: %.1f s\n", whole.seconds);
    std::fflush(stdout);

    LinkShape shape = poorLink();
    shape.cutEvery = kCutEvery;
    const DelayRelay relay(server.port, shape);
    const SendResult cut = sendThrough(server, folder, relay, QStringLiteral("cut"), [] {});
    std::printf("  cut every %lld s: %s in %.1f s, %d connections cut, %zu made\n",
                static_cast<long long>(kCutEvery.count() / 1000),
                cut.completed() ? "completed" : "FAILED", cut.seconds, relay.connectionsCut(),
                relay.acceptTimes().size());
    if (!cut.completed()) {
        printSendFailure("  with cuts: FAILED", cut);
        return false;
    }
    const double ratio = cut.seconds / whole.seconds;
    std::printf("  with cuts / without: %.2f (at most %.1f: %s)\n", ratio, kMostCutRatio,
                ratio <= kMostCutRatio ? "yes" : "NO");
    return true;
}

// Silence in the middle of a file; false when the send failed.
bool silentLink(const test::TestSshd& server)
{
    SendFolder folder(server);
    folder.addMedia(QStringLiteral("clips\\silent.bin"), kSilentFileBytes, 22);
    std::printf("link silent for %lld s once %.0f MB of a %.0f MB file have passed, 4 Mbit/s "
                "and %lld ms each way\n",
                static_cast<long long>(kSilence.count() / 1000), kSilenceAtBytes / 1e6,
                kSilentFileBytes / 1e6, static_cast<long long>(kDelayEachWay.count()));
    std::fflush(stdout);

    DelayRelay relay(server.port, poorLink());
    Clock::time_point silenceStart;
    bool silenced = false;
    const SendResult result = sendThrough(server, folder, relay, QStringLiteral("silent"), [&] {
        if (!silenced && relay.bytesFromClients() >= kSilenceAtBytes) {
            silenced = true;
            silenceStart = Clock::now();
            relay.silence(kSilence);
        }
    });
    const Clock::time_point silenceEnd = silenceStart + kSilence;
    // The first connection after the silence began shows that the client noticed; the
    // first after it ended is the one that can carry the rest.
    std::optional<double> noticed;
    std::optional<double> resumed;
    for (const Clock::time_point at : relay.acceptTimes()) {
        if (silenced && at > silenceStart && !noticed)
            noticed = secondsBetween(silenceStart, at);
        if (silenced && at > silenceEnd && !resumed)
            resumed = secondsBetween(silenceStart, at);
    }
    if (!silenced) {
        printSendFailure("  the send ended before the silence: FAILED", result);
        return false;
    }
    if (noticed)
        std::printf("  the client's new connection: %.1f s after the silence began (within "
                    "%.0f s: %s)\n",
                    *noticed, kMostDetectionSeconds,
                    *noticed <= kMostDetectionSeconds ? "yes" : "NO");
    else
        std::printf("  the client's new connection: none after the silence began (NO)\n");
    if (resumed)
        std::printf("  first connection after the link came back: %.1f s after the silence "
                    "began\n",
                    *resumed);
    std::printf("  send: %s in %.1f s\n", result.completed() ? "completed" : "FAILED",
                result.seconds);
    if (!result.completed()) {
        printSendFailure("  silent link: FAILED", result);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const BenchServer testServer("bench_flakylink");
    if (!testServer.get())
        return 1;
    const test::TestSshd& server = *testServer.get();
    // `--cuts` or `--silence`: that case alone.
    const QStringList args = QCoreApplication::arguments();
    const bool all =
        !args.contains(QStringLiteral("--cuts")) && !args.contains(QStringLiteral("--silence"));
    bool ok = true;
    if (all || args.contains(QStringLiteral("--cuts")))
        ok = cutLink(server) && ok;
    std::fflush(stdout);
    if (all || args.contains(QStringLiteral("--silence")))
        ok = silentLink(server) && ok;
    return ok ? 0 : 1;
}
