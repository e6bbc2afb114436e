#include <Brisel/core/task_executor.h>

#include <VelUtils/logging.h>

#include <exception>

namespace Brisel {

namespace {

// Identifies the executor (and the worker index in it) that owns the current thread.
thread_local const TaskExecutor *currentExecutor = nullptr;
thread_local int currentWorkerId = -1;

} // namespace

TaskExecutor::TaskExecutor(std::size_t workerCount)
{
    for (std::size_t i = 0; i < workerCount; ++i)
        m_workers.emplace_back([this, i] { run(static_cast<int>(i)); });
}

TaskExecutor::~TaskExecutor()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_taskQueued.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
}

int TaskExecutor::thisWorkerId() const
{
    return currentExecutor == this ? currentWorkerId : -1;
}

void TaskExecutor::silentAsync(std::function<void()> task)
{
    enqueue([task = std::move(task)] {
        try {
            task();
        } catch (const std::exception &e) {
            VEL_DEFAULT_LOG_ERROR("Exception thrown by an executor task: {}", e.what());
        } catch (...) {
            VEL_DEFAULT_LOG_ERROR("Unknown exception thrown by an executor task");
        }
    });
}

void TaskExecutor::waitForAll()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_tasks.empty() && m_busy == 0; });
}

void TaskExecutor::enqueue(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_taskQueued.notify_one();
}

void TaskExecutor::run(int workerId)
{
    currentExecutor = this;
    currentWorkerId = workerId;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_taskQueued.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty())
            return; // stopping, and nothing left to run
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_busy;
        lock.unlock();
        task();
        lock.lock();
        --m_busy;
        if (m_tasks.empty() && m_busy == 0)
            m_idle.notify_all();
    }
}

} // namespace Brisel
