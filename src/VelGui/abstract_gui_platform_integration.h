#pragma once

#include <VelGui/abstract_platform_window.h>

#include <VelFoundation/abstract_platform_event_loop.h>
#include <VelFoundation/abstract_platform_integration.h>

#include <memory>

namespace VelGui {

class Window;

// A platform integration that can also make platform windows.
class AbstractGuiPlatformIntegration : public VelFoundation::AbstractPlatformIntegration
{
public:
    virtual std::unique_ptr<AbstractPlatformWindow> createPlatformWindow(Window *window) = 0;
    virtual std::unique_ptr<VelFoundation::AbstractPlatformEventLoop> createGuiEventLoop() = 0;
};

} // namespace VelGui
