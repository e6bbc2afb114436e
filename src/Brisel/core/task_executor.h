#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace Brisel {

// Runs tasks in order of submission on worker threads of its own. The engine shares one with a
// single worker; per-worker resources are indexed by thisWorkerId().
class TaskExecutor
{
public:
    explicit TaskExecutor(std::size_t workerCount = 1);
    // Runs every task still queued, then joins the workers.
    ~TaskExecutor();

    TaskExecutor(const TaskExecutor &) = delete;
    TaskExecutor &operator=(const TaskExecutor &) = delete;

    std::size_t numWorkers() const { return m_workers.size(); }
    // The calling thread's worker index in this executor, -1 on any other thread.
    int thisWorkerId() const;

    // Queues a task; its result or exception arrives through the future.
    template<typename Function>
    auto async(Function &&function) -> std::future<std::invoke_result_t<std::decay_t<Function>>>
    {
        using Result = std::invoke_result_t<std::decay_t<Function>>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Function>(function));
        auto future = task->get_future();
        enqueue([task] { (*task)(); });
        return future;
    }

    // Queues a task without a result; an exception it throws is logged and dropped.
    void silentAsync(std::function<void()> task);

    // Blocks until every task queued so far has finished.
    void waitForAll();

private:
    void enqueue(std::function<void()> task);
    void run(int workerId);

    std::mutex m_mutex;
    std::condition_variable m_taskQueued;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    std::size_t m_busy = 0;
    bool m_stopping = false;
    std::deque<std::thread> m_workers;
};

} // namespace Brisel
