#pragma once

#include <Brisel/core/scene_graph_tracking_aspect_base.h>

#include <VelGpu/device.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace Brisel {

class Buffer;
class Entity;
class EnvironmentLight;
class Light;
class Material;
class Mesh;
class MeshRenderer;
class RayTracingRenderer;
class RenderAlgorithm;
class RenderAspect;
class Renderer;
class ShaderProgram;
class Texture;

// The trackers are in Brisel/gui/render/render_trackers.h.
namespace Render {
template<typename AspectType>
class MeshTracker;
template<typename AspectType>
class MaterialTracker;
template<typename AspectType>
class MeshRendererTracker;
template<typename AspectType>
class EntityTracker;
template<typename AspectType>
class EnvironmentLightTracker;
template<typename AspectType>
class RayTracingRendererTracker;
template<typename AspectType>
using ShaderProgramTracker = SceneGraphTracker<AspectType, ShaderProgram>;
template<typename AspectType>
using TextureTracker = SceneGraphTracker<AspectType, Texture>;
template<typename AspectType>
using BufferTracker = SceneGraphTracker<AspectType, Buffer>;
template<typename AspectType>
using LightTracker = SceneGraphTracker<AspectType, Light>;
} // namespace Render

template<>
struct TrackerFor<RenderAspect, Mesh> {
    using type = Render::MeshTracker<RenderAspect>;
};
template<>
struct TrackerFor<RenderAspect, Material> {
    using type = Render::MaterialTracker<RenderAspect>;
};
template<>
struct TrackerFor<RenderAspect, MeshRenderer> {
    using type = Render::MeshRendererTracker<RenderAspect>;
};
template<>
struct TrackerFor<RenderAspect, Entity> {
    using type = Render::EntityTracker<RenderAspect>;
};
template<>
struct TrackerFor<RenderAspect, EnvironmentLight> {
    using type = Render::EnvironmentLightTracker<RenderAspect>;
};
template<>
struct TrackerFor<RenderAspect, RayTracingRenderer> {
    using type = Render::RayTracingRendererTracker<RenderAspect>;
};

// What the application reaches of the render aspect.
class RenderAspectInterface
{
public:
    virtual ~RenderAspectInterface() = default;
    // Installs algorithm (null uninstalls) and returns the previous one.
    virtual std::unique_ptr<RenderAlgorithm> setRenderAlgorithm(std::unique_ptr<RenderAlgorithm> algorithm) = 0;
    virtual RenderAlgorithm *renderAlgorithm() const = 0;
    virtual Renderer *renderer() const = 0;
};

// Follows every scene object the renderer needs and, once per frame, hands the renderer what was
// removed, added and changed since the previous frame, type by type: resources before the objects
// that refer to them. Then the renderer prepares and renders the frame.
template<typename AspectType>
class RenderAspectBase
    : public SceneGraphTrackingAspectBase<AspectType, ShaderProgram, Texture, Buffer, Mesh, Material, MeshRenderer,
                                          Entity, Light, EnvironmentLight, RayTracingRenderer>
    , public RenderAspectInterface
{
public:
    // Told of every object a frame hands to the renderer, just before the renderer's operation
    // (named as the renderer names it, "addMesh"), for tests that follow the scene changes.
    using SceneChangeObserver = std::function<void(std::string_view operation, const void *object)>;

    // How much later a frame that could not be drawn is tried again: soon while it waits for a new
    // buffer's memory to be faulted in (the model's first frame follows that at once), else a little
    // later (an out-of-date swapchain, a minimised window).
    static constexpr std::chrono::milliseconds fillRetryDelay{ 10 };
    static constexpr std::chrono::milliseconds retryDelay{ 100 };

    // The renderer takes the device and becomes the aspect's child.
    RenderAspectBase(AspectType *self, VelGpu::Device device);
    ~RenderAspectBase() override;

    void onRootEntityChanging(Entity *oldRoot, Entity *newRoot) override;
    void onRootEntityChanged(Entity *oldRoot, Entity *newRoot) override;
    void onTick() override;

    std::unique_ptr<RenderAlgorithm> setRenderAlgorithm(std::unique_ptr<RenderAlgorithm> algorithm) override;
    RenderAlgorithm *renderAlgorithm() const override;
    Renderer *renderer() const override { return m_renderer; }

    void setSceneChangeObserver(SceneChangeObserver observer) { m_sceneChangeObserver = std::move(observer); }

    // While frames are held, a frame hands the renderer nothing and draws nothing: for a host whose
    // next picture is not ready and whose processor has better work than drawing the one on screen
    // again. The scene's changes wait for the first frame after the release, which is asked for.
    void holdFrames(bool held);
    bool framesHeld() const { return m_framesHeld; }

private:
    template<typename T>
    void drain(uint32_t pendingMask);
    template<typename T>
    void deliver(const std::vector<T *> &objects, void (Renderer::*operation)(T *), std::string_view name);

    std::shared_ptr<spdlog::logger> m_logger;
    Renderer *m_renderer = nullptr;
    SceneChangeObserver m_sceneChangeObserver;
    bool m_framesHeld = false;
};

extern template class RenderAspectBase<RenderAspect>;

// The engine's aspect that renders the scene; the application creates it with its device and
// registers it after the spatial aspect.
class RenderAspect final : public RenderAspectBase<RenderAspect>
{
public:
    explicit RenderAspect(VelGpu::Device device);
    ~RenderAspect() override;
};

} // namespace Brisel
