// Measures from outside whether an X window's program answers: sends the window manager's
// _NET_WM_PING (a WM_PROTOCOLS ClientMessage) to the window again and again, one at a time, and
// times each answer, which the program's event loop sends back to the root window.
//
//   okrel_ping_window <window id> <seconds> [<pause between pings in ms, default 20>]
//
// Prints one line per ping, "<ms since start> <answer time in ms>", then "max <ms>" (a ping still
// unanswered at the end counts with the time it has waited). SIGTERM or SIGINT end it early, as the
// end of the time does. Exit code 0 when at least one ping was
// answered; 1 when the window does not exist, does not take the protocol or never answered; 2 on
// bad use.

#include "window_protocols.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using OkrelE2e::Reply;

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <window id> <seconds> [<pause ms>]\n", argv[0]);
        return 2;
    }
    const xcb_window_t window = OkrelE2e::parseWindowId(argv[1]);
    if (window == 0) {
        std::fprintf(stderr, "%s: not a window id: %s\n", argv[0], argv[1]);
        return 2;
    }
    const double seconds = std::strtod(argv[2], nullptr);
    const long pauseMs = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 20;
    if (!(seconds > 0.0) || pauseMs < 0) {
        std::fprintf(stderr, "%s: bad duration or pause\n", argv[0]);
        return 2;
    }
    xcb_atom_t protocols = XCB_ATOM_NONE, ping = XCB_ATOM_NONE;
    xcb_connection_t *connection = OkrelE2e::connectToProtocol(argv[0], window, "_NET_WM_PING", protocols, ping);
    if (!connection)
        return 1;
    // The answer goes to the root window for the clients that select structure notifications there
    // (Qt) or substructure redirection (the window manager's, not taken here).
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);

    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const Clock::time_point start = Clock::now();
    const Clock::time_point stop = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    double longest = 0.0;
    int answered = 0;
    uint32_t stamp = 0;
    while (Clock::now() < stop && !stopRequested && !xcb_connection_has_error(connection)) {
        ++stamp;
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = ping;
        event.data.data32[1] = stamp; // echoed back: tells this ping's answer from a late one
        event.data.data32[2] = window;
        const Clock::time_point sent = Clock::now();
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(connection);

        bool gotAnswer = false;
        while (!gotAnswer && Clock::now() < stop && !stopRequested) {
            pollfd descriptor{ xcb_get_file_descriptor(connection), POLLIN, 0 };
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stop - Clock::now()).count();
            ::poll(&descriptor, 1, static_cast<int>(std::clamp<long long>(left, 1, 100)));
            while (auto *generic = xcb_poll_for_event(connection)) {
                const Reply<xcb_generic_event_t> received(generic);
                if ((received->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                    continue;
                const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(received.get());
                if (message->type == protocols && message->data.data32[0] == ping && message->data.data32[1] == stamp)
                    gotAnswer = true;
            }
            if (xcb_connection_has_error(connection))
                break;
        }
        const Clock::time_point now = Clock::now();
        const double latency = millisecondsBetween(sent, now);
        longest = std::max(longest, latency);
        if (gotAnswer)
            ++answered;
        std::printf("%.1f %.1f%s\n", millisecondsBetween(start, sent), latency, gotAnswer ? "" : " unanswered");
        std::fflush(stdout);
        if (gotAnswer && pauseMs > 0 && !stopRequested)
            ::poll(nullptr, 0, static_cast<int>(pauseMs));
    }
    std::printf("max %.1f\n", longest);
    xcb_disconnect(connection);
    return answered > 0 ? 0 : 1;
}
