#pragma once

#include <VelGui/abstract_gui_platform_integration.h>

#include <VelFoundation/core_application.h>

#include <memory>

namespace VelGui {

// The application object of a program with windows: a core application over a GUI platform
// integration (the default platform's when none is given).
class GuiApplication : public VelFoundation::CoreApplication
{
public:
    explicit GuiApplication(std::unique_ptr<AbstractGuiPlatformIntegration> integration = nullptr);

    AbstractGuiPlatformIntegration *guiPlatformIntegration() const;

private:
    struct Parts;
    GuiApplication(Parts parts);
};

} // namespace VelGui
