#pragma once

namespace VelGui {

class Window;

// The platform side of a window; the platform windows build on it.
class AbstractPlatformWindow
{
public:
    AbstractPlatformWindow() = default;
    AbstractPlatformWindow(const AbstractPlatformWindow &) = delete;
    AbstractPlatformWindow &operator=(const AbstractPlatformWindow &) = delete;
    virtual ~AbstractPlatformWindow() = default;
};

} // namespace VelGui
