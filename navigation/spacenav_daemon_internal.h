#pragma once

#include <array>
#include <optional>

// The spacenavd daemon as libspnav reaches it. libspnav holds one connection per process, so these
// are free functions. Only this pair of files sees libspnav's header, which brings X11's macros.
namespace tav::navlib::Private {

struct DaemonEvent {
    enum class Kind { Motion, Press, Release, Other };
    Kind kind = Kind::Other;
    // Translation x, y, z then rotation x, y, z, in the daemon's units (about 350 at full deflection).
    std::array<int, 6> axes{};
    // Milliseconds since the daemon's previous motion event.
    unsigned int period = 0;
    int button = 0;
};

// Connects to the daemon on the socket libspnav chooses (SPNAV_SOCKET, else the system's). False
// when no daemon answers.
bool connectToDaemon();
void disconnectFromDaemon();
// The connection's socket, or -1.
int daemonSocket();
// The next event the daemon has sent, without waiting.
std::optional<DaemonEvent> nextDaemonEvent();
// Whether the daemon closed the socket or it broke.
bool daemonHungUp();

} // namespace tav::navlib::Private
