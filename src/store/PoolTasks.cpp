#include "store/PoolTasks.h"

namespace clipvane {

void PoolTasks::start(std::function<void()> task)
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_running;
    }
    m_pool.start([this, run = std::move(task)]() mutable {
        run();
        // What the task holds goes before the group learns that it ended: the waiter may
        // leave (and its locals with it) as soon as the count reaches 0.
        run = nullptr;
        const std::lock_guard lock(m_mutex);
        if (--m_running == 0)
            m_ended.notify_all();
    });
}

void PoolTasks::wait()
{
    std::unique_lock lock(m_mutex);
    if (m_running == 0)
        return;
    lock.unlock();
    // The waiting thread's slot serves the group meanwhile. On a thread that is not the
    // pool's this lets one more thread run for the time of the wait, which is as harmless.
    m_pool.releaseThread();
    lock.lock();
    m_ended.wait(lock, [this] { return m_running == 0; });
    lock.unlock();
    m_pool.reserveThread();
}

} // namespace clipvane
