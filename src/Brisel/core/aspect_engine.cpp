/*
 * Turns update events into frames. requestUpdate posts an event addressed to the engine itself;
 * event() recognises it, runs processFrame and lets continueRunning decide whether another one
 * follows, which forms a chain that lasts while running is set. m_updatePending keeps a second
 * event from being queued, and m_takingUpdateEvent marks the part of a frame whose requests that
 * same frame absorbs. Changing running calls start or stop, which each run a frame directly,
 * without an event.
 */
#include <Brisel/core/aspect_engine.h>

#include <Brisel/core/entity.h>
#include <Brisel/core/layer_manager.h>
#include <Brisel/core/task_executor.h>

#include <VelFoundation/core_application.h>
#include <VelFoundation/event.h>
#include <VelFoundation/event_loop.h>
#include <VelFoundation/postman.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace Brisel {

namespace {

// Compared with the type of incoming events to recognise the UpdateEvent that requestUpdate posts;
// if the two differed, posted updates would produce no frames.
constexpr uint16_t updateEventType = 14;

VelFoundation::Postman *applicationPostman()
{
    auto *application = VelFoundation::CoreApplication::instance();
    return application ? application->eventLoop()->postman() : nullptr;
}

} // namespace

AspectEngine::AspectEngine()
    : m_logger(VelUtils::Logger::logger("aspect engine", spdlog::level::warn))
    , m_now([] { return Clock::now(); })
    , m_layerManager(std::make_unique<LayerManager>())
{
    running.valueChanged.connect([this](bool isRunning) { onRunningChanged(isRunning); });
    if (auto *postman = applicationPostman())
        postman->addFilter(this);
}

AspectEngine::~AspectEngine()
{
    // Each step catches its own exceptions, since one leaving a destructor ends the program, and a
    // failed step must not keep the later ones from running.
    try {
        // Stopping comes first because stop runs a last frame, which needs the root, the layers
        // and the aspects.
        running.set(false);
    } catch (...) {
        logFailure("while stopping the engine on destruction");
    }
    try {
        setRootEntity(nullptr);
    } catch (...) {
        logFailure("while destroying the root entity");
    }
    while (!m_applicationLayers.empty()) {
        try {
            removeApplicationLayer(m_applicationLayers.front().get());
        } catch (...) {
            logFailure("while detaching an application layer");
            // When onDetached throws, the layer is still in the list; dropping it here lets the
            // loop move on to the next.
            m_applicationLayers.front()->m_engine = nullptr;
            m_applicationLayers.erase(m_applicationLayers.begin());
        }
    }
    if (auto *postman = applicationPostman())
        postman->removeFilter(this);
    m_layerManager.reset();
    m_logger.reset();
    // Destroyed one by one in order of registration, because the standard does not fix the order
    // in which a vector destroys its elements.
    for (auto &aspect : m_aspects)
        aspect.reset();
    m_aspects.clear();
}

Aspect *AspectEngine::registerAspect(std::unique_ptr<Aspect> aspect)
{
    if (!aspect)
        return nullptr;
    aspect->m_engine = this;
    m_aspects.push_back(std::move(aspect));
    return m_aspects.back().get();
}

ApplicationLayer *AspectEngine::addApplicationLayer(std::unique_ptr<ApplicationLayer> layer)
{
    if (!layer)
        return nullptr;
    ApplicationLayer *raw = layer.get();
    raw->m_engine = this;
    m_applicationLayers.push_back(std::move(layer));
    // Called last, so that inside it engine() already answers and the layer is already in the
    // list.
    raw->onAttached();
    return raw;
}

std::unique_ptr<ApplicationLayer> AspectEngine::removeApplicationLayer(ApplicationLayer *layer)
{
    const auto it = std::find_if(m_applicationLayers.begin(), m_applicationLayers.end(),
                                 [layer](const auto &l) { return l.get() == layer; });
    if (layer == nullptr || it == m_applicationLayers.end())
        return nullptr;
    ApplicationLayer *raw = it->get();
    raw->onDetached();
    raw->m_engine = nullptr;
    // Found again: onDetached may have changed the list.
    const auto current = std::find_if(m_applicationLayers.begin(), m_applicationLayers.end(),
                                      [raw](const auto &l) { return l.get() == raw; });
    if (current == m_applicationLayers.end())
        return nullptr;
    std::unique_ptr<ApplicationLayer> taken = std::move(*current);
    m_applicationLayers.erase(current);
    return taken;
}

