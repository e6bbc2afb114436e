// What the e2e tools that speak to a window as a window manager would share: atoms and the
// window's WM_PROTOCOLS list.
#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace OkrelE2e {

struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};
template<typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

inline xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Whether the window's WM_PROTOCOLS list names the protocol; a missing window gives false.
inline bool takesProtocol(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t protocol)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, protocol) != atoms + count;
}

// A window id as xdotool prints it, decimal or 0x hexadecimal; 0 when the text is none.
inline xcb_window_t parseWindowId(const char *text)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long id = std::strtoul(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || id > 0xffffffffUL)
        return 0;
    return static_cast<xcb_window_t>(id);
}

// The window id of a tool whose one argument is a window id; 0, with the reason printed, on bad use.
inline xcb_window_t windowArgument(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <window id>\n", argv[0]);
        return 0;
    }
    const xcb_window_t window = parseWindowId(argv[1]);
    if (window == 0)
        std::fprintf(stderr, "%s: not a window id: %s\n", argv[0], argv[1]);
    return window;
}

// A connection to the display DISPLAY names, and the atoms of WM_PROTOCOLS and of the protocol,
// when the window takes it; otherwise null, with the reason printed.
inline xcb_connection_t *connectToProtocol(const char *program, xcb_window_t window, const char *protocolName,
                                           xcb_atom_t &protocols, xcb_atom_t &protocol)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "%s: cannot connect to the X server\n", program);
        xcb_disconnect(connection);
        return nullptr;
    }
    protocols = internAtom(connection, "WM_PROTOCOLS");
    protocol = internAtom(connection, protocolName);
    if (!takesProtocol(connection, window, protocols, protocol)) {
        std::fprintf(stderr, "%s: window 0x%lx is missing or does not take %s\n", program,
                     static_cast<unsigned long>(window), protocolName);
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

} // namespace OkrelE2e
