/*
 * Registers window classes and creates, finds and destroys windows through one process-wide
 * registry guarded by a single mutex. Creating a window finds its class, enters a shared record in
 * the registry, places it on the screen and then calls its procedure with Create. Destroying it
 * calls the procedure with Destroy first and then removes the record. Window procedures are called
 * with the mutex released, so they can call back into these functions.
 */
#include <WindowsServices/windows.h>

#include <WindowsServices/errors.h>
#include <WindowsServices/services_internal.h>

#include <algorithm>
#include <map>
#include <utility>
#include <unordered_map>

namespace WindowsServices {

// Has no content: a handle of this kind is just the address of a static instance, distinct from
// null. The icon and cursor types work the same way.
struct ModuleObject
{
};
struct IconObject
{
};
struct CursorObject
{
};

namespace Private {

struct ClassRecord
{
    WindowClass windowClass;
    uint16_t atom = 0;
    // Number of registered windows of this class, changed under the registry mutex;
    // unregisterClass refuses while it is above 0.
    int windowCount = 0;
};

namespace {

struct Registry
{
    std::mutex mutex;
    std::map<std::pair<ModuleHandle, WideString>, std::shared_ptr<ClassRecord>> classes;
    std::unordered_map<WindowHandle, std::shared_ptr<WindowRecord>> windows;
    // Handles are numbers made from this counter, 0x10000, 0x10010 and so on, not addresses that
    // may be dereferenced.
    uintptr_t nextWindowId = 0x10000;
    uint16_t nextAtom = 0xC000;
};

// The instance is built on first use, so it is ready even for callers that run during static
// initialization.
Registry &registry()
{
    static Registry instance;
    return instance;
}

} // namespace

// The returned pointer keeps the record alive after the mutex is released, even if the window is
// destroyed meanwhile. Don't call this with the registry mutex held, as it isn't recursive.
std::shared_ptr<WindowRecord> findWindow(WindowHandle window)
{
    if (!window)
        return nullptr;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.windows.find(window);
    return it == r.windows.end() ? nullptr : it->second;
}

} // namespace Private

using Private::registry;

ModuleHandle moduleHandle()
{
    static const ModuleObject module;
    return &module;
}

IconHandle defaultApplicationIcon()
{
    static const IconObject icon;
    return &icon;
}

CursorHandle arrowCursor()
{
    static const CursorObject cursor;
    return &cursor;
}

// Classes are keyed by module and name together, so two modules may each register the same name.
// The result is the class atom, or 0 on failure.
uint16_t registerClass(const WindowClass &windowClass)
{
    if (windowClass.className.empty() || !windowClass.procedure) {
        setLastError(ErrorCode::InvalidParameter);
        return 0;
    }
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    const auto key = std::make_pair(windowClass.instance, windowClass.className);
    if (r.classes.contains(key)) {
        setLastError(ErrorCode::ClassAlreadyExists);
        return 0;
    }
    auto record = std::make_shared<Private::ClassRecord>();
    record->windowClass = windowClass;
    record->atom = r.nextAtom++;
    // After 0xFFFF the 16-bit counter wraps to 0, which means failure to callers, so it restarts
    // at 0xC000.
    if (r.nextAtom == 0)
        r.nextAtom = 0xC000;
    r.classes.emplace(key, record);
    return record->atom;
}

// Needs the exact module and name pair; the search by name alone in createWindow doesn't apply
// here.
bool unregisterClass(WideStringView className, ModuleHandle instance)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.classes.find(std::make_pair(instance, WideString(className)));
    if (it == r.classes.end()) {
        setLastError(ErrorCode::ClassDoesNotExist);
        return false;
    }
    if (it->second->windowCount > 0) {
        setLastError(ErrorCode::ClassHasWindows);
        return false;
    }
    r.classes.erase(it);
    return true;
}

