/*
 * Sets up a device on a CPU adapter for tests that record and submit GPU work, and reads the
 * results back into host memory. SetUp builds the API, instance, adapter, device and queue in
 * turn, and the helpers use those members, so they work only between SetUp and TearDown. The
 * helpers cover the path from a colour target and a triangle pipeline through submitAndWait to
 * readLayer, which copies into a linear image and unpacks its rows. The inspection methods look
 * objects up in the API's resource manager by handle.
 */
#include "gpu_recording_fixture.h"

#include <VelGpu/adapter.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/fence.h>
#include <VelGpu/vulkan/vulkan_acceleration_structure.h>
#include <VelGpu/vulkan/vulkan_bind_group.h>
#include <VelGpu/vulkan/vulkan_buffer.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_pipeline.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_sampler.h>
#include <VelGpu/vulkan/vulkan_texture.h>

#include <cstring>
#include <fstream>

namespace OkrelTest {

using namespace VelGpu;

// Defaulted here, where VulkanGraphicsApi is a complete type. The header only forward-declares it,
// and unique_ptr needs the full type to destroy it.
GpuRecordingTest::GpuRecordingTest() = default;
GpuRecordingTest::~GpuRecordingTest() = default;

std::vector<uint8_t> readMappedRows(Texture &readback, uint32_t rowBytes, uint32_t height)
{
    const SubresourceLayout layout = readback.getSubresourceLayout({});
    const auto *bytes = static_cast<const uint8_t *>(readback.map());
    std::vector<uint8_t> rows(static_cast<size_t>(rowBytes) * height);
    if (!bytes) {
        ADD_FAILURE() << "readback texture cannot be mapped";
        return rows;
    }
    // The driver may pad the rows of a linear image, so source rows are rowPitch apart while the
    // result is packed. With rowBytes 12 and a rowPitch of 64, row 2 is read from layout.offset +
    // 128 and written at 24.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&rows[size_t(y) * rowBytes], bytes + layout.offset + y * layout.rowPitch, rowBytes);
    readback.unmap();
    return rows;
}

std::vector<Rgba8> readTextureLayer(Device &device, Queue &queue, const Texture &texture, uint32_t layer, uint32_t width,
                                    uint32_t height)
{
    device.waitUntilIdle(); // the work that wrote the texture
    TextureOptions options;
    options.label = "readback";
    options.extent = { width, height, 1 };
    // Linear tiling gives the rows an address the CPU can compute, and GpuToCpu memory lets it map
    // them. An optimally tiled image has no such defined layout.
    options.tiling = TextureTiling::Linear;
    options.usage = TextureUsageFlagBits::TransferDstBit;
    options.memoryUsage = MemoryUsage::GpuToCpu;
    Texture readback = device.createTexture(options);

    CommandRecorder recorder = device.createCommandRecorder({ .queue = queue.handle() });
    // The new image holds nothing worth keeping, so its old layout can be Undefined and there is
    // no earlier access to wait for. General serves both the copy and the later host read.
    recorder.textureMemoryBarrier({ .srcStages = PipelineStage::TopOfPipe,
                                    .dstStages = PipelineStage::Transfer,
                                    .dstMask = Access::TransferWrite,
                                    .oldLayout = TextureLayout::Undefined,
                                    .newLayout = TextureLayout::General,
                                    .texture = readback });
    // Only the source picks a layer; the copy lands in the destination's default subresource.
    TextureCopyRegion region;
    region.srcSubresource.baseArrayLayer = layer;
    region.extent = { width, height, 1 };
    recorder.copyTextureToTexture({ .srcTexture = texture,
                                    .srcLayout = TextureLayout::TransferSrcOptimal,
                                    .dstTexture = readback,
                                    .dstLayout = TextureLayout::General,
                                    .regions = { region } });
    // A fence wait alone does not make transfer writes visible to the host, so this barrier hands
    // them to the Host stage before the image is mapped. The layout stays General.
    recorder.textureMemoryBarrier({ .srcStages = PipelineStage::Transfer,
                                    .srcMask = Access::TransferWrite,
                                    .dstStages = PipelineStage::Host,
                                    .dstMask = Access::HostRead,
                                    .oldLayout = TextureLayout::General,
                                    .newLayout = TextureLayout::General,
                                    .texture = readback });
    const CommandBuffer commandBuffer = recorder.finish();
    Fence done = device.createFence({ .label = "readback" });
    queue.submit({ .commandBuffers = { commandBuffer.handle() }, .signalFence = done });
    // The copy must be complete before the memory is read and before the recorder, command buffer
    // and readback image go out of scope.
    done.wait();

    // Texels are taken to be 4 bytes, so the packed rows are exactly as large as the pixel vector.
    // A 3 by 2 image gives 24 bytes and 6 pixels.
    const std::vector<uint8_t> rows = readMappedRows(readback, width * 4, height);
    std::vector<Rgba8> pixels(static_cast<size_t>(width) * height);
    std::memcpy(pixels.data(), rows.data(), rows.size());
    return pixels;
}

Texture GpuRecordingTest::createTexture(const TextureOptions &options)
{
    // The constructor gets a raw pointer to the API, which m_api owns and TearDown resets.
    return Texture(m_api.get(), m_device.handle(), options);
}

Buffer GpuRecordingTest::createBuffer(const BufferOptions &options, const void *initialData)
{
    return Buffer(m_api.get(), m_device.handle(), options, initialData);
}

void GpuRecordingTest::SetUp()
{
    GpuTest::SetUp();
    if (HasFatalFailure())
        return;
    m_api = std::make_unique<VulkanGraphicsApi>();
    m_instance = m_api->createInstanceFromExistingVkInstance(m_gpu->instance());
    m_adapter = m_instance.selectAdapter(AdapterDeviceType::Cpu);
    ASSERT_NE(m_adapter, nullptr);
    DeviceOptions options;
    // The virtual deviceFeatures chooses from what the adapter offers, since Vulkan refuses to
    // create a device with an unsupported feature.
    options.requestedFeatures = deviceFeatures(m_adapter->features());
    m_device = m_adapter->createDevice(options);
    ASSERT_TRUE(m_device.isValid());
    // Calling front() on an empty container is undefined, so this has to stop SetUp.
    ASSERT_FALSE(m_device.queues().empty());
    m_queue = m_device.queues().front();
}

void GpuRecordingTest::TearDown()
{
    // After a failed SetUp there may be no device to wait for. Otherwise the GPU must be done with
    // the device's objects before they are destroyed, and the members then go in reverse order of
    // creation, ahead of the base fixture's Vulkan instance.
    if (m_device.isValid())
        m_device.waitUntilIdle();
    m_queue = {};
    m_device = {};
    m_instance = {};
    m_api.reset();
    GpuTest::TearDown();
}

GpuTestInstanceOptions GpuRecordingTest::instanceOptions() const
{
    GpuTestInstanceOptions options;
    options.extensions = { VK_KHR_SURFACE_EXTENSION_NAME };
    return options;
}

AdapterFeatures GpuRecordingTest::deviceFeatures(const AdapterFeatures &available) const
{
    // Just these two features follow the adapter; the rest keep their defaults even where the
    // adapter has more to offer.
    AdapterFeatures features;
    features.multiView = available.multiView;
    features.sampleRateShading = available.sampleRateShading;
    return features;
}

std::vector<uint32_t> GpuRecordingTest::loadShader(const std::string &name)
{
    std::ifstream file(std::string(OKREL_GPU_RECORDING_SHADER_DIR) + "/" + name + ".spv", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // SPIR-V consists of 32-bit words, so up to 3 stray bytes at the end are dropped. A file that
    // cannot be opened reads as empty and gives no words, which fails the test without stopping
    // the caller.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    EXPECT_FALSE(words.empty()) << "missing shader " << name;
    return words;
}

Texture GpuRecordingTest::createColorTarget(uint32_t width, uint32_t height, uint32_t layers, uint32_t samples,
                                            Format format)
{
    TextureOptions options;
    options.label = "color target";
    options.format = format;
    options.extent = { width, height, 1 };
    options.arrayLayers = layers;
    options.samples = samples;
    options.usage = TextureUsageFlagBits::ColorAttachmentBit | TextureUsageFlagBits::TransferSrcBit;
    // A multisampled target goes without this usage, so transfer commands can copy from it but not
    // clear it or write to it.
    if (samples == 1)
        options.usage |= TextureUsageFlagBits::TransferDstBit;
    options.memoryUsage = MemoryUsage::GpuOnly;
    return createTexture(options);
}

GpuRecordingTest::TrianglePipeline GpuRecordingTest::createTrianglePipeline(uint32_t samples, uint32_t viewCount,
                                                                            Format format, float lineWidth)
{
    // The modules and the layout are returned along with the pipeline, so the caller holds all
    // four objects and decides when they are released.
    TrianglePipeline result;
    result.vertex = m_device.createShaderModule(loadShader("triangle.vert"));
    result.fragment = m_device.createShaderModule(loadShader("view_color.frag"));
    // The range starts at offset 0 and its 32 bytes have room for two colours of four floats, 2 *
    // 16. Only the fragment stage may read it.
    result.layout = m_device.createPipelineLayout(
            { .label = "triangle layout", .pushConstantRanges = { { 0, 32, VK_SHADER_STAGE_FRAGMENT_BIT } } });
    GraphicsPipelineOptions options;
    options.label = "triangle";
    options.shaderStages = { { result.vertex.handle(), VK_SHADER_STAGE_VERTEX_BIT, "main", {} },
                             { result.fragment.handle(), VK_SHADER_STAGE_FRAGMENT_BIT, "main", {} } };
    options.layout = result.layout;
    options.renderTargets = { { format } };
    options.multisample.samples = samples;
    options.viewCount = viewCount;
    options.primitive.lineWidth = lineWidth;
    result.pipeline = m_device.createGraphicsPipeline(options);
    return result;
}

// Blocks until the GPU signals a fence made for this one submission, so the caller can read
// results or release resources straight afterwards.
void GpuRecordingTest::submitAndWait(const CommandBuffer &commandBuffer)
{
    Fence fence = m_device.createFence({ .label = "submit" });
    m_queue.submit({ .commandBuffers = { commandBuffer.handle() }, .signalFence = fence });
    fence.wait();
}

Surface GpuRecordingTest::adoptSurface(VkSurfaceKHR surface)
{
    return m_api->createSurfaceFromExistingVkSurface(m_instance.handle(), surface);
}

std::vector<Rgba8> GpuRecordingTest::readLayer(const Texture &texture, uint32_t layer, uint32_t width, uint32_t height)
{
    return readTextureLayer(m_device, m_queue, texture, layer, width, height);
}

// Each overload asks the resource manager for the object behind the handle and takes a null
// pointer to mean it is gone. The handle's type picks the overload.
bool GpuRecordingTest::exists(Handle<Buffer_t> handle) const
{
    return m_api->resourceManager()->getBuffer(handle) != nullptr;
}

bool GpuRecordingTest::exists(Handle<Texture_t> handle) const
{
    return m_api->resourceManager()->getTexture(handle) != nullptr;
}

bool GpuRecordingTest::exists(Handle<TextureView_t> handle) const
{
    return m_api->resourceManager()->getTextureView(handle) != nullptr;
}

bool GpuRecordingTest::exists(Handle<Sampler_t> handle) const
{
    return m_api->resourceManager()->getSampler(handle) != nullptr;
}

bool GpuRecordingTest::exists(Handle<GraphicsPipeline_t> handle) const
{
    return m_api->resourceManager()->getGraphicsPipeline(handle) != nullptr;
}

bool GpuRecordingTest::exists(Handle<ShaderModule_t> handle) const
{
    return m_api->resourceManager()->getShaderModule(handle) != nullptr;
}

bool GpuRecordingTest::exists(Handle<BindGroupLayout_t> handle) const
{
    return m_api->resourceManager()->getBindGroupLayout(handle) != nullptr;
}

bool GpuRecordingTest::exists(Handle<BindGroup_t> handle) const
{
    return m_api->resourceManager()->getBindGroup(handle) != nullptr;
}

bool GpuRecordingTest::exists(Handle<AccelerationStructure_t> handle) const
{
    return m_api->resourceManager()->getAccelerationStructure(handle) != nullptr;
}

bool GpuRecordingTest::exists(Handle<PipelineLayout_t> handle) const
{
    return m_api->resourceManager()->getPipelineLayout(handle) != nullptr;
}

uint32_t GpuRecordingTest::liveGraphicsPipelines() const
{
    return m_api->resourceManager()->graphicsPipelineCount();
}

uint32_t GpuRecordingTest::livePipelineLayouts() const
{
    return m_api->resourceManager()->pipelineLayoutCount();
}

// Returns a copy, which stays valid after the layout is destroyed. An empty result can also come
// from a layout made without bindings; exists tells the two apart.
std::vector<ResourceBindingLayout> GpuRecordingTest::layoutBindings(Handle<BindGroupLayout_t> handle) const
{
    const VulkanBindGroupLayout *layout = m_api->resourceManager()->getBindGroupLayout(handle);
    return layout ? layout->bindings : std::vector<ResourceBindingLayout>();
}

GpuRecordingTest::TextureDescription GpuRecordingTest::describe(Handle<Texture_t> handle) const
{
    const VulkanTexture *texture = m_api->resourceManager()->getTexture(handle);
    if (!texture)
        return {};
    // The members are filled by position, so this order must match TextureDescription. Swapping
    // arrayLayers and samples would still compile, as both are uint32_t.
    return { texture->format, texture->extent, texture->arrayLayers, texture->samples, texture->usage };
}

GpuRecordingTest::TextureViewDescription GpuRecordingTest::describe(Handle<TextureView_t> handle) const
{
    const VulkanTextureView *view = m_api->resourceManager()->getTextureView(handle);
    // An unknown view reports MaxEnum as its type and a default handle as its texture.
    if (!view)
        return {};
    return { view->viewType, view->textureHandle };
}

GpuRecordingTest::GraphicsPipelineDescription GpuRecordingTest::describe(Handle<GraphicsPipeline_t> handle) const
{
    const VulkanGraphicsPipeline *pipeline = m_api->resourceManager()->getGraphicsPipeline(handle);
    // Zero samples mark an unknown pipeline, since a Vulkan pipeline has at least one.
    if (!pipeline)
        return {};
    return { pipeline->samples, pipeline->viewCount };
}

} // namespace OkrelTest
