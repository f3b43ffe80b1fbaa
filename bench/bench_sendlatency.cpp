// How the window's thread keeps up while a send runs: offscreen, a plain widget stands for
// the main window and the progress window runs a send job over it, 500 files of 100 kB to
// the test server through a relay that adds 25 ms each way. A timer on the window's thread
// asks to tick every 5 ms; the gaps between its ticks show how long the thread was kept
// from its event loop. The same window left idle for as long as the send took is the
// reference, measured in the same run.
//
// A long gap has one of two causes, and the figures tell them apart: the thread busy with
// its own events (every event it handles during the send is timed), or the thread not
// run at all on a loaded machine (the scheduler's times of the thread at each tick, and a
// sampler thread that looks at the thread's state every millisecond).
//
// Needs the test server of scripts/test-sshd.sh; when none is running it is started for
// the run and stopped afterwards.

#include "BenchServer.h"
#include "DelayRelay.h"
#include "RecordingShell.h"
#include "ScriptedPrompt.h"
#include "TestSshd.h"

#include "library/Config.h"
#include "library/FileProps.h"
#include "model/ProjectData.h"
#include "platform/UserPrompt.h"
#include "store/SftpClient.h"
#include "store/Transfer.h"
#include "store/TransferJob.h"
#include "ui/ProgressDlg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace clipvane;
using clipvane::test::ScriptedPrompt;

namespace {

using Server = test::TestSshd;

constexpr int kFiles = 500;
constexpr qint64 kFileBytes = 100 * 1000;
constexpr std::chrono::milliseconds kDelayEachWay(25);
constexpr int kTickMs = 5;
constexpr double kLimitMs = 50.0;

// One event handled on the window's thread, outside any other event's handling.
struct HandledEvent {
    qint64 startNs = 0;
    qint64 endNs = 0;
    QEvent::Type type = QEvent::None;
    const char* receiverClass = "";
};

// The application, timing every outermost event of its own thread while a clock is set.
class TimingApplication final : public QApplication {
public:
    using QApplication::QApplication;

    // Times events on `clock` from now on, forgetting those recorded before.
    void startRecording(const QElapsedTimer* clock)
    {
        m_events.clear();
        m_events.reserve(1 << 18);
        m_clock = clock;
    }
    void stopRecording() { m_clock = nullptr; }
    const std::vector<HandledEvent>& events() const { return m_events; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!m_clock || m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const QEvent::Type type = event->type(); // the event may be gone afterwards
        const char* receiverClass = receiver->metaObject()->className();
        const qint64 start = m_clock->nsecsElapsed();
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        m_events.push_back({start, m_clock->nsecsElapsed(), type, receiverClass});
        return result;
    }

private:
    const QElapsedTimer* m_clock = nullptr;
    int m_depth = 0;
    std::vector<HandledEvent> m_events;
};

// The calling thread as the scheduler accounts for it: time run on a CPU and time spent
// runnable, waiting for one (Linux's per-thread schedstat; zero where it is missing).
struct ThreadTimes {
    qint64 onCpuNs = 0;
    qint64 waitingNs = 0;
};

class ThreadTimesReader {
public:
    ThreadTimesReader() : m_fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~ThreadTimesReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ThreadTimesReader(const ThreadTimesReader&) = delete;
    ThreadTimesReader& operator=(const ThreadTimesReader&) = delete;

    ThreadTimes read() const
    {
        ThreadTimes times;
        char text[128];
        const ssize_t n = m_fd >= 0 ? ::pread(m_fd, text, sizeof text - 1, 0) : -1;
        if (n <= 0)
            return times;
        text[n] = 0;
        long long onCpu = 0;
        long long waiting = 0;
        if (std::sscanf(text, "%lld %lld", &onCpu, &waiting) == 2)
            times = {onCpu, waiting};
        return times;
    }

private:
    int m_fd;
};

// Ticks of a 5 ms timer on the calling thread, stamped on one clock, with the thread's
// scheduler times at each.
class TickRecorder {
public:
    struct Tick {
        qint64 atNs = 0;
        ThreadTimes thread;
    };