void AspectEngine::setRootEntity(std::unique_ptr<Entity> newRoot)
{
    // This covers null for null too: clearing an engine that has no root notifies nobody.
    if (newRoot.get() == m_rootEntity.get())
        return;
    Entity *oldRoot = m_rootEntity.get();
    Entity *root = newRoot.get();
    for (const auto &layer : m_applicationLayers)
        layer->onRootEntityChanging(oldRoot, root);
    for (const auto &aspect : m_aspects)
        aspect->onRootEntityChanging(oldRoot, root);
    // The new root is in place before the old one is destroyed, so code that runs during the
    // destruction finds the new one through rootEntity().
    std::unique_ptr<Entity> old = std::exchange(m_rootEntity, std::move(newRoot));
    old.reset();
    rootEntityChanged.emit(root);
    for (const auto &layer : m_applicationLayers)
        layer->onRootEntityChanged(oldRoot, root);
    for (const auto &aspect : m_aspects)
        aspect->onRootEntityChanged(oldRoot, root);
}

void AspectEngine::requestUpdate()
{
    auto *application = VelFoundation::CoreApplication::instance();
    if (!application) {
        VEL_LOG_ERROR(m_logger, "Cannot request an update: there is no application instance");
        return;
    }
    if (m_updatePending)
        return;
    // Set before posting, so that a request made from a handler of updatePosted does not queue a
    // second event.
    m_updatePending = true;
    application->postEvent(this, std::make_unique<VelFoundation::UpdateEvent>());
    updatePosted.emit();
}

void AspectEngine::requestFrame()
{
    if (running.get() && framesOnDemand.get())
        requestUpdate();
}

void AspectEngine::requestFrameAt(Clock::time_point due)
{
    if (!running.get() || !framesOnDemand.get())
        return;
    if (due <= m_now())
        requestUpdate();
    else
        frameDueAt.emit(due);
}

void AspectEngine::addFrameDemand(FrameDemand demand)
{
    if (demand)
        m_frameDemands.push_back(std::move(demand));
}

void AspectEngine::retryFrameAfter(Clock::duration delay)
{
    // Kept for continueRunning, which would otherwise follow an earlier frame demand right after
    // this frame.
    m_retryAt = m_now() + delay;
    requestFrameAt(*m_retryAt);
}

std::optional<AspectEngine::Clock::time_point> AspectEngine::earliestDemand() const
{
    std::optional<Clock::time_point> earliest;
    for (const FrameDemand &demand : m_frameDemands) {
        if (const std::optional<Clock::time_point> due = demand(); due && (!earliest || *due < *earliest))
            earliest = due;
    }
    return earliest;
}

void AspectEngine::continueRunning()
{
    if (!running.get())
        return;
    if (!framesOnDemand.get()) {
        requestUpdate();
        return;
    }
    // The later time wins: a demand due in 5 ms with a retry in 100 ms gives a frame in 100 ms,
    // one due in 200 ms keeps its 200. Without a demand nothing is posted, and the chain rests
    // until the next request.
    if (const std::optional<Clock::time_point> due = earliestDemand())
        requestFrameAt(m_retryAt ? std::max(*due, *m_retryAt) : *due);
}

void AspectEngine::processFrame()
{
    m_previousFrameTime = m_currentFrameTime;
    m_currentFrameTime = m_now();
    // Cleared before any layer or aspect runs, so a delay lasts for one frame unless this frame
    // asks for it again.
    m_retryAt.reset();
    // The layers and aspects are walked in place, so their callbacks must not add to or remove
    // from the list being walked.
    for (const auto &layer : m_applicationLayers)
        layer->onUpdate();
    // From here on a request queues a new event. In a frame run outside an update event this has
    // no effect.
    takeUpdateEvent();
    for (const auto &aspect : m_aspects)
        aspect->onTick();

    ++m_framesSinceMeasurement;
    ++m_frameCount;
    const Clock::time_point t = m_now();
    if (!m_measurementStart) {
        // The first frame opens the first measurement window.
        m_measurementStart = t;
        // The window opens at the end of this frame, so the frame itself does not count.
        m_framesSinceMeasurement = 0;
        return;
    }
    const double elapsedMs = std::chrono::duration<double, std::milli>(t - *m_measurementStart).count();
    if (elapsedMs > 1000.0) {
        // 100 frames in 1250 ms give 1000 / 1250 * 100 = 80 frames per second.
        fps.set(1000.0 / elapsedMs * m_framesSinceMeasurement);
        m_framesSinceMeasurement = 0;
        m_measurementStart = t;
    }
}

