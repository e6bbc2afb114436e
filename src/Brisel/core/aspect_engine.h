#pragma once

#include <Brisel/core/aspect.h>
#include <Brisel/core/pointer_view.h>

#include <VelBindings/property.h>
#include <VelBindings/signal.h>
#include <VelFoundation/object.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace spdlog {
class logger;
} // namespace spdlog

namespace Brisel {

class Entity;
class LayerManager;
class TaskExecutor;

// Drives the scene: owns the root entity, the aspects and the application layers, and runs one
// frame for every update event it posts to itself through the application's event loop. While
// running, each frame posts the next update event, so the host's pumping of the loop sets the frame
// rate; with framesOnDemand set, a frame posts the next one only when something asked for it, and
// the host may sleep in between. At most one update event is queued at a time. It is an event
// filter of the application's loop, so its layers see every event first.
class AspectEngine : public VelFoundation::Object
{
public:
    using Clock = std::chrono::steady_clock;
    // Where frame times come from; tests install their own.
    using TimeSource = std::function<Clock::time_point()>;

    AspectEngine();
    ~AspectEngine() override;

    // The aspect takes part in every frame from the next one on; it is not told of a run in progress.
    Aspect *registerAspect(std::unique_ptr<Aspect> aspect);
    ApplicationLayer *addApplicationLayer(std::unique_ptr<ApplicationLayer> layer);
    // Null when the layer is not one of this engine's.
    std::unique_ptr<ApplicationLayer> removeApplicationLayer(ApplicationLayer *layer);
    // Replaces (and destroys) the current root; layers, then aspects are told before and after.
    void setRootEntity(std::unique_ptr<Entity> newRoot);

    Entity *rootEntity() const { return m_rootEntity.get(); }
    LayerManager *layerManager() const { return m_layerManager.get(); }
    PointerView<Aspect> aspects() const { return PointerView<Aspect>(m_aspects); }
    PointerView<ApplicationLayer> applicationLayers() const { return PointerView<ApplicationLayer>(m_applicationLayers); }

    // Posts an update event to this engine through the application, unless one is queued already.
    void requestUpdate();
    // Asks for a frame because something that shows changed. While running on demand it posts an
    // update event; otherwise every frame posts the next one anyway and this does nothing.
    void requestFrame();
    // The same for a frame at a later time (at once for a time already past): the host is told
    // through frameDueAt.
    void requestFrameAt(Clock::time_point due);
    // When the next frame is due, asked after every frame while running on demand: none when the
    // demand needs no frame, the current time or earlier for one at once (an animation, an overlay
    // that shows changing figures), a later time for one then (the next frame of a video).
    using FrameDemand = std::function<std::optional<Clock::time_point>()>;
    void addFrameDemand(FrameDemand demand);
    // Called during a frame that could not be drawn (an out-of-date swapchain, a minimised window):
    // the next frame comes after the delay, and frame demands due earlier wait for it instead of
    // running frames back to back that cannot be drawn either.
    void retryFrameAfter(Clock::duration delay);
    bool updatePending() const { return m_updatePending; }
    // One frame: the layers' onUpdate, the aspects' onTick, then the frame counters and the frame rate.
    // Within the frame of an update event, what the layers change asks for no frame of its own: the
    // ticks draw it.
    void processFrame();

    void event(VelFoundation::EventReceiver *target, VelFoundation::Event *event) override;

    // The executor the render side shares: one worker thread, created on first use, kept until exit.
    static TaskExecutor *sharedExecutor();

    void setTimeSource(TimeSource source);
    Clock::time_point runStartTime() const { return m_runStartTime; }
    Clock::time_point currentFrameTime() const { return m_currentFrameTime; }
    Clock::time_point previousFrameTime() const { return m_previousFrameTime; }
    // Frames since the engine last started.
    uint64_t frameCount() const { return m_frameCount; }

    // Setting it to true starts the engine (one frame at once, then one per update event); false
    // stops it after one last frame. Must not be bound.
    VelBindings::Property<bool> running{false};
    // Frames only on request (requestFrame, frame demands) instead of one after the other.
    VelBindings::Property<bool> framesOnDemand{false};
    // Frames per second of the last completed measurement (windows of more than one second).
    VelBindings::Property<double> fps{0.0};
    VelBindings::Signal<Entity *> rootEntityChanged;
    // Emitted whenever the engine queued its update event: a host that sleeps while the framework's
    // queue is empty wakes on it and runs the framework's loop.
    VelBindings::Signal<> updatePosted;
    // Emitted after a frame when the earliest frame demand lies ahead: the host calls requestFrame
    // at that time.
    VelBindings::Signal<Clock::time_point> frameDueAt;

private:
    void onRunningChanged(bool isRunning);
    void start();
    void stop();
    void logFailure(const char *where);
    // After a frame: the next one, when running and (not on demand, or a demand holds).
    void continueRunning();
    std::optional<Clock::time_point> earliestDemand() const;
    // Ends the pending state of the update event being handled, if any: later requests queue the next.
    void takeUpdateEvent();

    std::vector<std::unique_ptr<Aspect>> m_aspects;
    std::vector<std::unique_ptr<ApplicationLayer>> m_applicationLayers;
    std::shared_ptr<spdlog::logger> m_logger;
    TimeSource m_now;
    Clock::time_point m_runStartTime{};
    Clock::time_point m_currentFrameTime{};
    Clock::time_point m_previousFrameTime{};
    uint32_t m_framesSinceMeasurement = 0;
    uint64_t m_frameCount = 0;
    // Unset until the first frame: the rate is measured from the first frame, not the clock's epoch.
    std::optional<Clock::time_point> m_measurementStart;
    std::vector<FrameDemand> m_frameDemands;
    // Set by retryFrameAfter during the current frame: no frame on demand before it.
    std::optional<Clock::time_point> m_retryAt;
    bool m_updatePending = false;
    // The update event is being handled and its frame's layers have not finished updating.
    bool m_takingUpdateEvent = false;
    std::unique_ptr<LayerManager> m_layerManager;
    std::unique_ptr<Entity> m_rootEntity;
};

} // namespace Brisel
