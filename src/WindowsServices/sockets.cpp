/*
 * Registers a socket for readiness messages: the descriptor is checked, the window's queue is
 * found, the socket is made non-blocking, and ThreadQueue::selectSocket then keeps or removes the
 * registration.
 */
#include <WindowsServices/sockets.h>

#include <WindowsServices/errors.h>
#include <WindowsServices/services_internal.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace WindowsServices {

int asyncSelect(int socket, WindowHandle window, uint32_t message, long eventMask)
{
    struct stat status{};
    if (socket < 0 || ::fstat(socket, &status) != 0 || !S_ISSOCK(status.st_mode)) {
        setLastError(ErrorCode::NotASocket);
        return SocketError;
    }
    const auto record = Private::findWindow(window);
    const auto queue = record ? record->queue.lock() : nullptr;
    if (!queue) {
        setLastError(ErrorCode::SocketInvalidArgument);
        return SocketError;
    }
    const int flags = ::fcntl(socket, F_GETFL);
    // The mode stays non-blocking afterwards, even when mask 0 ends the messages.
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
    return queue->selectSocket(socket, window, message, eventMask);
}

} // namespace WindowsServices
