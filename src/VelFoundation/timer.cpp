/*
 * Asks the calling thread's platform loop for the timer's platform side.
 */
#include <VelFoundation/timer.h>

#include <VelFoundation/abstract_platform_event_loop.h>
#include <VelFoundation/event_loop.h>

#include <VelUtils/logging.h>

namespace VelFoundation {

Timer::Timer()
{
    if (EventLoop *loop = EventLoop::currentLoop(); loop && loop->platformEventLoop())
        m_platformTimer = loop->platformEventLoop()->createPlatformTimer(this);
    else
        VEL_DEFAULT_LOG_ERROR("A timer was made on a thread without an event loop; it will never fire");
}

// Defined here because destroying the unique_ptr needs the complete AbstractPlatformTimer, which
// the header only declares.
Timer::~Timer() = default;

} // namespace VelFoundation
