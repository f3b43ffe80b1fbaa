/*
 * Meters bytes through a token bucket shared by several writers. Each take() or waitMs() first
 * refills it under the mutex from the clock time passed. take() hands out at least a granule or
 * nothing, and waitMs() turns the shortfall into milliseconds at the fill rate.
 */
#include "store/RateLimit.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace clipvane {

namespace {

qint64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr qint64 kNanosecondsPerSecond = 1000 * 1000 * 1000;

} // namespace

// Example: 1000 B/s gives a capacity of max(250, min(30000, 1000)) = 1000, while 4,000,000 B/s
// gives 1,000,000; a rate of 0 or below becomes 1.
RateLimit::RateLimit(qint64 bytesPerSecond, Now now)
    : m_rate(std::max<qint64>(1, bytesPerSecond)),
      // A quarter of a second's worth, and never less than one granule, which a slow
      // limit would otherwise never hand out whole.
      m_capacity(std::max<qint64>(m_rate / 4, std::min<qint64>(kGranule, m_rate))),
      m_now(now ? std::move(now) : Now(steadyNanoseconds))
{
    // A new limit starts full: the first packets need not wait.
    m_filled = m_now();
    m_tokens = static_cast<double>(m_capacity);
}

void RateLimit::refill(qint64 now) const
{
    // A clock that has not moved, or moved back, leaves the bucket alone; at 1000 B/s, 0.5 s adds
    // 500 tokens, capped at the capacity.
    if (now > m_filled) {
        m_tokens =
            std::min<double>(static_cast<double>(m_capacity),
                             m_tokens + static_cast<double>(now - m_filled) *
                                            static_cast<double>(m_rate) / kNanosecondsPerSecond);
        m_filled = now;
    }
}

qint64 RateLimit::granule(qint64 wanted) const
{
    return std::min({wanted, kGranule, m_capacity});
}

qint64 RateLimit::take(qint64 wanted)
{
    if (wanted <= 0)
        return 0;
    const std::lock_guard lock(m_mutex);
    refill(m_now());
    const qint64 available = static_cast<qint64>(m_tokens);
    if (available < granule(wanted))
        return 0;
    const qint64 given = std::min(wanted, available);
    m_tokens -= static_cast<double>(given);
    return given;
}

int RateLimit::waitMs(qint64 wanted) const
{
    const std::lock_guard lock(m_mutex);
    refill(m_now());
    // Example at 1000 B/s: 200 tokens and wanted 5000 make the granule 1000, so 800 are missing:
    // 800 ms.
    const double missing = static_cast<double>(granule(std::max<qint64>(1, wanted))) - m_tokens;
    if (missing <= 0)
        return 1;
    return std::max(1, static_cast<int>(std::ceil(missing * 1000.0 / static_cast<double>(m_rate))));
}

} // namespace clipvane
