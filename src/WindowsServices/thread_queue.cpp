/*
 * Implements the queue that each thread uses for messages, timers, socket announcements and
 * waiting. A peek first turns socket readiness into posted messages, then looks at the posted
 * messages, a pending quit and the due timers, in that order. A wait sleeps in a single poll over
 * events, sockets, a wake descriptor and a timer descriptor, and repeats its checks after each
 * wake-up. m_mutex guards the posted messages, the sockets and m_waiting, which other threads
 * touch; the timers and the quit state belong to the owner thread.
 */
#include <WindowsServices/errors.h>
#include <WindowsServices/services_internal.h>
#include <WindowsServices/sockets.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace WindowsServices::Private {

namespace {

// Shared by all threads, hence atomic: windowless timers of different threads draw their ids from
// the same sequence.
std::atomic<TimerId> g_nextTimerId{ 0x7000 };

bool wantsPosted(uint32_t wakeMask)
{
    return (wakeMask & (QueueStatus::PostMessage | QueueStatus::AllPostMessage)) != 0;
}

bool inRange(uint32_t message, uint32_t minMessage, uint32_t maxMessage)
{
    // Only two zeros switch the filter off; a zero minimum with another maximum is an ordinary
    // range.
    if (minMessage == 0 && maxMessage == 0)
        return true;
    return message >= minMessage && message <= maxMessage;
}

bool forWindow(const Message &message, WindowHandle window)
{
    return window == nullptr || message.window == window;
}

uint16_t errorCodeOf(int error)
{
    // The mapping from errno is reached through the last error, so calling this overwrites the
    // thread's last error. The code is cut to 16 bits to fit the high word of lParam.
    setLastErrorFromErrno(error);
    return static_cast<uint16_t>(lastError());
}

} // namespace

uint32_t tickCountOf(Clock::time_point time)
{
    // The cut to 32 bits makes the count wrap to 0 after 2^32 ms, about 49.7 days; differences
    // stay right in unsigned arithmetic.
    return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

ThreadQueue::ThreadQueue()
    : m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    , m_timerFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
}

ThreadQueue::~ThreadQueue()
{
    // A descriptor is -1 when its creation failed in the constructor.
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_timerFd >= 0)
        ::close(m_timerFd);
}

const std::shared_ptr<ThreadQueue> &ThreadQueue::current()
{
    // Shared ownership lets window records refer to the queue weakly. The end of the thread drops
    // this reference, but a thread that has just locked the queue to post can still finish.
    thread_local std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
    return queue;
}

void ThreadQueue::post(const Message &message)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(message);
        // Read under the same lock in which wait finds m_posted empty and sets m_waiting. Either
        // the waiter sees this message or this call sees the waiter, so no wake-up is lost.
        wake = m_waiting;
    }
    // Written after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    if (wake) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof(one));
    }
}

void ThreadQueue::postQuit(int exitCode)
{
    // Kept as a flag and not as a queued message, so that messages posted after this call still
    // come before the quit. A second call before delivery just replaces the code.
    m_quitPosted = true;
    m_quitCode = exitCode;
}

void ThreadQueue::forgetWindow(WindowHandle window)
{
    // Messages already posted for the window stay in the queue; only its sources of new ones are
    // removed.
    std::lock_guard lock(m_mutex);
    std::erase_if(m_sockets, [&](const SocketEntry &entry) { return entry.window == window; });
    std::erase_if(m_timers, [&](const TimerEntry &timer) { return timer.window == window; });
}

int ThreadQueue::selectSocket(int socket, WindowHandle window, uint32_t message, long mask)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // A socket has at most one entry, so a second call replaces the window, message and mask
        // of the first.
        auto it = std::find_if(m_sockets.begin(), m_sockets.end(),
                               [&](const SocketEntry &entry) { return entry.socket == socket; });
        // Removing a socket that was never registered also succeeds. Announcements already queued
        // are left there.
        if (mask == 0) {
            if (it != m_sockets.end())
                m_sockets.erase(it);
            return 0;
        }
        if (it == m_sockets.end()) {
            it = m_sockets.insert(m_sockets.end(), SocketEntry{});
            it->socket = socket;
        }
        it->window = window;
        it->message = message;
        it->mask = mask;
        // Lowered so that a repeated call can announce a writable socket again; the other reported
        // flags are kept.
        it->writableReported = false;

        int accepting = 0;
        socklen_t length = sizeof(accepting);
        it->listening = ::getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 && accepting;
        pollfd probe{ socket, POLLOUT, 0 };
        // A poll with timeout 0 returns 0 when the socket is not writable yet, which is taken as a
        // connect in progress. Its first writable moment then announces Connect ahead of Write.
        it->connectPending = !it->listening && ::poll(&probe, 1, 0) == 0;
        // A sleeping wait built its poll set before this change and must be woken to include the
        // socket.
        wake = m_waiting;
    }
    if (wake) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof(one));
    }
    return 0;
}

