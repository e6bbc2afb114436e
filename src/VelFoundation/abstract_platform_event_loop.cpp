/*
 * Runs a platform loop's wait and then the queued slot invocations, whose queuing wakes the loop.
 * Loop and evaluator refer to each other; the evaluator's pointer back is read and cleared under a
 * mutex, so an evaluator that outlives its loop finds null.
 */
#include <VelFoundation/abstract_platform_event_loop.h>

namespace VelFoundation {

AbstractPlatformEventLoop *ConnectionEvaluator::loop() const
{
    std::lock_guard lock(m_loopMutex);
    return m_loop;
}

void ConnectionEvaluator::clearLoop()
{
    std::lock_guard lock(m_loopMutex);
    m_loop = nullptr;
}

void ConnectionEvaluator::invocationQueued()
{
    // Woken under the lock, so that clearLoop cannot return while the loop is being woken.
    std::lock_guard lock(m_loopMutex);
    if (m_loop)
        m_loop->wakeUp();
}

AbstractPlatformEventLoop::AbstractPlatformEventLoop()
    : m_connectionEvaluator(std::make_shared<ConnectionEvaluator>(this))
{
}

AbstractPlatformEventLoop::~AbstractPlatformEventLoop()
{
    stopWakeUpsByEvaluator();
}

void AbstractPlatformEventLoop::stopWakeUpsByEvaluator()
{
    if (m_connectionEvaluator)
        m_connectionEvaluator->clearLoop();
}

void AbstractPlatformEventLoop::waitForEvents(int timeoutMs)
{
    // Waiting first lets an invocation that ends the wait run within the same call.
    waitForPlatformEvents(timeoutMs);
    if (m_connectionEvaluator)
        m_connectionEvaluator->evaluateQueuedInvocations();
}

} // namespace VelFoundation
