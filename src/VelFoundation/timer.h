#pragma once

#include <VelFoundation/object.h>

#include <VelBindings/property.h>

#include <chrono>
#include <memory>

namespace VelFoundation {

class AbstractPlatformTimer;

// Emits timeout every interval while running, on the thread whose event loop it was made on.
class Timer : public Object
{
public:
    VelBindings::Signal<> timeout;
    VelBindings::Property<bool> running{ false };
    VelBindings::Property<std::chrono::microseconds> interval{ std::chrono::microseconds(0) };

    // Takes its platform side from the calling thread's event loop; without one it never fires.
    Timer();
    ~Timer() override;

    void start() { running.set(true); }
    void stop() { running.set(false); }

    AbstractPlatformTimer *platformTimer() const { return m_platformTimer.get(); }

private:
    std::unique_ptr<AbstractPlatformTimer> m_platformTimer;
};

} // namespace VelFoundation
