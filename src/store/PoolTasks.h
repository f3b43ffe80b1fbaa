#pragma once
// PoolTasks: a group of tasks started on a QThreadPool and waited for together.
//
// While the starting thread waits for its group, it hands its own slot of the pool back
// (when it holds one), so a task that waits for tasks of its own never keeps a slot they
// need: a pool sized for the work that may run at once never deadlocks on nested waits,
// and a blocking network call never waits for a slot held by another blocked call.

#include <QThreadPool>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace clipvane {

class PoolTasks {
public:
    explicit PoolTasks(QThreadPool& pool) : m_pool(pool) {}
    // Waits for the tasks still running: nothing they refer to may go before them.
    ~PoolTasks() { wait(); }
    PoolTasks(const PoolTasks&) = delete;
    PoolTasks& operator=(const PoolTasks&) = delete;

    void start(std::function<void()> task);
    // Returns once every task started so far has ended.
    void wait();

private:
    QThreadPool& m_pool;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    int m_running = 0; // guarded by m_mutex
};

} // namespace clipvane
