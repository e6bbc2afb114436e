#pragma once

#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/algorithm/building_blocks/frame_timing_averager.h>
#include <Brisel/gui/render/algorithm/building_blocks/model_matrix_ubo.h>
#include <Brisel/gui/render/algorithm/pipeline_list.h>
#include <Brisel/gui/render/algorithm/render_states.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/spatial/geometry.h>

#include <VelBindings/connection_handle.h>
#include <VelBindings/property.h>
#include <VelGpu/bind_group_layout.h>
#include <VelGpu/command_buffer.h>
#include <VelGpu/graphics_pipeline.h>
#include <VelGpu/pipeline_layout.h>
#include <VelGpu/sampler.h>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Brisel {

class AbstractOverlay;
class AbstractOverlayRenderer;
class Material;
class StereoCamera;

namespace Forward::BuildingBlocks {
class RenderTargetResources;
struct CameraData;
} // namespace Forward::BuildingBlocks
namespace Forward::BuildingBlocks::BindGroups {
class EntityBindGroup;
class LightBindGroup;
} // namespace Forward::BuildingBlocks::BindGroups
namespace Render::BuildingBlocks::BindGroups {
class BindGroup;
}

// The framework's stereo render algorithm: it draws the scene for both eyes in one multiview pass
// into a two-layer target (stereoRenderTargetIndex) and composes the layers into the present target
// (presentRenderTargetIndex), where the overlays draw last. Applications derive from it and record
// frames of their own with its public operations.
//
// The two target indices name entries of renderTargets; they are compared with a target's listIndex.
// A change of the phases, the overlays or either index rebuilds overlay renderers, global bind groups
// and every renderable's phase mask on the next updateFrameData. GUI thread only.
class StereoForwardAlgorithm : public RenderAlgorithm
{
public:
    // One step of the scene pass: the entities it draws, chosen by layer mask, their order, and the
    // fixed-function states it adds to what the mesh renderers specify.
    struct RenderPhase {
        enum Type : uint32_t {
            Sorted = 0,
            BackToFront = 1,
            Unsorted = 2,
        };
        enum LayerMatchMode : uint32_t {
            All = 0, // every bit of layerMask is set in the entity's mask
            Any = 1,
            None = 2,
            NotAll = 3,
        };

        // Draws every entity, sorted, with depth test and writes on (compare less).
        RenderPhase();

        // Whether an entity with this layer mask is drawn by the phase; never for an unknown mode.
        bool matches(uint32_t entityLayerMask) const;

        // Frustum culling takes no part: switching it alone does not rebuild the renderables.
        friend bool operator==(const RenderPhase &a, const RenderPhase &b);

        uint32_t layerMask = 0;
        uint32_t type = Sorted; // other values draw nothing
        uint32_t layerMatchMode = All;
        RenderStateSet renderStates;
        bool frustumCulling = false;
    };

    // At most this many phases can draw a renderable: its phase mask has one bit per phase.
    static constexpr uint32_t MaxRenderPhases = 32;
    using PhaseMask = std::bitset<MaxRenderPhases>;

    // The phases among phases that draw an entity with this layer mask. A 33rd phase throws
    // std::out_of_range("invalid bitset position") after the bits of the first 32 are written
    // into mask.
    static void computePhaseMask(const std::vector<RenderPhase> &phases, uint32_t entityLayerMask, PhaseMask &mask);

    struct RenderData {
        // Tells the algorithm when the world matrix of a renderable's nearest transform changes, so
        // that the per-frame update reads only the transforms that moved (stereo_forward_renderables.cpp).
        struct WorldMatrixFollower;

        // One mesh renderer as the algorithm draws it.
        // Aligned to a cache line, so that what the frame reads of each sits in as few lines as the
        // members below are ordered for.
        struct alignas(64) Renderable {
            Renderable();
            ~Renderable();
            Renderable(Renderable &&) noexcept;
            Renderable &operator=(Renderable &&) noexcept;

