#pragma once

#include <Brisel/core/slot_list.h>
#include <Brisel/gui/render/buffer_storage.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/light_storage.h>
#include <Brisel/gui/render/mesh_storage.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/render/texture_storage.h>

#include <VelBindings/connection_handle.h>
#include <VelBindings/signal.h>
#include <VelGpu/command_buffer.h>
#include <VelFoundation/object.h>
#include <VelGpu/device.h>
#include <VelGpu/fence.h>
#include <VelGpu/gpu_semaphore.h>
#include <VelGpu/handle.h>
#include <VelGpu/queue.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace spdlog {
class logger;
}

namespace VelGpuUtils {
class ResourceDeleter;
}

namespace Brisel {

class Aspect;
class Buffer;
class Entity;
class EnvironmentLight;
class Light;
class Material;
class Mesh;
class MeshRenderer;
class OffscreenRenderAreaManager;
class RayTracingRenderer;
class RenderAlgorithm;
class RenderTarget;
class ShaderProgram;
class SwapchainManager;
class SwapchainRenderTarget;
class TaskExecutor;
class Texture;
struct RenderTargetRef;

namespace Render {
class PerThreadResources;
class UploadResources;
} // namespace Render

// The frame engine behind the render aspect. It owns the device and its graphics queue, the
// resource storages, the swapchain and offscreen target managers, the per-thread deferred-release
// and staging registry, one fence per frame in flight and the installed render algorithm. Once per
// engine frame the aspect hands it the scene's changes, then calls prepareFrame and, when that
// returns true, render. Everything runs on the engine's thread.
//
// Every fence that prepareFrame resets is signalled again by the frame's submission, so that
// stopping and restarting the engine, a frame the algorithm declines to render, or a skipped
// swapchain never leaves a later prepareFrame waiting for ever.
class Renderer : public VelFoundation::Object
{
public:
    static constexpr uint32_t FramesInFlight = 2;

    // aspect: the owning aspect, whose engine tells whether frames run and whether there is a
    // scene. executor: the engine's shared executor, for the per-thread registry.
    Renderer(Aspect *aspect, VelGpu::Device device, TaskExecutor *executor);
    // Waits for the device, uninstalls the algorithm, releases every resource and GPU object, and
    // destroys the device.
    ~Renderer() override;

    VelGpu::Device *device() { return &m_device; }
    // The graphics queue, for submissions and one-off uploads; empty when the device has none.
    VelGpu::Queue *queue() { return &m_queue; }
    RenderAlgorithm *renderAlgorithm() const { return m_renderAlgorithm.get(); }
    // The aspect that owns the renderer; its engine keeps the frame times.
    Aspect *aspect() const { return m_aspect; }
    // The calling thread's deleter and staging uploader; null on a thread that never registered.
    VelGpuUtils::ResourceDeleter *threadResourceDeleter() const;
    Render::UploadResources *threadUploadResources() const;
    // Of the first swapchain target; 1 without one.
    float scaleFactor() const;
    // Whether the device was created with acceleration structures enabled.
    bool supportsAccelerationStructures() const;
    // Each frame slot refreshes its frame data once more.
    void markAllFramesDirty();
    // Changes whenever data that draws read may have changed outside the algorithm's own blocks: a
    // buffer, light, material, mesh, shader program or texture added, updated or removed, or GPU
    // data of theirs written by a frame's uploads. A render algorithm that keeps an earlier picture
    // of part of its scene keeps it only while this is unchanged.
    uint64_t sceneDataGeneration() const { return m_sceneDataGeneration; }
    void markSceneDataChanged() { ++m_sceneDataGeneration; }

    // Installs next (null uninstalls) and returns the previous algorithm for the caller to destroy.
    std::unique_ptr<RenderAlgorithm> setRenderAlgorithm(std::unique_ptr<RenderAlgorithm> next);

    // Waits for the frame slot, sizes and acquires the targets; false when no frame is to be
    // rendered (no targets, an out-of-date swapchain, the engine not running, a new buffer still
    // waiting for its data: see BufferStorage).
    bool prepareFrame();
    // Has the algorithm record and submit the frame, and presents.
    void render();
    // The last render's present found a swapchain out of date and made it anew: its picture may
    // never show, and the next frame is to draw it again.
    bool lastPresentOutOfDate() const { return m_lastPresentOutOfDate; }

