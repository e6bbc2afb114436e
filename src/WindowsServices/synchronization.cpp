/*
 * Implements events as an atomic flag backed by an eventfd. Waiting threads sleep in
 * ThreadQueue::wait, which counts itself in waiters, and setEvent writes to the eventfd only when
 * that count is above zero. The flag alone decides whether an event is signalled; a readable
 * descriptor merely ends the sleep. Waiting for all events is built from repeated waits for a
 * single one.
 */
#include <WindowsServices/synchronization.h>

#include <WindowsServices/errors.h>
#include <WindowsServices/services_internal.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace WindowsServices {

namespace Private {

bool tryAcquireEvent(EventObject *event)
{
    // A manual-reset event is only read. For an automatic one the exchange tests and clears in one
    // step, so of several waiters just one sees true for each set.
    if (event->manualReset)
        return event->signalled.load();
    return event->signalled.exchange(false);
}

void drainEventFd(EventObject *event)
{
    // One read takes the whole counter, and the next fails at once because the descriptor is
    // non-blocking, which ends the loop.
    uint64_t value = 0;
    while (::read(event->fd, &value, sizeof(value)) == sizeof(value)) {
    }
}

} // namespace Private

EventHandle createEvent(bool manualReset, bool initiallySignalled)
{
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        setLastErrorFromErrno(errno);
        return nullptr;
    }
    auto *event = new EventObject;
    event->fd = fd;
    event->manualReset = manualReset;
    event->signalled.store(initiallySignalled);
    return event;
}

bool setEvent(EventHandle event)
{
    if (!event) {
        setLastError(ErrorCode::InvalidHandle);
        return false;
    }
    // A plain read first: producers setting an event that is already set share its cache line.
    if (event->signalled.load(std::memory_order_relaxed) || event->signalled.exchange(true))
        return true;
    // Pairs with the waiter's increment-then-check: one of the two sees the other.
    if (event->waiters.load() > 0) {
        // Raised before the write, so that a reset coming after the write knows it has to drain.
        // If a reset slips in between, the write is left over and ThreadQueue::wait drains it when
        // it finds the flag down.
        event->mayBeReadable.store(true);
        const uint64_t one = 1;
        // EAGAIN means the counter is full; the descriptor is readable then, so the waiter wakes
        // anyway.
        if (::write(event->fd, &one, sizeof(one)) != sizeof(one) && errno != EAGAIN) {
            setLastErrorFromErrno(errno);
            return false;
        }
    }
    return true;
}

bool resetEvent(EventHandle event)
{
    if (!event) {
        setLastError(ErrorCode::InvalidHandle);
        return false;
    }
    event->signalled.store(false);
    // The exchange saves the system call when nothing was written since the last reset.
    if (event->mayBeReadable.exchange(false))
        Private::drainEventFd(event);
    return true;
}

bool closeHandle(EventHandle event)
{
    if (!event) {
        setLastError(ErrorCode::InvalidHandle);
        return false;
    }
    ::close(event->fd);
    // The object is freed without a look at waiters, so no thread may still be waiting on it or
    // setting it.
    delete event;
    return true;
}

uint32_t waitForMultipleObjects(uint32_t count, const EventHandle *events, bool waitAll, uint32_t timeoutMs)
{
    if (count == 0 || !events) {
        setLastError(ErrorCode::InvalidParameter);
        return WaitFailed;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!events[i]) {
            setLastError(ErrorCode::InvalidHandle);
            return WaitFailed;
        }
    }
    if (!waitAll)
        return Private::ThreadQueue::current()->wait(count, events, timeoutMs, 0);

    // All at once: wait for each in turn, then check that they are all still signalled.
    const auto start = Private::Clock::now();
    for (;;) {
        bool all = true;
        for (uint32_t i = 0; i < count; ++i)
            all = all && events[i]->signalled.load();
        if (all) {
            // Automatic events are used up only here, once each flag was seen up; a call that ends
            // in a timeout or failure keeps none of them.
            for (uint32_t i = 0; i < count; ++i)
                if (!events[i]->manualReset)
                    events[i]->signalled.store(false);
            return WaitObject0;
        }
        uint32_t remaining = Infinite;
        if (timeoutMs != Infinite) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Private::Clock::now() - start);
            if (elapsed.count() >= timeoutMs)
                return WaitTimeout;
            // The limit counts from start and not from each round: with 100 ms asked for and 30 ms
            // gone, the next wait gets 70.
            remaining = timeoutMs - static_cast<uint32_t>(elapsed.count());
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (!events[i]->signalled.load()) {
                // Sleeps on the first missing event only. Wake mask 0 means that queued messages
                // do not end this wait.
                const uint32_t result = Private::ThreadQueue::current()->wait(1, &events[i], remaining, 0);
                if (result == WaitObject0 && !events[i]->manualReset)
                    events[i]->signalled.store(true); // give it back until all are there
                if (result != WaitObject0)
                    return result;
                // The full check starts over, since an event seen earlier may have been reset
                // during the wait.
                break;
            }
        }
    }
}

uint32_t waitForSingleObject(EventHandle event, uint32_t timeoutMs)
{
    return waitForMultipleObjects(1, &event, false, timeoutMs);
}

} // namespace WindowsServices
