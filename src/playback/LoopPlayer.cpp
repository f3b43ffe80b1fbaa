#include "playback/LoopPlayer.h"

#include "library/MediaProbe.h"
#include "playback/LoopFrames.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace clipvane {
namespace {

using WallClock = std::chrono::steady_clock;

// Frames drawn ahead of the clock: about a third of a second of 25 fps video, enough to
// cover opening the next file; 8 frames of a 1080p panel are 66 MB.
constexpr std::size_t kQueueFrames = 8;
// Above 1x the worker draws a frame per this much wall time, whatever the video's rate.
constexpr double kFastFrameSeconds = 1.0 / 25;
// The worker skips ahead when it is this far (wall time) behind the clock, to this far
// ahead of it.
constexpr double kBehindSeconds = 0.15;
constexpr double kCatchUpLeadSeconds = 0.05;
// The longest the clock goes without a tick while playing (the time shown keeps moving
// during a picture that stays for minutes).
constexpr int kLongestTickMs = 40;

// The clock as the worker sees it, to know when it has fallen behind.
struct ClockReading {
    double time = 0.0;
    WallClock::time_point wall;
    int speed = 1;
    bool running = false;

    double now() const
    {
        if (!running)
            return time;
        return time + std::chrono::duration<double>(WallClock::now() - wall).count() * speed;
    }
};

// A time of the worker's: the pass through the loop and the loop time in it. Loop times
// stay the exact entry boundaries they come from; only comparisons use the unwrapped sum.
struct Cursor {
    qint64 pass = 0;
    double time = 0.0;
};

} // namespace

struct LoopPlayer::Queued {
    QImage image;
    int entry = -1;
    double start = 0.0; // unwrapped
    double end = 0.0;   // unwrapped: when the next frame drawn takes over
};

class LoopPlayer::Worker {
public:
    Worker(const LoopPlayback& playback, LoopPlayer* owner)
        : m_playback(playback), m_owner(owner), m_renderer(playback, m_probe)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Worker()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Throws away what was drawn and draws from `at` on, the first frame at once.
    void restart(double at, QSize size, int speed, bool playing, const ClockReading& clock)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.clear();
            ++m_generation;
            m_cursor = cursorOf(at);
            m_size = size;
            m_speed = speed;
            m_playing = playing;
            m_clock = clock;
            m_jumpPending = true;
        }
        m_wake.notify_all();
    }
    void setPlaying(bool playing, const ClockReading& clock)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_playing = playing;
            m_clock = clock;
        }
        m_wake.notify_all();
    }
    void setClock(const ClockReading& clock)
    {
        const std::lock_guard lock(m_mutex);
        m_clock = clock;
    }

    // The frames due at unwrapped time `now`, oldest first; all but the last come too late
    // to be shown. With `first`, only the first frame drawn, whatever its time.
    std::vector<Queued> takeDue(double now, bool first)
    {
        std::vector<Queued> due;
        {
            const std::lock_guard lock(m_mutex);
            while (!m_queue.empty() && (first || m_queue.front().start <= now)) {
                due.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
                if (first)
                    break;
            }
        }
        if (!due.empty())
            m_wake.notify_all();
        return due;
    }
    // The unwrapped time of the next frame drawn, if there is one.
    std::optional<double> nextStart()
    {
        const std::lock_guard lock(m_mutex);
        if (m_queue.empty())
            return std::nullopt;
        return m_queue.front().start;
    }

