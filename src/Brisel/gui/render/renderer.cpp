/*
 * Draws the scene through an installed RenderAlgorithm and routes scene changes to it: resources
 * go to their storages, while mesh and ray-tracing renderers reach the algorithm once they are
 * complete. A frame is prepareFrame, which waits for the slot's fence and acquires swapchain
 * images, then render, which submits and either presents or leaves the picture to
 * presentDrawnFrame. The two share m_framePrepared, m_acquiredSwapchains and the slot index; the
 * submission in render signals the fence that prepareFrame reset. The first installed algorithm
 * brings the fences and the offscreen manager into being, so nothing is drawn before it.
 */
#include <Brisel/gui/render/renderer.h>

#include <Brisel/core/aspect.h>
#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/entity.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/ray_tracing_renderer.h>
#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/offscreen_render_area_manager.h>
#include <Brisel/gui/render/offscreen_render_target.h>
#include <Brisel/gui/render/per_thread_resources.h>
#include <Brisel/gui/render/swapchain_manager.h>
#include <Brisel/gui/render/swapchain_render_target.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/queue_options.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace Brisel {

namespace {

constexpr uint32_t GraphicsQueueBit = 0x1; // VK_QUEUE_GRAPHICS_BIT

// The default, 0 x 0 at scale 1, stands for no size, which recreateRenderTarget leaves untouched.
struct Extent {
    uint32_t width = 0;
    uint32_t height = 0;
    float scaleFactor = 1.0f;
};

// An entry without a watcher has no size: nothing is made or re-made for it.
Extent watchedExtent(const RenderTargetRef &entry)
{
    if (!entry.extentWatcher)
        return {};
    Extent extent;
    extent.scaleFactor = entry.extentWatcher->scaleFactor();
    extent.width = entry.extentWatcher->width();
    extent.height = entry.extentWatcher->height();
    return extent;
}

// Takes the first valid queue with the graphics bit. Without one the result is an empty queue, not
// an error.
VelGpu::Queue graphicsQueue(VelGpu::Device &device)
{
    for (const VelGpu::Queue &queue : device.queues())
        if (queue.handle().isValid() && (queue.flags() & GraphicsQueueBit))
            return queue;
    return {};
}

template<typename T>
bool contains(const std::vector<T *> &list, const T *item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Both kinds of scene renderer count as ready when entity, mesh and material are all set; one
// missing is enough to keep them from the algorithm.
template<typename SceneRenderer>
bool isReady(const SceneRenderer *renderer)
{
    return renderer->entity.get() && renderer->mesh.get() && renderer->material.get();
}

// The outgoing algorithm's uninstall emptied the registered list: the ready renderers are
// registered again, so that the incoming algorithm receives them too.
template<typename SceneRenderer>
void registerReady(const OrderedPointerSet<SceneRenderer> &all, OrderedPointerSet<SceneRenderer> &registered)
{
    for (SceneRenderer *renderer : all.items())
        if (isReady(renderer))
            registered.insert(renderer);
}

} // namespace

// The queue is looked up in m_device, as the device parameter has been moved from by then. The
// fences and the offscreen manager are left to the first setRenderAlgorithm.
Renderer::Renderer(Aspect *aspect, VelGpu::Device device, TaskExecutor *executor)
    : m_aspect(aspect)
    , m_device(std::move(device))
    , m_queue(graphicsQueue(m_device))
    , m_perThreadResources(std::make_unique<Render::PerThreadResources>(&m_device, executor))
    , m_bufferStorage(this)
    , m_meshStorage(this)
    , m_textureStorage(this)
    , m_shaderProgramStorage(this)
    , m_materialStorage(this)
    , m_lightStorage(this)
    , m_swapchainManager(std::make_unique<SwapchainManager>(&m_device))
    , m_logger(VelUtils::Logger::logger("renderer", spdlog::level::debug))
{
    objectName = "Brisel Vulkan Renderer";
    // Every slot starts dirty, so the first frame in each one calls updateFrameData.
    m_frameUpdateMask.assign(FramesInFlight, true);
}

// Takes everything down in the reverse of its dependence: the algorithm, then the storages, then
// the per-thread resources and the frame objects, and the queue and device last.
Renderer::~Renderer()
{
    if (!m_initialized) {
        m_frameFences.clear(); // a first install that failed half-way may have made one
        return;
    }
    // The last frames may still be running, and all that follows destroys objects they could be
    // using.
    m_device.waitUntilIdle();
    // The uninstalled algorithm comes back to the caller and is destroyed at once, while the
    // device that its GPU objects need still exists.
    if (m_renderAlgorithm)
        setRenderAlgorithm(nullptr).reset();
    releaseResources();
    // Comes after the algorithm and the storages, so that deletions they queued on the way out are
    // included.
    m_perThreadResources->deleteAll();
    m_frameFences.clear();
    // Emptied by hand so that they go before the device handle below.
    for (VelGpu::CommandBuffer &commandBuffer : m_skippedFrameCommandBuffers)
        commandBuffer = {};
    for (VelGpu::GpuSemaphore &semaphore : m_skippedFrameSemaphores)
        semaphore = {};
    m_queue = {};
    m_device = {};
}

VelGpuUtils::ResourceDeleter *Renderer::threadResourceDeleter() const
{
    return m_perThreadResources->resourceDeleter();
}

Render::UploadResources *Renderer::threadUploadResources() const
{
    return m_perThreadResources->uploadResources();
}

// Reports the scale of the first swapchain target in the manager's order, or 1 without one;
// offscreen targets do not count.
float Renderer::scaleFactor() const
{
    const std::vector<SwapchainRenderTarget *> targets = m_swapchainManager->renderTargets();
    return targets.empty() ? 1.0f : targets.front()->scaleFactor;
}

bool Renderer::supportsAccelerationStructures() const
{
    return m_device.enabledFeatures().accelerationStructure;
}

// A slot's flag is cleared only when that slot is prepared, so one change makes updateFrameData
// run once for each slot and not just for the next frame.
void Renderer::markAllFramesDirty()
{
    std::fill(m_frameUpdateMask.begin(), m_frameUpdateMask.end(), true);
}

// Also false when there is no aspect or the aspect has no engine yet.
bool Renderer::engineRunning() const
{
    const AspectEngine *engine = m_aspect ? m_aspect->engine() : nullptr;
    return engine && engine->running.get();
}

Entity *Renderer::rootEntity() const
{
    const AspectEngine *engine = m_aspect ? m_aspect->engine() : nullptr;
    return engine ? engine->rootEntity() : nullptr;
}

void Renderer::createSyncObjects()
{
    m_frameFences.reserve(FramesInFlight);
    for (uint32_t frame = 0; frame < FramesInFlight; ++frame) {
        // Created signalled, because prepareFrame waits for the slot's fence before anything has
        // ever been submitted with it; an unsignalled fence would make that first wait endless.
        m_frameFences.push_back(m_device.createFence({ .label = "frame", .createSignalled = true }));
        if (!m_frameFences.back().handle().isValid()) {
            VEL_LOG_CRITICAL(m_logger, "Failed to create sync fence primitives for a frame! Aborting.");
            throw std::runtime_error("Failed to create sync fence objects for a frame!");
        }
    }
    // One semaphore for each slot, used only by submitWithoutWork, where no algorithm supplies
    // one.
    for (VelGpu::GpuSemaphore &semaphore : m_skippedFrameSemaphores)
        semaphore = m_device.createGpuSemaphore({ .label = "skipped frame" });
}

// Swaps the algorithm in two halves: the old one is stripped of its scene resources, targets and
// signals, then the new one is given its own. The old algorithm is returned, already detached, and
// a null argument stops after the first half.
std::unique_ptr<RenderAlgorithm> Renderer::setRenderAlgorithm(std::unique_ptr<RenderAlgorithm> next)
{
    if (RenderAlgorithm *old = m_renderAlgorithm.get()) {
        old->releaseSceneResources();
        // Done while the signals are still connected, so the old algorithm hears of each target's
        // removal and can drop what it made on it. The call also waits for the device, which makes
        // the uninstall below run with no frame in flight.
        onRenderTargetsChanged(old->renderTargets.get(), {});
        old->uninstall();
        old->renderer = nullptr;
        // Later edits of the old algorithm's target list must no longer rebuild targets for this
        // renderer.
        m_renderTargetsConnection.disconnect();
        m_swapchainManager->renderTargetRemoved.disconnectAll();
        m_swapchainManager->renderTargetAdded.disconnectAll();
        if (m_offscreenRenderAreaManager) {
            m_offscreenRenderAreaManager->renderTargetRemoved.disconnectAll();
            m_offscreenRenderAreaManager->renderTargetAdded.disconnectAll();
        }
    }

    std::unique_ptr<RenderAlgorithm> previous = std::exchange(m_renderAlgorithm, std::move(next));
    RenderAlgorithm *algorithm = m_renderAlgorithm.get();
    if (!algorithm)
        return previous;

    algorithm->renderer = this;
    // Runs once, at the first install. The calling thread is registered before its resource
    // deleter is handed to the offscreen manager, and the flag is set last, so a failure in
    // between leaves the renderer uninitialised.
    if (!m_initialized) {
        createSyncObjects();
        m_perThreadResources->registerCurrentThread();
        m_offscreenRenderAreaManager =
                std::make_unique<OffscreenRenderAreaManager>(&m_device, m_perThreadResources->resourceDeleter());
        m_initialized = true;
    }
    // Before the property stores the new list: the rebuild works on the two lists it is given.
    m_renderTargetsConnection = algorithm->renderTargets.valueAboutToChange.connect(
            [this](const std::vector<RenderTargetRef> &oldList, const std::vector<RenderTargetRef> &newList) {
                onRenderTargetsChanged(oldList, newList);
            });
    onRenderTargetsChanged({}, algorithm->renderTargets.get());
    // Without a root entity there is no scene to make resources for; createSceneResources() can be
    // called for that later.
    if (rootEntity())
        algorithm->createSceneResources();
    algorithm->install();
    // Connected only now, so that each target reaches the new algorithm once, below.
    m_swapchainManager->renderTargetRemoved.connect([this](SwapchainRenderTarget *t) { onRenderTargetRemoved(t); });
    m_swapchainManager->renderTargetAdded.connect([this](SwapchainRenderTarget *t) { onRenderTargetAdded(t); });
    m_offscreenRenderAreaManager->renderTargetRemoved.connect(
            [this](OffscreenRenderTarget *t) { onRenderTargetRemoved(t); });
    m_offscreenRenderAreaManager->renderTargetAdded.connect(
            [this](OffscreenRenderTarget *t) { onRenderTargetAdded(t); });
    // The targets were made before the signals were connected, so the algorithm is told of them by
    // hand, in list order. An entry without a target is passed over.
    const std::vector<RenderTargetRef> &entries = algorithm->renderTargets.get();
    for (uint32_t i = 0; i < entries.size(); ++i)
        if (RenderTarget *target = targetOf(entries[i], i))
            algorithm->onRenderTargetAdded(target);
    return previous;
}

// The two kinds are found differently: a swapchain by its surface, whatever its position, and an
// offscreen target by its position in the algorithm's list.
RenderTarget *Renderer::targetOf(const RenderTargetRef &entry, uint32_t index) const
{
    if (entry.kind == RenderTargetRef::Swapchain)
        return m_swapchainManager->findBySurface(entry.surface);
    return m_offscreenRenderAreaManager ? m_offscreenRenderAreaManager->renderTarget(static_cast<int>(index)) : nullptr;
}

// An index past the end of the list gives null, as does having no algorithm.
RenderTarget *Renderer::renderTarget(uint32_t index) const
{
    if (!m_renderAlgorithm)
        return nullptr;
    const std::vector<RenderTargetRef> &entries = m_renderAlgorithm->renderTargets.get();
    return index < entries.size() ? targetOf(entries[index], index) : nullptr;
}

// Rebuilds from scratch: every target of the old list is removed, then every entry of the new one
// gets a fresh target, even if it appears in both. An empty new list therefore only removes, and
// an empty old list only creates.
void Renderer::onRenderTargetsChanged(const std::vector<RenderTargetRef> &oldList,
                                      const std::vector<RenderTargetRef> &newList)
{
    // The manager's removeRenderTarget does not wait for the device itself.
    m_device.waitUntilIdle();
    for (uint32_t i = 0; i < oldList.size(); ++i) {
        if (oldList[i].kind == RenderTargetRef::Swapchain)
            m_swapchainManager->removeRenderTarget(m_swapchainManager->findBySurface(oldList[i].surface));
        else if (m_offscreenRenderAreaManager)
            m_offscreenRenderAreaManager->removeRenderTarget(
                    m_offscreenRenderAreaManager->renderTarget(static_cast<int>(i)));
    }
    for (uint32_t i = 0; i < newList.size(); ++i) {
        const RenderTargetRef &entry = newList[i];
        const Extent extent = watchedExtent(entry);
        RenderTarget *target = nullptr;
        if (entry.kind == RenderTargetRef::Swapchain)
            target = m_swapchainManager->createSwapchain(entry.surface, extent.width, extent.height,
                                                         extent.scaleFactor, entry.layers, entry.flags);
        else
            target = m_offscreenRenderAreaManager->createRenderTarget(static_cast<int>(i), extent.width, extent.height,
                                                                      extent.scaleFactor, entry.layers, entry.flags);
        // Links the target back to its entry in the list.
        target->listIndex = i;
    }
}

// A new or re-created target can invalidate data prepared for every slot, so all of them are
// refreshed, not only the current one.
void Renderer::onRenderTargetAdded(RenderTarget *target)
{
    if (m_renderAlgorithm)
        m_renderAlgorithm->onRenderTargetAdded(target);
    markAllFramesDirty();
}

void Renderer::onRenderTargetRemoved(RenderTarget *target)
{
    // A frame waiting to be shown on a target that goes is not shown; the next submission waits
    // for its drawing instead, as for a frame that acquired no image.
    if (m_waitingPresent
        && std::ranges::any_of(m_waitingPresent->targets,
                               [target](const SwapchainRenderTarget *waiting) { return waiting == target; })) {
        m_waitingPresent.reset();
        // Otherwise the semaphore signalled by that drawing would be left with nobody waiting on
        // it. An invalid handle means the algorithm gave none, and then there is nothing to wait
        // for.
        m_lastRenderFinishedPending = m_lastRenderFinished.isValid();
    }
    if (m_renderAlgorithm)
        m_renderAlgorithm->onRenderTargetRemoved(target);
}

// Returns true only when render may follow: the slot's fence is reset, its data is current and the
// acquired images are listed. Each early return before the fence is reset leaves it signalled, so
// the next attempt on the same slot does not block.
bool Renderer::prepareFrame()
{
    // Cleared before any early return, so that render never acts on the images of an earlier
    // attempt.
    m_acquiredSwapchains.clear();
    m_framePrepared = false;
    if (!m_renderAlgorithm || !m_initialized)
        return false;
    // Waiting for the frame before would keep the engine's thread as long as its drawing.
    if (owesFrameToWaitingPresent())
        return false;
    VelGpu::Fence &fence = m_frameFences[m_frameIndex];
    // A slot whose last work cannot be shown complete can never be reused safely.
    const VelGpu::FenceWaitResult waited = fence.wait();
    if (waited != VelGpu::FenceWaitResult::Signalled) {
        VEL_LOG_CRITICAL(m_logger, "Failed to wait for a frame's fence ({})! Aborting.",
                         waited == VelGpu::FenceWaitResult::DeviceLost ? "the device was lost" : "the wait failed");
        throw std::runtime_error("Failed to wait for a frame's fence!");
    }
    // The engine's last frame after a stop renders nothing, so the fence must stay signalled.
    if (!engineRunning())
        return false;
    // A buffer whose memory is still being faulted in has no data yet: the frame is drawn once it
    // has, and the window's thread goes on meanwhile.
    const bool filling = m_bufferStorage.fillsPending();
    if (!m_bufferStorage.finishFills())
        return false;
    // The fills just finished wrote their buffers' data.
    if (filling)
        markSceneDataChanged();

    // A copy, because re-creating a target emits signals that run the algorithm's code while this
    // loop is still going through the entries.
    const std::vector<RenderTargetRef> entries = m_renderAlgorithm->renderTargets.get();
    // An algorithm that wants no target gets no frame.
    bool proceed = !entries.empty();
    const uint32_t frame = frameIndex();
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const RenderTargetRef &entry = entries[i];
        const Extent extent = watchedExtent(entry);
        if (entry.kind == RenderTargetRef::Swapchain) {
            SwapchainRenderTarget *target = m_swapchainManager->findBySurface(entry.surface);
            if (!target)
                continue;
            // A target whose present failed while its window had no size could not be re-created
            // then; it is once the window has a size again, else it would never present again.
            if (!target->lastPresentSucceeded() && extent.width > 0 && extent.height > 0)
                m_swapchainManager->recreateRenderTarget(target, extent.width, extent.height, extent.scaleFactor,
                                                         entry.layers, entry.flags);
            // Skipping one swapchain does not stop the frame: the other targets are still drawn.
            if (!target->lastPresentSucceeded()) {
                VEL_LOG_WARN(m_logger, "Skipping Unsuccessfully Presented SwapChain {:p}", static_cast<void *>(target));
                continue;
            }
            // The window was resized since the swapchain was made. A size of zero ends up here
            // too, but the manager then returns the target as it is.
            if (target->extent.width != extent.width || target->extent.height != extent.height)
                m_swapchainManager->recreateRenderTarget(target, extent.width, extent.height, extent.scaleFactor,
                                                         entry.layers, entry.flags);
            // Pessimistic until presentSwapChains reports success. If the acquire below finds the
            // swapchain out of date while the window has no size, the flag stays false, and the
            // check above re-creates the target once there is a size.
            target->setLastPresentSucceeded(false);
            uint32_t imageIndex = 0;
            // The semaphore belongs to this slot and is signalled when the image is ready;
            // acquiredSemaphores must look it up with the same slot index.
            const VelGpu::AcquireImageResult result =
                    target->getNextImageIndex(imageIndex, target->imageAvailableSemaphore(frame));
            if (result == VelGpu::AcquireImageResult::OutOfDate) {
                m_swapchainManager->recreateRenderTarget(target, extent.width, extent.height, extent.scaleFactor,
                                                         entry.layers, entry.flags);
                // The frame is given up, yet the loop goes on, so the remaining entries are still
                // acquired or resized; the acquired ones are dealt with after the loop.
                proceed = false;
            } else if (result == VelGpu::AcquireImageResult::Success) {
                m_acquiredSwapchains.push_back(target);
            } else {
                VEL_LOG_CRITICAL(m_logger, "Failed to acquire swapchain image! Aborting.");
                throw std::runtime_error("Failed to acquire swapchain image!");
            }
            // Both the present and the layout change in submitWithoutWork read the image index
            // from the target.
            target->currentImageIndex = imageIndex;
        } else if (OffscreenRenderTarget *target = m_offscreenRenderAreaManager->renderTarget(static_cast<int>(i))) {
            // An offscreen target has no image to acquire; it only follows its watched size,
            // keeping the layers and flags it was made with.
            if (target->extent.width != extent.width || target->extent.height != extent.height)
                m_offscreenRenderAreaManager->recreateRenderTarget(target, extent.width, extent.height,
                                                                   extent.scaleFactor, target->layers, target->flags);
        }
    }
    if (!proceed) {
        // Images acquired before another swapchain turned out of date would stay acquired, their
        // semaphores signalled for nobody: they are presented without drawing, under the slot's fence.
        if (!m_acquiredSwapchains.empty()) {
            // The submission below signals this fence again, so it must be unsignalled first. The
            // slot index does not move on: the next prepareFrame waits for this very submission
            // before it reuses the slot.
            resetFence(fence);
            orderAcquiredSwapchains();
            presentSwapChains(submitWithoutWork(acquiredSemaphores(frame)));
            m_acquiredSwapchains.clear();
        }
        return false;
    }