bool ThreadQueue::announceLocked(SocketEntry &entry, long event, uint16_t error)
{
    // Each kind of event is queued at most once per socket; onMessageRemovedLocked clears the bit
    // when the message is taken. On false, the read and out-of-band callers leave their reported
    // flag down and so try again later.
    if (!(entry.mask & event) || (entry.pending & static_cast<uint32_t>(event)))
        return false;
    entry.pending |= static_cast<uint32_t>(event);
    Message message;
    message.window = entry.window;
    message.message = entry.message;
    message.wParam = static_cast<WParam>(entry.socket);
    // The error goes into the high word and the event into the low one: error 5 with Close (0x20)
    // gives 0x00050020.
    message.lParam = static_cast<LParam>((static_cast<uint32_t>(error) << 16) | static_cast<uint32_t>(event));
    message.time = tickCountOf(Clock::now());
    m_posted.push_back(message);
    return true;
}

void ThreadQueue::collectSocketEventsLocked()
{
    if (m_sockets.empty())
        return;
    m_socketPoll.clear();
    for (const SocketEntry &entry : m_sockets) {
        short events = 0;
        if (entry.mask & (NetworkEvent::Read | NetworkEvent::Accept))
            events |= POLLIN;
        events |= POLLRDHUP; // an ended stream ends the announcements, whatever the mask
        if (entry.mask & NetworkEvent::OutOfBand)
            events |= POLLPRI;
        if (entry.mask & (NetworkEvent::Write | NetworkEvent::Connect))
            events |= POLLOUT;
        // A negative descriptor is ignored by poll and gets no revents, which keeps the indexes of
        // m_socketPoll and m_sockets in step.
        m_socketPoll.push_back({ entry.closeReported ? -1 : entry.socket, events, 0 });
    }
    if (::poll(m_socketPoll.data(), m_socketPoll.size(), 0) < 0)
        return;
    for (size_t i = 0; i < m_sockets.size(); ++i) {
        SocketEntry &entry = m_sockets[i];
        if (entry.closeReported)
            continue;
        const short revents = m_socketPoll[i].revents;
        // Errors are handled first and end the entry. Reading SO_ERROR also clears it, so it is
        // fetched once and used for both messages: a failed connect gives Connect and then Close
        // with the same code.
        if (revents & POLLERR) {
            int error = 0;
            socklen_t length = sizeof(error);
            ::getsockopt(entry.socket, SOL_SOCKET, SO_ERROR, &error, &length);
            const uint16_t code = errorCodeOf(error ? error : ECONNRESET);
            if (entry.connectPending) {
                entry.connectPending = false;
                announceLocked(entry, NetworkEvent::Connect, code);
            }
            announceLocked(entry, NetworkEvent::Close, code);
            entry.closeReported = true;
            continue;
        }
        if (revents & POLLIN) {
            if (entry.listening) {
                if (!entry.readReported && announceLocked(entry, NetworkEvent::Accept, 0))
                    entry.readReported = true;
            } else {
                int available = 0;
                // If the count cannot be had, the socket is treated as having data, since poll
                // called it readable.
                if (::ioctl(entry.socket, FIONREAD, &available) != 0)
                    available = 1;
                if (available == 0) {
                    entry.readReported = false; // end of stream: only a close follows
                } else if ((!entry.readReported || available != entry.announcedAvailable) &&
                           announceLocked(entry, NetworkEvent::Read, 0)) {
                    entry.readReported = true;
                    entry.announcedAvailable = available;
                }
            }
        } else {
            // Nothing is left to read, so the next data is announced even if its count equals the
            // last one.
            entry.readReported = false;
        }
        if (revents & POLLPRI) {
            if (!entry.outOfBandReported && announceLocked(entry, NetworkEvent::OutOfBand, 0))
                entry.outOfBandReported = true;
        } else {
            entry.outOfBandReported = false;
        }
        if (revents & POLLOUT) {
            // Only the change to writable is announced, not each poll that finds the socket
            // writable.
            if (!entry.writableReported) {
                if (entry.connectPending)
                    announceLocked(entry, NetworkEvent::Connect, 0);
                announceLocked(entry, NetworkEvent::Write, 0);
            }
            // Both flags change whatever announceLocked returned, so a kind outside the mask is
            // not tried again on each pass.
            entry.connectPending = false;
            entry.writableReported = true;
        } else {
            entry.writableReported = false; // full: the next writable moment is announced
        }
        // Comes last, so that data found in the same pass is queued ahead of the Close. After it
        // the entry is no longer polled.
        if (revents & (POLLRDHUP | POLLHUP)) {
            announceLocked(entry, NetworkEvent::Close, 0);
            entry.closeReported = true;
        }
    }
}

