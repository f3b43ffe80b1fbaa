#pragma once
// The window's thread while long work runs elsewhere: a timer on it ticks every few
// milliseconds, and the longest time between two ticks tells whether the thread was free
// (a frozen window misses every tick for as long as it is frozen). Each tick may also look
// at the windows.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace clipvane::test {

class WindowTicks {
public:
    explicit WindowTicks(std::function<void()> onTick = {}) : m_onTick(std::move(onTick))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_sinceTick.isValid())
                m_longestGap = std::max(m_longestGap, m_sinceTick.restart());
            else
                m_sinceTick.start();
            if (m_onTick)
                m_onTick();
        });
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // The longest time between two ticks so far, in milliseconds.
    qint64 longestGap() const { return m_longestGap; }

private:
    std::function<void()> m_onTick;
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longestGap = 0;
};

} // namespace clipvane::test
