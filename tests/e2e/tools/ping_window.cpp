// Measures how long an X window takes to answer, from outside its program: sends it one
// _NET_WM_PING after another, as a window manager does to find a program that hangs, and times each
// until the window's answer arrives on the root window. A program answers on the thread that runs its
// event loop, so a ping not answered for a while is a window frozen for that while.
//
//   okrel_ping_window <window id> <seconds> [pause between pings, milliseconds (default 10)]
//
// The display comes from DISPLAY. Prints one line per ping, "<sent at, ms> <answered after, ms>",
// then "longest <ms> pings <count>". A ping still unanswered when the time is up counts with the
// time it has waited. Exit code 0 after a run in which every ping but the last was answered; 1 when
// the window does not exist or does not take the protocol, or nothing was answered; 2 on bad use.

#include "window_protocols.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using namespace OkrelE2e;
using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class Pinger
{
public:
    Pinger(xcb_connection_t *connection, xcb_window_t window, xcb_window_t root)
        : m_connection(connection)
        , m_window(window)
        , m_protocols(internAtom(connection, "WM_PROTOCOLS"))
        , m_ping(internAtom(connection, "_NET_WM_PING"))
    {
        // The answer goes to the root window for the clients that watch it or its children; a
        // window manager would redirect them instead, which only one client may.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    }

    bool windowTakesPing() const { return takesProtocol(m_connection, m_window, m_protocols, m_ping); }

    void send(uint32_t serial)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = m_protocols;
        event.data.data32[0] = m_ping;
        event.data.data32[1] = serial; // in place of a server time: it names the ping in its answer
        event.data.data32[2] = m_window;
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    // Waits until the answer to the ping with this serial arrives (true) or the deadline passes.
    bool waitForAnswer(uint32_t serial, Clock::time_point deadline)
    {
        while (true) {
            while (const Reply<xcb_generic_event_t> event{ xcb_poll_for_event(m_connection) }) {
                if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                    continue;
                const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event.get());
                if (message->type == m_protocols && message->data.data32[0] == m_ping
                    && message->data.data32[1] == serial)
                    return true;
            }
            if (xcb_connection_has_error(m_connection))
                return false;
            const auto now = Clock::now();
            if (now >= deadline)
                return false;
            pollfd descriptor { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            poll(&descriptor, 1, static_cast<int>(std::min<long long>(left, 100)));
        }
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    xcb_atom_t m_protocols;
    xcb_atom_t m_ping;
};

bool parseNumber(const char *text, unsigned long &value)
{
    char *end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 0);
    return errno == 0 && end != text && *end == '\0';
}

} // namespace

int main(int argc, char **argv)
{
    unsigned long id = 0;
    unsigned long seconds = 0;
    unsigned long pause = 10;
    if (argc < 3 || argc > 4 || !parseNumber(argv[1], id) || id == 0 || id > 0xffffffffUL
        || !parseNumber(argv[2], seconds) || seconds == 0 || (argc == 4 && !parseNumber(argv[3], pause))) {
        std::fprintf(stderr, "usage: %s <window id> <seconds> [pause between pings, ms]\n", argv[0]);
        return 2;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "%s: cannot connect to the X server\n", argv[0]);
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    Pinger pinger(connection, static_cast<xcb_window_t>(id), root);
    if (!pinger.windowTakesPing()) {
        std::fprintf(stderr, "%s: window 0x%lx is missing or does not take _NET_WM_PING\n", argv[0], id);
        xcb_disconnect(connection);
        return 1;
    }

    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    double longest = 0.0;
    unsigned answered = 0;
    unsigned unanswered = 0;
    for (uint32_t serial = 1; Clock::now() < end; ++serial) {
        const auto sent = Clock::now();
        pinger.send(serial);
        const bool came = pinger.waitForAnswer(serial, end);
        const double waited = millisecondsBetween(sent, Clock::now());
        longest = std::max(longest, waited);
        std::printf("%.1f %.1f%s\n", millisecondsBetween(start, sent), waited, came ? "" : " unanswered");
        (came ? answered : unanswered) += 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
    std::printf("longest %.1f pings %u\n", longest, answered + unanswered);
    xcb_disconnect(connection);
    return answered > 0 && unanswered <= 1 ? 0 : 1;
}
