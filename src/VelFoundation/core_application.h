#pragma once

#include <VelFoundation/abstract_platform_event_loop.h>
#include <VelFoundation/abstract_platform_integration.h>
#include <VelFoundation/event_loop.h>
#include <VelFoundation/object.h>

#include <VelBindings/property.h>

#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace VelFoundation {

// The process-wide application object: names, platform integration, the framework's event loop and
// its loggers. The host calls processEvents(0) once per pass of its own loop.
class CoreApplication : public Object
{
public:
    VelBindings::Property<std::string> applicationName{ std::string() };
    VelBindings::Property<std::string> organizationName{ std::string() };

    // Without an integration the default platform's is used; without a platform loop the
    // integration makes one. The application installs "default_log" as the default logger.
    explicit CoreApplication(std::unique_ptr<AbstractPlatformIntegration> integration = nullptr,
                             std::unique_ptr<AbstractPlatformEventLoop> platformLoop = nullptr);
    // Delivers what is still queued once, then tears down; posting has no effect from the start.
    ~CoreApplication() override;

    static CoreApplication *instance();

    AbstractPlatformIntegration *platformIntegration() const { return m_platformIntegration.get(); }
    EventLoop *eventLoop() { return &m_eventLoop; }
    const EventLoop *eventLoop() const { return &m_eventLoop; }
    const std::shared_ptr<spdlog::logger> &logger() const { return m_logger; }

    void postEvent(EventReceiver *receiver, std::unique_ptr<Event> event);
    void sendEvent(EventReceiver *receiver, Event *event);
    void processEvents(int timeoutMs);

    // Quit (type 4) requests the loop to quit and is accepted; then Object's handling.
    void event(EventReceiver *target, Event *ev) override;

private:
    std::shared_ptr<spdlog::logger> m_defaultLogger;
    std::unique_ptr<AbstractPlatformIntegration> m_platformIntegration;
    EventLoop m_eventLoop;
    std::shared_ptr<spdlog::logger> m_logger;
};

} // namespace VelFoundation