    // A device that draws on the processor (lavapipe) holds vkQueuePresentKHR until the frame it
    // presents is drawn, so a present right after the submission keeps the engine's thread, the
    // window's, for the whole frame. With presentWhenDrawn on, render leaves the present waiting
    // (presentWaiting is emitted) until the frame's fence shows it drawn; presentDrawnFrame, which
    // the host then calls now and again, presents it once it is. A frame prepared meanwhile is
    // skipped and owed: the host asks for it again once takeOwedFrame says so. Off by default;
    // turning it off presents a waiting frame.
    void setPresentWhenDrawn(bool enabled);
    bool presentWhenDrawn() const { return m_presentWhenDrawn; }
    // Presents the waiting frame if it is drawn; true when no frame waits for its present any more.
    bool presentDrawnFrame();
    // Presents the waiting frame if it is drawn; if it is still being drawn, the frame asked for now
    // is owed (takeOwedFrame) and true is returned. lavapipe makes image views and the like under
    // the lock it holds while it draws: the render aspect hands the scene's changes over only once
    // the frame before is drawn, so that the window's thread never waits out a drawing in the driver.
    bool owesFrameToWaitingPresent();
    // Waits at most bound for the frames in flight to be drawn; true once every frame submitted is.
    // A close asks before the teardown, which would otherwise wait out a frame that a processor
    // device draws for seconds.
    bool framesDrawnWithin(std::chrono::milliseconds bound) const;
    // Whether a frame was skipped since the last call because the one before still waited.
    bool takeOwedFrame() { return std::exchange(m_frameOwed, false); }
    bool frameOwed() const { return m_frameOwed; }
    VelBindings::Signal<> presentWaiting;

    // Frames submitted since the renderer was made, counted from 1 by render. The frame submitted
    // as number n, and every one before it, is on screen once shownFrames() reaches n: when it was
    // presented, or at its submission when it went to no window. frameShown is emitted each time
    // shownFrames() grows, for work that waits until a picture is on screen.
    uint64_t submittedFrames() const { return m_submittedFrames; }
    uint64_t shownFrames() const { return m_shownFrames; }
    VelBindings::Signal<> frameShown;

    // Scene changes from the render aspect. A removed object may already be destroyed: the
    // remove operations use the pointer as a key only.
    void addEntity(Entity *entity);
    void removeEntity(Entity *entity);
    void updateEntity(Entity *entity);
    void addMeshRenderer(MeshRenderer *meshRenderer);
    void removeMeshRenderer(MeshRenderer *meshRenderer);
    void updateMeshRenderer(MeshRenderer *meshRenderer);
    void addRayTracingRenderer(RayTracingRenderer *rayTracingRenderer);
    void removeRayTracingRenderer(RayTracingRenderer *rayTracingRenderer);
    void updateRayTracingRenderer(RayTracingRenderer *rayTracingRenderer);
    void addEnvironmentLight(EnvironmentLight *) { }
    void removeEnvironmentLight(EnvironmentLight *) { }
    void updateEnvironmentLight(EnvironmentLight *) { }
    void addBuffer(Buffer *buffer);
    void removeBuffer(Buffer *buffer);
    void updateBuffer(Buffer *buffer);
    void addLight(Light *light);
    void removeLight(Light *light);
    void updateLight(Light *light);
    void addMaterial(Material *material);
    void removeMaterial(Material *material);
    void updateMaterial(Material *material);
    void addMesh(Mesh *mesh);
    void removeMesh(Mesh *mesh);
    void updateMesh(Mesh *mesh);
    void addShaderProgram(ShaderProgram *program);
    void removeShaderProgram(ShaderProgram *program);
    void updateShaderProgram(ShaderProgram *program);
    void addTexture(Texture *texture);
    void removeTexture(Texture *texture);
    void updateTexture(Texture *texture);

    // The installed algorithm's share of its install and uninstall: hand it every registered
    // renderer, or take them all back (the registered lists are emptied).
    void registerMeshRenderers();
    void registerRayTracingRenderers();
    void unregisterMeshRenderers();
    void unregisterRayTracingRenderers();

    // Before the root entity changes: the storages release everything and every scene object is
    // forgotten; the algorithm stays installed.
    void releaseResources();
    // When a root entity arrives: the installed algorithm's createSceneResources.
    void createSceneResources();

    BufferStorage &bufferStorage() { return m_bufferStorage; }
    MeshStorage &meshStorage() { return m_meshStorage; }
    TextureStorage &textureStorage() { return m_textureStorage; }
    ShaderProgramStorage &shaderProgramStorage() { return m_shaderProgramStorage; }
    DefaultMaterialStorage &materialStorage() { return m_materialStorage; }
    LightStorage &lightStorage() { return m_lightStorage; }
    // The texture storage's record of that texture, or null.
    TextureStorage::TextureResources *textureResource(Texture *texture) const;

    // The target made for entry index of the installed algorithm's renderTargets, or null.
    RenderTarget *renderTarget(uint32_t index) const;
    SwapchainManager *swapchainManager() const { return m_swapchainManager.get(); }
    // Null until the first install.
    OffscreenRenderAreaManager *offscreenRenderAreaManager() const { return m_offscreenRenderAreaManager.get(); }
    // The frame slot being prepared, 0 or 1.
    uint32_t frameIndex() const { return static_cast<uint32_t>(m_frameIndex); }
    const std::vector<MeshRenderer *> &meshRenderers() const { return m_meshRenderers.items(); }
    const std::vector<MeshRenderer *> &registeredMeshRenderers() const { return m_registeredMeshRenderers.items(); }
    const std::vector<Entity *> &entities() const { return m_entities.items(); }

