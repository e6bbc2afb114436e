#pragma once

#include <VelGpu/format.h>
#include <VelGpu/gpu_core.h>
#include <VelGpu/graphics_pipeline.h>
#include <VelGpu/pipeline_layout.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_view.h>

#include <cstdint>

namespace VelGpu {
class Device;
}

namespace Brisel {

class EmbeddedFileSystem;
class RenderTarget;

namespace Forward::BuildingBlocks {

// What the forward algorithm draws with into one render target besides the target's own images: a
// depth buffer, with a single-sample depth resolve image and a multisampled colour image when it
// renders with more than one sample, and a "null" pipeline whose formats, samples and view count
// match the scene pass, so that a pass can be recorded when there is nothing to draw. All images
// have the target's layers and are sized from its rotatedExtent.
//
// Made once per target when the target is added and never rebuilt for a later sample count; the
// target must outlive the record.
class RenderTargetResources
{
public:
    // Stores the three, then makes the multisampled colour (samples > 1), the depth objects and
    // the null pipeline. The null shaders come from the framework's built-in shaders; a missing one
    // throws std::system_error (no such file or directory, with its path).
    void initialize(VelGpu::Device *device, RenderTarget *target, uint32_t samples);

    void createMsaaColor();
    void createDepth();
    void createNullPipeline();
    // createNullPipeline with the two null shader files taken from files.
    void createNullPipeline(const EmbeddedFileSystem &files);

    // Destroys every GPU object at once, not through the deferred deleter: targets are removed only
    // while the device is idle.
    void release();

    // The target's extent, for the camera's viewport.
    VelGpu::Extent2D viewportExtent() const;
    // The target's rotatedExtent, for the scene pass's viewport.
    VelGpu::Extent2D renderExtent() const;
    // The target's rotation, 0 to 3 quarter turns.
    uint32_t preRotation() const;

    VelGpu::Texture depthTexture;
    VelGpu::TextureView depthView;
    // Only with more than one sample.
    VelGpu::Texture depthResolveTexture;
    VelGpu::TextureView depthResolveView;
    // Only with more than one sample: the colour attachment, resolved into the target's image.
    VelGpu::Texture msaaColorTexture;
    VelGpu::TextureView msaaColorView;
    VelGpu::Format depthFormat = VelGpu::Format::UNDEFINED;
    bool depthHasStencil = false;
    RenderTarget *target = nullptr; // not owned
    VelGpu::Device *device = nullptr; // not owned
    uint32_t samples = 1;
    VelGpu::GraphicsPipeline nullPipeline;
    VelGpu::PipelineLayout nullPipelineLayout;

private:
    // The target's rotatedExtent, each side at least 1.
    VelGpu::Extent3D imageExtent() const;
};

} // namespace Forward::BuildingBlocks
} // namespace Brisel
