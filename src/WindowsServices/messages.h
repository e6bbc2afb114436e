#pragma once

#include <WindowsServices/types.h>

namespace WindowsServices {

// Every thread has its own message queue, created on first use. Messages for a window go to the queue
// of the thread that created it.

// Takes the next message of the calling thread's queue for the window (null: any window and the
// thread's own messages) within [minMessage, maxMessage] (both 0: all). Posted messages come first,
// then the quit message, then expired timers. With PeekRemove the message leaves the queue.
bool peekMessage(Message &message, WindowHandle window, uint32_t minMessage, uint32_t maxMessage, uint32_t flags);

// Key messages would be turned into character messages here; no such messages exist yet.
bool translateMessage(const Message &message);

// Calls the window procedure of the message's window, or the timer procedure of a timer message
// (whose lParam carries it). Messages for destroyed windows are dropped.
LResult dispatchMessage(const Message &message);

// Appends a message to the queue of the window's thread (null window: the calling thread's queue).
// Callable from any thread; false with the last error set for an unknown window.
bool postMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Calls the window procedure at once; only for windows of the calling thread.
LResult sendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Makes the calling thread's queue deliver a quit message once its posted messages are taken.
void postQuitMessage(int exitCode);

// Waits until one of the events is signalled (WaitObject0 + index), or until the calling thread's
// queue holds input of a kind in wakeMask (WaitObject0 + count), or WaitTimeout after timeoutMs.
uint32_t msgWaitForMultipleObjects(uint32_t count, const EventHandle *events, bool waitAll, uint32_t timeoutMs,
                                   uint32_t wakeMask);

// Milliseconds of the monotonic clock, and the queue time of the message last taken by peekMessage.
uint32_t tickCount();
uint32_t messageTime();

// Timers. Without a window a timer belongs to the calling thread: a new id is made unless id names
// one of the thread's timers, which is then changed in place. The period is clamped to [10, 2^31-1]
// ms. Expired timers appear as Timer messages (wParam the id, lParam the procedure) when the queue
// has nothing posted. Returns the id, 0 on failure.
TimerId setTimer(WindowHandle window, TimerId id, uint32_t periodMs, TimerProcedure procedure);
bool killTimer(WindowHandle window, TimerId id);

} // namespace WindowsServices
