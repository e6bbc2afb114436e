/*
 * Blocks a thread until a message, a wake-up or a timeout arrives, and turns socket messages into
 * notifier events. Each socket has one map entry with a slot per notifier type, and the combined
 * mask of its slots is registered with a message-only window. The window procedure gets back to
 * the loop through the window's user data, and the loop looks the socket up in the same map and
 * hands an event to the postman. Thread timers fire from the same message dispatch.
 */
#include <VelFoundation/platform/win32/win32_platform_event_loop.h>

#include <VelFoundation/event.h>
#include <VelFoundation/platform/win32/win32_platform_timer.h>
#include <VelFoundation/postman.h>
#include <VelFoundation/socket_notifier.h>

#include <VelUtils/logging.h>

#include <WindowsServices/messages.h>
#include <WindowsServices/sockets.h>
#include <WindowsServices/synchronization.h>
#include <WindowsServices/windows.h>

namespace VelFoundation {

namespace WS = WindowsServices;

namespace {

constexpr WS::WideStringView MessageWindowClassName = u"Win32PlatformEventLoop_msgWindow";
constexpr uint32_t WakeMask = WS::QueueStatus::AllInput | WS::QueueStatus::Touch | WS::QueueStatus::Pointer;

} // namespace

Win32PlatformEventLoop::Win32PlatformEventLoop()
{
    // A wake-up sent before the wait begins stays pending in this event, so it is not lost.
    m_wakeUpEvent = WS::createEvent(true, false);
    if (!m_wakeUpEvent)
        VEL_DEFAULT_LOG_CRITICAL("Failed to create wake up event");

    WS::WindowClass windowClass;
    windowClass.procedure = &Win32PlatformEventLoop::messageWindowProc;
    windowClass.instance = WS::moduleHandle();
    windowClass.className = WS::WideString(MessageWindowClassName);
    if (WS::registerClass(windowClass) == 0)
        VEL_DEFAULT_LOG_CRITICAL("Failed to register message window class");

    m_messageWindow = WS::createWindow(0, MessageWindowClassName, u"", 0, 0, 0, 0, 0, WS::MessageOnlyParent, nullptr,
                                      WS::moduleHandle(), nullptr);
    if (!m_messageWindow)
        VEL_DEFAULT_LOG_CRITICAL("Failed to create window for socket events");
    else
        WS::setWindowUserData(m_messageWindow, reinterpret_cast<intptr_t>(this));
}

Win32PlatformEventLoop::~Win32PlatformEventLoop()
{
    // Before the wake-up event goes: another thread queuing a deferred invocation may be waking us.
    stopWakeUpsByEvaluator();
    if (m_wakeUpEvent)
        WS::closeHandle(m_wakeUpEvent);
    // The window goes before its class, because Windows refuses to unregister a class that still
    // has windows.
    if (m_messageWindow)
        WS::destroyWindow(m_messageWindow);
    if (!WS::unregisterClass(MessageWindowClassName, WS::moduleHandle()))
        VEL_DEFAULT_LOG_WARN("Failed to unregister message window class");
}

void Win32PlatformEventLoop::wakeUp()
{
    if (m_wakeUpEvent && !WS::setEvent(m_wakeUpEvent))
        VEL_DEFAULT_LOG_CRITICAL("Failed to signal wake up event");
}

void Win32PlatformEventLoop::waitForPlatformEvents(int timeoutMs)
{
    WS::Message message;
    // The queue is checked before waiting, because the wait may not return for messages that an
    // earlier peek left behind, and each call takes at most one.
    bool haveMessage = WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove);
    if (!haveMessage) {
        const uint32_t count = m_wakeUpEvent ? 1 : 0;
        // A negative timeout waits without limit, 0 only polls, and 250 waits at most 250 ms.
        const uint32_t timeout = timeoutMs < 0 ? WS::Infinite : static_cast<uint32_t>(timeoutMs);
        const uint32_t result = WS::msgWaitForMultipleObjects(count, &m_wakeUpEvent, false, timeout, WakeMask);
        // With one handle, WaitObject0 means the wake-up event. With none, the same value
        // announces message input, hence the test of count.
        if (count == 1 && result == WS::WaitObject0) {
            // Without the reset the next wait would return at once. Several wake-ups sent before
            // this point count as one.
            WS::resetEvent(m_wakeUpEvent);
            return;
        }
        haveMessage = WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove);
    }
    if (haveMessage && message.message != WS::MessageId::Quit) {
        WS::translateMessage(message);
        WS::dispatchMessage(message);
    }
}

long Win32PlatformEventLoop::networkEventMask(const NotifierEntry &entry)
{
    // An entry with read and exception notifiers gives Read, Accept, Close and OutOfBand. An empty
    // entry gives 0, which cancels the socket's notifications.
    long mask = 0;
    if (entry[SocketNotifier::Read])
        mask |= WS::NetworkEvent::Read | WS::NetworkEvent::Accept | WS::NetworkEvent::Close;
    if (entry[SocketNotifier::Write])
        mask |= WS::NetworkEvent::Write | WS::NetworkEvent::Connect;
    if (entry[SocketNotifier::Exception])
        mask |= WS::NetworkEvent::OutOfBand;
    return mask;
}

