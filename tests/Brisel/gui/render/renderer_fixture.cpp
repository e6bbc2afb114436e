#include "renderer_fixture.h"

#include <Brisel/core/aspect_engine.h>
#include <Brisel/gui/render/renderer.h>

#include <VelFoundation/core_application.h>
#include <VelGpu/adapter.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/fence.h>
#include <VelGpu/texture_options.h>

#include <cstring>

namespace OkrelTest {

void FrameAspect::onTick()
{
    ++ticks;
    if (renderer && renderer->prepareFrame()) {
        ++renderedFrames;
        renderer->render();
    }
}

RendererTest::RendererTest() = default;
RendererTest::~RendererTest() = default;

void RendererTest::SetUp()
{
    GpuRecordingTest::SetUp();
    if (HasFatalFailure())
        return;
    m_application = std::make_unique<VelFoundation::CoreApplication>();
    buildEngine(std::move(m_device));
}

void RendererTest::TearDown()
{
    // The engine's aspect owns the renderer, which destroys the device.
    m_engine.reset();
    m_application.reset();
    GpuRecordingTest::TearDown();
}

void RendererTest::buildEngine(VelGpu::Device device)
{
    m_engine.reset();
    m_engine = std::make_unique<Brisel::AspectEngine>();
    auto aspect = std::make_unique<FrameAspect>();
    m_renderer = aspect->addChild(std::make_unique<Brisel::Renderer>(aspect.get(), std::move(device),
                                                                     Brisel::AspectEngine::sharedExecutor()));
    aspect->renderer = m_renderer;
    m_aspect = aspect.get();
    m_engine->registerAspect(std::move(aspect));
}

VelGpu::Device RendererTest::createDevice()
{
    VelGpu::DeviceOptions options;
    options.requestedFeatures = deviceFeatures(m_adapter->features());
    return m_adapter->createDevice(options);
}

TestRenderAlgorithm *RendererTest::install(std::unique_ptr<TestRenderAlgorithm> algorithm)
{
    TestRenderAlgorithm *installed = algorithm.get();
    m_renderer->setRenderAlgorithm(std::move(algorithm));
    return installed;
}

void RendererTest::runFrame()
{
    m_engine->processFrame();
}

std::vector<Rgba8> RendererTest::readRendererLayer(const VelGpu::Texture &texture, uint32_t layer, uint32_t width,
                                                   uint32_t height)
{
    using namespace VelGpu;
    Device &device = *m_renderer->device();
    device.waitUntilIdle(); // the frames that wrote the texture
    TextureOptions options;
    options.label = "readback";
    options.extent = { width, height, 1 };
    options.tiling = TextureTiling::Linear;
    options.usage = TextureUsageFlagBits::TransferDstBit;
    options.memoryUsage = MemoryUsage::GpuToCpu;
    Texture readback = device.createTexture(options);

    CommandRecorder recorder = device.createCommandRecorder({ .queue = m_renderer->queue()->handle() });
    recorder.textureMemoryBarrier({ .srcStages = PipelineStage::TopOfPipe,
                                    .dstStages = PipelineStage::Transfer,
                                    .dstMask = Access::TransferWrite,
                                    .oldLayout = TextureLayout::Undefined,
                                    .newLayout = TextureLayout::General,
                                    .texture = readback });
    TextureCopyRegion region;
    region.srcSubresource.baseArrayLayer = layer;
    region.extent = { width, height, 1 };
    recorder.copyTextureToTexture({ .srcTexture = texture,
                                    .srcLayout = TextureLayout::TransferSrcOptimal,
                                    .dstTexture = readback,
                                    .dstLayout = TextureLayout::General,
                                    .regions = { region } });
    recorder.textureMemoryBarrier({ .srcStages = PipelineStage::Transfer,
                                    .srcMask = Access::TransferWrite,
                                    .dstStages = PipelineStage::Host,
                                    .dstMask = Access::HostRead,
                                    .oldLayout = TextureLayout::General,
                                    .newLayout = TextureLayout::General,
                                    .texture = readback });
    const CommandBuffer commandBuffer = recorder.finish();
    Fence done = device.createFence({ .label = "readback" });
    m_renderer->queue()->submit({ .commandBuffers = { commandBuffer.handle() }, .signalFence = done });
    done.wait();

    const SubresourceLayout layout = readback.getSubresourceLayout({});
    const auto *bytes = static_cast<const uint8_t *>(readback.map());
    std::vector<Rgba8> pixels(static_cast<size_t>(width) * height);
    if (!bytes) {
        ADD_FAILURE() << "readback texture cannot be mapped";
        return pixels;
    }
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&pixels[y * width], bytes + layout.offset + y * layout.rowPitch, width * 4);
    readback.unmap();
    return pixels;
}

} // namespace OkrelTest
