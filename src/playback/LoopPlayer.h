#pragma once
// LoopPlayer: plays a LoopPlayback in time, for the preview window and its benchmark.
//
// A worker thread draws the frames ahead of the shown time into a small queue (a few
// frames of video; a picture or a fill wait is one frame however long it stays), so the
// owner's thread never decodes. The owner's thread keeps the clock: at each tick it takes
// the frames that are due, shows the latest (an earlier one that was not shown in time is
// dropped) and tells where the loop is. After a jump the clock waits at the new time until
// its frame is there, then runs from it.
//
// Speeds above 1x skip frames instead of showing every one: the worker draws at most about
// 25 frames per second of wall time, each the frame due at its time. When the worker falls
// behind the clock (a slow disk, a busy machine), it skips ahead to the clock rather than
// letting the shown time lag further.
//
// The loop repeats: after its last entry comes its first.

#include "playback/LoopPlayback.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <chrono>
#include <memory>

namespace clipvane {

class LoopPlayer : public QObject {
    Q_OBJECT
public:
    // The speeds offered: loop seconds per second of wall time.
    static constexpr int kSpeeds[] = {1, 2, 4, 8};

    // Figures of the playing so far, for the benchmark.
    struct Statistics {
        qint64 framesShown = 0;
        qint64 framesDropped = 0; // drawn but overtaken by a later frame before being shown
        double worstLag = 0.0;    // loop seconds the screen was behind the clock at worst
    };

    explicit LoopPlayer(LoopPlayback playback, QObject* parent = nullptr);
    // Stops the worker and waits for it (at most one frame's drawing).
    ~LoopPlayer() override;
    LoopPlayer(const LoopPlayer&) = delete;
    LoopPlayer& operator=(const LoopPlayer&) = delete;

    const LoopPlayback& playback() const { return m_playback; }

    // The size frames are drawn at; a change draws the frame on the screen again.
    void setFrameSize(QSize size);
    QSize frameSize() const { return m_frameSize; }

    void play();
    void pause();
    bool isPlaying() const { return m_playing; }
    // One of kSpeeds; other values are ignored.
    void setSpeed(int speed);
    int speed() const { return m_speed; }

    // Jumps to loop time `seconds` (folded into the loop); the clock waits there until the
    // frame is shown.
    void seek(double seconds);
    // Jumps to the start of playback entry `entry` (clamped to the loop's entries).
    void seekEntry(int entry);
    // The entry before or after the one at the current time (the loop wraps around).
    void previousEntry();
    void nextEntry();

    // Where the loop is now, in loop time, and which entry that is.
    double position() const;
    int entryNow() const;

    // The frame on the screen, its entry (-1 before the first frame) and when it appears.
    const QImage& frame() const { return m_frame; }
    int frameEntry() const { return m_frameEntry; }
    double frameTime() const { return m_playback.loopTime(m_frameStart); }

    Statistics statistics() const { return m_statistics; }
    void resetStatistics() { m_statistics = {}; }

Q_SIGNALS:
    // A new frame is on the screen.
    void frameChanged(const QImage& frame, int entry);
    // The clock moved (at least 25 times a second while playing), or a jump or a pause
    // changed it.
    void positionChanged(double seconds);
    void playingChanged(bool playing);

private:
    class Worker;
    struct Queued;

    // Unwrapped time: loop passes times the loop's length plus the loop time.
    double clockNow() const;
    void restartAt(double unwrapped);
    void tick();
    void scheduleTick();

    LoopPlayback m_playback;
    QSize m_frameSize;
    bool m_playing = false;
    int m_speed = 1;
    // The clock: at wall time m_anchorWall it read m_anchorTime (unwrapped) and runs at
    // m_speed while playing.
    std::chrono::steady_clock::time_point m_anchorWall;
    double m_anchorTime = 0.0;
    bool m_waitingForJump = false; // the clock stands until the frame of a jump is shown
    double m_frameStart = 0.0;     // unwrapped time at which the shown frame appears
    double m_frameEnd = 0.0;       // unwrapped time at which the shown frame is overtaken
    QImage m_frame;
    int m_frameEntry = -1;
    Statistics m_statistics;
    QTimer m_ticks;
    std::unique_ptr<Worker> m_worker;
};

} // namespace clipvane
