// The per-panel rate limit of `clipvane-cli send`, measured at relays on loopback between
// the client and the test server (bytes from client to server, SSH framing included,
// which adds well under 1 %):
//   - `--limit-rate 1M` on one panel, eight files so that four connections write at once:
//     1 MiB/s within 10 % over 30 s;
//   - two panels at once, each with its RATE in the configuration (1024 and 500 kB/s, a kB
//     being 1024 bytes as for --limit-rate), each through a relay of its own: each holds
//     its own rate within 10 % over the same 30 s. That send is stopped with Ctrl+C once
//     measured.
// The 30 s start once a panel has written its first 256 KiB (after the handshake and
// the listing).
//
// Needs the test server of scripts/test-sshd.sh; when none is running it is started for
// the run and stopped afterwards.

#include "BenchServer.h"
#include "CliSend.h"
#include "DelayRelay.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace clipvane;
using namespace clipvane::bench;

namespace {

constexpr int kFiles = 8;
constexpr qint64 kFileBytes = 5LL * 1024 * 1024;
constexpr double kWindowSeconds = 30;
constexpr qint64 kStartBytes = 256 * 1024;
constexpr double kTolerance = 0.10;
// Longer than any of these sends may take: a send past it has hung.
constexpr double kSendLimitSeconds = 300;

// Bytes a relay had forwarded from the client, at times since the send started.
struct Samples {
    std::vector<std::pair<double, qint64>> points;

    void add(double seconds, qint64 bytes) { points.emplace_back(seconds, bytes); }
    bool has(double seconds) const { return !points.empty() && points.back().first >= seconds; }

    // When the window begins: the first time past kStartBytes.
    std::optional<std::pair<double, qint64>> windowStart() const
    {
        for (const auto& point : points) {
            if (point.second >= kStartBytes)
                return point;
        }
        return std::nullopt;
    }
    bool windowMeasured() const
    {
        const auto start = windowStart();
        return start && has(start->first + kWindowSeconds);
    }
    // Bytes per second over the window; over what there is when the send ended sooner.
    double rate() const
    {
        const auto start = windowStart();
        if (!start)
            return 0;
        std::pair<double, qint64> end = points.back();
        for (const auto& point : points) {
            if (point.first >= start->first + kWindowSeconds) {
                end = point;
                break;
            }
        }
        const double seconds = end.first - start->first;
        return seconds > 0 ? (end.second - start->second) / seconds : 0;
    }
};

// Prints one panel's line; false when its rate was not held.
bool printRate(const char* name, const Samples& samples, double target)
{
    const double rate = samples.rate();
    const double ratio = rate / target;
    const bool measured = samples.windowMeasured();
    const bool held = measured && ratio >= 1 - kTolerance && ratio <= 1 + kTolerance;
    std::printf("  %-28s %10.1f kB/s %10.1f kB/s %8.3f   %s\n", name, rate / 1024, target / 1024,
                ratio,
                held       ? "yes"
                : measured ? "NO"
                           : "NO (the send ended before 30 s of data)");
    return held;
}

void printHeader()
{
    std::printf("  %-28s %15s %15s %8s   %s\n", "", "measured", "target", "ratio", "within 10 %");
}

// A send through `relays` (one per panel) with `options`, sampled every 50 ms; stopped
// with Ctrl+C once every panel's window is measured when `stopWhenMeasured`.
SendResult sampledSend(const SendFolder& folder, const QStringList& options,
                       const std::vector<std::unique_ptr<DelayRelay>>& relays,
                       std::vector<Samples>& samples, bool stopWhenMeasured)
{
    samples.assign(relays.size(), Samples());
    SendRun run(folder, options);
    bool interrupted = false;
    while (!run.waitFor(50) && run.elapsed() < kSendLimitSeconds) {
        const double now = run.elapsed();
        bool measured = true;
        for (size_t i = 0; i < relays.size(); ++i) {
            samples[i].add(now, relays[i]->bytesFromClients());
            measured = measured && samples[i].windowMeasured();
        }
        if (stopWhenMeasured && measured && !interrupted) {
            interrupted = true;
            run.interrupt();
        }
    }
    const double end = run.elapsed();
    for (size_t i = 0; i < relays.size(); ++i)
        samples[i].add(end, relays[i]->bytesFromClients());
    return run.result();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const BenchServer testServer("bench_ratelimit");
    if (!testServer.get())
        return 1;
    const test::TestSshd& server = *testServer.get();

    SendFolder folder(server);
    for (int i = 0; i < kFiles; ++i)
        folder.addMedia(QStringLiteral("clips\\r%1.bin").arg(i), kFileBytes,
                        static_cast<quint32>(30 + i));
    int status = 0;

    // One panel, --limit-rate 1M, four connections.
    std::printf("rate limit: %d files of %lld MiB, rate over %.0f s at a relay on loopback\n",
                kFiles, kFileBytes / (1024 * 1024), kWindowSeconds);
    printHeader();
    {
        std::vector<std::unique_ptr<DelayRelay>> relays;
        relays.push_back(std::make_unique<DelayRelay>(server.port, LinkShape{}));
        const QString remote = freshRemote(server, QStringLiteral("limit"));
        std::vector<Samples> samples;
        SendResult result;
        if (folder.write({{relays[0]->port(), remote}}))
            result = sampledSend(folder, {QStringLiteral("--limit-rate"), QStringLiteral("1M")},
                                 relays, samples, false);
        if (!result.completed()) {
            std::printf("  --limit-rate 1M: the send FAILED (exit status %d):\n%s\n", result.status,
                        result.tail(6).constData());
            status = 1;
        } else {
            const size_t connections = relays[0]->acceptTimes().size();
            printRate(qPrintable(QStringLiteral("--limit-rate 1M, %1 conn.").arg(connections)),
                      samples[0], 1024.0 * 1024);
            std::printf("  send completed in %.1f s\n", result.seconds);
        }
        QDir(remote).removeRecursively();
    }
    std::fflush(stdout);

    // Two panels at once, each with its RATE.
    {
        std::vector<std::unique_ptr<DelayRelay>> relays;
        std::vector<BenchPanel> panels;
        const quint32 rates[] = {1024, 500};
        for (const quint32 rate : rates) {
            relays.push_back(std::make_unique<DelayRelay>(server.port, LinkShape{}));
            panels.push_back({relays.back()->port(),
                              freshRemote(server, QStringLiteral("rate%1").arg(rate)), rate});
        }
        std::vector<Samples> samples;
        SendResult result;
        if (folder.write(panels))
            result = sampledSend(folder, {}, relays, samples, true);
        const bool measured = samples[0].windowMeasured() && samples[1].windowMeasured();
        // Stopped on purpose once measured (exit status 1), or at its end (0).
        if (!measured && !result.completed()) {
            std::printf("  two panels: the send FAILED (exit status %d):\n%s\n", result.status,
                        result.tail(6).constData());
            status = 1;
        } else {
            for (size_t i = 0; i < panels.size(); ++i)
                printRate(qPrintable(QStringLiteral("panel %1, RATE %2").arg(i + 1).arg(rates[i])),
                          samples[i], double(rates[i] * kRateUnit));
            std::printf("  send %s after %.1f s\n",
                        measured ? "stopped once measured" : "completed", result.seconds);
        }
        for (const BenchPanel& panel : panels)
            QDir(panel.remote).removeRecursively();
    }
    return status;
}
