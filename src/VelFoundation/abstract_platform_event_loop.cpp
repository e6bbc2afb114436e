#include <VelFoundation/abstract_platform_event_loop.h>

namespace VelFoundation {

void ConnectionEvaluator::invocationQueued()
{
    if (AbstractPlatformEventLoop *loop = m_loop.load())
        loop->wakeUp();
}

AbstractPlatformEventLoop::AbstractPlatformEventLoop()
    : m_connectionEvaluator(std::make_shared<ConnectionEvaluator>(this))
{
}

AbstractPlatformEventLoop::~AbstractPlatformEventLoop()
{
    if (m_connectionEvaluator)
        m_connectionEvaluator->clearLoop();
}

void AbstractPlatformEventLoop::waitForEvents(int timeoutMs)
{
    waitForPlatformEvents(timeoutMs);
    if (m_connectionEvaluator)
        m_connectionEvaluator->evaluateQueuedInvocations();
}

} // namespace VelFoundation
