/*
 * Keeps the place, size, title, visibility and named properties of windows as plain data on a
 * virtual screen. Functions that take a handle look up the window's shared record, then read or
 * change it under that record's state mutex. One frame calculation serves both directions: growing
 * a client rectangle into a window rectangle, and deriving the client area from the stored window
 * rectangle. A separate list of handles in creation order, with its own mutex, lets the hit test
 * find the newest window under a point.
 */
#include <WindowsServices/top_level_windows.h>

#include <WindowsServices/call_log_internal.h>
#include <WindowsServices/errors.h>
#include <WindowsServices/input.h>
#include <WindowsServices/messages.h>
#include <WindowsServices/services_internal.h>

#include <algorithm>

namespace WindowsServices {

namespace {

constexpr int ScreenWidthPixels = 1920;
constexpr int ScreenHeightPixels = 1080;
constexpr int DefaultX = 100;
constexpr int DefaultY = 100;
constexpr int DefaultWidth = 1024;
constexpr int DefaultHeight = 768;

// Windows that have a place on the screen, oldest first; destroyed ones are pruned as they are met.
std::mutex g_orderMutex;
// Locks nest as window state, then this list, then the window registry inside findWindow; taking
// them in another order can deadlock.
std::vector<WindowHandle> g_order;

// A window of the calling process, or null with InvalidWindowHandle.
std::shared_ptr<Private::WindowRecord> record(WindowHandle window)
{
    auto found = Private::findWindow(window);
    if (!found)
        setLastError(ErrorCode::InvalidWindowHandle);
    return found;
}

// Returns the frame's thickness on each side, not a rectangle with a position. The first matching
// style decides the edge, so a window with ThickFrame and Caption gets 8, not 3. Its top is then 8
// + 23 = 31, or 51 with a menu.
Rect frameOf(uint32_t style, uint32_t extendedStyle, bool hasMenu)
{
    int edge = 0;
    if (style & WindowStyle::ThickFrame)
        edge = 8;
    else if (style & WindowStyle::DialogFrame)
        edge = 3;
    else if (style & WindowStyle::Border)
        edge = 1;
    if (extendedStyle & ExtendedWindowStyle::ClientEdge)
        edge += 2;
    int top = edge;
    // Caption consists of two bits, so both must be set; testing for nonzero would give a plain
    // Border window a caption.
    if ((style & WindowStyle::Caption) == WindowStyle::Caption)
        top += 23;
    if (hasMenu)
        top += 20;
    return Rect{ edge, top, edge, edge };
}

// Client rectangle in screen coordinates; the record's state mutex must be held.
Rect clientRectLocked(const Private::WindowRecord &window)
{
    if (window.parent == MessageOnlyParent)
        return {};
    const Rect frame = frameOf(window.style, window.extendedStyle, false);
    // A window at 100,100 of 1024 by 768 with OverlappedWindow gets the client area 108,131 to
    // 1116,860, which is 1008 by 729.
    Rect client{ window.x + frame.left, window.y + frame.top, window.x + window.width - frame.right,
                 window.y + window.height - frame.bottom };
    // A window smaller than its frame would come out inverted. With width 10 and an edge of 8,
    // right would lie 6 pixels before left, so it is pulled up to left and the client width
    // becomes 0.
    client.right = std::max(client.right, client.left);
    client.bottom = std::max(client.bottom, client.top);
    return client;
}

// Returns an index into the properties, or npos when the name is absent; names must match exactly.
// The caller holds the state mutex and uses the index before releasing it.
WideString::size_type findProperty(const Private::WindowRecord &window, WideStringView name)
{
    for (size_t i = 0; i < window.properties.size(); ++i)
        if (window.properties[i].first == name)
            return i;
    return WideString::npos;
}

} // namespace

namespace Private {

// Called after the window is in the registry and with the registry mutex free, because the pruning
// below calls findWindow, which locks that mutex.
void placeNewWindow(WindowRecord &window, int x, int y, int width, int height)
{
    std::lock_guard lock(window.stateMutex);
    window.x = x == UseDefault ? DefaultX : x;
    // The x argument decides for both coordinates, as width does for both sizes below: with x set
    // to UseDefault, any y given is ignored and the window lands at 100,100.
    window.y = x == UseDefault ? DefaultY : y;
    window.width = width == UseDefault ? DefaultWidth : std::max(width, 0);
    window.height = width == UseDefault ? DefaultHeight : std::max(height, 0);
    window.visible = (window.style & WindowStyle::Visible) != 0;
    // Message-only windows stay out of the list, so the hit test doesn't meet them.
    if (window.parent != MessageOnlyParent) {
        std::lock_guard order(g_orderMutex);
        std::erase_if(g_order, [](WindowHandle handle) { return !findWindow(handle); });
        g_order.push_back(window.handle);
    }
}

} // namespace Private

int systemMetric(int index)
{
    switch (index) {
    case SystemMetric::ScreenWidth:
        return ScreenWidthPixels;
    case SystemMetric::ScreenHeight:
        return ScreenHeightPixels;
    default:
        return 0;
    }
}

// Moves the edges outward without checking the rectangle. A client area of 0,0 to 800,600 with
// OverlappedWindow and a menu becomes -8,-51 to 808,608.
bool adjustWindowRectEx(Rect &rect, uint32_t style, bool hasMenu, uint32_t extendedStyle)
{
    const Rect frame = frameOf(style, extendedStyle, hasMenu);
    rect.left -= frame.left;
    rect.top -= frame.top;
    rect.right += frame.right;
    rect.bottom += frame.bottom;
    return true;
}

bool showWindow(WindowHandle window, int command)
{
    const auto found = record(window);
    if (!found)
        return false;
    Private::recordCall({ .kind = LayerCall::Kind::ShowWindow, .window = window, .value = static_cast<uint32_t>(command) });
    std::lock_guard lock(found->stateMutex);
    const bool wasVisible = found->visible;
    // Commands other than Hide all make the window visible; the differences between them survive
    // just in the recorded call.
    found->visible = command != ShowCommand::Hide;
    return wasVisible;
}

bool isWindowVisible(WindowHandle window)
{
    const auto found = Private::findWindow(window);
    if (!found)
        return false;
    std::lock_guard lock(found->stateMutex);
    return found->visible;
}

bool setWindowText(WindowHandle window, WideStringView text)
{
    const auto found = record(window);
    if (!found)
        return false;
    Private::recordCall({ .kind = LayerCall::Kind::SetWindowText, .window = window });
    std::lock_guard lock(found->stateMutex);
    found->title = WideString(text);
    return true;
}

WideString windowText(WindowHandle window)
{
    const auto found = record(window);
    if (!found)
        return {};
    std::lock_guard lock(found->stateMutex);
    return found->title;
}

// The insertAfter argument is ignored, so stacking stays in creation order. The call is recorded
// with the rectangle as passed, even where NoMove or NoSize keeps part of it from being applied.
bool setWindowPos(WindowHandle window, WindowHandle, int x, int y, int width, int height, uint32_t flags)
{
    const auto found = record(window);
    if (!found)
        return false;
    Private::recordCall({ .kind = LayerCall::Kind::SetWindowPos,
                          .window = window,
                          .rect = Rect{ x, y, x + width, y + height },
                          .hasRect = true,
                          .value = flags });
    Rect before;
    Rect after;
    {
        // This scope ends before the message is sent, because the window procedure may call
        // getClientRect or another function that locks the same non-recursive mutex.
        std::lock_guard lock(found->stateMutex);
        before = clientRectLocked(*found);
        if (!(flags & WindowPositionFlag::NoMove)) {
            found->x = x;
            found->y = y;
        }
        if (!(flags & WindowPositionFlag::NoSize)) {
            found->width = std::max(width, 0);
            found->height = std::max(height, 0);
        }
        after = clientRectLocked(*found);
    }
    const int clientWidth = after.right - after.left;
    const int clientHeight = after.bottom - after.top;
    // Comparing client sizes rather than window sizes means a pure move sends nothing, nor does a
    // resize that leaves the client area clamped at 0.
    if (clientWidth != before.right - before.left || clientHeight != before.bottom - before.top) {
        // Width goes in the low 16 bits and height in the next 16: 800 by 600 gives 0x02580320.
        const auto size = static_cast<LParam>((clientWidth & 0xFFFF) | ((clientHeight & 0xFFFF) << 16));
        sendMessage(window, MessageId::Size, 0, size);
    }
    return true;
}

bool getWindowRect(WindowHandle window, Rect &rect)
{
    const auto found = record(window);
    if (!found)
        return false;
    std::lock_guard lock(found->stateMutex);
    rect = Rect{ found->x, found->y, found->x + found->width, found->y + found->height };
    return true;
}

bool getClientRect(WindowHandle window, Rect &rect)
{
    const auto found = record(window);
    if (!found)
        return false;
    std::lock_guard lock(found->stateMutex);
    const Rect client = clientRectLocked(*found);
    rect = Rect{ 0, 0, client.right - client.left, client.bottom - client.top };
    return true;
}

bool clientToScreen(WindowHandle window, Point &point)
{
    const auto found = record(window);
    if (!found)
        return false;
    std::lock_guard lock(found->stateMutex);
    const Rect client = clientRectLocked(*found);
    point.x += client.left;
    point.y += client.top;
    return true;
}

bool screenToClient(WindowHandle window, Point &point)
{
    const auto found = record(window);
    if (!found)
        return false;
    std::lock_guard lock(found->stateMutex);
    const Rect client = clientRectLocked(*found);
    point.x -= client.left;
    point.y -= client.top;
    return true;
}

// Stores the bare pointer. Replacing or removing a property doesn't free what it points to, so
// that stays the caller's task.
bool setProp(WindowHandle window, WideStringView name, void *data)
{
    const auto found = record(window);
    if (!found)
        return false;
    std::lock_guard lock(found->stateMutex);
    const auto at = findProperty(*found, name);
    if (at == WideString::npos)
        found->properties.emplace_back(WideString(name), data);
    else
        found->properties[at].second = data;
    return true;
}

// Null can mean an unknown window, an absent name or a stored null pointer. Unlike setProp, this
// leaves the last error untouched for an unknown window.
void *getProp(WindowHandle window, WideStringView name)
{
    const auto found = Private::findWindow(window);
    if (!found)
        return nullptr;
    std::lock_guard lock(found->stateMutex);
    const auto at = findProperty(*found, name);
    return at == WideString::npos ? nullptr : found->properties[at].second;
}

void *removeProp(WindowHandle window, WideStringView name)
{
    const auto found = Private::findWindow(window);
    if (!found)
        return nullptr;
    std::lock_guard lock(found->stateMutex);
    const auto at = findProperty(*found, name);
    if (at == WideString::npos)
        return nullptr;
    void *data = found->properties[at].second;
    found->properties.erase(found->properties.begin() + static_cast<std::ptrdiff_t>(at));
    return data;
}

WindowHandle windowAtClientPoint(Point screenPoint)
{
    std::vector<WindowHandle> order;
    {
        // Copying the list lets its mutex go before any state mutex is taken; holding it through
        // the loop would reverse the order used by placeNewWindow.
        std::lock_guard lock(g_orderMutex);
        order = g_order;
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const auto found = Private::findWindow(*it);
        if (!found)
            continue;
        std::lock_guard lock(found->stateMutex);
        const Rect client = clientRectLocked(*found);
        // Right and bottom are exclusive: a client area from 108 to 1116 holds x = 1115 but not
        // 1116. A point on a newer window's frame fails the test and can fall through to an older
        // window.
        if (found->visible && screenPoint.x >= client.left && screenPoint.x < client.right
            && screenPoint.y >= client.top && screenPoint.y < client.bottom)
            return *it;
    }
    return nullptr;
}

} // namespace WindowsServices