    // A fence left signalled would let the slot's next wait pass before this frame's work is done.
    resetFence(fence);
    // Deferred deletion and staging reuse follow every completed slot, whether or not the
    // algorithm refreshes its data.
    m_perThreadResources->frameCompleted(frame);
    if (m_frameUpdateMask[frame]) {
        // Cleared before the call, so a request made during updateFrameData marks the slot for its
        // next turn and is not lost.
        m_frameUpdateMask[frame] = false;
        m_renderAlgorithm->updateFrameData(frame);
    }
    orderAcquiredSwapchains();
    // Lets exactly one render call through, which takes the flag back.
    m_framePrepared = true;
    return true;
}

// Throws on failure, because a frame submitted with a fence in an unknown state could never be
// waited for reliably.
void Renderer::resetFence(VelGpu::Fence &fence)
{
    if (!fence.reset()) {
        VEL_LOG_CRITICAL(m_logger, "Failed to reset a frame's fence! Aborting.");
        throw std::runtime_error("Failed to reset a frame's fence!");
    }
}

void Renderer::orderAcquiredSwapchains()
{
    // The waits and presents follow the manager's order.
    const std::vector<SwapchainRenderTarget *> order = m_swapchainManager->renderTargets();
    // Filters the manager's list by what was acquired: if the third and then the first of three
    // targets were acquired, the result is the first and then the third.
    std::vector<SwapchainRenderTarget *> acquired;
    for (SwapchainRenderTarget *target : order)
        if (contains(m_acquiredSwapchains, target))
            acquired.push_back(target);
    m_acquiredSwapchains = std::move(acquired);
}

