#pragma once

#include <VelFoundation/abstract_platform_event_loop.h>

#include <VelBindings/connection_handle.h>

#include <WindowsServices/types.h>

#include <chrono>

namespace VelFoundation {

class Timer;

// A thread timer that follows its Timer: armed while it runs, re-armed in place when its interval
// changes. It must be armed on the thread of its event loop.
class Win32PlatformTimer : public AbstractPlatformTimer
{
public:
    explicit Win32PlatformTimer(Timer *timer);
    ~Win32PlatformTimer() override;

    void arm(std::chrono::microseconds interval);
    void disarm();

    Timer *timer() const { return m_timer; }
    WindowsServices::TimerId id() const { return m_id; }

    static void timerProc(WindowsServices::WindowHandle window, uint32_t message, WindowsServices::TimerId id,
                          uint32_t time);

private:
    Timer *m_timer;
    VelBindings::OwnedConnection m_runningConnection;
    VelBindings::OwnedConnection m_intervalConnection;
    WindowsServices::TimerId m_id = 0;
};

} // namespace VelFoundation
