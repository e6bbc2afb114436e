#include "spacenav_daemon_internal.h"

#include <spnav.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tav::navlib::Private {

namespace {

// Where libspnav looks for the daemon (as it shows on the wire).
std::string_view daemonSocketPath()
{
    const char *chosen = std::getenv("SPNAV_SOCKET");
    return chosen != nullptr && *chosen != '\0' ? chosen : "/var/run/spnav.sock";
}

// Whether something accepts connections on the daemon's socket. libspnav keeps a little memory from
// every open that fails, and the program tries every few seconds while there is no daemon. The probe
// does not wait: a listener that accepts nobody is no daemon.
bool daemonListens()
{
    const std::string_view path = daemonSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe == -1)
        return false;
    const bool listening = connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    close(probe);
    return listening;
}

} // namespace

bool connectToDaemon()
{
    return daemonListens() && spnav_open() != -1;
}

void disconnectFromDaemon()
{
    spnav_close();
}

int daemonSocket()
{
    return spnav_fd();
}

std::optional<DaemonEvent> nextDaemonEvent()
{
    spnav_event event{};
    if (spnav_poll_event(&event) == 0)
        return std::nullopt;
    DaemonEvent result;
    switch (event.type) {
    case SPNAV_EVENT_MOTION:
        result.kind = DaemonEvent::Kind::Motion;
        result.axes = { event.motion.x,  event.motion.y,  event.motion.z,
                        event.motion.rx, event.motion.ry, event.motion.rz };
        result.period = event.motion.period;
        break;
    case SPNAV_EVENT_BUTTON:
        result.kind = event.button.press ? DaemonEvent::Kind::Press : DaemonEvent::Kind::Release;
        result.button = event.button.bnum;
        break;
    default:
        break;
    }
    return result;
}

bool daemonHungUp()
{
    const int socket = spnav_fd();
    if (socket == -1)
        return true;
    // libspnav answers "no event" alike for an empty socket and for one the daemon closed.
    char byte = 0;
    const ssize_t peeked = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

} // namespace tav::navlib::Private
