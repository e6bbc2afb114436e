// The signature of what a range of render phases draws: the same commands recorded through a pass
// that writes them down, with the data their blocks hold that a frame can change without the
// renderer hearing of it.
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>

#include <Brisel/gui/render/algorithm/building_blocks/entity_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/light_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>
#include <Brisel/gui/render/algorithm/stereo_forward_bind_groups.h>
#include <Brisel/gui/render/algorithm/stereo_forward_recording.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>

#include <cstring>
#include <type_traits>

namespace Brisel {

using Forward::BuildingBlocks::RenderTargetResources;

namespace {

using Forward::BuildingBlocks::BindGroups::EntityBindGroup;

// Appends each command and its arguments to the signature. The frame slot is left out: what differs
// between the slots' groups and buffer halves is written by every frame alike.
class SignaturePass
{
public:
    // Writes into the caller's vector, which must outlive the pass.
    explicit SignaturePass(std::vector<uint8_t> &bytes)
        : m_bytes(bytes)
    {
    }

    // Appends the value's raw bytes with no length or separator: a Command adds one byte, a
    // uint32_t four. The leading command tag is what tells one record from the next.
    template<typename T>
    void add(const T &value)
    {
        // A type such as a vector would contribute its internal pointers instead of its elements;
        // this makes that a compile error.
        static_assert(std::is_trivially_copyable_v<T>);
        const auto *first = reinterpret_cast<const uint8_t *>(&value);
        m_bytes.insert(m_bytes.end(), first, first + sizeof(T));
    }

    void setPipeline(const Render::GraphicsPipeline &pipeline)
    {
        add(Command::Pipeline);
        // The object's address and the handle below are both written, so the signature also
        // changes when the same object receives another GPU pipeline.
        add(&pipeline);
        add(pipeline.pipeline.handle());
    }
    void setViewport(const VelGpu::Viewport &viewport)
    {
        add(Command::Viewport);
        add(viewport);
    }
    void setVertexBuffer(uint32_t index, VelGpu::Handle<VelGpu::Buffer_t> buffer, uint64_t offset)
    {
        add(Command::VertexBuffer);
        add(index);
        add(buffer);
        add(offset);
    }
    void setIndexBuffer(VelGpu::Handle<VelGpu::Buffer_t> buffer, uint64_t offset, VelGpu::IndexType type)
    {
        add(Command::IndexBuffer);
        add(buffer);
        add(offset);
        add(type);
    }
    void bind(const Render::BuildingBlocks::BindGroups::BindGroup &block,
              VelGpu::Handle<VelGpu::BindGroupLayout_t> layout, uint32_t)
    {
        add(Command::Bind);
        add(&block);
        add(block.set());
        // The address alone can't show that a block's groups were replaced in place; the
        // generation and the handles below can.
        add(block.generation());
        add(layout);
        // The groups of every slot are written, not just one frame's. Without a collection for the
        // layout, nothing is added beyond the fields above.
        if (const Render::BindGroupCollection *collection = block.collection(layout)) {
            for (const VelGpu::BindGroup &group : collection->bindGroups)
                add(group.handle());
        }
        if (const auto *entity = dynamic_cast<const EntityBindGroup *>(&block)) {
            for (uint32_t offset : entity->dynamicOffsets())
                add(offset);
        }
    }
    // Stands in for bind() when the renderable has a valid entityBinding. hasEntityBinding has
    // already compared the generation, so the handles and offsets are enough here.
    void bindEntityGroup(const Private::Renderable &renderable, uint32_t)
    {
        add(Command::EntityGroup);
        const Private::Renderable::EntityBinding &binding = renderable.entityBinding;
        for (const VelGpu::Handle<VelGpu::BindGroup_t> &group : binding.groups)
            add(group);
        for (uint32_t offset : binding.dynamicOffsets)
            add(offset);
    }
    void setScissor(const VelGpu::Rect2D &scissor)
    {
        add(Command::Scissor);
        add(scissor);
    }
    void draw(const VelGpu::DrawCommand &command)
    {
        add(Command::Draw);
        add(command);
    }
    void drawIndexed(const VelGpu::DrawIndexedCommand &command)
    {
        add(Command::DrawIndexed);
        add(command);
    }