            // What every frame's update and every draw read comes first, to keep a renderable's frame
            // work to few cache lines: the update reads up to pipelines, a draw up to bindGroups.
            // Pipelines and bind groups to be made again by the next updateRenderables.
            bool dirty = true;
            // When the nearest transform was looked up: again only when the entity tree changed shape
            // (Entity::structureGeneration) or the mesh renderer was updated.
            uint64_t transformGeneration = UINT64_MAX;
            // One per render phase, owned by the pipeline cache; null while the phase has none.
            Render::PipelineList pipelines;
            MeshRenderer *meshRenderer = nullptr; // not owned
            std::unique_ptr<Forward::BuildingBlocks::BindGroups::EntityBindGroup> entityBindGroup;
            // The entity block's group of each frame in flight for the layout its pipelines read the
            // block's set with, and the block's dynamic offsets, taken whenever the renderable's
            // pipelines or bind groups were made, so that recording binds them without looking them
            // up. They stand for the block only while the block's generation is the one taken with
            // them; an invalid layout: nothing taken.
            struct EntityBinding {
                VelGpu::Handle<VelGpu::BindGroupLayout_t> layout;
                uint64_t generation = 0;
                std::array<VelGpu::Handle<VelGpu::BindGroup_t>, FramesInFlight> groups{};
                std::vector<uint32_t> dynamicOffsets;
            };
            EntityBinding entityBinding;
            // The renderable's own blocks; entityBindGroup is the only one.
            std::vector<Render::BuildingBlocks::BindGroups::BindGroup *> bindGroups;
            // The nearest transform's, copied when it changes; the identity without a transform.
            glm::mat4 worldMatrix{ 1.0f };
            // Follows the nearest transform's world matrix; null without a transform.
            std::unique_ptr<WorldMatrixFollower> worldMatrixFollower;
            MathUtils::Sphere localBoundingSphere;
            uint64_t modelMatrixUboIndex = 0;
            uint64_t modelMatrixSlot = 0;
            PhaseMask phaseMask;
        };
    };

    // The camera records of both eyes and the centre view, uploaded as the camera block of set 1
    // (stereo_forward_bind_groups.h).
    class StereoCameraBindGroup;
    // The stereo image, both layers, for the compositing shaders at set 0.
    class CompositingPassBindGroup;

    // The blocks every draw binds, in set order: the stereo camera block, then the lights block.
    struct GlobalBindGroups {
        std::vector<Render::BuildingBlocks::BindGroups::BindGroup *> bindGroups;
        std::unique_ptr<StereoCameraBindGroup> cameraBindGroup;
        std::unique_ptr<Forward::BuildingBlocks::BindGroups::LightBindGroup> lightBindGroup;
    };
    // What the pass that composes the eye layers into the present target draws with; made for the
    // present target's formats and samples, and made again when those change.
    struct CompositingResources {
        CompositingResources();
        ~CompositingResources();
        std::vector<Render::BuildingBlocks::BindGroups::BindGroup *> bindGroups;
        std::unique_ptr<CompositingPassBindGroup> bindGroup;
        VelGpu::PipelineLayout pipelineLayout;
        VelGpu::GraphicsPipeline stereoPipeline;
        VelGpu::GraphicsPipeline anaglyphPipeline;
        VelGpu::BindGroupLayout bindGroupLayout;
        VelGpu::Sampler sampler;
        // Whether the resources were made, even if the driver could not make the pipelines: they are
        // asked for again only when what they are made for changes.
        bool made = false;
        // What the pipelines were made for.
        VelGpu::Format colorFormat = VelGpu::Format::UNDEFINED;
        VelGpu::Format depthFormat = VelGpu::Format::UNDEFINED;
        uint32_t samples = 0;
    };
    // The blocks shared by the renderables' entity bind groups, and the pools of their matrices.
    struct EntityBindGroups {
        std::vector<Render::BuildingBlocks::BindGroups::BindGroup *> bindGroups;
        // Renderables address a pool by its index here.
        std::vector<ModelMatrixUBO> modelMatrixUbos;
    };

    StereoForwardAlgorithm();
    ~StereoForwardAlgorithm() override;

    void initialize() override;
    void releaseResources() override;
    void onRenderTargetAdded(RenderTarget *target) override;
    void onRenderTargetRemoved(RenderTarget *target) override;
    RenderTarget *renderTarget(uint32_t listIndex) override;
    void addMeshRenderer(MeshRenderer *meshRenderer) override;
    void updateMeshRenderer(MeshRenderer *meshRenderer) override;
    void removeMeshRenderer(MeshRenderer *meshRenderer) override;
    bool canRender(uint32_t frameIndex) override;
    void updateFrameData(uint32_t frameIndex) override;
    VelGpu::Handle<VelGpu::GpuSemaphore_t>
    submitCommandBuffers(uint32_t frameIndex, const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                         VelGpu::Handle<VelGpu::Fence_t> fence) override;
    void onCommandBuffersSubmitted(uint32_t frameIndex) override;

    // The two halves of submitCommandBuffers, for algorithms that record more into the frame's
    // command buffer (a capture, say) before it is submitted. recordFrame records the uploads, the
    // scene pass and, unless compositingMode is 5, the compositing pass with the overlays; a frame
    // whose stereo or present target is missing records nothing. submitFrame submits the buffer
    // waiting on waits, signalling the frame's render-finished semaphore and fence, keeps it in the
    // frame's slot and returns that semaphore.
    void recordFrame(VelGpu::CommandRecorder &recorder, uint32_t frameIndex);
    VelGpu::Handle<VelGpu::GpuSemaphore_t> submitFrame(VelGpu::CommandRecorder &recorder, uint32_t frameIndex,
                                                       const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                                                       VelGpu::Handle<VelGpu::Fence_t> fence);

