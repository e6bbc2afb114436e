#pragma once

#include <VelUtils/dir.h>

#include <memory>

namespace VelFoundation {

class AbstractPlatformEventLoop;
class CoreApplication;

enum StandardDir : int {
    ApplicationDir = 0,
    ApplicationDataDir = 1, // the user's roaming application data, then organisation and application
    LocalApplicationDataDir = 2, // the same in the user's local application data
    AssetsDir = 3, // "assets" next to the application directory
};

// What the application needs of a platform.
class AbstractPlatformIntegration
{
public:
    AbstractPlatformIntegration() = default;
    AbstractPlatformIntegration(const AbstractPlatformIntegration &) = delete;
    AbstractPlatformIntegration &operator=(const AbstractPlatformIntegration &) = delete;
    virtual ~AbstractPlatformIntegration() = default;

    virtual void init() = 0;
    virtual VelUtils::Dir standardDir(const CoreApplication &app, int kind) const = 0;
    // Must return a loop: the application relies on one.
    virtual std::unique_ptr<AbstractPlatformEventLoop> createPlatformEventLoop() = 0;
};

} // namespace VelFoundation
