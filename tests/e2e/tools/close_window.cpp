// Asks an X window to close the way a window manager does when the user clicks the title bar's close
// button: a WM_PROTOCOLS ClientMessage carrying WM_DELETE_WINDOW, sent to the window itself. Xvfb
// runs no window manager, and the xdotool of this system has no command for it.
//
//   okrel_close_window <window id>     (decimal or 0x hexadecimal, as xdotool prints it)
//
// The display comes from DISPLAY. Exit code 0 once the server has taken the request; 1 when the
// window does not exist or does not take the protocol (it would ignore the request), or when the
// server refuses the request; 2 on bad use.

#include "window_protocols.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using OkrelE2e::Reply;

int main(int argc, char **argv)
{
    const xcb_window_t window = OkrelE2e::windowArgument(argc, argv);
    if (window == 0)
        return 2;
    xcb_atom_t protocols = XCB_ATOM_NONE, deleteWindow = XCB_ATOM_NONE;
    xcb_connection_t *connection = OkrelE2e::connectToProtocol(argv[0], window, "WM_DELETE_WINDOW", protocols, deleteWindow);
    if (!connection)
        return 1;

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
