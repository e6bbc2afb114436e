/*
 * Sets up a renderer on a real device inside an aspect engine and takes it down again. SetUp moves
 * the recording fixture's device into buildEngine, where a frame aspect takes the renderer as its
 * child and the engine takes the aspect, so the raw pointers kept here only borrow. runFrame goes
 * through the engine, whose tick reaches onTick.
 */
#include "renderer_fixture.h"

#include <Brisel/core/aspect_engine.h>
#include <Brisel/gui/render/renderer.h>

#include <VelFoundation/core_application.h>
#include <VelGpu/adapter.h>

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
    // A fatal failure in the base only leaves its own SetUp, so it must be tested before the
    // device is used.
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
    // Both pointers are taken before the aspect is moved into the engine.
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
    // Uses the renderer's device, since SetUp moved m_device away.
    return readTextureLayer(*m_renderer->device(), *m_renderer->queue(), texture, layer, width, height);
}

} // namespace OkrelTest
