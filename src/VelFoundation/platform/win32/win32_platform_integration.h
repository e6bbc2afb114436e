#pragma once

#include <VelFoundation/abstract_platform_integration.h>

#include <string>

namespace VelFoundation {

// The default platform integration: the Windows event loop and the standard folders.
class Win32PlatformIntegration : public AbstractPlatformIntegration
{
public:
    void init() override { }
    VelUtils::Dir standardDir(const CoreApplication &app, int kind) const override;
    std::unique_ptr<AbstractPlatformEventLoop> createPlatformEventLoop() override;
};

namespace Win32 {

// The directory of a standard-location kind for the application, as both Windows integrations
// resolve it; logs and returns an empty Dir for unsupported kinds and unusable names.
VelUtils::Dir standardDir(const CoreApplication &app, int kind);

// The user's roaming (or local) application-data folder followed by the organisation and the
// application name, UTF-8 with forward slashes; empty when it cannot be built.
std::string applicationDataPath(const CoreApplication &app, bool roaming);

} // namespace Win32

} // namespace VelFoundation
