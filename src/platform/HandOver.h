#pragma once
// HandOver: what worker threads hand to the one thread that coordinates them (a file's
// measurement, a panel's news), in the order they handed it. The coordinating thread
// takes everything that has come at once, and sleeps while nothing has.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace clipvane {

template <class T> class HandOver {
public:
    // Any thread.
    void push(T item)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
    }

    // What has come so far, without waiting.
    std::vector<T> take()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_items, {});
    }
    // What has come, waiting until something has.
    std::vector<T> waitAndTake()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_items.empty(); });
        return std::exchange(m_items, {});
    }
    // What has come, waiting at most `most` until something has.
    std::vector<T> waitAndTake(std::chrono::milliseconds most)
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, most, [this] { return !m_items.empty(); });
        return std::exchange(m_items, {});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<T> m_items; // guarded by m_mutex
};

} // namespace clipvane
