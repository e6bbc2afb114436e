#pragma once

#include "renderer_fixture.h"
#include "stereo_forward_frame_fixture.h"

#include <image_comparison.h>

#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace Brisel {
class Entity;
class RenderAspect;
class StereoCamera;
} // namespace Brisel

namespace TavTest {

using OkrelTest::Image;
using OkrelTest::Rgba8;

// The clear colour of every frame.
inline constexpr Rgba8 Black{ 0, 0, 0, 255 };

// A colour channel as the target's eight-bit unorm format stores it.
inline uint8_t unorm(float value)
{
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// The scene's elements drawn as the program draws them: an engine with the render aspect over a
// root entity holding a stereo camera, the framework's stereo forward algorithm drawing the phases
// a test gives into a two-layer offscreen target, presented as it is (compositing mode 5) and read
// back through the capture recorder.
// The program's shaders are read from the run folder.
class SceneFrameTest : public OkrelTest::RendererTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // The program asks for every feature the adapter has; the scene's lines need wide lines.
    VelGpu::AdapterFeatures deviceFeatures(const VelGpu::AdapterFeatures &available) const override;

    // Installs the algorithm with one phase; the stereo target is width x height per eye.
    void install(const Brisel::StereoForwardAlgorithm::RenderPhase &phase,
                 Brisel::RenderAlgorithm::SamplesCount samples = Brisel::RenderAlgorithm::SamplesCount::Samples1);
    // The stereo target's two layers side by side, after the next frames.
    Image captureLayers();
    void resize(uint32_t width, uint32_t height);

    uint32_t m_width = 64;
    uint32_t m_height = 48;
    Brisel::RenderAspect *m_renderAspect = nullptr;
    Brisel::Entity *m_root = nullptr;
    Brisel::StereoCamera *m_camera = nullptr;
    OkrelTest::CapturingForwardAlgorithm *m_algorithm = nullptr;
    std::shared_ptr<OkrelTest::TestExtentWatcher> m_extent;
};

// The phase states of the program's layers, as the application renderer builds them.
enum class BlendFactors { None, SourceAlphaOverOneMinusSourceAlpha, SourceAlphaOverDestinationAlpha };
Brisel::StereoForwardAlgorithm::RenderPhase makePhase(uint32_t layerMask, uint32_t type, bool depthTest,
                                                      BlendFactors blend,
                                                      VelGpu::PrimitiveTopology topology = VelGpu::PrimitiveTopology::TriangleList);

// One layer of a side-by-side capture.
Image layerOf(const Image &layers, uint32_t layer);
// Whether two images agree within channel tolerance everywhere but at most differingPixels pixels
// (the rasterised edges of shapes).
testing::AssertionResult imagesMatch(const Image &actual, const Image &expected, int channel, size_t differingPixels);

} // namespace TavTest