void ThreadQueue::onMessageRemovedLocked(const Message &message)
{
    for (SocketEntry &entry : m_sockets) {
        // wParam alone could match an unrelated message, so window and message number must agree
        // too. Taking a Read (0x01) from pending 0x03 leaves 0x02, and Read may be announced
        // again.
        if (entry.socket == static_cast<int>(message.wParam) && entry.window == message.window &&
            entry.message == message.message) {
            entry.pending &= ~static_cast<uint32_t>(message.lParam & 0xFFFF);
            return;
        }
    }
}

bool ThreadQueue::takeTimer(Message &message, WindowHandle window, uint32_t minMessage, uint32_t maxMessage,
                            bool remove)
{
    if (m_timers.empty() || !inRange(MessageId::Timer, minMessage, maxMessage))
        return false;
    const auto now = Clock::now();
    TimerEntry *earliest = nullptr;
    for (TimerEntry &timer : m_timers) {
        // Of the due timers the one with the oldest deadline wins, so a timer with a short period
        // cannot starve the others.
        if (timer.deadline <= now && (window == nullptr || timer.window == window) &&
            (!earliest || timer.deadline < earliest->deadline))
            earliest = &timer;
    }
    if (!earliest)
        return false;
    message = Message{ earliest->window, MessageId::Timer, earliest->id,
                       reinterpret_cast<LParam>(earliest->procedure), tickCountOf(now) };
    // The next period counts from now and not from the old deadline, so missed periods are not
    // made up: a 10 ms timer taken 35 ms late gives one message and is next due in 10 ms. Without
    // removal the timer stays due.
    if (remove)
        earliest->deadline = now + std::chrono::milliseconds(earliest->periodMs);
    return true;
}

bool ThreadQueue::peek(Message &message, WindowHandle window, uint32_t minMessage, uint32_t maxMessage, bool remove)
{
    {
        std::lock_guard lock(m_mutex);
        // Sockets are looked at only when the owner peeks or waits, so their readiness must be
        // collected before the search.
        collectSocketEventsLocked();
        for (auto it = m_posted.begin(); it != m_posted.end(); ++it) {
            if (forWindow(*it, window) && inRange(it->message, minMessage, maxMessage)) {
                message = *it;
                if (remove) {
                    if (!m_sockets.empty())
                        onMessageRemovedLocked(message);
                    m_posted.erase(it);
                }
                m_lastMessageTime = message.time;
                return true;
            }
        }
    }
    // Quit belongs to no window, so a peek for a particular window does not get it. Taking it
    // lowers the flag, which makes it appear once per postQuit.
    if (m_quitPosted && window == nullptr && inRange(MessageId::Quit, minMessage, maxMessage)) {
        message = Message{ nullptr, MessageId::Quit, static_cast<WParam>(m_quitCode), 0, tickCountOf(Clock::now()) };
        if (remove)
            m_quitPosted = false;
        m_lastMessageTime = message.time;
        return true;
    }
    if (takeTimer(message, window, minMessage, maxMessage, remove)) {
        m_lastMessageTime = message.time;
        return true;
    }
    return false;
}