    // Prepares the global bind groups for the renderer (their uniform buffers).
    virtual void initializeBindGroups();
    // Hands the global bind groups and their buffers to the thread's deferred deleter.
    virtual void releaseBindGroups();
    // Before any pass of the frame: the uploads of every renderable's, the model-matrix pools', the
    // entity, global and material blocks.
    virtual void recordBindGroupUploads(VelGpu::CommandRecorder *recorder, uint32_t frameIndex);

    // The renderables that the phase draws, in list order. A phase index above 31 throws
    // std::out_of_range("invalid bitset position").
    std::vector<RenderData::Renderable *> gatherRenderables(uint32_t phaseIndex);
    // Every render phase in list order, each recorded by its type; a phase of unknown type draws nothing.
    void recordPhases(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex);
    // One phase into the open scene pass: grouped by material, then by mesh within a material; far
    // to near along the left eye's view direction; or in list order.
    void recordSortedPhase(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex, uint32_t phaseIndex);
    void recordBackToFrontPhase(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex, uint32_t phaseIndex);
    void recordUnsortedPhase(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex, uint32_t phaseIndex);
    // Binds and draws the list in order with the phase's pipelines, rebinding only what changes. A
    // renderable is skipped when the phase culls and no camera of the frame sees it, or when its
    // pipeline is missing or reads a set nothing has bind groups for (logged once per pipeline).
    void recordRenderables(const std::vector<RenderData::Renderable *> &list, VelGpu::RenderPassCommandRecorder *pass,
                           uint32_t frameIndex, uint32_t phaseIndex);

    // What phases first to end - 1 draw with, as bytes: the commands they record (pipelines, vertex
    // and index buffers, bind groups and their offsets, scissors, draws), their renderables' world
    // matrices and the camera and light blocks, after this frame's updateFrameData. Two equal
    // signatures with the renderer's sceneDataGeneration unchanged between them draw the same
    // picture. Empty when that cannot be told: no stereo target, phases out of range, or a drawn
    // material that hands its uniform data over through a callback.
    std::optional<std::vector<uint8_t>> phasesSignature(uint32_t first, uint32_t end);

    // One eye's record (0 left, 1 right, 2 centre) from camera for the stereo target of resources;
    // a null camera leaves the record unchanged.
    void computeCameraData(StereoCamera *camera, Forward::BuildingBlocks::CameraData &record,
                           const Forward::BuildingBlocks::RenderTargetResources &resources, uint32_t eye);
    static glm::mat4 preRotationMatrix(uint32_t rotation);
    // The compositing layouts, pipelines, sampler and bind groups for the present target. A missing
    // compositing shader throws std::system_error (no such file or directory).
    void createCompositingResources(Renderer *renderer, RenderTarget *present, uint32_t samples);
    // Destroys them; waitIdle first when frames in flight may still use them.
    void releaseCompositingResources(bool waitIdle);

    // Recomputes which phases draw the renderable, forgets its pipelines and marks it dirty.
    void updatePhaseMask(RenderData::Renderable &renderable);
    // Once per frame: the world matrices of the renderables whose transform moved or changed;
    // pipelines and bind groups of the dirty ones, for the stereo target's formats and layers;
    // re-arms the pipelines of the others.
    void updateRenderables();
    // The renderable's bind groups for the pipeline's layouts, and the global, entity and material
    // blocks' where they have none for them yet.
    void createRenderableBindGroups(RenderData::Renderable &renderable, Render::GraphicsPipeline *pipeline,
                                    Material *material);
    void createMaterialBindGroups(DefaultMaterialStorage::MaterialResources &resources,
                                  Render::GraphicsPipeline *pipeline, Material *material);
    // Drops the trailing pools without a used slot, keeping one.
    void compactModelMatrixPools();

    // The record of the target with this list index; null when no added target has it.
    Forward::BuildingBlocks::RenderTargetResources *perTargetData(uint32_t listIndex);

    // The overlay renderers' calls around and inside the pass that composes the output image, in
    // the order of overlays; an overlay without a renderer is skipped.
    void prepareOverlays(VelGpu::CommandRecorder *recorder, uint32_t frameIndex);
    void recordOverlays(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex);
    void finishOverlays(VelGpu::CommandRecorder *recorder, uint32_t frameIndex);