private:
    Cursor cursorOf(double unwrapped) const
    {
        const double length = m_playback.length;
        Cursor cursor;
        cursor.pass = qint64(std::floor(unwrapped / length));
        cursor.time = std::clamp(unwrapped - double(cursor.pass) * length, 0.0, length);
        if (cursor.time >= length) {
            ++cursor.pass;
            cursor.time = 0.0;
        }
        return cursor;
    }
    double unwrapped(const Cursor& cursor) const
    {
        return double(cursor.pass) * m_playback.length + cursor.time;
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            const bool wanted = m_jumpPending || (m_playing && m_queue.size() < kQueueFrames);
            if (!wanted || m_playback.isEmpty() || m_size.isEmpty()) {
                m_wake.wait(lock);
                continue;
            }
            if (m_playing && !m_jumpPending && m_clock.running) {
                const double now = m_clock.now();
                if (unwrapped(m_cursor) < now - kBehindSeconds * m_speed)
                    m_cursor = cursorOf(now + kCatchUpLeadSeconds * m_speed);
            }
            const quint64 generation = m_generation;
            const Cursor at = m_cursor;
            const QSize size = m_size;
            const int speed = m_speed;
            lock.unlock();

            LoopFrame frame = m_renderer.frameAt(at.time, size);
            Cursor next{at.pass, std::max(frame.end, at.time)};
            // Faster than 1x, frames in between are skipped; every entry still gets one.
            if (speed > 1 && frame.entry >= 0)
                next.time = std::max(next.time, std::min(at.time + kFastFrameSeconds * speed,
                                                         m_playback.entries.at(frame.entry).end()));
            // Entry ends are exact; a time past the loop's end starts the next pass.
            while (next.time >= m_playback.length) {
                next.time -= m_playback.length;
                ++next.pass;
            }
            if (unwrapped(next) <= unwrapped(at)) // never stand still
                next.time = std::nextafter(at.time, m_playback.length);

            lock.lock();
            if (generation != m_generation)
                continue;
            const double base = double(at.pass) * m_playback.length;
            const bool wasEmpty = m_queue.empty();
            m_queue.push_back(
                Queued{std::move(frame.image), frame.entry, base + frame.start, unwrapped(next)});
            m_cursor = next;
            m_jumpPending = false;
            if (wasEmpty)
                QMetaObject::invokeMethod(
                    m_owner, [owner = m_owner] { owner->tick(); }, Qt::QueuedConnection);
        }
    }

    const LoopPlayback& m_playback;
    LoopPlayer* m_owner;
    FfmpegMediaProbe m_probe;
    LoopFrameRenderer m_renderer; // used by the worker's thread only

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex.
    std::deque<Queued> m_queue;
    quint64 m_generation = 0;
    Cursor m_cursor;
    QSize m_size;
    int m_speed = 1;
    bool m_playing = false;
    bool m_jumpPending = false;
    bool m_stop = false;
    ClockReading m_clock;

    std::thread m_thread;
};

LoopPlayer::LoopPlayer(LoopPlayback playback, QObject* parent)
    : QObject(parent), m_playback(std::move(playback)), m_anchorWall(WallClock::now())
{
    m_frameSize = m_playback.panelSize.isEmpty() ? kDefaultPanelSize : m_playback.panelSize;
    m_frame = QImage(m_frameSize, QImage::Format_RGB32);
    m_frame.fill(Qt::black);
    m_ticks.setSingleShot(true);
    m_ticks.setTimerType(Qt::PreciseTimer);
    connect(&m_ticks, &QTimer::timeout, this, [this] { tick(); });
    m_worker = std::make_unique<Worker>(m_playback, this);
    restartAt(0.0);
}

LoopPlayer::~LoopPlayer()
{
    m_worker.reset();
}

double LoopPlayer::clockNow() const
{
    if (!m_playing || m_waitingForJump)
        return m_anchorTime;
    return m_anchorTime +
           std::chrono::duration<double>(WallClock::now() - m_anchorWall).count() * m_speed;
}

double LoopPlayer::position() const
{
    return m_playback.loopTime(clockNow());
}

int LoopPlayer::entryNow() const
{
    return m_playback.entryAt(position());
}

void LoopPlayer::restartAt(double unwrapped)
{
    m_anchorTime = unwrapped;
    m_anchorWall = WallClock::now();
    m_waitingForJump = true;
    if (m_playback.isEmpty())
        return;
    m_worker->restart(unwrapped, m_frameSize, m_speed, m_playing,
                      ClockReading{m_anchorTime, m_anchorWall, m_speed, false});
    Q_EMIT positionChanged(m_playback.loopTime(unwrapped));
}

void LoopPlayer::setFrameSize(QSize size)
{
    if (size.isEmpty() || size == m_frameSize)
        return;
    m_frameSize = size;
    restartAt(clockNow());
}

void LoopPlayer::play()
{
    if (m_playing || m_playback.isEmpty())
        return;
    m_anchorTime = clockNow();
    m_anchorWall = WallClock::now();
    m_playing = true;
    m_worker->setPlaying(true,
                         ClockReading{m_anchorTime, m_anchorWall, m_speed, !m_waitingForJump});
    Q_EMIT playingChanged(true);
    scheduleTick();
}