void AspectEngine::event(VelFoundation::EventReceiver *target, VelFoundation::Event *event)
{
    // The target is compared as well, since the filter also sees events meant for other receivers.
    const bool ownUpdate = target == this && event->type() == updateEventType;
    // The update stays pending while the layers see it and update: what they change then (the 3D
    // cursor moved to the pointer) is drawn by this frame's ticks. Changes made from the ticks on
    // ask for the frame after it.
    if (ownUpdate)
        m_takingUpdateEvent = true;
    try {
        // The layer added last sees the event first.
        for (auto it = m_applicationLayers.rbegin(); it != m_applicationLayers.rend(); ++it)
            (*it)->event(target, event);
        if (ownUpdate)
            processFrame();
    } catch (...) {
        logFailure(ownUpdate ? "while processing a frame" : "while an application layer handled an event");
        // A failed frame must not end the chain of update events: the engine keeps running.
        if (ownUpdate) {
            // If a layer threw, the event still counts as pending, and requestUpdate would return
            // without posting.
            takeUpdateEvent();
            if (running.get())
                requestUpdate();
            event->setAccepted(true);
        }
        throw;
    }
    if (ownUpdate) {
        continueRunning();
        event->setAccepted(true);
    }
    VelFoundation::Object::event(target, event);
}

void AspectEngine::takeUpdateEvent()
{
    // The flag is cleared by the first call, so a second call in the same frame, after an aspect
    // threw, does not wipe out a request made since.
    if (std::exchange(m_takingUpdateEvent, false))
        m_updatePending = false;
}

TaskExecutor *AspectEngine::sharedExecutor()
{
    static std::unique_ptr<TaskExecutor> executor = std::make_unique<TaskExecutor>(1);
    return executor.get();
}

void AspectEngine::setTimeSource(TimeSource source)
{
    // An empty source restores the steady clock, so m_now can be called at any time.
    m_now = source ? std::move(source) : TimeSource([] { return Clock::now(); });
}

void AspectEngine::onRunningChanged(bool isRunning)
{
    if (isRunning)
        start();
    else
        stop();
}

void AspectEngine::start()
{
    m_framesSinceMeasurement = 0;
    m_frameCount = 0;
    // Each run measures its frame rate from its own first frame, not across the time it was stopped.
    m_measurementStart.reset();
    // processFrame copies the current time into the previous one, so the first frame's step starts
    // here and does not span the time the engine was stopped.
    m_runStartTime = m_currentFrameTime = m_now();
    bool updateRequested = false;
    try {
        for (const auto &aspect : m_aspects)
            aspect->onEngineStarting();
        processFrame();
        // Posted even when frames run on demand: the frame of this event is the first after which
        // continueRunning asks the demands.
        requestUpdate();
        updateRequested = true;
        for (const auto &aspect : m_aspects)
            aspect->onEngineStarted();
    } catch (...) {
        logFailure("while starting the engine");
        // Keeps the chain alive after a failure in the first frame; once the event has been
        // requested, no second request is needed.
        if (!updateRequested && running.get())
            requestUpdate();
        throw;
    }
}

void AspectEngine::stop()
{
    try {
        for (const auto &aspect : m_aspects)
            aspect->onEngineStopping();
        // An update event still queued at this point gets its frame later, but continueRunning
        // then posts no further one.
        processFrame();
        for (const auto &aspect : m_aspects)
            aspect->onEngineStopped();
    } catch (...) {
        logFailure("while stopping the engine");
        throw;
    }
}

void AspectEngine::logFailure(const char *where)
{
    if (!m_logger)
        return;
    try {
        // Rethrows the exception being handled to learn its type, so this may be called only from
        // within a catch block; elsewhere a bare throw ends the program.
        throw;
    } catch (const std::exception &e) {
        VEL_LOG_ERROR(m_logger, "Exception thrown {}: {}", where, e.what());
    } catch (...) {
        VEL_LOG_ERROR(m_logger, "Unknown exception thrown {}", where);
    }
}

} // namespace Brisel
