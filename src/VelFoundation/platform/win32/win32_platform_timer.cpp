/*
 * Follows a Timer's running and interval properties with a Windows thread timer. The callback
 * receives just an id, so arming records the id in the loop's map and the callback finds its timer
 * there. The loop is looked up through the current thread, so arming, disarming and firing belong
 * on one thread.
 */
#include <VelFoundation/platform/win32/win32_platform_timer.h>

#include <VelFoundation/event_loop.h>
#include <VelFoundation/platform/win32/win32_platform_event_loop.h>
#include <VelFoundation/timer.h>

#include <VelUtils/logging.h>

#include <WindowsServices/messages.h>

namespace VelFoundation {

namespace WS = WindowsServices;

namespace {

Win32PlatformEventLoop *currentWin32Loop()
{
    EventLoop *loop = EventLoop::currentLoop();
    return loop ? dynamic_cast<Win32PlatformEventLoop *>(loop->platformEventLoop()) : nullptr;
}

} // namespace

Win32PlatformTimer::Win32PlatformTimer(Timer *timer)
    : m_timer(timer)
{
    m_runningConnection = timer->running.valueChanged.connect([this](const bool &running) {
        if (running)
            arm(m_timer->interval.get());
        else
            disarm();
    });
    m_intervalConnection = timer->interval.valueChanged.connect([this](const std::chrono::microseconds &interval) {
        // A change while stopped needs no action, because the next start reads the interval
        // afresh.
        if (m_timer->running.get())
            arm(interval);
    });
}

Win32PlatformTimer::~Win32PlatformTimer()
{
    if (m_id != 0)
        disarm();
}

void Win32PlatformTimer::arm(std::chrono::microseconds interval)
{
    Win32PlatformEventLoop *loop = currentWin32Loop();
    if (!loop) {
        VEL_DEFAULT_LOG_ERROR("Cannot arm a timer on a thread without a Windows event loop");
        return;
    }
    // Whole milliseconds only: 1500 microseconds become 1, 999 become 0, and negative intervals
    // are raised to 0.
    const auto periodMs = static_cast<uint32_t>(std::max<int64_t>(interval.count() / 1000, 0));
    if (m_id != 0) {
        // Reusing the id replaces the running timer, so its map entry stays valid.
        WS::setTimer(nullptr, m_id, periodMs, &Win32PlatformTimer::timerProc);
        return;
    }
    m_id = WS::setTimer(nullptr, 0, periodMs, &Win32PlatformTimer::timerProc);
    if (m_id != 0)
        loop->timers()[m_id] = this;
}

void Win32PlatformTimer::disarm()
{
    if (Win32PlatformEventLoop *loop = currentWin32Loop())
        loop->timers().erase(m_id);
    WS::killTimer(nullptr, m_id);
    m_id = 0;
}

void Win32PlatformTimer::timerProc(WS::WindowHandle, uint32_t, WS::TimerId id, uint32_t)
{
    Win32PlatformEventLoop *loop = currentWin32Loop();
    if (!loop)
        return;
    const auto it = loop->timers().find(id);
    if (it == loop->timers().end())
        return; // a message still queued after the timer was disarmed
    // A slot may stop this timer and erase its entry, so the iterator is not used afterwards.
    it->second->m_timer->timeout.emit();
}

} // namespace VelFoundation