void LoopPlayer::pause()
{
    if (!m_playing)
        return;
    m_anchorTime = clockNow();
    m_anchorWall = WallClock::now();
    m_playing = false;
    m_worker->setPlaying(false, ClockReading{m_anchorTime, m_anchorWall, m_speed, false});
    m_ticks.stop();
    Q_EMIT playingChanged(false);
    Q_EMIT positionChanged(m_playback.loopTime(m_anchorTime));
}

void LoopPlayer::setSpeed(int speed)
{
    if (std::find(std::begin(kSpeeds), std::end(kSpeeds), speed) == std::end(kSpeeds) ||
        speed == m_speed)
        return;
    const double now = clockNow();
    m_speed = speed;
    // Frames drawn for the old speed are dropped: the new one skips differently.
    restartAt(now);
}

void LoopPlayer::seek(double seconds)
{
    if (m_playback.isEmpty())
        return;
    // Within the present pass of the loop, so that time keeps running forward from there.
    const double now = clockNow();
    const double pass = std::floor(now / m_playback.length);
    restartAt(pass * m_playback.length + m_playback.loopTime(seconds));
}

void LoopPlayer::seekEntry(int entry)
{
    if (m_playback.isEmpty())
        return;
    entry = std::clamp(entry, 0, int(m_playback.entries.size()) - 1);
    seek(m_playback.entries.at(entry).start);
}

namespace {

// The next entry from `entry` in `step` direction that shows a file (fill waits are
// passed over), wrapping around; `entry` itself when the loop has nothing else.
int steppedEntry(const LoopPlayback& playback, int entry, int step)
{
    const int count = int(playback.entries.size());
    for (int k = 1; k <= count; ++k) {
        const int candidate = ((entry + step * k) % count + count) % count;
        if (playback.entries.at(candidate).kind != PlaybackKind::Wait || k == count)
            return candidate;
    }
    return entry;
}

} // namespace

void LoopPlayer::previousEntry()
{
    if (m_playback.isEmpty())
        return;
    // The entry on the screen counts as the present one (after a jump it is the target).
    const int present = m_waitingForJump || m_frameEntry < 0 ? entryNow() : m_frameEntry;
    seekEntry(steppedEntry(m_playback, present, -1));
}

void LoopPlayer::nextEntry()
{
    if (m_playback.isEmpty())
        return;
    const int present = m_waitingForJump || m_frameEntry < 0 ? entryNow() : m_frameEntry;
    seekEntry(steppedEntry(m_playback, present, +1));
}

void LoopPlayer::tick()
{
    if (m_playback.isEmpty())
        return;
    const bool jump = m_waitingForJump;
    const double now = clockNow();
    std::vector<Queued> due = m_worker->takeDue(now, jump);
    if (!due.empty()) {
        m_statistics.framesDropped += qint64(due.size()) - 1;
        Queued& shown = due.back();
        m_frame = std::move(shown.image);
        m_frameEntry = shown.entry;
        m_frameStart = shown.start;
        m_frameEnd = shown.end;
        ++m_statistics.framesShown;
        if (jump) {
            // The clock starts at the jump's time now that its frame is on the screen.
            m_waitingForJump = false;
            m_anchorWall = WallClock::now();
            m_worker->setClock(ClockReading{m_anchorTime, m_anchorWall, m_speed, m_playing});
        }
        Q_EMIT frameChanged(m_frame, m_frameEntry);
    }
    // Behind: the frame on the screen should have been overtaken already.
    if (m_playing && !m_waitingForJump && now > m_frameEnd)
        m_statistics.worstLag = std::max(m_statistics.worstLag, now - m_frameEnd);
    Q_EMIT positionChanged(m_playback.loopTime(clockNow()));
    scheduleTick();
}

void LoopPlayer::scheduleTick()
{
    if (!m_playing) {
        m_ticks.stop();
        return;
    }
    int wait = kLongestTickMs;
    if (const std::optional<double> next = m_worker->nextStart()) {
        const double seconds = (*next - clockNow()) / m_speed;
        wait = std::clamp(int(std::ceil(seconds * 1000)), 0, kLongestTickMs);
    }
    m_ticks.start(wait);
}

} // namespace clipvane
