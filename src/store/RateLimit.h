#pragma once
// RateLimit: the most bytes per second that several connections may write together (the
// connections of one panel). A token bucket: it fills at the rate up to a quarter of a
// second's worth, and a writer takes from it what it may pass on now. Thread-safe.

#include <QtGlobal>

#include <functional>
#include <mutex>

namespace clipvane {

class RateLimit {
public:
    // Monotonic time in nanoseconds; a test passes a clock it moves itself.
    using Now = std::function<qint64()>;

    // `bytesPerSecond` above 0.
    explicit RateLimit(qint64 bytesPerSecond, Now now = {});

    qint64 bytesPerSecond() const { return m_rate; }
    // The bytes a writer may pass on now, at most `wanted`: all of them, or a part of at
    // least one granule (so that the link carries full packets), or 0 while the bucket
    // holds less — then waitMs() tells how long.
    qint64 take(qint64 wanted);
    // Milliseconds until take(`wanted`) gives something, at least 1.
    int waitMs(qint64 wanted) const;

    // A packet's worth: what a writer gets at least when it gets anything (less when it
    // wants less, or when the whole bucket holds less).
    static constexpr qint64 kGranule = 30000;

private:
    void refill(qint64 now) const;
    qint64 granule(qint64 wanted) const;

    const qint64 m_rate;
    const qint64 m_capacity;
    Now m_now;
    mutable std::mutex m_mutex;
    mutable double m_tokens = 0; // bytes that may go out
    mutable qint64 m_filled = 0; // when m_tokens was last brought up to date
};

} // namespace clipvane