bool ThreadQueue::hasInput(uint32_t wakeMask, Clock::time_point now)
{
    if (wantsPosted(wakeMask)) {
        if (m_quitPosted)
            return true;
        std::lock_guard lock(m_mutex);
        // Readiness counts as posted input, so it is turned into messages before the queue is
        // tested.
        collectSocketEventsLocked();
        if (!m_posted.empty())
            return true;
    }
    if (wakeMask & QueueStatus::Timer) {
        for (const TimerEntry &timer : m_timers)
            if (timer.deadline <= now)
                return true;
    }
    return false;
}

uint32_t ThreadQueue::wait(uint32_t count, const EventHandle *events, uint32_t timeoutMs, uint32_t wakeMask)
{
    const auto start = Clock::now();
    const bool limited = timeoutMs != Infinite;
    // The end is fixed once, so further rounds of the loop do not extend the limit. The value is
    // not used when the wait is unlimited.
    const auto deadline = start + std::chrono::milliseconds(limited ? timeoutMs : 0);

    // Counts this thread as a waiter before the flags are first checked. setEvent raises the flag
    // before it reads the count, so either it sees the waiter and writes, or the check below sees
    // the flag. The destructor undoes the count on every return; with count 0 events is not
    // touched and may be null.
    struct WaiterRegistration
    {
        uint32_t count;
        const EventHandle *events;
        WaiterRegistration(uint32_t c, const EventHandle *e)
            : count(c)
            , events(e)
        {
            for (uint32_t i = 0; i < count; ++i)
                events[i]->waiters.fetch_add(1);
        }
        ~WaiterRegistration()
        {
            for (uint32_t i = 0; i < count; ++i)
                events[i]->waiters.fetch_sub(1);
        }
    } registration(count, events);

    for (;;) {
        // Events are tried in index order and before the queue, so the lowest index wins and a
        // signalled event goes ahead of waiting messages.
        for (uint32_t i = 0; i < count; ++i)
            if (tryAcquireEvent(events[i]))
                return WaitObject0 + i;
        const auto now = Clock::now();
        // Input takes the index after the last event: with 2 events the results are 0 and 1 for
        // them and 2 for input, each added to WaitObject0.
        if (hasInput(wakeMask, now))
            return WaitObject0 + count;
        // Tested after events and input, so a timeout of 0 still reports what is already there.
        if (limited && now >= deadline)
            return WaitTimeout;

        // The events go in first, so that after the poll an index below count is also the index
        // into events.
        m_poll.clear();
        for (uint32_t i = 0; i < count; ++i)
            m_poll.push_back({ events[i]->fd, POLLIN, 0 });
        {
            std::lock_guard lock(m_mutex);
            if (wantsPosted(wakeMask)) {
                // Another thread may have posted since hasInput released the lock. Testing again
                // and setting m_waiting in one locked section closes that gap: a later post sees
                // the flag and writes to m_wakeFd.
                if (!m_posted.empty())
                    return WaitObject0 + count;
                m_waiting = true;
                m_poll.push_back({ m_wakeFd, POLLIN, 0 });
                for (const SocketEntry &entry : m_sockets) {
                    short socketEvents = 0;
                    // Only changes of state that are not announced yet end the wait; polling for
                    // announced ones would spin.
                    if (!entry.closeReported && !entry.pending) {
                        if ((entry.mask & (NetworkEvent::Read | NetworkEvent::Accept)) && !entry.readReported)
                            socketEvents |= POLLIN;
                        socketEvents |= POLLRDHUP;
                        if ((entry.mask & NetworkEvent::OutOfBand) && !entry.outOfBandReported)
                            socketEvents |= POLLPRI;
                        if ((entry.mask & (NetworkEvent::Write | NetworkEvent::Connect)) && !entry.writableReported)
                            socketEvents |= POLLOUT;
                    }
                    // poll reports errors and hang-ups even for an entry that asks for no events,
                    // so a socket with nothing to wait for is left out altogether.
                    if (socketEvents)
                        m_poll.push_back({ entry.socket, socketEvents, 0 });
                }
            }
        }
        if ((wakeMask & QueueStatus::Timer) && !m_timers.empty()) {
            auto earliest = m_timers.front().deadline;
            for (const TimerEntry &timer : m_timers)
                earliest = std::min(earliest, timer.deadline);
            itimerspec deadline{};
            const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(earliest.time_since_epoch());
            // The timer takes an absolute time split into seconds and nanoseconds: 5250000000 ns
            // becomes 5 s and 250000000 ns.
            deadline.it_value.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1000000000);
            deadline.it_value.tv_nsec = static_cast<long>(sinceEpoch.count() % 1000000000);
            // An all-zero time would disarm the timer; 1 ns is in the past and fires at once.
            if (deadline.it_value.tv_sec == 0 && deadline.it_value.tv_nsec == 0)
                deadline.it_value.tv_nsec = 1;
            if (::timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &deadline, nullptr) == 0)
                m_poll.push_back({ m_timerFd, POLLIN, 0 });
        }

        int pollTimeout = -1;
        if (limited) {
            // Rounded up, as rounding 0.4 ms down to 0 would make the loop spin until the
            // deadline. A passed deadline gives 0, and a span over INT_MAX is cut, after which the
            // loop simply waits again.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollTimeout = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
        }
        const int ready = ::poll(m_poll.data(), m_poll.size(), pollTimeout);
        if (wantsPosted(wakeMask)) {
            std::lock_guard lock(m_mutex);
            // From here on post can skip its write, because the next round looks at the queue
            // anyway.
            m_waiting = false;
        }
        // An interrupting signal only leads to another round; the entries still hold the zero
        // revents they were added with.
        if (ready < 0 && errno != EINTR) {
            setLastErrorFromErrno(errno);
            return WaitFailed;
        }
        // The descriptors do not decide the result, which is left to the checks at the top. They
        // are only emptied so that the next poll does not return at once for an old reason.
        for (size_t i = 0; i < m_poll.size(); ++i) {
            if (!(m_poll[i].revents & POLLIN))
                continue;
            if (i < count) {
                // A raised flag is left for the next round to take. What was written to its
                // descriptor may outlive that, and a later wait that finds the flag down clears it
                // here.
                if (!events[i]->signalled.load())
                    drainEventFd(events[i]); // a write that raced a reset
            } else if (m_poll[i].fd == m_wakeFd || m_poll[i].fd == m_timerFd) {
                uint64_t value = 0;
                [[maybe_unused]] const auto result = ::read(m_poll[i].fd, &value, sizeof(value));
            }
        }
    }
}