    TickRecorder()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_ticks.push_back({m_clock.nsecsElapsed(), m_times.read()});
        });
    }
    void start()
    {
        m_ticks.clear();
        m_ticks.reserve(1 << 16);
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    const std::vector<Tick>& ticks() const { return m_ticks; }
    const QElapsedTimer& clock() const { return m_clock; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    ThreadTimesReader m_times;
    std::vector<Tick> m_ticks;
};

struct TickStats {
    size_t ticks = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double worstMs = 0;
    size_t worst = 0;     // the worst gap ends at this tick
    double waitingMs = 0; // runnable but not run, from the first tick to the last
};

TickStats statsOf(const TickRecorder& recorder)
{
    const std::vector<TickRecorder::Tick>& ticks = recorder.ticks();
    TickStats stats;
    stats.ticks = ticks.size();
    if (ticks.size() < 2)
        return stats;
    std::vector<double> gaps;
    for (size_t i = 1; i < ticks.size(); ++i) {
        gaps.push_back((ticks[i].atNs - ticks[i - 1].atNs) / 1e6);
        if (gaps.back() > stats.worstMs) {
            stats.worstMs = gaps.back();
            stats.worst = i;
        }
    }
    stats.waitingMs = (ticks.back().thread.waitingNs - ticks.front().thread.waitingNs) / 1e6;
    std::sort(gaps.begin(), gaps.end());
    stats.medianMs = gaps[gaps.size() / 2];
    stats.p99Ms = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
    return stats;
}

void printStats(const char* name, const TickStats& stats)
{
    std::printf("%-22s %7zu %10.2f %10.2f %10.2f %14.1f\n", name, stats.ticks, stats.medianMs,
                stats.p99Ms, stats.worstMs, stats.waitingMs);
}

// Another thread's look at a thread every millisecond: its scheduler state ("R" running
// or runnable, "S" asleep, "D" in the kernel, uninterruptible) and where in the kernel it
// sleeps, so that a long gap shows whether the thread was waiting for its event loop's
// timer, for a lock, or for something of the kernel's.
class ThreadSampler {
public:
    struct Sample {
        qint64 atNs = 0;
        std::string where; // "R", or the state and the kernel function it waits in
    };

    ThreadSampler(pid_t thread, const QElapsedTimer& clock)
        : m_stat(openTask(thread, "stat")), m_wchan(openTask(thread, "wchan")), m_clock(clock)
    {
        m_samples.reserve(1 << 16);
        m_sampler = std::thread([this] { sample(); });
    }
    ~ThreadSampler()
    {
        stop();
        for (const int fd : {m_stat, m_wchan}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    ThreadSampler(const ThreadSampler&) = delete;
    ThreadSampler& operator=(const ThreadSampler&) = delete;

    void stop()
    {
        m_stop.store(true);
        if (m_sampler.joinable())
            m_sampler.join();
    }
    // Valid once stopped.
    const std::vector<Sample>& samples() const { return m_samples; }

private:
    static int openTask(pid_t thread, const char* file)
    {
        const QByteArray path = "/proc/self/task/" + QByteArray::number(thread) + '/' + file;
        return ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    }
    static std::string readAll(int fd)
    {
        char text[512];
        const ssize_t n = fd >= 0 ? ::pread(fd, text, sizeof text - 1, 0) : -1;
        return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    }
    void sample()
    {
        while (!m_stop.load()) {
            const qint64 at = m_clock.nsecsElapsed();
            // The state is the first field after the command's closing parenthesis.
            const std::string stat = readAll(m_stat);
            const size_t close = stat.rfind(')');
            const char state =
                close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
            std::string where(1, state);
            if (state != 'R') {
                const std::string wchan = readAll(m_wchan);
                where += ' ' + (wchan.empty() || wchan == "0" ? std::string("?") : wchan);
            }
            m_samples.push_back({at, std::move(where)});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    int m_stat;
    int m_wchan;
    const QElapsedTimer& m_clock;
    std::atomic<bool> m_stop{false};
    std::vector<Sample> m_samples;
    std::thread m_sampler;
};

// Where the thread was during the gap that ends at tick `end`.
void printGap(const TickRecorder& recorder, size_t end, const ThreadSampler& sampler)
{
    const TickRecorder::Tick& from = recorder.ticks()[end - 1];
    const TickRecorder::Tick& to = recorder.ticks()[end];
    const double wallMs = (to.atNs - from.atNs) / 1e6;
    const double onCpuMs = (to.thread.onCpuNs - from.thread.onCpuNs) / 1e6;
    const double waitingMs = (to.thread.waitingNs - from.thread.waitingNs) / 1e6;
    std::printf("  the thread ran %.2f ms, waited for a CPU %.2f ms, slept or was blocked "
                "%.2f ms\n",
                onCpuMs, waitingMs, std::max(0.0, wallMs - onCpuMs - waitingMs));
    // The sampler sleeps 1 ms between looks: a long pause of its own means that the
    // machine woke neither thread, whatever the window's thread was doing.
    std::map<std::string, int> seen;
    int count = 0;
    qint64 lastNs = from.atNs;
    qint64 longestPauseNs = 0;
    for (const ThreadSampler::Sample& sample : sampler.samples()) {
        if (sample.atNs > from.atNs && sample.atNs < to.atNs) {
            ++seen[sample.where];
            ++count;
            longestPauseNs = std::max(longestPauseNs, sample.atNs - lastNs);
            lastNs = sample.atNs;
        }
    }
    longestPauseNs = std::max(longestPauseNs, to.atNs - lastNs);
    std::printf("  a sampler looking every 1 ms saw it %d times, went %.2f ms at most without "
                "a look:",
                count, longestPauseNs / 1e6);
    for (const auto& [where, n] : seen)
        std::printf(" %s x %d;", where.c_str(), n);
    std::printf("\n");
}

QByteArray eventName(QEvent::Type type)
{
    const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return key ? QByteArray(key) : QByteArray::number(static_cast<int>(type));
}

// What the window's thread handled between `fromNs` and `toNs`: how many events, how
// long they took together, and the kinds that took longest, by event type and receiver.
void printHandled(const std::vector<HandledEvent>& events, qint64 fromNs, qint64 toNs, size_t kinds)
{
    std::map<std::string, std::pair<int, qint64>> byKind; // count, ns
    qint64 longestNs = 0;
    std::string longestKind;
    int count = 0;
    qint64 busyNs = 0;
    for (const HandledEvent& event : events) {
        const qint64 start = std::max(event.startNs, fromNs);
        const qint64 end = std::min(event.endNs, toNs);
        if (end <= start)
            continue;
        const std::string kind = eventName(event.type).toStdString() + " to " + event.receiverClass;
        auto& [n, ns] = byKind[kind];
        ++n;
        ns += end - start;
        ++count;
        busyNs += end - start;
        if (event.endNs - event.startNs > longestNs) {
            longestNs = event.endNs - event.startNs;
            longestKind = kind;
        }
    }
    std::printf("  %d events handled, together %.2f ms of %.2f ms; longest %.2f ms (%s)\n", count,
                busyNs / 1e6, (toNs - fromNs) / 1e6, longestNs / 1e6, longestKind.c_str());
    std::vector<std::pair<qint64, std::string>> ranked;
    for (const auto& [kind, totals] : byKind)
        ranked.emplace_back(totals.second, kind);
    std::sort(ranked.rbegin(), ranked.rend());
    for (size_t i = 0; i < std::min(kinds, ranked.size()); ++i) {
        std::printf("    %9.2f ms %7d x  %s\n", ranked[i].first / 1e6,
                    byKind[ranked[i].second].first, ranked[i].second.c_str());
    }
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);

    const bench::BenchServer testServer("bench_sendlatency");
    if (!testServer.get())
        return 1;
    const Server* server = testServer.get();

    // The send writes its error file and protocol log into the working folder.
    QTemporaryDir work;
    const QString root = work.path();
    QDir::setCurrent(root);
    ConfigTAG config;
    config.DATA = root + QStringLiteral("/data");
    config.PROG = root + QStringLiteral("/prog");
    QDir().mkpath(config.PROG + QStringLiteral("/program"));
    ProjectData project;
    for (int i = 0; i < kFiles; ++i) {
        const QString key = QStringLiteral("clips\\f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        bench::writeNoiseFile(config.DATA + u'/' + keyToLocal(key), kFileBytes,
                              static_cast<quint32>(i + 2));
        PrjInfoTAG item;
        item.PATH = key;
        project.appendItem(item);
    }

    const clipvane::bench::DelayRelay relay(server->port, kDelayEachWay);
    const QString remote = bench::freshRemote(*server, QStringLiteral("latency"));
    SftpInfoTAG& panel = config.SFTP[0];
    panel.NAME = QStringLiteral("bench 1");
    panel.SERVER = server->host;
    panel.PORT = relay.port();
    panel.LOGIN = server->user;
    panel.PASSWD = server->password;
    panel.RDATA = remote + QStringLiteral("/DATA");
    panel.RPROG = remote;
    project.sendToPanel[0] = 1;

    // The main window's stand-in, shown and settled before anything is timed.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Clipvane"));
    window.resize(1024, 700);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::fprintf(stderr, "the window was not exposed\n");
    QTest::qWait(200);

    // "Ano" to the send question, "Ne" to anything asked after it.
    ScriptedPrompt prompt;
    prompt.answers = {Answer::Yes};
    prompt.defaultAnswer = Answer::No;
    test::RecordingShell shell;
    SftpSettings settings;
    settings.knownHostsPath = root + QStringLiteral("/known_hosts");

    TickRecorder sendTicks;
    ProgressDlg progress(&window);
    QElapsedTimer wall;
    sendTicks.start();
    ThreadSampler sendSampler(::gettid(), sendTicks.clock());
    app.startRecording(&sendTicks.clock());
    wall.start();
    // The window's send: the question, then passes as jobs while the window's loop runs.
    progress.openProgress(kTransferProgressTitle);
    bool again = confirmSend(project, config, prompt);
    while (again) {
        TransferJob job(project, config, QStringLiteral("program"), Libssh2SftpClient::factory());
        job.setClientSettings(settings);
        QEventLoop loop;
        QObject::connect(&job, &TransferJob::finished, &loop,
                         [&](const Result<PassReport>& report) {
                             tellAll(prompt, report.value().messages);
                             again = afterSendPass(report.value().pass, prompt, shell);
                             loop.quit();
                         });
        progress.bind(job);
        job.start();
        loop.exec();
    }
    progress.closeProgress();
    const qint64 sendMs = wall.elapsed();
    sendTicks.stop();
    sendSampler.stop();
    app.stopRecording();
    const TickStats during = statsOf(sendTicks);

    const bool sent = !prompt.records.isEmpty() &&
                      prompt.records.back().kind == test::PromptRecord::Tell &&
                      prompt.records.back().text == QString::fromUtf8(kSendDone);
    if (!sent) {
        std::fprintf(stderr, "the send did not complete:\n");
        for (const test::PromptRecord& record : prompt.records)
            std::fprintf(stderr, "  %s\n", record.text.toUtf8().constData());
    }
    QDir(remote).removeRecursively();

    // The same window, idle, for as long as the send took.
    QTest::qWait(200);
    TickRecorder idleTicks;
    idleTicks.start();
    ThreadSampler idleSampler(::gettid(), idleTicks.clock());
    {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(sendMs), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    idleTicks.stop();
    idleSampler.stop();
    const TickStats idle = statsOf(idleTicks);

    std::printf("window's thread during a send, offscreen: %d x %lld kB, %lld ms each way, "
                "timer every %d ms\n",
                kFiles, kFileBytes / 1000, static_cast<long long>(kDelayEachWay.count()), kTickMs);
    std::printf("send: %s, wall time %.2f s\n", sent ? "completed" : "FAILED", sendMs / 1000.0);
    std::printf("\n%-22s %7s %10s %10s %10s %14s\n", "", "ticks", "median ms", "p99 ms", "worst ms",
                "CPU wait ms");
    printStats("during the send", during);
    printStats("idle, same span", idle);
    std::printf("\nworst gap during the send <= %.0f ms: %s (%.2f ms)\n", kLimitMs,
                during.worstMs <= kLimitMs ? "yes" : "NO", during.worstMs);
    std::printf("worst during the send / worst idle: %.2f\n",
                idle.worstMs > 0 ? during.worstMs / idle.worstMs : 0.0);

    // What kept the thread from its ticks: its own events, or the machine.
    std::printf("\nthe window's thread during the whole send:\n");
    printHandled(app.events(), 0, static_cast<qint64>(sendMs) * 1000000, 6);
    if (during.worst > 0) {
        const qint64 fromNs = sendTicks.ticks()[during.worst - 1].atNs;
        const qint64 toNs = sendTicks.ticks()[during.worst].atNs;
        std::printf("within the worst gap (%.2f ms to %.2f ms after the start):\n", fromNs / 1e6,
                    toNs / 1e6);
        printHandled(app.events(), fromNs, toNs, 6);
        printGap(sendTicks, during.worst, sendSampler);
    }
    if (idle.worst > 0) {
        std::printf("within the worst idle gap:\n");
        printGap(idleTicks, idle.worst, idleSampler);
    }

    return sent ? 0 : 1;
}
