/*
 * Stands up an engine with a real render aspect and a stereo camera for each test, draws one phase
 * into a two-layer target and returns the pixels for comparison. SetUp() hands the aspect and the
 * scene to the engine and keeps raw pointers to them, so these are valid while m_engine lives.
 * install() has to come before resize() and captureLayers(), because it creates the extent and the
 * algorithm that those two use. A capture holds both eyes side by side; layerOf() cuts one eye out
 * and imagesMatch() compares it within a tolerance.
 */
#include "scene_frame_fixture.h"

#include "run_folder.h"

#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/camera.h>
#include <Brisel/core/entity.h>
#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <sstream>

namespace TavTest {

void SceneFrameTest::SetUp()
{
    enterRunFolder();
    RendererTest::SetUp();
    // A fatal assertion in the base SetUp() returns from that function alone, so without this
    // check the code below would run on a half-built fixture.
    if (HasFatalFailure())
        return;
    // The fixture's engine stands the renderer in for the aspect; the scene needs the real one.
    m_engine.reset();
    m_aspect = nullptr;
    m_engine = std::make_unique<Brisel::AspectEngine>();
    // The engine takes ownership of the aspect. The downcast is valid because the object
    // registered here is a RenderAspect.
    m_renderAspect = static_cast<Brisel::RenderAspect *>(
            m_engine->registerAspect(std::make_unique<Brisel::RenderAspect>(createDevice())));
    m_renderer = m_renderAspect->renderer();
    auto root = std::make_unique<Brisel::Entity>();
    // The raw pointer is taken before the move further down empties root. The camera is made as a
    // child, so it lives and dies with this entity.
    m_root = root.get();
    m_camera = m_root->createChild<Brisel::StereoCamera>();
    m_engine->setRootEntity(std::move(root));
}

void SceneFrameTest::TearDown()
{
    // The engine lets go of the scene before the renderer and its algorithm go.
    m_engine.reset();
    // Both are borrowed pointers, cleared once the engine is gone so that the base TearDown()
    // finds no stale renderer.
    m_renderer = nullptr;
    m_algorithm = nullptr;
    RendererTest::TearDown();
}

VelGpu::AdapterFeatures SceneFrameTest::deviceFeatures(const VelGpu::AdapterFeatures &available) const
{
    // Copies the adapter's own answer instead of setting true, since asking for a feature the
    // adapter lacks makes device creation fail.
    VelGpu::AdapterFeatures features = RendererTest::deviceFeatures(available);
    features.wideLines = available.wideLines;
    return features;
}

void SceneFrameTest::install(const Brisel::StereoForwardAlgorithm::RenderPhase &phase,
                             Brisel::RenderAlgorithm::SamplesCount samples)
{
    using Brisel::RenderTargetRef;
    // The fixture keeps its share of the watcher so that resize() can change the target's size
    // after the algorithm has been handed over.
    m_extent = std::make_shared<OkrelTest::TestExtentWatcher>(m_width, m_height);
    auto algorithm = std::make_unique<OkrelTest::CapturingForwardAlgorithm>();
    algorithm->renderTargets.set({ { .kind = RenderTargetRef::Offscreen,
                                     .surface = {},
                                     .extentWatcher = m_extent,
                                     .layers = 2,
                                     .flags = RenderTargetRef::TransferSource | RenderTargetRef::Sampled } });
    // The layers as they are: what each eye's pass drew, with no composition after it.
    algorithm->compositingMode.set(5);
    algorithm->samples.set(samples);
    algorithm->clearColor.set(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    algorithm->camera.set(m_camera);
    algorithm->renderPhases.set({ phase });
    // Must be read before the move in the next statement; captureLayers() places its requests
    // through it.
    m_algorithm = algorithm.get();
    m_renderAspect->setRenderAlgorithm(std::move(algorithm));
    // A second install() in the same test swaps the algorithm on an engine that is already
    // running.
    if (!m_engine->running.get())
        m_engine->running.set(true);
}

void SceneFrameTest::resize(uint32_t width, uint32_t height)
{
    // The members follow the extent so that a later install() starts from the new size.
    m_width = width;
    m_height = height;
    m_extent->w = width;
    m_extent->h = height;
}

Image SceneFrameTest::captureLayers()
{
    std::optional<Image> image;
    m_algorithm->capture.requestCapture(
            { .renderTargetIndex = 0,
              .callback = [&image](const uint8_t *data, uint32_t width, uint32_t height, VelGpu::Format format,
                                   const VelGpu::SubresourceLayout &layout) {
                  // The width passed in is that of one eye, while a row holds both: 64 x 48 per
                  // eye gives a 128 x 48 image.
                  Image result{ 2 * width, height, {} };
                  result.pixels.resize(size_t(result.width) * height);
                  // Goes row by row because rowPitch may be larger than the pixels of a row, 512
                  // bytes at 64 per eye.
                  for (uint32_t y = 0; y < height; ++y)
                      std::memcpy(result.pixels.data() + size_t(y) * result.width, data + y * layout.rowPitch,
                                  size_t(result.width) * 4);
                  // Blue-first formats are reordered to red first, so that tests compare against
                  // one channel order whatever the target's format.
                  if (format == VelGpu::Format::B8G8R8A8_UNORM || format == VelGpu::Format::B8G8R8A8_SRGB) {
                      for (Rgba8 &pixel : result.pixels)
                          std::swap(pixel[0], pixel[2]);
                  }
                  image = std::move(result);
              } });
    // The callback runs during some later frame, so frames are drawn until the image arrives, four
    // at most.
    for (int i = 0; i < 4 && !image; ++i)
        runFrame();
    // A failed EXPECT does not stop the test, hence the empty image as the fallback below.
    EXPECT_TRUE(image.has_value()) << "no capture of the stereo target";
    return image.value_or(Image{});
}

Brisel::StereoForwardAlgorithm::RenderPhase makePhase(uint32_t layerMask, uint32_t type, bool depthTest,
                                                      BlendFactors blend, VelGpu::PrimitiveTopology topology)
{
    // Vulkan's blend values, as the GPU layer takes them.
    constexpr uint32_t Add = 0;
    constexpr uint32_t SourceAlpha = 6;
    constexpr uint32_t OneMinusSourceAlpha = 7;
    constexpr uint32_t DestinationAlpha = 8;

    Brisel::StereoForwardAlgorithm::RenderPhase phase;
    phase.layerMask = layerMask;
    phase.type = type;
    Brisel::RenderStateSetOptions options;
    options.primitiveRasterizer.topology = topology;
    options.depthStencil.depthTestEnabled = depthTest;
    // Off even when the depth test is on, so shapes in the phase do not hide one another through
    // depth.
    options.depthStencil.depthWritesEnabled = false;
    options.depthStencil.depthCompareOperation = depthTest ? VelGpu::CompareOperation::Less : VelGpu::CompareOperation::Always;
    if (blend != BlendFactors::None) {
        // White at alpha 0.25 over grey 0.5 gives 0.25 + 0.75 * 0.5 = 0.625 with
        // OneMinusSourceAlpha. With DestinationAlpha over the opaque clear colour it gives 0.25 +
        // 1 * 0.5 = 0.75, so what lies beneath is not dimmed.
        const uint32_t destination = blend == BlendFactors::SourceAlphaOverDestinationAlpha ? DestinationAlpha : OneMinusSourceAlpha;
        const VelGpu::BlendComponent component{ .operation = Add, .srcFactor = SourceAlpha, .dstFactor = destination };
        options.colorBlend.renderTargets = { { .format = VelGpu::Format::UNDEFINED,
                                               .writeMask = 0xF,
                                               .blending = { .blendingEnabled = true, .color = component, .alpha = component } } };
    }
    phase.renderStates = Brisel::RenderStateSet(options);
    return phase;
}

// Layer is 0 or 1. In a 128-wide capture, pixel (3, 2) of layer 1 is read from index 2 * 128 + 64
// + 3 = 323.
Image layerOf(const Image &layers, uint32_t layer)
{
    const uint32_t width = layers.width / 2;
    Image result{ width, layers.height, {} };
    for (uint32_t y = 0; y < layers.height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            result.pixels.push_back(layers.pixels[size_t(y) * layers.width + layer * width + x]);
    }
    return result;
}

testing::AssertionResult imagesMatch(const Image &actual, const Image &expected, int channel, size_t differingPixels)
{
    // Checked first because the loop indexes both images with the same i.
    if (actual.width != expected.width || actual.height != expected.height || actual.pixels.size() != expected.pixels.size())
        return testing::AssertionFailure() << "sizes differ: " << actual.width << "x" << actual.height << " against "
                                           << expected.width << "x" << expected.height;
    size_t differing = 0;
    std::ostringstream first;
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        bool differs = false;
        // A difference equal to the tolerance still passes: with channel 2, 100 against 102 agrees
        // and 100 against 103 differs.
        for (size_t c = 0; c < 4; ++c)
            differs |= std::abs(int(actual.pixels[i][c]) - int(expected.pixels[i][c])) > channel;
        // The increment runs for each differing pixel, so the count stays complete although the
        // message describes just the first five.
        if (differs && differing++ < 5) {
            first << " (" << i % actual.width << ", " << i / actual.width << "): (" << int(actual.pixels[i][0]) << ", "
                  << int(actual.pixels[i][1]) << ", " << int(actual.pixels[i][2]) << ", " << int(actual.pixels[i][3])
                  << ") against (" << int(expected.pixels[i][0]) << ", " << int(expected.pixels[i][1]) << ", "
                  << int(expected.pixels[i][2]) << ", " << int(expected.pixels[i][3]) << ")";
        }
    }
    // Exactly differingPixels differing pixels is still a match.
    if (differing > differingPixels)
        return testing::AssertionFailure() << differing << " pixels differ, first:" << first.str();
    return testing::AssertionSuccess();
}

} // namespace TavTest