    VelBindings::Property<glm::vec4> clearColor{ glm::vec4(0.2f, 0.2f, 0.2f, 1.0f) };
    VelBindings::Property<StereoCamera *> camera{ nullptr };
    VelBindings::Property<std::vector<AbstractOverlay *>> overlays;
    VelBindings::Property<std::vector<RenderPhase>> renderPhases{ std::vector<RenderPhase>(1) };
    VelBindings::Property<uint64_t> stereoRenderTargetIndex{ 0 };
    VelBindings::Property<uint64_t> presentRenderTargetIndex{ 0 };
    // 0 both eye layers side by side, 1 and 2 layer 0 full size, 3 layer 1 full size, 4 anaglyph,
    // 5 no compositing pass; other values compose nothing and only the overlays draw.
    VelBindings::Property<int32_t> compositingMode{ 0 };

    // One per mesh renderer, in order of addition.
    std::vector<RenderData::Renderable> renderables;
    GlobalBindGroups globalBindGroups;
    EntityBindGroups entityBindGroups;
    // One record per added target, in the order they were added.
    std::vector<std::unique_ptr<Forward::BuildingBlocks::RenderTargetResources>> renderTargetResources;
    Forward::BuildingBlocks::FrameTimingAverager frameTimingAverager;
    // Steady-clock ticks of this frame: 0 the whole updateFrameData, 3 the overlays' recording.
    Forward::BuildingBlocks::FrameTimings frameTimings{};
    bool needsRebuild = true;
    // Each frame slot's last submitted buffer, kept until the slot submits again.
    std::vector<VelGpu::CommandBuffer> frameCommandBuffers;
    // One per overlay, in the order of overlays; rebuilt by updateFrameData after a rebuild trigger.
    std::vector<std::unique_ptr<AbstractOverlayRenderer>> overlayRenderers;
    CompositingResources compositingResources;
    // Per frame slot, the stereo image view the compositing bind group of that slot samples.
    std::array<VelGpu::Handle<VelGpu::TextureView_t>, FramesInFlight> stereoViews{};

protected:
    // The records of the stereo and present targets; null, with one warning per missing index,
    // when either names no added target.
    bool findFrameTargets(Forward::BuildingBlocks::RenderTargetResources *&stereo,
                          Forward::BuildingBlocks::RenderTargetResources *&present);
    // Each renderer runs its cleanup, then goes.
    void releaseOverlayRenderers();
    // For each overlay, a renderer made, initialised with samples and set up for present.
    void createOverlayRenderers(RenderTarget *present);
    // The renderer of overlay; null when it has none.
    AbstractOverlayRenderer *overlayRendererOf(const AbstractOverlay *overlay) const;
    // Rebuilds every record with the sample count the algorithm now has.
    void onSamplesChanged();
    // The first renderable of the mesh renderer; null when none.
    RenderData::Renderable *findRenderable(const MeshRenderer *meshRenderer);
    // The renderer's device's minimum uniform-buffer offset alignment, which pool strides follow.
    uint64_t minUniformBufferOffsetAlignment() const;

private:
    void recordCompositing(VelGpu::CommandRecorder &recorder, uint32_t frameIndex,
                           Forward::BuildingBlocks::RenderTargetResources &stereo,
                           Forward::BuildingBlocks::RenderTargetResources &present);
    // The cameras the frame draws with, for culling: left and right, or the centre one in mono.
    void collectCullingPlanes();
    // The material resources of the renderables' materials, each once, for their per-frame work.
    void collectFrameMaterials();
    void updateRenderablePipelines(RenderData::Renderable &renderable, const std::vector<RenderPhase> &phases,
                                   RenderTarget &target);
    // Keeps the renderable's pipelines from the cleanup after this frame: it still draws with them.
    static void keepPipelines(RenderData::Renderable &renderable);
    // Looks the renderable's nearest transform up, follows its world matrix and copies it.
    void followNearestTransform(RenderData::Renderable &renderable, size_t index, uint64_t structureGeneration);

    // The followers whose world matrix changed since the last updateRenderables, each once.
    std::vector<RenderData::WorldMatrixFollower *> m_movedFollowers;

    // The planes of every camera of the frame, six per camera.
    std::vector<glm::vec4> m_cullingPlanes;
    std::vector<DefaultMaterialStorage::MaterialResources *> m_frameMaterials;
    // Pipelines whose missing bind groups were reported, so each is reported once.
    std::vector<const Render::GraphicsPipeline *> m_reportedPipelines;

    VelBindings::ConnectionHandle m_clearColorConnection;
    VelBindings::ConnectionHandle m_samplesConnection;
    // The index last warned about, so that a missing target is reported once and not every frame.
    uint64_t m_warnedMissingIndex = UINT64_MAX;
};

} // namespace Brisel