bool Win32PlatformEventLoop::registerWithWSAAsyncSelect(int socket, const NotifierEntry &entry)
{
    // A new request replaces the socket's earlier one, so the mask has to cover all its notifiers
    // and not just the one being added. The call also makes the socket non-blocking.
    const int result = WS::asyncSelect(socket, m_messageWindow, WS::MessageId::User, networkEventMask(entry));
    if (result != 0) {
        VEL_DEFAULT_LOG_ERROR("Failed to register notifier for socket = {}. Error = {}", socket, result);
        return false;
    }
    return true;
}

bool Win32PlatformEventLoop::registerNotifier(SocketNotifier *notifier)
{
    if (!notifier)
        return false;
    const int32_t socket = notifier->socket();
    if (socket < 0) {
        VEL_DEFAULT_LOG_WARN("Attempting to register invalid notifier socket = {}", socket);
        return false;
    }
    NotifierEntry &entry = m_notifiers[socket];
    const uint8_t type = notifier->type();
    if (type > SocketNotifier::Exception || entry[type])
        return false; // an existing entry is left as it was; a new one is empty and goes below
    // This copy is what both the map and the window registration return to if the new mask is
    // refused.
    const NotifierEntry previous = entry;
    entry[type] = notifier;
    if (registerWithWSAAsyncSelect(socket, entry))
        return true;
    registerWithWSAAsyncSelect(socket, previous);
    entry = previous;
    // A socket without earlier notifiers gets no entry from a failed registration.
    if (previous == NotifierEntry{})
        m_notifiers.erase(socket);
    return false;
}

bool Win32PlatformEventLoop::unregisterNotifier(SocketNotifier *notifier)
{
    if (!notifier)
        return false;
    const auto it = m_notifiers.find(notifier->socket());
    const uint8_t type = notifier->type();
    // The slot is matched by socket and type, not by pointer, so the caller must pass a notifier
    // whose registration succeeded.
    if (it == m_notifiers.end() || type > SocketNotifier::Exception || !it->second[type])
        return false;
    it->second[type] = nullptr;
    // Registers the mask of the remaining notifiers; when none is left it is 0 and messages for
    // the socket stop. The slot stays cleared even if this call fails.
    registerWithWSAAsyncSelect(it->first, it->second);
    if (it->second == NotifierEntry{})
        m_notifiers.erase(it);
    return true;
}

std::unique_ptr<AbstractPlatformTimer> Win32PlatformEventLoop::createPlatformTimer(Timer *timer)
{
    return std::make_unique<Win32PlatformTimer>(timer);
}

WS::LResult Win32PlatformEventLoop::messageWindowProc(WS::WindowHandle window, uint32_t message, WS::WParam wParam,
                                                      WS::LParam lParam)
{
    auto *loop = reinterpret_cast<Win32PlatformEventLoop *>(WS::windowUserData(window));
    // Messages sent during window creation arrive before the user data is set, so loop is still
    // null and they take the default path.
    if (message == WS::MessageId::User && loop) {
        loop->handleSocketMessage(static_cast<int>(wParam), lParam);
        return 0;
    }
    return WS::defaultWindowProcedure(window, message, wParam, lParam);
}

void Win32PlatformEventLoop::handleSocketMessage(int socket, WS::LParam info)
{
    const uint16_t error = WS::socketErrorOf(info);
    if (error != 0) {
        VEL_DEFAULT_LOG_WARN("Error when receiving message on socket {}, Err = {}", socket, error);
        return;
    }
    if (!postman()) {
        VEL_DEFAULT_LOG_WARN("No postman set. Cannot deliver events");
        return;
    }
    // A message can still be queued after the socket's last notifier has gone, so a missing entry
    // is normal.
    const auto it = m_notifiers.find(socket);
    if (it == m_notifiers.end())
        return;
    SocketNotifier *notifier = nullptr;
    // This grouping mirrors networkEventMask; a change to one needs the same change in the other.
    switch (WS::socketEventOf(info)) {
    case WS::NetworkEvent::Read:
    case WS::NetworkEvent::Accept:
    case WS::NetworkEvent::Close:
        notifier = it->second[SocketNotifier::Read];
        break;
    case WS::NetworkEvent::Write:
    case WS::NetworkEvent::Connect:
        notifier = it->second[SocketNotifier::Write];
        break;
    case WS::NetworkEvent::OutOfBand:
        notifier = it->second[SocketNotifier::Exception];
        break;
    default:
        break;
    }
    // The slot is null when only notifiers of other types remain. The event can live on the stack
    // because delivery finishes before this returns. The iterator is not used afterwards, since a
    // slot may unregister the notifier and erase the entry.
    if (notifier) {
        NotifierEvent event;
        postman()->deliverEvent(notifier, &event);
    }
}

} // namespace VelFoundation
