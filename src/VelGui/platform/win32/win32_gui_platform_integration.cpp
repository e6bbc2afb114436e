/*
 * Supplies the Windows side of a GUI application: event loop, platform windows, standard folders
 * and window classes. The set of registered class names is the shared state: registerWindowClass
 * adds to it when a platform window is created, and unregisterWindowClasses walks and empties it,
 * at the latest in the destructor. Platform windows are given a pointer to this object.
 */
#include <VelGui/platform/win32/win32_gui_platform_integration.h>

#include <VelGui/platform/win32/win32_platform_window.h>
#include <VelGui/platform/win32/win32_text.h>

#include <VelFoundation/platform/win32/win32_platform_event_loop.h>
#include <VelFoundation/platform/win32/win32_platform_integration.h>

#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <WindowsServices/errors.h>
#include <WindowsServices/windows.h>

namespace VelGui {

namespace WS = WindowsServices;

Win32GuiPlatformIntegration::Win32GuiPlatformIntegration()
    : m_logger(VelUtils::Logger::logger("win32", spdlog::level::info))
{
}

Win32GuiPlatformIntegration::~Win32GuiPlatformIntegration()
{
    // Windows refuses to unregister a class while a window of it exists, so the native windows
    // have to be destroyed before this.
    unregisterWindowClasses();
}

VelUtils::Dir Win32GuiPlatformIntegration::standardDir(const VelFoundation::CoreApplication &app, int kind) const
{
    return VelFoundation::Win32::standardDir(app, kind);
}

std::unique_ptr<VelFoundation::AbstractPlatformEventLoop> Win32GuiPlatformIntegration::createPlatformEventLoop()
{
    return std::make_unique<VelFoundation::Win32PlatformEventLoop>();
}

std::unique_ptr<AbstractPlatformWindow> Win32GuiPlatformIntegration::createPlatformWindow(Window *window)
{
    return std::make_unique<Win32PlatformWindow>(this, window);
}

std::unique_ptr<VelFoundation::AbstractPlatformEventLoop> Win32GuiPlatformIntegration::createGuiEventLoop()
{
    return createPlatformEventLoop();
}

bool Win32GuiPlatformIntegration::registerWindowClass(const WS::WideString &name, uint32_t style,
                                                      WS::WindowProcedure windowProc)
{
    // The name alone is the key: a second call with another style or procedure returns true and
    // leaves the first registration in force.
    if (m_windowClasses.contains(name))
        return true;
    WS::WindowClass windowClass;
    windowClass.style = style;
    windowClass.procedure = windowProc;
    windowClass.instance = WS::moduleHandle();
    windowClass.icon = WS::defaultApplicationIcon();
    windowClass.cursor = WS::arrowCursor();
    windowClass.className = name;
    if (WS::registerClass(windowClass) == 0) {
        VEL_DEFAULT_LOG_CRITICAL("Failed to register window class: {}", windowsErrorText(WS::lastError()));
        return false;
    }
    m_windowClasses.insert(name);
    return true;
}

void Win32GuiPlatformIntegration::unregisterWindowClasses()
{
    for (const WS::WideString &name : m_windowClasses) {
        if (!WS::unregisterClass(name, WS::moduleHandle()))
            VEL_DEFAULT_LOG_CRITICAL("Failed to unregister class: {}", windowsErrorText(WS::lastError()));
    }
    // Names that failed to unregister are dropped as well, so a second call does not try them
    // again.
    m_windowClasses.clear();
}

} // namespace VelGui