    // The root entity of the engine that runs the owning aspect, or null.
    Entity *rootEntity() const;

private:
    bool engineRunning() const;
    void createSyncObjects();
    RenderTarget *targetOf(const RenderTargetRef &entry, uint32_t index) const;
    void onRenderTargetsChanged(const std::vector<RenderTargetRef> &oldList,
                                const std::vector<RenderTargetRef> &newList);
    void onRenderTargetAdded(RenderTarget *target);
    void onRenderTargetRemoved(RenderTarget *target);
    // Signals the slot's fence without the algorithm's work, for a frame it declines to render.
    VelGpu::Handle<VelGpu::GpuSemaphore_t>
    submitWithoutWork(const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits);
    void presentSwapChains(const VelGpu::Handle<VelGpu::GpuSemaphore_t> &wait);
    // The frame submitted as number is on screen, with those before it.
    void markShown(uint64_t number);
    // Throws, logged critical, when the driver cannot reset the fence.
    void resetFence(VelGpu::Fence &fence);
    // Puts the swapchains acquired this frame into the manager's order.
    void orderAcquiredSwapchains();
    // The acquire semaphores of the frame slot of the swapchains acquired this frame, in order.
    std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> acquiredSemaphores(uint32_t frame) const;
    void updateMeshRendererRegistration(MeshRenderer *meshRenderer);
    void updateRayTracingRendererRegistration(RayTracingRenderer *rayTracingRenderer);
    void unregisterMeshRenderer(MeshRenderer *meshRenderer);
    void unregisterRayTracingRenderer(RayTracingRenderer *rayTracingRenderer);
    void onEntityChanged(Entity *entity);

    Aspect *m_aspect = nullptr;
    std::vector<VelGpu::Fence> m_frameFences;
    uint64_t m_frameIndex = 0;
    VelGpu::Handle<VelGpu::GpuSemaphore_t> m_lastRenderFinished;
    // True while m_lastRenderFinished is signalled and neither a submission nor a present has
    // waited on it: the next submission then does.
    bool m_lastRenderFinishedPending = false;
    bool m_lastPresentOutOfDate = false;
    std::vector<bool> m_frameUpdateMask;
    std::unique_ptr<RenderAlgorithm> m_renderAlgorithm;
    // Scene objects in order of arrival; a whole scene going one object at a time stays linear.
    OrderedPointerSet<Entity> m_entities;
    OrderedPointerSet<MeshRenderer> m_meshRenderers;
    OrderedPointerSet<MeshRenderer> m_registeredMeshRenderers;
    OrderedPointerSet<RayTracingRenderer> m_rayTracingRenderers;
    OrderedPointerSet<RayTracingRenderer> m_registeredRayTracingRenderers;
    VelGpu::Device m_device;
    VelGpu::Queue m_queue;
    std::unique_ptr<Render::PerThreadResources> m_perThreadResources;
    BufferStorage m_bufferStorage;
    MeshStorage m_meshStorage;
    TextureStorage m_textureStorage;
    ShaderProgramStorage m_shaderProgramStorage;
    DefaultMaterialStorage m_materialStorage;
    LightStorage m_lightStorage;
    std::unique_ptr<SwapchainManager> m_swapchainManager;
    std::unique_ptr<OffscreenRenderAreaManager> m_offscreenRenderAreaManager;
    VelBindings::ConnectionHandle m_renderTargetsConnection;
    std::shared_ptr<spdlog::logger> m_logger;
    // Signalled in place of the algorithm's semaphore in a frame it declines to render.
    std::array<VelGpu::GpuSemaphore, FramesInFlight> m_skippedFrameSemaphores;
    std::array<VelGpu::CommandBuffer, FramesInFlight> m_skippedFrameCommandBuffers;
    // The swapchain targets acquired for the frame being prepared, in the manager's order.
    std::vector<SwapchainRenderTarget *> m_acquiredSwapchains;
    // Set by a prepareFrame that returned true, until render.
    bool m_framePrepared = false;
    bool m_initialized = false;
    bool m_presentWhenDrawn = false;
    bool m_frameOwed = false;
    uint64_t m_sceneDataGeneration = 0;
    // The last frame while it waits for its drawing before its present.
    struct WaitingPresent {
        std::vector<SwapchainRenderTarget *> targets;
        VelGpu::Handle<VelGpu::GpuSemaphore_t> renderFinished;
        uint32_t frame = 0;
        uint64_t number = 0;
    };
    std::optional<WaitingPresent> m_waitingPresent;
    uint64_t m_submittedFrames = 0;
    uint64_t m_shownFrames = 0;
};

} // namespace Brisel