// The frame must be the slot the images were acquired in, as each target keeps one semaphore for
// each slot.
std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> Renderer::acquiredSemaphores(uint32_t frame) const
{
    std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> waits;
    for (const SwapchainRenderTarget *target : m_acquiredSwapchains)
        waits.push_back(target->imageAvailableSemaphore(frame));
    return waits;
}

// Submits the prepared frame, then presents it, or parks it in m_waitingPresent when presenting is
// to wait for the drawing. Without a prior successful prepareFrame it does nothing except clear
// m_lastPresentOutOfDate.
void Renderer::render()
{
    m_lastPresentOutOfDate = false;
    // Only a prepared frame has its fence reset, ready to be signalled by this submission.
    if (!m_framePrepared || !m_renderAlgorithm || !engineRunning())
        return;
    m_framePrepared = false;
    const uint32_t frame = frameIndex();
    // Only the images acquired in this frame are waited on and presented: a skipped swapchain's
    // semaphore was not signalled.
    std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> waits = acquiredSemaphores(frame);
    // The previous submission signalled a semaphore that no present consumed, for example in a
    // frame with only offscreen targets. Waiting on it here uses it up and keeps the two frames in
    // order.
    if (m_lastRenderFinishedPending)
        waits.push_back(m_lastRenderFinished);

    const VelGpu::Handle<VelGpu::Fence_t> fence = m_frameFences[frame].handle();
    if (m_renderAlgorithm->canRender(frame)) {
        m_lastRenderFinished = m_renderAlgorithm->submitCommandBuffers(frame, waits, fence);
        m_renderAlgorithm->onCommandBuffersSubmitted(frame);
    } else {
        // Even with nothing to draw, something must be submitted: the fence has been reset and
        // needs a signal, and the acquired images have to go back through a present.
        m_lastRenderFinished = submitWithoutWork(waits);
    }
    // Assumed unconsumed until a present takes it over below.
    m_lastRenderFinishedPending = m_lastRenderFinished.isValid();
    const uint64_t number = ++m_submittedFrames;

    bool shown = true;
    if (!m_acquiredSwapchains.empty()) {
        // A picture that is already complete is presented straight away. Otherwise everything the
        // later present needs is kept: the targets, the semaphore, the slot whose fence tells when
        // drawing is done, and the frame's number.
        if (m_presentWhenDrawn && !m_frameFences[frame].isSignalled()) {
            m_waitingPresent = WaitingPresent{ m_acquiredSwapchains, m_lastRenderFinished, frame, number };
            shown = false;
        } else {
            presentSwapChains(m_lastRenderFinished);
        }
        // The present, made now or kept for later, waits on the semaphore; a second wait in the
        // next submission would have no signal left to consume.
        m_lastRenderFinishedPending = false;
    }
    m_acquiredSwapchains.clear();
    // Alternates between two slots: from 0, subtracting 1 sets the low bit and gives 1; from 1 it
    // gives 0.
    m_frameIndex = (m_frameIndex - 1) & 1;
    m_perThreadResources->endFrame();
    // Emitted after the slot index and the per-thread resources have moved on, so a listener finds
    // the frame's state settled.
    if (m_waitingPresent)
        presentWaiting.emit();
    // A frame without any swapchain image counts as shown on submission; a parked one is counted
    // by presentDrawnFrame.
    if (shown)
        markShown(number);
}

