#pragma once

// Internals shared by the parts of the layer; nothing outside src/WindowsServices includes this.
#include <WindowsServices/types.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace WindowsServices {

// The truth of an event is its flag; its eventfd is written only while some thread waits in poll,
// so that setting and resetting an event nobody sleeps on costs no system call.
struct EventObject
{
    int fd = -1;
    bool manualReset = true;
    std::atomic<bool> signalled{ false };
    std::atomic<int> waiters{ 0 };
    std::atomic<bool> mayBeReadable{ false };
};

struct WindowObject; // only ever used as an opaque id

namespace Private {

using Clock = std::chrono::steady_clock;

bool tryAcquireEvent(EventObject *event);
void drainEventFd(EventObject *event);

class ThreadQueue;

struct WindowRecord
{
    WindowHandle handle = nullptr;
    WindowProcedure procedure = nullptr;
    std::weak_ptr<ThreadQueue> queue;
    std::thread::id thread;
    intptr_t userData = 0;
    WindowHandle parent = nullptr;
    uint32_t style = 0;
    uint32_t extendedStyle = 0;
    WideString title;
    std::shared_ptr<struct ClassRecord> windowClass;
    // Place, visibility and named properties of the window (top_level_windows.cpp); the title too
    // once the window exists.
    std::mutex stateMutex;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool visible = false;
    std::vector<std::pair<WideString, void *>> properties;
};

// Gives a new window its place (UseDefault allowed) and visibility; called by createWindow.
void placeNewWindow(WindowRecord &window, int x, int y, int width, int height);
// Called by defaultWindowProcedure: logs the call and releases a raw-input packet (input.cpp).
void noteDefaultProcedure(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Any thread: the record of a live window, or null.
std::shared_ptr<WindowRecord> findWindow(WindowHandle window);

struct TimerEntry
{
    WindowHandle window = nullptr;
    TimerId id = 0;
    uint32_t periodMs = 0;
    Clock::time_point deadline;
    TimerProcedure procedure = nullptr;
};

struct SocketEntry
{
    int socket = -1;
    WindowHandle window = nullptr;
    uint32_t message = 0;
    long mask = 0;
    uint32_t pending = 0; // events announced and still in the queue
    bool listening = false;
    bool connectPending = false;
    // Readiness already announced: read (with the unread byte count then), out-of-band data and
    // writability are announced again only after that state changed, as a receive or send re-enables
    // them on the platform.
    bool readReported = false;
    int announcedAvailable = 0;
    bool outOfBandReported = false;
    bool writableReported = false;
    bool closeReported = false;
};

class ThreadQueue
{
public:
    ThreadQueue();
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue &) = delete;
    ThreadQueue &operator=(const ThreadQueue &) = delete;

    // The calling thread's queue, made on first use.
    static const std::shared_ptr<ThreadQueue> &current();

    // Any thread.
    void post(const Message &message);
    int selectSocket(int socket, WindowHandle window, uint32_t message, long mask);
    void forgetWindow(WindowHandle window); // owner thread

    // Owner thread only.
    bool peek(Message &message, WindowHandle window, uint32_t minMessage, uint32_t maxMessage, bool remove);
    void postQuit(int exitCode);
    uint32_t wait(uint32_t count, const EventHandle *events, uint32_t timeoutMs, uint32_t wakeMask);
    TimerId setTimer(WindowHandle window, TimerId id, uint32_t periodMs, TimerProcedure procedure);
    bool killTimer(WindowHandle window, TimerId id);
    uint32_t lastMessageTime() const { return m_lastMessageTime; }

private:
    bool hasInput(uint32_t wakeMask, Clock::time_point now);
    bool takeTimer(Message &message, WindowHandle window, uint32_t minMessage, uint32_t maxMessage, bool remove);
    // Under m_mutex: polls the registered sockets (timeout 0) and queues their announcements.
    void collectSocketEventsLocked();
    bool announceLocked(SocketEntry &entry, long event, uint16_t error);
    void onMessageRemovedLocked(const Message &message);

    std::mutex m_mutex;
    std::deque<Message> m_posted;
    std::vector<SocketEntry> m_sockets;
    std::vector<pollfd> m_socketPoll; // scratch, under m_mutex
    bool m_waiting = false;
    int m_wakeFd = -1;
    int m_timerFd = -1;

    std::vector<TimerEntry> m_timers;
    bool m_quitPosted = false;
    int m_quitCode = 0;
    uint32_t m_lastMessageTime = 0;
    std::vector<pollfd> m_poll; // scratch of wait
};

uint32_t tickCountOf(Clock::time_point time);

} // namespace Private
} // namespace WindowsServices
