#pragma once

#include <VelGui/abstract_gui_platform_integration.h>

#include <WindowsServices/types.h>

#include <memory>
#include <set>

namespace spdlog {
class logger;
}

namespace VelGui {

// The default GUI integration: the Windows event loop, the standard folders and the window classes
// of the platform windows.
class Win32GuiPlatformIntegration : public AbstractGuiPlatformIntegration
{
public:
    Win32GuiPlatformIntegration();
    // Unregisters every class it registered.
    ~Win32GuiPlatformIntegration() override;

    void init() override { }
    VelUtils::Dir standardDir(const VelFoundation::CoreApplication &app, int kind) const override;
    std::unique_ptr<VelFoundation::AbstractPlatformEventLoop> createPlatformEventLoop() override;
    std::unique_ptr<AbstractPlatformWindow> createPlatformWindow(Window *window) override;
    std::unique_ptr<VelFoundation::AbstractPlatformEventLoop> createGuiEventLoop() override;

    // Registers a class once; later calls for the name return true at once. Only successful
    // registrations are remembered, so a failed one is tried again next time.
    bool registerWindowClass(const WindowsServices::WideString &name, uint32_t style,
                             WindowsServices::WindowProcedure windowProc);
    void unregisterWindowClasses();

    const std::set<WindowsServices::WideString> &registeredWindowClasses() const { return m_windowClasses; }
    const std::shared_ptr<spdlog::logger> &logger() const { return m_logger; }

private:
    std::shared_ptr<spdlog::logger> m_logger;
    std::set<WindowsServices::WideString> m_windowClasses;
};

} // namespace VelGui
