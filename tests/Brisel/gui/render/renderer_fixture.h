#pragma once

#include "test_render_algorithm.h"

#include <gpu_recording_fixture.h>

#include <Brisel/core/aspect.h>

#include <VelGpu/device.h>
#include <VelGpu/texture.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Brisel {
class AspectEngine;
class Renderer;
} // namespace Brisel

namespace VelFoundation {
class CoreApplication;
}

namespace OkrelTest {

// Stands in for the render aspect: owns the renderer as an object child and runs its frame on
// every tick, as the aspect does after draining its trackers.
class FrameAspect : public Brisel::Aspect
{
public:
    void onTick() override;

    Brisel::Renderer *renderer = nullptr;
    // Ticks whose prepareFrame returned true, and all ticks.
    int renderedFrames = 0;
    int ticks = 0;
};

// A lavapipe device handed to a renderer under an aspect engine, as the application sets it up,
// with an application object for the engine's update events.
class RendererTest : public GpuRecordingTest
{
protected:
    RendererTest();
    ~RendererTest() override;
    void SetUp() override;
    void TearDown() override;

    // A new engine with a frame aspect and a renderer on device, replacing any earlier one.
    void buildEngine(VelGpu::Device device);
    // A further device like the fixture's, for a second renderer.
    VelGpu::Device createDevice();
    // Installs the algorithm and returns it, still owned by the renderer.
    TestRenderAlgorithm *install(std::unique_ptr<TestRenderAlgorithm> algorithm);
    // One engine frame, as the application's event loop runs it.
    void runFrame();
    // Copies one layer of a texture of the renderer's device, in transfer-source layout.
    std::vector<Rgba8> readRendererLayer(const VelGpu::Texture &texture, uint32_t layer, uint32_t width,
                                         uint32_t height);

    std::unique_ptr<VelFoundation::CoreApplication> m_application;
    std::unique_ptr<Brisel::AspectEngine> m_engine;
    FrameAspect *m_aspect = nullptr;
    Brisel::Renderer *m_renderer = nullptr;
};

} // namespace OkrelTest
