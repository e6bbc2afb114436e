/*
 * Offers the message calls on top of ThreadQueue. Peeking, waiting, timers and the quit request go
 * straight to the calling thread's queue, while posting looks up the window and appends to its
 * owner's queue, possibly on another thread. Dispatching and sending do not touch a queue: they
 * call a procedure directly on the calling thread.
 */
#include <WindowsServices/messages.h>

#include <WindowsServices/errors.h>
#include <WindowsServices/services_internal.h>

namespace WindowsServices {

using Private::ThreadQueue;

bool peekMessage(Message &message, WindowHandle window, uint32_t minMessage, uint32_t maxMessage, uint32_t flags)
{
    return ThreadQueue::current()->peek(message, window, minMessage, maxMessage, (flags & PeekRemove) != 0);
}

bool translateMessage(const Message &)
{
    return false;
}

LResult dispatchMessage(const Message &message)
{
    // takeTimer puts the timer's procedure into lParam. A timer set without one has lParam 0 and
    // is handled below like an ordinary window message.
    if (message.message == MessageId::Timer && message.lParam != 0) {
        auto procedure = reinterpret_cast<TimerProcedure>(message.lParam);
        procedure(message.window, message.message, static_cast<TimerId>(message.wParam), tickCount());
        return 0;
    }
    if (!message.window)
        return 0; // thread messages have no procedure
    const auto record = Private::findWindow(message.window);
    if (!record || !record->procedure) {
        setLastError(ErrorCode::InvalidWindowHandle);
        return 0;
    }
    return record->procedure(message.window, message.message, message.wParam, message.lParam);
}

bool postMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    // The time is stamped at posting, and messageTime reports this value once the message has been
    // peeked.
    const Message record{ window, message, wParam, lParam, tickCount() };
    if (!window) {
        ThreadQueue::current()->post(record);
        return true;
    }
    const auto target = Private::findWindow(window);
    // The record holds the queue weakly, so a window whose queue is gone counts as unknown. The
    // locked pointer keeps the queue alive until the post is done.
    const auto queue = target ? target->queue.lock() : nullptr;
    if (!queue) {
        setLastError(ErrorCode::InvalidWindowHandle);
        return false;
    }
    queue->post(record);
    return true;
}

LResult sendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    const auto record = Private::findWindow(window);
    // The procedure runs inside this call, so a window of another thread is refused rather than
    // forwarded to its owner.
    if (!record || !record->procedure || record->thread != std::this_thread::get_id()) {
        setLastError(ErrorCode::InvalidWindowHandle);
        return 0;
    }
    return record->procedure(window, message, wParam, lParam);
}

void postQuitMessage(int exitCode)
{
    ThreadQueue::current()->postQuit(exitCode);
}

uint32_t msgWaitForMultipleObjects(uint32_t count, const EventHandle *events, bool waitAll, uint32_t timeoutMs,
                                   uint32_t wakeMask)
{
    // Waiting for all events is refused here. A count of 0 with null events is accepted and waits
    // for input alone.
    if (waitAll || (count > 0 && !events)) {
        setLastError(ErrorCode::InvalidParameter);
        return WaitFailed;
    }
    // ThreadQueue::wait dereferences the handles without a check of its own.
    for (uint32_t i = 0; i < count; ++i) {
        if (!events[i]) {
            setLastError(ErrorCode::InvalidHandle);
            return WaitFailed;
        }
    }
    return ThreadQueue::current()->wait(count, events, timeoutMs, wakeMask);
}

uint32_t tickCount()
{
    return Private::tickCountOf(Private::Clock::now());
}

uint32_t messageTime()
{
    return ThreadQueue::current()->lastMessageTime();
}

TimerId setTimer(WindowHandle window, TimerId id, uint32_t periodMs, TimerProcedure procedure)
{
    // The timer list belongs to its thread and setTimer takes no lock, so the window must be one
    // of this thread.
    if (window) {
        const auto record = Private::findWindow(window);
        if (!record || record->thread != std::this_thread::get_id()) {
            setLastError(ErrorCode::InvalidWindowHandle);
            return 0;
        }
    }
    return ThreadQueue::current()->setTimer(window, id, periodMs, procedure);
}

bool killTimer(WindowHandle window, TimerId id)
{
    return ThreadQueue::current()->killTimer(window, id);
}

} // namespace WindowsServices
