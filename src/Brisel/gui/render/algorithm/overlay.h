#pragma once

#include <VelBindings/connection_handle.h>
#include <VelBindings/property.h>
#include <VelBindings/signal.h>
#include <VelFoundation/object.h>

#include <cstdint>
#include <memory>

namespace VelGpu {
class CommandRecorder;
class RenderPassCommandRecorder;
}

namespace Brisel {

class AbstractOverlayRenderer;
class RenderTarget;
class Renderer;

// Something drawn over the finished output image, such as a statistics window. The overlay lives as
// long as the application wants it and receives input events; each algorithm that draws it makes a
// renderer of its own for it.
class AbstractOverlay : public VelFoundation::Object
{
public:
    AbstractOverlay();
    ~AbstractOverlay() override;

    AbstractOverlay(const AbstractOverlay &) = delete;
    AbstractOverlay &operator=(const AbstractOverlay &) = delete;

    virtual std::unique_ptr<AbstractOverlayRenderer> createRenderer(Renderer *renderer) = 0;

    // When false, the renderer draws nothing.
    VelBindings::Property<bool> enabled{ true };
    // The first step of the overlay's destruction.
    VelBindings::Signal<AbstractOverlay *> aboutToBeDestroyed;
};

// The GPU side of an overlay, made by one algorithm and driven by it: initialised once, set up for
// the present target (again whenever that target changes), called around and inside the pass that
// composes the output image, and cleaned up before it is destroyed. It may outlive its overlay, which
// it then no longer touches.
class AbstractOverlayRenderer
{
public:
    AbstractOverlayRenderer(AbstractOverlay *overlay, Renderer *renderer);
    virtual ~AbstractOverlayRenderer();

    AbstractOverlayRenderer(const AbstractOverlayRenderer &) = delete;
    AbstractOverlayRenderer &operator=(const AbstractOverlayRenderer &) = delete;

    // Makes what does not depend on the target.
    virtual void initialize(uint32_t samples) = 0;
    // Hands every GPU object to deferred release.
    virtual void cleanup() = 0;
    // Drops what was made for the current target.
    virtual void releaseTargetResources() = 0;
    // Makes what the target needs, such as a pipeline for its formats.
    virtual void setupForRenderTarget(RenderTarget *target) = 0;
    virtual void preRender(VelGpu::CommandRecorder *recorder, uint32_t frameIndex) = 0;
    // Draws into the open pass, after the composed image.
    virtual void render(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex) = 0;
    virtual void postRender(VelGpu::CommandRecorder *recorder, uint32_t frameIndex) = 0;

    // Null once the overlay has announced its destruction.
    AbstractOverlay *overlay = nullptr;
    Renderer *renderer = nullptr;
    RenderTarget *renderTarget = nullptr;
    uint32_t samples = 1;

private:
    VelBindings::OwnedConnection m_overlayDestruction;
};

} // namespace Brisel
