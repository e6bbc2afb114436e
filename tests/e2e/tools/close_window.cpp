// Asks an X window to close the way a window manager does when the user clicks the title bar's close
// button: a WM_PROTOCOLS ClientMessage carrying WM_DELETE_WINDOW, sent to the window itself. Xvfb
// runs no window manager, and the xdotool of this system has no command for it.
//
//   okrel_close_window <window id>     (decimal or 0x hexadecimal, as xdotool prints it)
//
// The display comes from DISPLAY. Exit code 0 once the server has taken the request; 1 when the
// window does not exist or does not take the protocol (it would ignore the request), or when the
// server refuses the request; 2 on bad use.

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};
template<typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Whether the window's WM_PROTOCOLS list names the protocol; a missing window gives false.
bool takesProtocol(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t protocol)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int index = 0; index < count; ++index) {
        if (atoms[index] == protocol)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <window id>\n", argv[0]);
        return 2;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long id = std::strtoul(argv[1], &end, 0);
    if (errno != 0 || end == argv[1] || *end != '\0' || id == 0 || id > 0xffffffffUL) {
        std::fprintf(stderr, "%s: not a window id: %s\n", argv[0], argv[1]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(id);

    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "%s: cannot connect to the X server\n", argv[0]);
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = internAtom(connection, "WM_DELETE_WINDOW");
    if (!takesProtocol(connection, window, protocols, deleteWindow)) {
        std::fprintf(stderr, "%s: window 0x%lx is missing or does not take WM_DELETE_WINDOW\n", argv[0], id);
        xcb_disconnect(connection);
        return 1;
    }

    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // A window manager sends it to the client window with an empty event mask: it goes to the
    // window's owner alone.
    const xcb_void_cookie_t sent =
            xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // Waited for, not only flushed: a busy server that finds the connection already shut down when it
    // polls drops the requests still unread on it, and the program would never hear of the close.
    const Reply<xcb_generic_error_t> error(xcb_request_check(connection, sent));
    const int status = !error && !xcb_connection_has_error(connection) ? 0 : 1;
    if (error)
        std::fprintf(stderr, "%s: the server refused the request (X error %d)\n", argv[0], int(error->error_code));
    else if (status != 0)
        std::fprintf(stderr, "%s: the connection to the X server broke\n", argv[0]);
    xcb_disconnect(connection);
    return status;
}
