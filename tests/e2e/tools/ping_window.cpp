// Checks from outside that a window keeps answering: sends it the window manager's _NET_WM_PING
// every few milliseconds, as a window manager does to find a hung client, and notes how long each
// answer took. A client answers on the thread that handles its window events, so a thread that
// waits on long work shows as a long answer time.
//
//   okrel_ping_window <window id> [interval in ms, default 10]
//
// It pings until its standard input ends, then prints one line per ping, "<sent ms> <answer ms>",
// times since its start, and last "longest <ms>": the longest any ping waited, counting one still
// unanswered at the end as waiting until then. The display comes from DISPLAY. Exit code 0 after
// the report; 1 when the window is missing or does not take _NET_WM_PING, or the connection broke;
// 2 on bad use.

#include "window_protocols.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Ping
{
    double sent = 0.0;
    double answered = -1.0;
};

} // namespace

using namespace OkrelE2e;

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <window id> [interval ms]\n", argv[0]);
        return 2;
    }
    const xcb_window_t window = parseWindowId(argv[1]);
    if (window == 0) {
        std::fprintf(stderr, "%s: not a window id: %s\n", argv[0], argv[1]);
        return 2;
    }
    const unsigned long id = window;
    const long interval = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 10;
    if (interval <= 0 || interval > 1000) {
        std::fprintf(stderr, "%s: the interval must be 1 to 1000 ms\n", argv[0]);
        return 2;
    }

    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "%s: cannot connect to the X server\n", argv[0]);
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = internAtom(connection, "_NET_WM_PING");
    if (!takesProtocol(connection, window, protocols, ping)) {
        std::fprintf(stderr, "%s: window 0x%lx is missing or does not take _NET_WM_PING\n", argv[0], id);
        xcb_disconnect(connection);
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    // The client answers by sending the event back to the root window for the window manager; with
    // none running, these masks let this tool hear it.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    const Clock::time_point start = Clock::now();
    const auto now = [start] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    std::vector<Ping> pings;
    double nextSend = 0.0;
    bool inputOpen = true;
    while (inputOpen) {
        if (now() >= nextSend) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = protocols;
            event.data.data32[0] = ping;
            // The number of the ping stands in the timestamp's place; the answer carries it back.
            event.data.data32[1] = static_cast<uint32_t>(pings.size() + 1);
            event.data.data32[2] = window;
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
            xcb_flush(connection);
            pings.push_back({ now(), -1.0 });
            nextSend += static_cast<double>(interval);
        }
        pollfd descriptors[2] = { { xcb_get_file_descriptor(connection), POLLIN, 0 }, { STDIN_FILENO, POLLIN, 0 } };
        const int wait = std::max(0, static_cast<int>(nextSend - now()));
        poll(descriptors, 2, wait);
        while (xcb_generic_event_t *raw = xcb_poll_for_event(connection)) {
            const Reply<xcb_generic_event_t> event(raw);
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                continue;
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event.get());
            if (message->window != root || message->data.data32[0] != ping || message->data.data32[2] != window)
                continue;
            const uint32_t number = message->data.data32[1];
            if (number >= 1 && number <= pings.size() && pings[number - 1].answered < 0.0)
                pings[number - 1].answered = now();
        }
        if (xcb_connection_has_error(connection)) {
            std::fprintf(stderr, "%s: the connection to the X server broke\n", argv[0]);
            return 1;
        }
        if (descriptors[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                inputOpen = false;
        }
    }

    const double stopped = now();
    double longest = 0.0;
    for (const Ping &sent : pings) {
        std::printf("%.1f %.1f\n", sent.sent, sent.answered);
        longest = std::max(longest, (sent.answered < 0.0 ? stopped : sent.answered) - sent.sent);
    }
    std::printf("longest %.1f\n", longest);
    xcb_disconnect(connection);
    return 0;
}