void Renderer::markShown(uint64_t number)
{
    // Frame numbers only rise here. Once frame 5 is recorded as shown, a late report for 4 or a
    // second one for 5 emits nothing.
    if (number <= m_shownFrames)
        return;
    m_shownFrames = number;
    frameShown.emit();
}

// Turning the mode off must not strand a picture that was parked under it, so this call blocks
// until that picture is drawn and then presents it. Turning it on affects only later frames.
void Renderer::setPresentWhenDrawn(bool enabled)
{
    m_presentWhenDrawn = enabled;
    if (enabled || !m_waitingPresent)
        return;
    m_frameFences[m_waitingPresent->frame].wait();
    presentDrawnFrame();
}

// Returns true when no picture is left waiting, including when there was none, and false while the
// GPU is still drawing. It never blocks on the fence, so it can be called repeatedly.
bool Renderer::presentDrawnFrame()
{
    if (!m_waitingPresent)
        return true;
    if (!m_frameFences[m_waitingPresent->frame].isSignalled())
        return false;
    // Emptied before the present: if the present re-creates a swapchain, onRenderTargetRemoved
    // runs, and it must no longer find this frame waiting.
    const WaitingPresent waiting = *std::exchange(m_waitingPresent, std::nullopt);
    // The targets' image indices are still those of that frame: no frame was prepared since.
    const std::vector<SwapchainRenderTarget *> acquired = std::exchange(m_acquiredSwapchains, waiting.targets);
    m_lastPresentOutOfDate = false;
    presentSwapChains(waiting.renderFinished);
    m_acquiredSwapchains = acquired;
    // The picture went to a swapchain that had to be made anew and may never show; the render
    // aspect, which asks for a frame again on this after a present of its own, has long returned.
    if (m_lastPresentOutOfDate)
        m_frameOwed = true;
    markShown(waiting.number);
    return true;
}

