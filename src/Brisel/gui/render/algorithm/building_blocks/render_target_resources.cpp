/*
 * Creates the depth buffer, the multisampled colour image and the null pipeline that go with a
 * render target. initialize stores the device, target and sample count first because the creation
 * steps read them, and makes the depth buffer before the pipeline, which needs depthFormat. With
 * more than one sample it also makes a colour image to draw into and a single-sample depth image
 * to resolve to. The target is kept by pointer and read again by the extent getters, so it must
 * outlive their use.
 */
#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>

#include <Brisel/gui/builtin_resources.h>
#include <Brisel/gui/embedded_file_system.h>
#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/render_target.h>

#include <VelGpu/device.h>
#include <VelGpu/graphics_pipeline_options.h>
#include <VelGpu/pipeline_layout_options.h>
#include <VelGpu/shader_module.h>

#include <algorithm>

namespace Brisel::Forward::BuildingBlocks {

namespace {

constexpr const char *NullVertexShaderPath = "shaders/null.vert.spv";
constexpr const char *NullFragmentShaderPath = "shaders/null.frag.spv";
constexpr uint32_t VertexStage = 0x1; // VkShaderStageFlagBits
constexpr uint32_t FragmentStage = 0x10;

using Usage = VelGpu::TextureUsageFlagBits;

bool hasStencil(VelGpu::Format format)
{
    // Only formats that combine depth and stencil count; a depth-only format gives false.
    return format == VelGpu::Format::D16_UNORM_S8_UINT || format == VelGpu::Format::D24_UNORM_S8_UINT
            || format == VelGpu::Format::D32_SFLOAT_S8_UINT;
}

} // namespace

void RenderTargetResources::initialize(VelGpu::Device *device_, RenderTarget *target_, uint32_t samples_)
{
    device = device_;
    target = target_;
    samples = samples_;
    // Members that a sample count does not need are left as they are, not cleared, so release has
    // to come first when going from 4 samples to 1.
    if (samples > 1)
        createMsaaColor();
    createDepth();
    createNullPipeline();
}

VelGpu::Extent3D RenderTargetResources::imageExtent() const
{
    // A minimised window has a zero extent; an image cannot, and one pixel costs nothing.
    return { std::max(target->rotatedExtent.width, 1u), std::max(target->rotatedExtent.height, 1u), 1 };
}

namespace {

VelGpu::TextureView createWholeView(const VelGpu::Texture &texture, uint32_t layers)
{
    // The view type has to fit the layer count: one layer gets a plain 2D view, two layers a 2D
    // array view through which both can be rendered in one pass.
    return texture.createView(
            { .viewType = layers < 2 ? VelGpu::ViewType::ViewType2D : VelGpu::ViewType::ViewType2DArray });
}

} // namespace

void RenderTargetResources::createMsaaColor()
{
    // Copies keep a picture of it and bring it back, for frames that draw only over what was drawn.
    const VelGpu::TextureUsageFlags copies = Usage::TransferSrcBit | Usage::TransferDstBit;
    // Vulkan fixes an image's usage at creation, so sampling must be asked for here if the
    // target's flags call for it. The explicit conversion in the other branch gives both sides of
    // the conditional the same type.
    const VelGpu::TextureUsageFlags usage = (target->flags & RenderTargetRef::Sampled)
            ? (Usage::ColorAttachmentBit | Usage::SampledBit) | copies
            : VelGpu::TextureUsageFlags(Usage::ColorAttachmentBit) | copies;
    msaaColorTexture = device->createTexture({ .label = "Forward MSAA color",
                                               .format = target->colorFormat(),
                                               .extent = imageExtent(),
                                               .arrayLayers = target->layers,
                                               .samples = samples,
                                               .usage = usage });
    msaaColorView = createWholeView(msaaColorTexture, target->layers);
}

void RenderTargetResources::createDepth()
{
    // Asked for once and stored, so that the depth image, the resolve image and the null pipeline
    // agree on the format.
    depthFormat = target->depthFormat();
    depthHasStencil = hasStencil(depthFormat);
    // A single-sample depth buffer can be sampled directly; a multisampled one is resolved first.
    const VelGpu::TextureUsageFlags sampledDepth = Usage::DepthStencilAttachmentBit | Usage::SampledBit;
    depthTexture = device->createTexture({ .label = "Forward depth",
                                           .format = depthFormat,
                                           .extent = imageExtent(),
                                           .arrayLayers = target->layers,
                                           .samples = samples,
                                           .usage = samples <= 1 ? sampledDepth
                                                                 : VelGpu::TextureUsageFlags(
                                                                           Usage::DepthStencilAttachmentBit) });
    depthView = createWholeView(depthTexture, target->layers);
    // With one sample, depthTexture already has the sampled usage and no resolve image is made;
    // depthResolveView is then not set here.
    if (samples <= 1)
        return;
    // Format, extent and layer count repeat those of the multisampled image, since a resolve
    // writes each pixel to the same place in an image of the same format; only the sample count
    // drops to 1.
    depthResolveTexture = device->createTexture({ .label = "Forward depth resolve",
                                                  .format = depthFormat,
                                                  .extent = imageExtent(),
                                                  .arrayLayers = target->layers,
                                                  .samples = 1,
                                                  .usage = sampledDepth });
    depthResolveView = createWholeView(depthResolveTexture, target->layers);
}

void RenderTargetResources::createNullPipeline()
{
    createNullPipeline(shaderResources());
}

void RenderTargetResources::createNullPipeline(const EmbeddedFileSystem &files)
{
    const EmbeddedFile vertexFile = files.open(NullVertexShaderPath);
    const EmbeddedFile fragmentFile = files.open(NullFragmentShaderPath);
    // The modules are needed only while the pipeline is made.
    const VelGpu::ShaderModule vertex = device->createShaderModule(spirvWords(vertexFile));
    const VelGpu::ShaderModule fragment = device->createShaderModule(spirvWords(fragmentFile));
    nullPipelineLayout = device->createPipelineLayout({ .label = "Forward null pipeline layout" });

    VelGpu::GraphicsPipelineOptions options;
    options.label = "Forward null pipeline";
    options.shaderStages = { { .shaderModule = vertex, .stage = VertexStage },
                             { .shaderModule = fragment, .stage = FragmentStage } };
    options.layout = nullPipelineLayout;
    // Colour format, depth format, sample count and view count must match the pass the pipeline is
    // used in, so a change of any of them in the target calls for a new pipeline.
    options.renderTargets = { { .format = target->colorFormat() } };
    options.depthStencil = { .format = depthFormat,
                             .depthTestEnabled = true,
                             .depthWritesEnabled = true,
                             .depthCompareOperation = VelGpu::CompareOperation::Less };
    options.primitive = { .topology = VelGpu::PrimitiveTopology::TriangleList,
                          .cullMode = VelGpu::CullModeFlagBits::Back,
                          .frontFace = VelGpu::FrontFace::CounterClockwise,
                          .polygonMode = VelGpu::PolygonMode::Fill };
    // One mask word covers 32 samples, and with all its bits set no sample is masked out.
    options.multisample = { .samples = samples, .sampleMasks = { 0xFFFFFFFFu } };
    // One view per layer: the scene pass renders all layers at once.
    options.viewCount = target->layers;
    nullPipeline = device->createGraphicsPipeline(options);
}

void RenderTargetResources::release()
{
    // The pipeline goes before its layout and each view before the texture it was made from, so
    // nothing outlives what it refers to. Device and target stay set, and a second call only
    // assigns empty handles again.
    nullPipeline = {};
    nullPipelineLayout = {};
    depthView = {};
    depthTexture = {};
    depthResolveView = {};
    depthResolveTexture = {};
    msaaColorView = {};
    msaaColorTexture = {};
}

VelGpu::Extent2D RenderTargetResources::viewportExtent() const
{
    return target->extent;
}

VelGpu::Extent2D RenderTargetResources::renderExtent() const
{
    // Not raised to one pixel as in imageExtent: a minimised window gives zero here although its
    // images are 1 by 1.
    return target->rotatedExtent;
}

uint32_t RenderTargetResources::preRotation() const
{
    return target->rotation;
}

} // namespace Brisel::Forward::BuildingBlocks
