#pragma once

#include <VelFoundation/abstract_platform_event_loop.h>

#include <WindowsServices/types.h>

#include <array>
#include <cstdint>
#include <unordered_map>

namespace VelFoundation {

class Win32PlatformTimer;

// Waits for the next message of the thread or a wake-up and dispatches at most one message per wait;
// delivers socket readiness to notifiers through a message-only window and keeps the thread timers.
class Win32PlatformEventLoop : public AbstractPlatformEventLoop
{
public:
    using NotifierEntry = std::array<SocketNotifier *, 3>; // read, write, exception

    Win32PlatformEventLoop();
    ~Win32PlatformEventLoop() override;

    void wakeUp() override;
    bool registerNotifier(SocketNotifier *notifier) override;
    bool unregisterNotifier(SocketNotifier *notifier) override;
    std::unique_ptr<AbstractPlatformTimer> createPlatformTimer(Timer *timer) override;
    void waitForPlatformEvents(int timeoutMs) override;

    static WindowsServices::LResult messageWindowProc(WindowsServices::WindowHandle window, uint32_t message,
                                                      WindowsServices::WParam wParam, WindowsServices::LParam lParam);
    void handleSocketMessage(int socket, WindowsServices::LParam info);
    bool registerWithWSAAsyncSelect(int socket, const NotifierEntry &entry);

    // Network-event mask of a socket's notifiers.
    static long networkEventMask(const NotifierEntry &entry);

    std::unordered_map<WindowsServices::TimerId, Win32PlatformTimer *> &timers() { return m_timers; }
    const std::unordered_map<int32_t, NotifierEntry> &notifiers() const { return m_notifiers; }
    WindowsServices::EventHandle wakeUpEvent() const { return m_wakeUpEvent; }
    WindowsServices::WindowHandle messageWindow() const { return m_messageWindow; }

private:
    std::unordered_map<WindowsServices::TimerId, Win32PlatformTimer *> m_timers;
    std::unordered_map<int32_t, NotifierEntry> m_notifiers;
    WindowsServices::EventHandle m_wakeUpEvent = nullptr;
    WindowsServices::WindowHandle m_messageWindow = nullptr;
};

} // namespace VelFoundation
