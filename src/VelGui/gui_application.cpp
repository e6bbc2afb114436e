/*
 * Builds the application from a platform integration and the event loop that integration makes.
 * The public constructor prepares both in a lambda and delegates to the private one, since the
 * loop has to be made before the integration is moved into the base class.
 */
#include <VelGui/gui_application.h>

#include <VelGui/platform/win32/win32_gui_platform_integration.h>

namespace VelGui {

struct GuiApplication::Parts
{
    std::unique_ptr<AbstractGuiPlatformIntegration> integration;
    std::unique_ptr<VelFoundation::AbstractPlatformEventLoop> loop;
};

GuiApplication::GuiApplication(std::unique_ptr<AbstractGuiPlatformIntegration> integration)
    : GuiApplication([&] {
        Parts parts;
        parts.integration = integration ? std::move(integration) : std::make_unique<Win32GuiPlatformIntegration>();
        parts.loop = parts.integration->createGuiEventLoop();
        return parts;
    }())
{
}

GuiApplication::GuiApplication(Parts parts)
    : CoreApplication(std::move(parts.integration), std::move(parts.loop))
{
}

AbstractGuiPlatformIntegration *GuiApplication::guiPlatformIntegration() const
{
    // The static cast holds because the base class is only ever given an
    // AbstractGuiPlatformIntegration here.
    return static_cast<AbstractGuiPlatformIntegration *>(platformIntegration());
}

} // namespace VelGui
