/*
 * Supplies the decisions behind recording a phase: whether a sphere is in view, in what order
 * renderables are drawn, and which bind group sets a pipeline needs and the blocks can fill. The
 * two set masks both use bit n for set n, so they can be compared directly. The functions keep no
 * state between calls; takeEntityBinding alone writes to a renderable, storing bind group handles
 * there.
 */
#include <Brisel/gui/render/algorithm/stereo_forward_recording.h>

#include <Brisel/gui/mesh.h>

#include <algorithm>
#include <functional>

namespace Brisel::Private {

// A sphere is visible if at least one camera has it not wholly behind any of its six planes. With
// radius 2, a distance of -1.5 or exactly -2 keeps it and -3 drops it. The distances are true
// lengths only for planes with unit normals.
bool isVisible(const MathUtils::Sphere &sphere, std::span<const glm::vec4> planes)
{
    if (planes.empty())
        return true;
    for (size_t camera = 0; camera + 6 <= planes.size(); camera += 6) {
        bool inside = true;
        for (size_t i = camera; i < camera + 6 && inside; ++i) {
            const glm::vec4 &plane = planes[i];
            const float distance = plane.x * sphere.center.x + plane.y * sphere.center.y + plane.z * sphere.center.z
                    + plane.w;
            inside = !(-sphere.radius > distance);
        }
        if (inside)
            return true;
    }
    return false;
}

void sortByMaterialThenMesh(std::vector<Renderable *> &list)
{
    // std::less gives pointers a total order, which the built-in comparison does not promise.
    const std::less<const void *> before;
    std::sort(list.begin(), list.end(), [&before](const Renderable *a, const Renderable *b) {
        const Material *materialA = a->meshRenderer->material.get();
        const Material *materialB = b->meshRenderer->material.get();
        if (materialA != materialB)
            return before(materialA, materialB);
        return before(a->meshRenderer->mesh.get(), b->meshRenderer->mesh.get());
    });
}

// Depth is measured along the viewing direction from the bounding sphere's centre: depths 4 and 10
// are drawn as 10, then 4.
void sortBackToFront(std::vector<Renderable *> &list, const glm::vec3 &position, const glm::vec3 &direction)
{
    const auto depth = [&position, &direction](const Renderable *renderable) {
        const glm::vec4 center = renderable->worldMatrix * glm::vec4(renderable->localBoundingSphere.center, 1.0f);
        return glm::dot(glm::vec3(center) - position, direction);
    };
    std::sort(list.begin(), list.end(),
              [&depth](const Renderable *a, const Renderable *b) { return depth(a) > depth(b); });
}

// Sets without bindings do not count: a program with bindings in sets 0 and 2 gives 5.
uint32_t requiredSets(const ShaderProgram *program)
{
    if (!program)
        return 0;
    uint32_t mask = 0;
    for (const ResourceSet &set : program->resourceSets()) {
        if (!set.bindings.empty() && set.set < 32)
            mask |= 1u << set.set;
    }
    return mask;
}

// A set counts only if the pipeline has a layout for it and the block holds bind groups made for
// that layout.
uint32_t coveredSets(const std::vector<BindGroupBlock *> &blocks, const Render::GraphicsPipeline &pipeline)
{
    uint32_t mask = 0;
    for (const BindGroupBlock *block : blocks) {
        const uint32_t set = block->set();
        const VelGpu::Handle<VelGpu::BindGroupLayout_t> layout = layoutForSet(pipeline, set);
        if (set >= 32 || !layout.isValid())
            continue;
        const Render::BindGroupCollection *collection = block->collection(layout);
        if (collection && !collection->bindGroups.empty())
            mask |= 1u << set;
    }
    return mask;
}

// Applies only when the entity block is the renderable's sole block. The first pipeline with a
// usable collection wins; otherwise the binding stays cleared.
void takeEntityBinding(Renderable &renderable)
{
    renderable.entityBinding = {};
    const Forward::BuildingBlocks::BindGroups::EntityBindGroup *block = renderable.entityBindGroup.get();
    if (!block || renderable.bindGroups.size() != 1 || renderable.bindGroups.front() != block)
        return;
    for (const Render::GraphicsPipeline *pipeline : renderable.pipelines) {
        if (!pipeline)
            continue;
        const VelGpu::Handle<VelGpu::BindGroupLayout_t> layout = layoutForSet(*pipeline, block->set());
        const Render::BindGroupCollection *collection = layout.isValid() ? block->collection(layout) : nullptr;
        // The block binds nothing from a collection of another size.
        if (!collection || collection->bindGroups.size() != StereoForwardAlgorithm::FramesInFlight)
            continue;
        renderable.entityBinding.layout = layout;
        renderable.entityBinding.generation = block->generation();
        renderable.entityBinding.dynamicOffsets = block->dynamicOffsets();
        for (size_t frame = 0; frame < StereoForwardAlgorithm::FramesInFlight; ++frame)
            renderable.entityBinding.groups[frame] = collection->bindGroups[frame].handle();
        return;
    }
}

} // namespace Brisel::Private
