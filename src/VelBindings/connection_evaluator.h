#pragma once

#include <VelBindings/connection_handle.h>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace VelBindings {

// Queue of deferred slot invocations that an event loop runs later, on its own thread.
class ConnectionEvaluator
{
public:
    ConnectionEvaluator() = default;
    ConnectionEvaluator(const ConnectionEvaluator &) = delete;
    ConnectionEvaluator &operator=(const ConnectionEvaluator &) = delete;
    virtual ~ConnectionEvaluator() = default;

    // Runs the invocations queued so far, in queue order. Invocations queued while they run wait
    // for the next call; those of a connection that was disconnected meanwhile are skipped. A nested
    // call (from inside an invocation) does nothing. When an invocation throws, the rest of its
    // batch is dropped and the exception propagates.
    void evaluateQueuedInvocations()
    {
        std::lock_guard lock(m_mutex);
        if (m_isEvaluating)
            return;
        struct EvaluatingGuard {
            bool &flag;
            ~EvaluatingGuard() { flag = false; }
        } guard{ m_isEvaluating = true };
        // Swapped out so that invocations which queue further invocations do not touch the
        // batch being run, and nothing queued meanwhile is lost.
        std::vector<QueuedInvocation> batch;
        batch.swap(m_queue);
        for (auto &[handle, invocation] : batch) {
            // Disconnected by an earlier invocation of this batch: its receiver may be gone.
            if (handle.id() && !handle.isActive())
                continue;
            invocation();
        }
    }

    // handle names the connection the invocation belongs to; an empty handle belongs to none.
    void enqueue(ConnectionHandle handle, std::function<void()> invocation)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.emplace_back(std::move(handle), std::move(invocation));
        }
        invocationQueued();
    }

    // Drops the pending invocations of one connection. The batch that is running is left alone.
    void removeQueuedInvocations(const ConnectionHandle &handle)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_queue, [&handle](const QueuedInvocation &queued) { return queued.first == handle; });
    }

    bool hasQueuedInvocations() const
    {
        std::lock_guard lock(m_mutex);
        return !m_queue.empty();
    }

protected:
    // Called after an invocation was queued; an event loop wakes itself here.
    virtual void invocationQueued() { }

private:
    using QueuedInvocation = std::pair<ConnectionHandle, std::function<void()>>;

    std::vector<QueuedInvocation> m_queue;
    mutable std::recursive_mutex m_mutex;
    bool m_isEvaluating = false;
};

} // namespace VelBindings