// Tries to present the parked picture first. If it is still being drawn, the refused frame is
// noted in m_frameOwed, so that the request for it is not forgotten.
bool Renderer::owesFrameToWaitingPresent()
{
    if (presentDrawnFrame())
        return false;
    m_frameOwed = true;
    return true;
}

// True once every slot's fence is signalled, and at once when no fences exist yet. The fences are
// checked before the deadline, so even a bound of zero gets one look; the answer can come about
// one poll interval late.
bool Renderer::framesDrawnWithin(std::chrono::milliseconds bound) const
{
    // A fence's wait has no time limit: the fences are polled, and a close minds no lateness of a
    // few milliseconds.
    constexpr std::chrono::milliseconds poll(2);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const auto drawn = [this] {
        return std::ranges::all_of(m_frameFences, [](const VelGpu::Fence &fence) { return fence.isSignalled(); });
    };
    while (!drawn()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

// Stands in for the algorithm's submission: it takes the same waits, signals the slot's fence and
// returns a semaphore for the present to wait on. The fence must have been reset. With no acquired
// images the command buffer holds no barriers, but the submission still happens.
VelGpu::Handle<VelGpu::GpuSemaphore_t>
Renderer::submitWithoutWork(const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits)
{
    const uint32_t frame = frameIndex();
    // The acquired images are presented without drawing: they only need the layout a present
    // expects. Their earlier contents are not kept, as the images may never have been drawn.
    VelGpu::CommandRecorder recorder = m_device.createCommandRecorder({ .queue = m_queue.handle() });
    for (const SwapchainRenderTarget *target : m_acquiredSwapchains) {
        VelGpu::TextureSubresourceRange range;
        // Covers every layer of the image, as a target may have more than one.
        range.layerCount = VelGpu::RemainingArrayLayers;
        recorder.textureMemoryBarrier({ .srcStages = VelGpu::PipelineStage::AllCommands,
                                        .dstStages = VelGpu::PipelineStage::BottomOfPipe,
                                        .oldLayout = VelGpu::TextureLayout::Undefined,
                                        .newLayout = VelGpu::TextureLayout::PresentSrc,
                                        .texture = target->image(target->currentImageIndex).handle(),
                                        .range = range });
    }
    // The slot's fence was waited on: its previous command buffer has completed.
    m_skippedFrameCommandBuffers[frame] = recorder.finish();
    // The slot's own semaphore, so that two consecutive skipped frames do not signal the same one.
    const VelGpu::Handle<VelGpu::GpuSemaphore_t> signal = m_skippedFrameSemaphores[frame].handle();
    m_queue.submit({ .commandBuffers = { m_skippedFrameCommandBuffers[frame].handle() },
                     .waitSemaphores = waits,
                     .signalSemaphores = { signal },
                     .signalFence = m_frameFences[frame] });
    return signal;
}

// Presents all images of m_acquiredSwapchains in one call, on the queue of the first target, so
// the list must not be empty. An invalid wait handle means the present waits for nothing.
void Renderer::presentSwapChains(const VelGpu::Handle<VelGpu::GpuSemaphore_t> &wait)
{
    const std::vector<SwapchainRenderTarget *> targets = m_acquiredSwapchains;
    VelGpu::Queue presentQueue = targets.front()->presentQueue();
    VelGpu::PresentOptions options;
    if (wait.isValid())
        options.waitSemaphores.push_back(wait);
    for (const SwapchainRenderTarget *target : targets)
        options.swapchainInfos.push_back({ target->swapchain().handle(), target->currentImageIndex });
    presentQueue.present(options);

    // The results line up with the swapchains by position; the smaller of the two sizes bounds the
    // loop in case fewer results come back.
    const std::vector<VelGpu::PresentResult> results = presentQueue.lastPerSwapchainPresentResults();
    for (size_t i = 0; i < std::min(results.size(), targets.size()); ++i) {
        SwapchainRenderTarget *target = targets[i];
        const VelGpu::PresentResult result = results[i];
        // prepareFrame reads this flag to decide whether the swapchain must be made anew before
        // the next acquire.
        target->setLastPresentSucceeded(result == VelGpu::PresentResult::Success);
        if (result == VelGpu::PresentResult::OutOfDate) {
            // Recorded even if nothing is re-created below, since the picture may not have reached
            // the screen either way.
            m_lastPresentOutOfDate = true;
            if (!engineRunning() || !m_renderAlgorithm)
                continue;
            // The size, layers and flags live in the algorithm's entry, not in the target, so the
            // entry is looked up by surface.
            for (const RenderTargetRef &entry : m_renderAlgorithm->renderTargets.get()) {
                if (entry.kind != RenderTargetRef::Swapchain || entry.surface != target->surface)
                    continue;
                const Extent extent = watchedExtent(entry);
                // The entry's flags, not none: a capture reads the images through the transfer source.
                m_swapchainManager->recreateRenderTarget(target, extent.width, extent.height, extent.scaleFactor,
                                                         entry.layers, entry.flags);
                break;
            }
        } else if (result != VelGpu::PresentResult::Success) {
            VEL_LOG_CRITICAL(m_logger, "Failed to present swapchain image! Result = {}", static_cast<uint32_t>(result));
            throw std::runtime_error("Failed to present swapchain image!");
        }
    }
}

void Renderer::addEntity(Entity *entity)
{
    m_entities.insert(entity);
    onEntityChanged(entity);
}

void Renderer::removeEntity(Entity *entity)
{
    m_entities.erase(entity);
}

void Renderer::updateEntity(Entity *entity)
{
    onEntityChanged(entity);
}

// The algorithm has no entity calls here; it learns of an entity's change as an update of the mesh
// renderer on it, and only if that renderer was registered with it before.
void Renderer::onEntityChanged(Entity *entity)
{
    for (Component *component : entity->components()) {
        auto *meshRenderer = dynamic_cast<MeshRenderer *>(component);
        if (!meshRenderer)
            continue;
        if (m_renderAlgorithm && m_meshRenderers.contains(meshRenderer) &&
            m_registeredMeshRenderers.contains(meshRenderer))
            m_renderAlgorithm->updateMeshRenderer(meshRenderer);
        return;
    }
}

void Renderer::addMeshRenderer(MeshRenderer *meshRenderer)
{
    m_meshRenderers.insert(meshRenderer);
    updateMeshRendererRegistration(meshRenderer);
}

// Taken out of the full set first, so that a later registerMeshRenderers cannot bring it back. The
// algorithm hears of the removal only if it had been given the renderer.
void Renderer::removeMeshRenderer(MeshRenderer *meshRenderer)
{
    m_meshRenderers.erase(meshRenderer);
    if (m_registeredMeshRenderers.contains(meshRenderer))
        unregisterMeshRenderer(meshRenderer);
}

void Renderer::updateMeshRenderer(MeshRenderer *meshRenderer)
{
    updateMeshRendererRegistration(meshRenderer);
}

// Compares whether the renderer is complete with whether the algorithm has it. Complete and new is
// an add, complete and known an update, incomplete and known a remove, and incomplete and unknown
// nothing. Setting the material last thus turns the third update into an add, and clearing the
// mesh later turns the next one into a remove. The registered set is kept up even without an
// algorithm.
void Renderer::updateMeshRendererRegistration(MeshRenderer *meshRenderer)
{
    const bool ready = isReady(meshRenderer);
    const bool registered = m_registeredMeshRenderers.contains(meshRenderer);
    if (ready && !registered) {
        m_registeredMeshRenderers.insert(meshRenderer);
        if (m_renderAlgorithm)
            m_renderAlgorithm->addMeshRenderer(meshRenderer);
    } else if (ready) {
        if (m_renderAlgorithm)
            m_renderAlgorithm->updateMeshRenderer(meshRenderer);
    } else if (registered) {
        m_registeredMeshRenderers.erase(meshRenderer);
        if (m_renderAlgorithm)
            m_renderAlgorithm->removeMeshRenderer(meshRenderer);
    }
}

void Renderer::unregisterMeshRenderer(MeshRenderer *meshRenderer)
{
    m_registeredMeshRenderers.erase(meshRenderer);
    if (m_renderAlgorithm)
        m_renderAlgorithm->removeMeshRenderer(meshRenderer);
}

// Ray-tracing renderers keep the same two sets as mesh renderers: all that are in the scene, and
// those that are complete and registered.
void Renderer::addRayTracingRenderer(RayTracingRenderer *rayTracingRenderer)
{
    m_rayTracingRenderers.insert(rayTracingRenderer);
    updateRayTracingRendererRegistration(rayTracingRenderer);
}

void Renderer::removeRayTracingRenderer(RayTracingRenderer *rayTracingRenderer)
{
    m_rayTracingRenderers.erase(rayTracingRenderer);
    if (m_registeredRayTracingRenderers.contains(rayTracingRenderer))
        unregisterRayTracingRenderer(rayTracingRenderer);
}

void Renderer::updateRayTracingRenderer(RayTracingRenderer *rayTracingRenderer)
{
    updateRayTracingRendererRegistration(rayTracingRenderer);
}

// Follows the same four cases as updateMeshRendererRegistration; a change to the rules of one
// belongs in the other as well.
void Renderer::updateRayTracingRendererRegistration(RayTracingRenderer *rayTracingRenderer)
{
    const bool ready = isReady(rayTracingRenderer);
    const bool registered = m_registeredRayTracingRenderers.contains(rayTracingRenderer);
    if (ready && !registered) {
        m_registeredRayTracingRenderers.insert(rayTracingRenderer);
        if (m_renderAlgorithm)
            m_renderAlgorithm->addRayTracingRenderer(rayTracingRenderer);
    } else if (ready) {
        if (m_renderAlgorithm)
            m_renderAlgorithm->updateRayTracingRenderer(rayTracingRenderer);
    } else if (registered) {
        m_registeredRayTracingRenderers.erase(rayTracingRenderer);
        if (m_renderAlgorithm)
            m_renderAlgorithm->removeRayTracingRenderer(rayTracingRenderer);
    }
}

void Renderer::unregisterRayTracingRenderer(RayTracingRenderer *rayTracingRenderer)
{
    m_registeredRayTracingRenderers.erase(rayTracingRenderer);
    if (m_renderAlgorithm)
        m_renderAlgorithm->removeRayTracingRenderer(rayTracingRenderer);
}

// Hands the current algorithm every ready mesh renderer. The registered set is filled up first and
// then walked, so those recorded while no algorithm was installed are included.
void Renderer::registerMeshRenderers()
{
    if (!m_renderAlgorithm)
        return;
    registerReady(m_meshRenderers, m_registeredMeshRenderers);
    for (MeshRenderer *meshRenderer : m_registeredMeshRenderers.items())
        m_renderAlgorithm->addMeshRenderer(meshRenderer);
}

void Renderer::registerRayTracingRenderers()
{
    if (!m_renderAlgorithm)
        return;
    registerReady(m_rayTracingRenderers, m_registeredRayTracingRenderers);
    for (RayTracingRenderer *rayTracingRenderer : m_registeredRayTracingRenderers.items())
        m_renderAlgorithm->addRayTracingRenderer(rayTracingRenderer);
}

// Empties only the registered set. The full set stays, which is what lets registerMeshRenderers
// find the renderers again for the next algorithm.
void Renderer::unregisterMeshRenderers()
{
    if (!m_renderAlgorithm)
        return;
    for (MeshRenderer *meshRenderer : m_registeredMeshRenderers.items())
        m_renderAlgorithm->removeMeshRenderer(meshRenderer);
    // Cleared after the loop, since erasing one by one would change the set while it is being
    // walked.
    m_registeredMeshRenderers.clear();
}

void Renderer::unregisterRayTracingRenderers()
{
    if (!m_renderAlgorithm)
        return;
    for (RayTracingRenderer *rayTracingRenderer : m_registeredRayTracingRenderers.items())
        m_renderAlgorithm->removeRayTracingRenderer(rayTracingRenderer);
    m_registeredRayTracingRenderers.clear();
}

// Forgets the whole scene, not just its GPU data: unlike unregisterMeshRenderers, it clears the
// full sets and the entities too, so the scene objects must be added again before anything can be
// drawn. The algorithm, if there is one, is told of each renderer that goes.
void Renderer::releaseResources()
{
    m_lightStorage.releaseResources();
    m_meshStorage.releaseResources();
    m_textureStorage.releaseResources();
    m_shaderProgramStorage.releaseResources();
    m_materialStorage.releaseResources();
    m_bufferStorage.releaseResources();
    if (m_renderAlgorithm)
        for (MeshRenderer *meshRenderer : m_registeredMeshRenderers.items())
            m_renderAlgorithm->removeMeshRenderer(meshRenderer);
    m_registeredMeshRenderers.clear();
    m_meshRenderers.clear();
    if (m_renderAlgorithm)
        for (RayTracingRenderer *rayTracingRenderer : m_registeredRayTracingRenderers.items())
            m_renderAlgorithm->removeRayTracingRenderer(rayTracingRenderer);
    m_registeredRayTracingRenderers.clear();
    m_rayTracingRenderers.clear();
    m_entities.clear();
}

// Has no effect without an algorithm; one installed later makes its scene resources itself if a
// root entity exists by then.
void Renderer::createSceneResources()
{
    if (m_renderAlgorithm)
        m_renderAlgorithm->createSceneResources();
}

// Buffers, lights, materials, meshes, shader programs and textures share one pattern: the scene
// data is marked as changed, then the storage takes the call. A new resource call must do both, or
// the change would reach the storage unannounced.
void Renderer::addBuffer(Buffer *buffer)
{
    markSceneDataChanged();
    m_bufferStorage.add(buffer);
}

void Renderer::removeBuffer(Buffer *buffer)
{
    markSceneDataChanged();
    m_bufferStorage.remove(buffer);
}

void Renderer::updateBuffer(Buffer *buffer)
{
    markSceneDataChanged();
    m_bufferStorage.update(buffer);
}

void Renderer::addLight(Light *light)
{
    markSceneDataChanged();
    m_lightStorage.add(light);
}

void Renderer::removeLight(Light *light)
{
    markSceneDataChanged();
    m_lightStorage.remove(light);
}

void Renderer::updateLight(Light *light)
{
    markSceneDataChanged();
    m_lightStorage.update(light);
}

void Renderer::addMaterial(Material *material)
{
    markSceneDataChanged();
    m_materialStorage.add(material);
}

void Renderer::removeMaterial(Material *material)
{
    markSceneDataChanged();
    m_materialStorage.remove(material);
}

// Goes to the storage alone; the mesh renderers that use the material are not re-registered from
// here.
void Renderer::updateMaterial(Material *material)
{
    markSceneDataChanged();
    m_materialStorage.update(material);
}

void Renderer::addMesh(Mesh *mesh)
{
    markSceneDataChanged();
    m_meshStorage.add(mesh);
}

void Renderer::removeMesh(Mesh *mesh)
{
    markSceneDataChanged();
    m_meshStorage.remove(mesh);
}

void Renderer::updateMesh(Mesh *mesh)
{
    markSceneDataChanged();
    m_meshStorage.update(mesh);
}

void Renderer::addShaderProgram(ShaderProgram *program)
{
    markSceneDataChanged();
    m_shaderProgramStorage.add(program);
}

void Renderer::removeShaderProgram(ShaderProgram *program)
{
    markSceneDataChanged();
    m_shaderProgramStorage.remove(program);
}

void Renderer::updateShaderProgram(ShaderProgram *program)
{
    markSceneDataChanged();
    m_shaderProgramStorage.update(program);
}

void Renderer::addTexture(Texture *texture)
{
    markSceneDataChanged();
    m_textureStorage.add(texture);
}

void Renderer::removeTexture(Texture *texture)
{
    markSceneDataChanged();
    m_textureStorage.remove(texture);
}

void Renderer::updateTexture(Texture *texture)
{
    markSceneDataChanged();
    m_textureStorage.update(texture);
}

TextureStorage::TextureResources *Renderer::textureResource(Texture *texture) const
{
    return m_textureStorage.textureResource(texture);
}

} // namespace Brisel
