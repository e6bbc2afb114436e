#include <Brisel/gui/render/render_aspect.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/render_trackers.h>
#include <Brisel/gui/render/renderer.h>

#include <VelUtils/logger.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <utility>

namespace Brisel {

namespace {

// The renderer's operations for the removed, added and changed objects of one type; null where
// the objects reach nothing.
template<typename T>
struct SceneOperations {
    void (Renderer::*remove)(T *) = nullptr;
    std::string_view removeName;
    void (Renderer::*add)(T *) = nullptr;
    std::string_view addName;
    void (Renderer::*update)(T *) = nullptr;
    std::string_view updateName;
};

template<typename T>
constexpr SceneOperations<T> sceneOperations{};

template<>
constexpr SceneOperations<ShaderProgram> sceneOperations<ShaderProgram>{
    &Renderer::removeShaderProgram, "removeShaderProgram", &Renderer::addShaderProgram,
    "addShaderProgram",             &Renderer::updateShaderProgram, "updateShaderProgram"
};
template<>
constexpr SceneOperations<Texture> sceneOperations<Texture>{
    &Renderer::removeTexture, "removeTexture", &Renderer::addTexture, "addTexture", &Renderer::updateTexture, "updateTexture"
};
template<>
constexpr SceneOperations<Buffer> sceneOperations<Buffer>{
    &Renderer::removeBuffer, "removeBuffer", &Renderer::addBuffer, "addBuffer", &Renderer::updateBuffer, "updateBuffer"
};
template<>
constexpr SceneOperations<Mesh> sceneOperations<Mesh>{
    &Renderer::removeMesh, "removeMesh", &Renderer::addMesh, "addMesh", &Renderer::updateMesh, "updateMesh"
};
template<>
constexpr SceneOperations<Material> sceneOperations<Material>{
    &Renderer::removeMaterial, "removeMaterial", &Renderer::addMaterial,
    "addMaterial",             &Renderer::updateMaterial, "updateMaterial"
};
template<>
constexpr SceneOperations<MeshRenderer> sceneOperations<MeshRenderer>{
    &Renderer::removeMeshRenderer, "removeMeshRenderer", &Renderer::addMeshRenderer,
    "addMeshRenderer",             &Renderer::updateMeshRenderer, "updateMeshRenderer"
};
template<>
constexpr SceneOperations<Entity> sceneOperations<Entity>{
    &Renderer::removeEntity, "removeEntity", &Renderer::addEntity, "addEntity", &Renderer::updateEntity, "updateEntity"
};
template<>
constexpr SceneOperations<Light> sceneOperations<Light>{
    &Renderer::removeLight, "removeLight", &Renderer::addLight, "addLight", &Renderer::updateLight, "updateLight"
};
template<>
constexpr SceneOperations<RayTracingRenderer> sceneOperations<RayTracingRenderer>{
    &Renderer::removeRayTracingRenderer, "removeRayTracingRenderer", &Renderer::addRayTracingRenderer,
    "addRayTracingRenderer",             &Renderer::updateRayTracingRenderer, "updateRayTracingRenderer"
};
// Environment lights are followed (with their textures) but nothing renders them yet.

} // namespace

template<typename AspectType>
RenderAspectBase<AspectType>::RenderAspectBase(AspectType *self, VelGpu::Device device)
    : RenderAspectBase::SceneGraphTrackingAspectBase(self)
    , m_logger(VelUtils::Logger::logger("render aspect", spdlog::level::debug))
{
    this->objectName = "Render Aspect";
    m_renderer = this->addChild(std::make_unique<Renderer>(this, std::move(device), AspectEngine::sharedExecutor()));
}

// The trackers go with the base before the renderer, which goes with the object's children.
template<typename AspectType>
RenderAspectBase<AspectType>::~RenderAspectBase()
{
    m_logger.reset();
}

template<typename AspectType>
void RenderAspectBase<AspectType>::onRootEntityChanging(Entity *oldRoot, Entity *)
{
    if (!oldRoot)
        return;
    this->clearTrackers();
    renderer()->releaseResources();
}

template<typename AspectType>
void RenderAspectBase<AspectType>::onRootEntityChanged(Entity *, Entity *newRoot)
{
    if (!newRoot)
        return;
    renderer()->createSceneResources();
    this->template tracker<Entity>()->track(newRoot);
}

template<typename AspectType>
void RenderAspectBase<AspectType>::holdFrames(bool held)
{
    if (std::exchange(m_framesHeld, held) == held || held)
        return;
    if (AspectEngine *owner = this->engine())
        owner->requestFrame();
}

template<typename AspectType>
void RenderAspectBase<AspectType>::onTick()
{
    if (m_framesHeld)
        return;
    // While the frame before is drawn, the scene's changes wait with the frame owed to it: handing
    // them over makes image views and the like, which lavapipe makes only once it has drawn.
    if (renderer()->owesFrameToWaitingPresent())
        return;
    // Only the types pending now are drained; what a drain queues for a type already drained waits
    // for the next frame.
    const uint32_t pendingMask = this->dirtyMask();
    drain<ShaderProgram>(pendingMask);
    drain<Texture>(pendingMask);
    drain<Buffer>(pendingMask);
    drain<Mesh>(pendingMask);
    drain<Material>(pendingMask);
    drain<MeshRenderer>(pendingMask);
    drain<Entity>(pendingMask);
    drain<Light>(pendingMask);
    drain<EnvironmentLight>(pendingMask);
    drain<RayTracingRenderer>(pendingMask);
    AspectEngine *owner = this->engine();
    if (renderer()->prepareFrame()) {
        renderer()->render();
        // The picture went to a swapchain that had to be made anew and may never show: the next
        // frame draws it into the new one.
        if (owner && renderer()->lastPresentOutOfDate())
            owner->requestFrame();
    } else if (owner && !renderer()->frameOwed()) {
        // Nothing could be drawn (an out-of-date swapchain, a minimised window): an engine that
        // draws on demand tries again a little later rather than keep an old picture, or spin. A
        // frame owed to a present that waits is asked for by the host once that present is made: a
        // try meanwhile would owe a frame again, so that a frame drawn for longer than the tries'
        // interval would be followed by another without end.
        owner->retryFrameAfter(renderer()->bufferStorage().fillsPending() ? fillRetryDelay : retryDelay);
    }
}

template<typename AspectType>
template<typename T>
void RenderAspectBase<AspectType>::drain(uint32_t pendingMask)
{
    if (!(pendingMask & this->template dirtyBit<T>()))
        return;
    auto *tracker = this->template tracker<T>();
    // Cleared before the lists go out: whatever the renderer's operations queue for this type sets
    // the bit again and is drained next frame, not whenever another change of the type comes.
    this->template clearDirty<T>();
    constexpr const SceneOperations<T> &operations = sceneOperations<T>;
    deliver(tracker->takeRemovedObjects(), operations.remove, operations.removeName);
    deliver(tracker->takeAddedObjects(), operations.add, operations.addName);
    deliver(tracker->takeChangedObjects(), operations.update, operations.updateName);
}

template<typename AspectType>
template<typename T>
void RenderAspectBase<AspectType>::deliver(const std::vector<T *> &objects, void (Renderer::*operation)(T *),
                                           std::string_view name)
{
    if (!operation)
        return;
    for (T *object : objects) {
        if (m_sceneChangeObserver)
            m_sceneChangeObserver(name, object);
        (renderer()->*operation)(object);
    }
}

template<typename AspectType>
std::unique_ptr<RenderAlgorithm> RenderAspectBase<AspectType>::setRenderAlgorithm(std::unique_ptr<RenderAlgorithm> algorithm)
{
    return renderer()->setRenderAlgorithm(std::move(algorithm));
}

template<typename AspectType>
RenderAlgorithm *RenderAspectBase<AspectType>::renderAlgorithm() const
{
    return renderer()->renderAlgorithm();
}

template class RenderAspectBase<RenderAspect>;

RenderAspect::RenderAspect(VelGpu::Device device)
    : RenderAspectBase(this, std::move(device))
{
}

RenderAspect::~RenderAspect() = default;

} // namespace Brisel