    // One-byte tags that open each record. Phase and Renderable aren't pass commands:
    // phasesSignature writes them itself.
    enum class Command : uint8_t {
        Pipeline,
        Viewport,
        VertexBuffer,
        IndexBuffer,
        Bind,
        EntityGroup,
        Scissor,
        Draw,
        DrawIndexed,
        Phase,
        Renderable,
    };

private:
    std::vector<uint8_t> &m_bytes;
};

} // namespace

// Covers the phases from first up to but not including end. An empty optional means that no
// signature can be given, which a caller has to keep apart from two signatures being equal.
std::optional<std::vector<uint8_t>> StereoForwardAlgorithm::phasesSignature(uint32_t first, uint32_t end)
{
    RenderTargetResources *stereo = perTargetData(static_cast<uint32_t>(stereoRenderTargetIndex.get()));
    const std::vector<RenderPhase> &phases = renderPhases.get();
    // An empty range, first equal to end, passes and yields just the camera and light data. The
    // MaxRenderPhases bound keeps the bits set below within the mask.
    if (!stereo || end > phases.size() || end > MaxRenderPhases || first > end)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    SignaturePass pass(bytes);
    // One bit per phase in the range: first 1 and end 3 set bits 1 and 2.
    PhaseMask drawn;
    for (uint32_t phase = first; phase < end; ++phase)
        drawn.set(phase);

    for (const RenderData::Renderable &renderable : renderables) {
        if ((renderable.phaseMask & drawn).none())
            continue;
        // Uniform data from a callback may change with every call, unseen.
        const Material *material = renderable.meshRenderer->material.get();
        // One such material in the range gives up the whole signature, since equal bytes would no
        // longer prove equal drawing.
        if (material && material->uboDataCallback())
            return std::nullopt;
        pass.add(SignaturePass::Command::Renderable);
        pass.add(renderable.meshRenderer);
        // The commands name only the groups and offsets where a matrix is stored, so a moved
        // object would record the same ones. The matrix itself has to be added, and it is, even
        // for renderables that culling later drops.
        pass.add(renderable.worldMatrix);
    }

    const StereoCameraBindGroup &cameraBlock = *globalBindGroups.cameraBindGroup;
    // Camera and lights are added by content for the same reason: bind() writes down which block
    // is bound, not the uniform data in it.
    pass.add(cameraBlock.uniformBytes());
    pass.add(Forward::BuildingBlocks::packLightsBlock(renderer->lightStorage()));

    // reportMissingSet stays empty, so renderables with an unbound set are skipped here without a
    // report.
    Private::RenderableRecording recording;
    recording.entityBlocks = &entityBindGroups.bindGroups;
    recording.globalBlocks = &globalBindGroups.bindGroups;
    recording.meshStorage = &renderer->meshStorage();
    recording.materialStorage = &renderer->materialStorage();
    recording.extent = stereo->target->rotatedExtent;
    // Always slot 0, so that signatures taken in different frames don't differ merely by the
    // vertex and index buffer offsets of their slots.
    recording.frame = 0;
    for (uint32_t phase = first; phase < end; ++phase) {
        pass.add(SignaturePass::Command::Phase);
        pass.add(phase);
        pass.add(phases[phase].type);
        std::vector<RenderData::Renderable *> list = gatherRenderables(phase);
        if (phases[phase].type == RenderPhase::Sorted) {
            Private::sortByMaterialThenMesh(list);
        } else if (phases[phase].type == RenderPhase::BackToFront) {
            // The left camera alone decides the order for both eyes.
            const Forward::BuildingBlocks::CameraData &left = cameraBlock.left;
            Private::sortBackToFront(list, glm::vec3(left.position), glm::vec3(left.viewDirection));
        } else if (phases[phase].type != RenderPhase::Unsorted) {
            // Other phase types leave only their tag, number and type in the signature.
            continue;
        }
        recording.phase = phase;
        // The recording is reused from phase to phase, so the planes must be reset or an unculled
        // phase would inherit those of the one before.
        recording.cullingPlanes = {};
        if (phases[phase].frustumCulling)
            recording.cullingPlanes = m_cullingPlanes;
        // Each call starts with nothing bound, so every phase records its pipeline and shared
        // blocks afresh, whatever the phase before it left bound.
        Private::recordRenderableList(list, pass, recording);
    }
    return bytes;
}

} // namespace Brisel