WindowHandle createWindow(uint32_t extendedStyle, WideStringView className, WideStringView title, uint32_t style,
                          int x, int y, int width, int height, WindowHandle parent, void *, ModuleHandle instance,
                          void *param)
{
    auto &r = registry();
    auto record = std::make_shared<Private::WindowRecord>();
    {
        std::lock_guard lock(r.mutex);
        auto it = r.classes.find(std::make_pair(instance, WideString(className)));
        if (it == r.classes.end()) {
            // As on the platform, a class of another module is found by its name too.
            it = std::find_if(r.classes.begin(), r.classes.end(),
                              [&](const auto &entry) { return entry.first.second == className; });
        }
        if (it == r.classes.end()) {
            setLastError(ErrorCode::ClassDoesNotExist);
            return nullptr;
        }
        if (parent && parent != MessageOnlyParent && !r.windows.contains(parent)) {
            setLastError(ErrorCode::InvalidWindowHandle);
            return nullptr;
        }
        record->handle = reinterpret_cast<WindowHandle>(r.nextWindowId);
        r.nextWindowId += 0x10; // never reused, so a stale handle cannot reach a new window
        record->procedure = it->second->windowClass.procedure;
        record->queue = Private::ThreadQueue::current();
        record->thread = std::this_thread::get_id();
        record->parent = parent;
        record->style = style;
        record->extendedStyle = extendedStyle;
        record->title = WideString(title);
        record->windowClass = it->second;
        ++it->second->windowCount;
        r.windows.emplace(record->handle, record);
    }
    // Runs after the registry mutex is released, since it calls findWindow, and after the record
    // is entered, so that the handle already resolves.
    Private::placeNewWindow(*record, x, y, width, height);
    if (record->procedure(record->handle, MessageId::Create, 0, reinterpret_cast<LParam>(param)) == -1) {
        destroyWindow(record->handle);
        // Set after destroyWindow, whose Destroy handler may change the last error, so the caller
        // sees GeneralFailure.
        setLastError(ErrorCode::GeneralFailure);
        return nullptr;
    }
    return record->handle;
}

// Works just on the thread that created the window; other threads get InvalidWindowHandle, as for
// an unknown handle.
bool destroyWindow(WindowHandle window)
{
    const auto record = Private::findWindow(window);
    if (!record || record->thread != std::this_thread::get_id()) {
        setLastError(ErrorCode::InvalidWindowHandle);
        return false;
    }
    // Sent while the window is still registered, so the handler can still reach its user data and
    // properties.
    record->procedure(window, MessageId::Destroy, 0, 0);
    {
        auto &r = registry();
        std::lock_guard lock(r.mutex);
        // The nested call has already removed the record and lowered the class count; returning
        // here keeps the count from dropping twice for one window.
        if (r.windows.erase(window) == 0)
            return true; // destroyed again from its own Destroy handler
        --record->windowClass->windowCount;
    }
    // The record holds its thread's queue weakly, so the queue may already be gone.
    if (const auto queue = record->queue.lock())
        queue->forgetWindow(window);
    return true;
}

bool isWindow(WindowHandle window)
{
    return Private::findWindow(window) != nullptr;
}

// Returns 0 for every message, which lets createWindow succeed when Create is passed on to it.
LResult defaultWindowProcedure(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    Private::noteDefaultProcedure(window, message, wParam, lParam);
    if (message == MessageId::Close)
        destroyWindow(window);
    return 0;
}

// User data is guarded by the registry mutex, not by the window's state mutex. A result of 0 may
// be the previous value or a failure.
intptr_t setWindowUserData(WindowHandle window, intptr_t value)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.windows.find(window);
    if (it == r.windows.end()) {
        setLastError(ErrorCode::InvalidWindowHandle);
        return 0;
    }
    return std::exchange(it->second->userData, value);
}

intptr_t windowUserData(WindowHandle window)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.windows.find(window);
    if (it == r.windows.end()) {
        setLastError(ErrorCode::InvalidWindowHandle);
        return 0;
    }
    return it->second->userData;
}

} // namespace WindowsServices
