// The two bind-group blocks of the stereo forward algorithm (the stereo camera and the compositing
// pass's stereo image), the camera records and the compositing pass's GPU objects.
#include <Brisel/gui/render/algorithm/stereo_forward_bind_groups.h>

#include <Brisel/gui/builtin_resources.h>
#include <Brisel/gui/embedded_file_system.h>
#include <Brisel/gui/render/algorithm/building_blocks/reflection.h>
#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>
#include <Brisel/gui/render/buffer_upload.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/bind_group.h>
#include <VelGpu/buffer_options.h>
#include <VelGpu/device.h>
#include <VelGpu/graphics_pipeline_options.h>
#include <VelGpu/pipeline_layout_options.h>
#include <VelGpu/shader_module.h>
#include <VelGpu/texture_options.h>
#include <VelGpuUtils/resource_deleter.h>

#include <cstring>

namespace Brisel {

using namespace Render::BuildingBlocks::BindGroups;

namespace {

// Passed as plain numbers wherever a stage mask is asked for: each pipeline's two stages, the
// texture binding and the push constant range. The values have to stay those of the Vulkan enum.
constexpr uint32_t VertexStage = 0x1; // VkShaderStageFlagBits
constexpr uint32_t FragmentStage = 0x10;
// The compositing pipeline layout lists a single bind group layout, so its set index can only be
// 0. Another layout placed in front of it would shift this number.
constexpr uint32_t CompositingSet = 0;

} // namespace

// The callbacks capture this, so the object has to stay at one address for as long as they can be
// called; the algorithm holds it through a unique_ptr. There is no updateFrame callback because
// one buffer serves every frame slot: a new frame changes the buffer's contents through a recorded
// upload, not the descriptors that name it.
StereoForwardAlgorithm::StereoCameraBindGroup::StereoCameraBindGroup()
    : BindGroup({ .set = CameraSet,
                  .createBindGroups = [this](BindGroupLayoutHandle, Renderer *renderer,
                                             const Material *material) { return makeBindGroups(renderer, material); },
                  .updateFrame = {},
                  .bind = {},
                  .update = [this](Renderer *renderer) { createBuffer(renderer); },
                  .recordUploads = [this](VelGpu::CommandRecorder *recorder, Renderer *renderer,
                                          uint32_t) { recordCameraUploads(recorder, renderer); },
                  .release = [this](VelGpuUtils::ResourceDeleter *deleter) { releaseBuffer(deleter); } })
{
}

// Packs two camera records back to back, the left eye's first and the right eye's directly behind
// it. In mono the centre record fills both places, so both layers are drawn from the same
// viewpoint and the shaders need no mono case. BufferSize must hold at least two records, since
// the copies are not bounds-checked.
std::array<uint8_t, StereoForwardAlgorithm::StereoCameraBindGroup::BufferSize>
StereoForwardAlgorithm::StereoCameraBindGroup::uniformBytes() const
{
    // Zeroed first, so that any bytes the two records leave uncovered are uploaded with a defined
    // value.
    std::array<uint8_t, BufferSize> bytes{};
    const auto first = (mono ? center : left).toUniformBytes();
    const auto second = (mono ? center : right).toUniformBytes();
    std::memcpy(bytes.data(), first.data(), first.size());
    std::memcpy(bytes.data() + first.size(), second.data(), second.size());
    return bytes;
}

// The memory is GPU-only, so the records can reach it only through a transfer command, which is
// why the usage includes the transfer destination bit. Bind groups are made from this buffer's
// handle, so the buffer has to exist before them.
void StereoForwardAlgorithm::StereoCameraBindGroup::createBuffer(Renderer *renderer)
{
    buffer = renderer->device()->createBuffer(
            { .label = "stereo camera",
              .size = BufferSize,
              .usage = VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::UniformBufferBit,
              .memoryUsage = VelGpu::MemoryUsage::GpuOnly });
}

Render::BindGroupCollection StereoForwardAlgorithm::StereoCameraBindGroup::makeBindGroups(Renderer *renderer,
                                                                                         const Material *material)
{
    // Bind groups may be asked for before the update callback has run, or after releaseBuffer
    // emptied the member. A buffer that already exists is kept, because bind groups made earlier
    // for other layouts refer to it.
    if (!buffer.isValid() && renderer)
        createBuffer(renderer);
    return createStandardBlockBindGroups(renderer, material, Render::StandardResourceType::Camera, buffer.handle());
}

// Records a transfer, which Vulkan does not allow inside a render pass, so it has to come before
// the scene pass begins. The camera records must be final for the frame by then, as their bytes
// are taken here.
void StereoForwardAlgorithm::StereoCameraBindGroup::recordCameraUploads(VelGpu::CommandRecorder *recorder,
                                                                        Renderer *renderer)
{
    Render::UploadResources *uploads = renderer->threadUploadResources();
    // Without a buffer or upload resources nothing is recorded, and the buffer keeps what it held.
    if (!buffer.isValid() || !uploads)
        return;
    const std::array<uint8_t, BufferSize> bytes = uniformBytes();
    Render::recordBufferUpload(*recorder, *uploads, buffer.handle(), bytes);
}

void StereoForwardAlgorithm::StereoCameraBindGroup::releaseBuffer(VelGpuUtils::ResourceDeleter *deleter)
{
    // Frames in flight may still read the buffer, so it moves into the deleter's current bin
    // instead of being destroyed here. Without a deleter the assignment below drops it at once, so
    // the caller must then know that the GPU has finished with it.
    if (deleter && buffer.isValid())
        deleter->currentBin().buffers.push_back(std::move(buffer));
    // Leaves a plainly empty member after the move too, which lets makeBindGroups see that a new
    // buffer is needed.
    buffer = {};
}

// Has no release callback of its own: the image views and the sampler it refers to are only
// handles to objects owned elsewhere. The descriptors are written per frame through updateFrame.
StereoForwardAlgorithm::CompositingPassBindGroup::CompositingPassBindGroup()
    : BindGroup({ .set = CompositingSet,
                  .createBindGroups = [this](BindGroupLayoutHandle layout, Renderer *renderer,
                                             const Material *) { return makeBindGroups(renderer, layout); },
                  .updateFrame = [this](uint32_t frame) { writeFrame(frame); },
                  .bind = {},
                  .update = {},
                  .recordUploads = {},
                  .release = {} })
{
}

// Makes one group per frame in flight, all without resources. writeFrame fills a slot's group
// later, so the group of one slot can be rewritten while the GPU still reads that of another.
Render::BindGroupCollection StereoForwardAlgorithm::CompositingPassBindGroup::makeBindGroups(Renderer *renderer,
                                                                                           BindGroupLayoutHandle layout)
{
    Render::BindGroupCollection collection{ .set = CompositingSet, .bindGroups = {} };
    for (uint32_t frame = 0; frame < FramesInFlight; ++frame)
        collection.bindGroups.push_back(
                renderer->device()->createBindGroup({ .label = "compositing", .layout = layout, .resources = {} }));
    return collection;
}

void StereoForwardAlgorithm::CompositingPassBindGroup::writeFrame(uint32_t frame)
{
    // The range test comes first because it guards the array access after it. A slot without a
    // view is left as it is.
    if (frame >= FramesInFlight || !stereoViews[frame].isValid())
        return;
    // Groups are kept per layout, and each layout's group for this slot gets the view. With two
    // layouts and frame 1, index 1 of both collections is written and the other slots stay
    // untouched.
    for (auto &[layout, collection] : m_collections) {
        if (frame >= collection.bindGroups.size())
            continue;
        // Binding 0 has to match the layout made in createCompositingResources, and the stereo
        // image must be in the shader-read layout by the time the compositing pass samples it.
        collection.bindGroups[frame].update(
                { .binding = 0,
                  .resource = VelGpu::TextureViewSamplerBinding{ .textureView = stereoViews[frame],
                                                                 .sampler = sampler,
                                                                 .layout = VelGpu::TextureLayout::ShaderReadOnlyOptimal },
                  .arrayElement = 0 });
    }
}

glm::mat4 StereoForwardAlgorithm::preRotationMatrix(uint32_t rotation)
{
    return Forward::BuildingBlocks::preRotationMatrix(rotation);
}

void StereoForwardAlgorithm::computeCameraData(StereoCamera *camera_, Forward::BuildingBlocks::CameraData &record,
                                               const Forward::BuildingBlocks::RenderTargetResources &resources,
                                               uint32_t eye)
{
    const VelGpu::Extent2D extent = resources.viewportExtent();
    // The eye number is cast without a range check, so callers must pass 0, 1 or 2.
    Forward::BuildingBlocks::computeCameraData(camera_, record, extent.width, extent.height, resources.preRotation(),
                                               static_cast<Forward::BuildingBlocks::Eye>(eye));
}

namespace {

// No vertex input is described, so the vertex shader has to produce its positions without vertex
// buffers. The two shader modules are locals and go when the function returns; Vulkan needs them
// only while the pipeline is being created.
VelGpu::GraphicsPipeline createCompositingPipeline(VelGpu::Device &device, const EmbeddedFileSystem &files,
                                                   const char *vertexPath, const char *fragmentPath,
                                                   VelGpu::Handle<VelGpu::PipelineLayout_t> layout,
                                                   VelGpu::Format colorFormat, VelGpu::Format depthFormat,
                                                   uint32_t samples)
{
    const EmbeddedFile vertexFile = files.open(vertexPath);
    const EmbeddedFile fragmentFile = files.open(fragmentPath);
    const VelGpu::ShaderModule vertex = device.createShaderModule(spirvWords(vertexFile));
    const VelGpu::ShaderModule fragment = device.createShaderModule(spirvWords(fragmentFile));

    VelGpu::GraphicsPipelineOptions options;
    options.shaderStages = { { .shaderModule = vertex, .stage = VertexStage },
                             { .shaderModule = fragment, .stage = FragmentStage } };
    options.layout = layout;
    options.renderTargets = { { .format = colorFormat, .writeMask = 0xF, .blending = {} } };
    // The depth format is given although depth is neither tested nor written, because the pipeline
    // must be compatible with the pass's depth attachment. The composed image thus leaves the
    // depth values alone for the overlays that draw after it in the same pass.
    options.depthStencil = { .format = depthFormat,
                             .depthTestEnabled = false,
                             .depthWritesEnabled = false,
                             .depthCompareOperation = VelGpu::CompareOperation::Always };
    // Back faces are culled, so the vertex shaders must emit their triangles counter-clockwise or
    // nothing appears.
    options.primitive = { .topology = VelGpu::PrimitiveTopology::TriangleList,
                          .cullMode = VelGpu::CullModeFlagBits::Back,
                          .frontFace = VelGpu::FrontFace::CounterClockwise,
                          .polygonMode = VelGpu::PolygonMode::Fill };
    // Has to equal the sample count of the pass the pipeline is used in, so a change of samples
    // calls for new pipelines.
    options.multisample = { .samples = samples, .sampleMasks = { 0xFFFFFFFFu } };
    options.viewCount = 1;
    return device.createGraphicsPipeline(options);
}

} // namespace

// Builds in order of dependency: bind group layout, pipeline layout, both pipelines, sampler, then
// the bind groups. The bindGroup object itself must already exist. If a shader is missing, the
// exception leaves the layouts made and the made flag unset, a state releaseCompositingResources
// recognises.
void StereoForwardAlgorithm::createCompositingResources(Renderer *renderer_, RenderTarget *present, uint32_t samples_)
{
    VelGpu::Device &device = *renderer_->device();
    const EmbeddedFileSystem &files = shaderResources();
    CompositingResources &resources = compositingResources;
    resources.bindGroupLayout = device.createBindGroupLayout(
            { .label = "compositing",
              .bindings = { { .binding = 0,
                              .count = 1,
                              .resourceType = VelGpu::ResourceBindingType::CombinedImageSampler,
                              .shaderStages = FragmentStage,
                              .flags = 0,
                              .immutableSamplers = {} } } });
    // Both pipelines share this layout, so the same bind group and the four-byte fragment push
    // constant fit either one.
    resources.pipelineLayout = device.createPipelineLayout(
            { .label = "compositing",
              .bindGroupLayouts = { resources.bindGroupLayout.handle() },
              .pushConstantRanges = { { .offset = 0, .size = 4, .shaderStages = FragmentStage } } });
    const VelGpu::Format colorFormat = present->colorFormat();
    const VelGpu::Format depthFormat = present->depthFormat();
    resources.stereoPipeline = createCompositingPipeline(device, files, "shaders/stereo/stereo-fsq.vert.spv",
                                                         "shaders/stereo/stereo-fsq.frag.spv",
                                                         resources.pipelineLayout.handle(), colorFormat, depthFormat,
                                                         samples_);
    // Made along with the other pipeline whatever the current mode, so switching to or from
    // anaglyph creates nothing.
    resources.anaglyphPipeline = createCompositingPipeline(device, files, "shaders/stereo/anaglyph-fsq.vert.spv",
                                                           "shaders/stereo/anaglyph-fsq.frag.spv",
                                                           resources.pipelineLayout.handle(), colorFormat, depthFormat,
                                                           samples_);
    resources.sampler = device.createSampler({ .label = "compositing",
                                               .magFilter = VelGpu::FilterMode::Nearest,
                                               .minFilter = VelGpu::FilterMode::Nearest,
                                               .mipmapFilter = VelGpu::MipmapFilterMode::Nearest,
                                               .u = VelGpu::AddressMode::Repeat,
                                               .v = VelGpu::AddressMode::Repeat,
                                               .w = VelGpu::AddressMode::Repeat,
                                               .lodMinClamp = 0.0f,
                                               .lodMaxClamp = 2147483648.0f });
    // writeFrame puts this handle into every descriptor it writes, so it must be set before a slot
    // is first written.
    resources.bindGroup->sampler = resources.sampler.handle();
    resources.bindGroup->createBindGroups(resources.bindGroupLayout.handle(), renderer_, nullptr);
    resources.made = true;
    resources.colorFormat = colorFormat;
    resources.depthFormat = depthFormat;
    resources.samples = samples_;
    // The bind groups are new: every slot's stereo view is written again.
    stereoViews = {};
}

void StereoForwardAlgorithm::releaseCompositingResources(bool waitIdle)
{
    CompositingResources &resources = compositingResources;
    // Testing made alone would miss a creation that threw halfway, where only the layouts exist.
    if (!resources.made && !resources.stereoPipeline.isValid() && !resources.bindGroupLayout.isValid())
        return;
    // Pipelines and layouts are destroyed at once; frames in flight may still draw with them.
    if (waitIdle && renderer)
        renderer->device()->waitUntilIdle();
    // Released while the layout they were made from still exists. With waitIdle false, the caller
    // answers for no frame still using the pipelines destroyed below.
    resources.bindGroup->releaseBindGroups(renderer ? renderer->threadResourceDeleter() : nullptr);
    resources.bindGroup->stereoViews = {};
    resources.stereoPipeline = {};
    resources.anaglyphPipeline = {};
    resources.pipelineLayout = {};
    resources.bindGroupLayout = {};
    resources.sampler = {};
    resources.made = false;
    // Undefined formats and zero samples match no usable target, so a later comparison with the
    // present target finds a difference.
    resources.colorFormat = VelGpu::Format::UNDEFINED;
    resources.depthFormat = VelGpu::Format::UNDEFINED;
    resources.samples = 0;
    stereoViews = {};
}

} // namespace Brisel
