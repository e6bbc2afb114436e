#pragma once

#include <Brisel/gui/render/algorithm/pipeline_cache.h>
#include <Brisel/gui/render/algorithm/pipeline_layout_cache.h>
#include <VelBindings/connection_handle.h>
#include <VelBindings/property.h>
#include <VelFoundation/object.h>
#include <VelGpu/gpu_semaphore.h>
#include <VelGpu/handle.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace spdlog {
class logger;
}

namespace VelGpu {
class CommandRecorder;
struct VertexOptions;
}

namespace Brisel {

class EmbeddedFileSystem;
class MeshRenderer;
class RayTracingRenderer;
class RenderStateSet;
class RenderTarget;
class Renderer;
class ShaderProgram;

// The application's source of one window's size and scale factor.
struct WindowExtentWatcher {
    virtual ~WindowExtentWatcher() = default;
    virtual uint32_t width() = 0;
    virtual uint32_t height() = 0;
    virtual float scaleFactor() = 0;
};

// One render target an algorithm wants, by description; the renderer makes the real target. A
// swapchain entry is known by its surface, an offscreen entry by its position in the list.
struct RenderTargetRef {
    enum Kind : uint32_t {
        Swapchain = 0,
        Offscreen = 1,
    };
    // Extra usages of the target's colour images.
    enum Flag : uint32_t {
        TransferSource = 0x1,
        Storage = 0x2,
        Sampled = 0x4,
    };

    uint32_t kind = Swapchain;
    VelGpu::Handle<VelGpu::Surface_t> surface; // null for an offscreen entry
    std::shared_ptr<WindowExtentWatcher> extentWatcher;
    uint32_t layers = 1;
    uint32_t flags = 0;

    // The layer count takes no part: the targets are set once, and a list that differs only in
    // layers must not rebuild them. Watchers compare by identity.
    friend bool operator==(const RenderTargetRef &a, const RenderTargetRef &b)
    {
        return a.kind == b.kind && a.surface == b.surface && a.extentWatcher == b.extentWatcher && a.flags == b.flags;
    }
};

// The frame recorder the renderer drives. The renderer owns at most one installed algorithm: it
// creates the targets the algorithm asks for in renderTargets, hands it the ready mesh renderers,
// and per frame asks it to refresh its frame data, then to record and submit. Everything runs on
// the engine's thread.
//
// While installed, samples only takes counts the adapter can render with: installation lowers the
// count to the largest one the adapter supports, and a later change to an unsupported count
// throws std::invalid_argument before anything is stored.
class RenderAlgorithm : public VelFoundation::Object
{
public:
    // Sample counts with the values of Vulkan's sample-count bits, so that a count can be tested
    // directly against an adapter's sample-count mask.
    enum class SamplesCount : uint32_t {
        Samples1 = 1,
        Samples2 = 2,
        Samples4 = 4,
        Samples8 = 8,
        Samples16 = 16,
        Samples32 = 32,
        Samples64 = 64,
    };

    static constexpr uint32_t FramesInFlight = 2;

    RenderAlgorithm();
    ~RenderAlgorithm() override;

    // Called from install, once renderer is set and the targets exist.
    virtual void initialize() { }
    // Called from uninstall: everything the algorithm made on the renderer's device goes.
    virtual void releaseResources() { }
    // When installed while the scene has a root entity, and whenever a new root entity arrives.
    // The base makes the null shader program from the framework's built-in shaders.
    virtual void createSceneResources();
    // On the outgoing algorithm when another one is installed. The base forgets the null shader
    // program, which stays with the scene.
    virtual void releaseSceneResources();
    // A target of this algorithm was (re)created, or exists right after installation.
    virtual void onRenderTargetAdded(RenderTarget *) { }
    // A target of this algorithm is about to be released.
    virtual void onRenderTargetRemoved(RenderTarget *) { }
    // The target made for entry index of renderTargets.
    virtual RenderTarget *renderTarget(uint32_t index) = 0;
    // A mesh renderer became ready (entity, mesh and material set), changed while ready, or
    // stopped being ready. The one given to removeMeshRenderer may already be destroyed: use it
    // as a key only.
    virtual void addMeshRenderer(MeshRenderer *) { }
    virtual void updateMeshRenderer(MeshRenderer *) { }
    virtual void removeMeshRenderer(MeshRenderer *) { }
    // The same for ray-tracing renderers.
    virtual void addRayTracingRenderer(RayTracingRenderer *) { }
    virtual void updateRayTracingRenderer(RayTracingRenderer *) { }
    virtual void removeRayTracingRenderer(RayTracingRenderer *) { }
    // False skips recording for that frame; the renderer still signals the frame's fence and
    // presents the acquired images, undrawn.
    virtual bool canRender(uint32_t frameIndex) = 0;
    // After the frame's fence was waited on and the swapchain images acquired, when the frame is
    // marked for update: refresh everything the frame's command buffers read.
    virtual void updateFrameData(uint32_t frameIndex) = 0;
    // Records and submits the frame: waits on every semaphore of waits, signals fence when the
    // work completes, and returns the semaphore the presentation waits on (by convention the
    // frame's entry of renderFinishedSemaphores).
    virtual VelGpu::Handle<VelGpu::GpuSemaphore_t>
    submitCommandBuffers(uint32_t frameIndex, const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                         VelGpu::Handle<VelGpu::Fence_t> fence) = 0;
    // Right after submitCommandBuffers, before presentation.
    virtual void onCommandBuffersSubmitted(uint32_t frameIndex) = 0;
    // One semaphore per frame in flight, made on the renderer's device.
    virtual void createFrameSemaphores();
    // Destroys the frame semaphores at once: uninstall runs with the device idle.
    virtual void destroyFrameSemaphores();