TimerId ThreadQueue::setTimer(WindowHandle window, TimerId id, uint32_t periodMs, TimerProcedure procedure)
{
    periodMs = std::clamp<uint32_t>(periodMs, 10, 0x7FFFFFFF);
    // Window and id are matched together, so windows can use the same id independently. A match is
    // changed in place and starts a full new period.
    auto it = std::find_if(m_timers.begin(), m_timers.end(),
                           [&](const TimerEntry &timer) { return timer.window == window && timer.id == id; });
    if (it == m_timers.end()) {
        // A thread timer the thread does not have gets a fresh id, whatever id was asked for.
        if (window == nullptr) {
            // Id 0 stands for failure in the result, so it is skipped should the counter wrap.
            do {
                id = g_nextTimerId.fetch_add(1);
            } while (id == 0);
        }
        it = m_timers.insert(m_timers.end(), TimerEntry{ window, id, 0, {}, nullptr });
    }
    it->periodMs = periodMs;
    it->procedure = procedure;
    it->deadline = Clock::now() + std::chrono::milliseconds(periodMs);
    // For a window timer the result is 1, a mere sign of success, since its own id may be 0.
    // killTimer needs the id that was passed in.
    return window == nullptr ? id : 1;
}

bool ThreadQueue::killTimer(WindowHandle window, TimerId id)
{
    // takeTimer makes its messages only when the queue is peeked, so erasing the entry leaves none
    // of them behind in m_posted.
    const auto removed = std::erase_if(
            m_timers, [&](const TimerEntry &timer) { return timer.window == window && timer.id == id; });
    if (removed == 0) {
        setLastError(ErrorCode::InvalidParameter);
        return false;
    }
    return true;
}

} // namespace WindowsServices::Private
