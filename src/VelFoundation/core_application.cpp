/*
 * Ties one event loop to a platform integration and publishes the pair through a process-wide
 * pointer. Posting, sending and processing are forwarded to the loop, and a Quit event delivered
 * to the application comes back to it as a quit request. Construction publishes the object before
 * initialising the integration; destruction closes posting, delivers what is queued, then
 * withdraws the pointer.
 */
#include <VelFoundation/core_application.h>

#include <VelFoundation/abstract_platform_event_loop.h>
#include <VelFoundation/abstract_platform_integration.h>
#include <VelFoundation/event.h>
#include <VelFoundation/platform/win32/win32_platform_integration.h>

#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <atomic>
#include <exception>

namespace VelFoundation {

namespace {

std::atomic<CoreApplication *> g_instance{ nullptr };

std::unique_ptr<AbstractPlatformIntegration> orDefault(std::unique_ptr<AbstractPlatformIntegration> integration)
{
    if (integration)
        return integration;
    return std::make_unique<Win32PlatformIntegration>();
}

std::unique_ptr<AbstractPlatformEventLoop> orCreated(std::unique_ptr<AbstractPlatformEventLoop> loop,
                                                     AbstractPlatformIntegration &integration)
{
    if (loop)
        return loop;
    return integration.createPlatformEventLoop();
}

} // namespace

// Members are built in the order the header declares them, so the integration exists by the time
// orCreated may ask it for a loop.
CoreApplication::CoreApplication(std::unique_ptr<AbstractPlatformIntegration> integration,
                                 std::unique_ptr<AbstractPlatformEventLoop> platformLoop)
    : m_defaultLogger(VelUtils::Logger::logger("default_log", spdlog::level::info))
    , m_platformIntegration(orDefault(std::move(integration)))
    , m_eventLoop(orCreated(std::move(platformLoop), *m_platformIntegration))
    , m_logger(VelUtils::Logger::logger("core_application", spdlog::level::warn))
{
    if (g_instance.load())
        VEL_LOG_ERROR(m_logger, "A second application object is being created; it replaces the first");
    // Stored before init runs, so an integration can already reach the application through
    // instance().
    g_instance.store(this);
    spdlog::set_default_logger(m_defaultLogger);
    m_platformIntegration->init();
}

CoreApplication::~CoreApplication()
{
    m_eventLoop.closeForPosting();
    // An exception leaving a destructor would terminate the process. If a handler throws, the
    // events behind it stay queued and are destroyed undelivered with the loop.
    try {
        processEvents(0);
    } catch (const std::exception &e) {
        VEL_LOG_ERROR(m_logger, "Exception caught in ~CoreApplication while processing the last events: {}", e.what());
    } catch (...) {
        VEL_LOG_ERROR(m_logger, "Unknown exception caught in ~CoreApplication while processing the last events");
    }
    m_platformIntegration.reset();
    CoreApplication *self = this;
    // Clears the pointer only if it still names this object: if B replaced A, destroying A leaves
    // B published. A failed exchange overwrites its first argument, hence the local copy.
    g_instance.compare_exchange_strong(self, nullptr);
}

CoreApplication *CoreApplication::instance()
{
    return g_instance.load();
}

void CoreApplication::postEvent(EventReceiver *receiver, std::unique_ptr<Event> event)
{
    m_eventLoop.postEvent(receiver, std::move(event));
}

void CoreApplication::sendEvent(EventReceiver *receiver, Event *event)
{
    m_eventLoop.sendEvent(receiver, event);
}

void CoreApplication::processEvents(int timeoutMs)
{
    m_eventLoop.processEvents(timeoutMs);
}

void CoreApplication::event(EventReceiver *target, Event *ev)
{
    if (ev->type() == Event::Quit) {
        // This sets a flag and wakes the platform loop.
        m_eventLoop.requestQuit();
        ev->setAccepted(true);
    }
    Object::event(target, ev);
}

} // namespace VelFoundation