    // The algorithm side of installation and removal, called by the renderer. install throws
    // VelBindings::ReadOnlyProperty when samples must be lowered but is bound.
    void install();
    void uninstall();

    // The cached pipeline for a mesh's vertex format, a program known to the renderer, a state set
    // and the view count of the render pass it will be used in; created on the first request. The
    // record may hold no pipeline (see createGraphicsPipeline): never bind such a record.
    Render::GraphicsPipeline *findOrCreateGraphicsPipeline(const VelGpu::VertexOptions *vertexFormat,
                                                           ShaderProgram *program, const RenderStateSet *states,
                                                           uint32_t viewCount);
    // A new record, holding no pipeline (the reason logged) when states are missing, the renderer
    // does not know the program, the vertex format lacks one of the program's inputs altogether, or
    // the GPU refuses the pipeline.
    Render::GraphicsPipeline createGraphicsPipeline(const VelGpu::VertexOptions *vertexFormat, ShaderProgram *program,
                                                    const RenderStateSet *states, uint32_t viewCount);
    // Once per submitted frame: releases each pipeline that was neither looked up nor re-armed
    // during the last ten cleanups, and its layout once no pipeline uses it.
    void cleanupUnusedPipelines();
    // Destroys every cached pipeline and its layout reference.
    void cleanupPipelines();
    // The sample count a pipeline for states renders with: the set's when it has a multisample
    // state, else the algorithm's.
    uint32_t effectiveSamples(const RenderStateSet *states) const;

    // Records the frame's buffer uploads into the start of its command buffer, before any render
    // pass: the buffer storage's pending data through the thread's staging memory, then every
    // mapper into its buffer's region of this frame slot, each behind the barriers that order it
    // against the frames before and the draws after; last the texture storage's prepared images.
    void recordBufferUploads(VelGpu::CommandRecorder &recorder, uint32_t frame);

    // What createSceneResources does, with the null shader's two files taken from files: makes
    // the program a child of the root entity, fills it and hands it to the renderer. A missing
    // file throws std::system_error (no such file or directory, with its path); the program made
    // so far stays in the scene and nullShaderProgram points to it.
    void createNullShaderProgram(const EmbeddedFileSystem &files);

    // Whether an adapter whose framebuffer colour sample-count mask is adapterSampleCounts can
    // render with count. One sample always can.
    static bool supportsSamples(uint32_t adapterSampleCounts, SamplesCount count);
    // The largest count not above requested that the adapter supports; one sample when none is.
    static SamplesCount supportedSamples(uint32_t adapterSampleCounts, SamplesCount requested);

    VelBindings::Property<SamplesCount> samples{ SamplesCount::Samples1 };
    VelBindings::Property<std::vector<RenderTargetRef>> renderTargets;
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<spdlog::logger> timingsLogger;
    std::vector<VelGpu::GpuSemaphore> renderFinishedSemaphores;
    // Owned by the root entity; null until createSceneResources.
    ShaderProgram *nullShaderProgram = nullptr;
    // The installing renderer; null while not installed.
    Renderer *renderer = nullptr;
    Render::GraphicsPipelineCache graphicsPipelines;
    Render::RayTracingPipelineCache rayTracingPipelines;
    Render::PipelineLayoutCache pipelineLayoutCache;

private:
    // Refuses, by throwing, a count the installing renderer's adapter cannot render with.
    void onSamplesAboutToChange(const SamplesCount &current, const SamplesCount &requested);

    // The adapter's framebuffer colour sample counts, read at installation.
    uint32_t m_adapterSampleCounts = 0;
    VelBindings::ConnectionHandle m_samplesConnection;
};

} // namespace Brisel
