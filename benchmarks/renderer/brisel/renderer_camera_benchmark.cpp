// One change of the program camera's eye distance, and one of its focus distance, with the
// camera's notifications connected to the renderer as the shell connects them: the change fans out
// to the main and top-view cameras, the frustums, the focus plane, the focus area and the cursor's
// scale. The reference is a plain assignment of the camera's values.
#include <xcb_brisel_window.h>
#include <xvfb_display.h>

#include <renderer/brisel/brisel_renderer.h>
#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/stereo_camera.h>

#include <VelFoundation/core_application.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The renderer on an Xvfb window, built as the shell builds it and settled by a few frames.
class RendererScene
{
public:
    RendererScene()
    {
        if (!m_display.isRunning()) {
            std::fprintf(stderr, "No Xvfb for the renderer's window\n");
            std::exit(1);
        }
        m_gpu = std::make_unique<OkrelTest::GpuTestInstance>(OkrelTest::XcbBriselWindow::instanceOptions());
        m_window = std::make_unique<OkrelTest::XcbBriselWindow>(m_gpu->instance(), 320, 200);
        m_renderer = std::make_unique<tav::brisel::BriselRenderer>(m_window.get(), camera,
                                                                   [](std::string_view, std::any) {});
        camera.viewChanged.connect([this](tav::StereoCamera *) { m_renderer->updateCameraView(); });
        camera.projectionChanged.connect([this](tav::StereoCamera *) { m_renderer->updateCameraProjection(); });
        m_renderer->createAspects(std::make_shared<tav::ModelNavParameters>(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        camera.position.set(glm::vec3(0.0f, 1.0f, 8.0f));
        camera.setViewDirection(glm::vec3(0.0f, 0.0f, -1.0f));
        camera.aspectRatio.set(1.6f);
        for (int i = 0; i < 4; ++i)
            m_application.processEvents(0);
    }

    ~RendererScene()
    {
        m_renderer.reset();
        m_window.reset();
    }

    tav::OrbitalStereoCamera camera;

private:
    OkrelTest::XvfbDisplay m_display{ 640, 480 };
    VelFoundation::CoreApplication m_application;
    std::unique_ptr<OkrelTest::GpuTestInstance> m_gpu;
    std::unique_ptr<OkrelTest::XcbBriselWindow> m_window;
    std::unique_ptr<tav::brisel::BriselRenderer> m_renderer;
};

// The camera's values as a plain record, copied into the scene's plain copy of them.
struct PlainCamera {
    float eyeDistance = 0.06f;
    float focusDistance = 10.0f;
    float fov = 45.0f;
    float aspectRatio = 1.6f;
    float nearPlane = 0.1f;
    float farPlane = 1000.0f;
    std::array<float, 3> position{ 0.0f, 1.0f, 8.0f };
    std::array<float, 3> viewDirection{ 0.0f, 0.0f, -1.0f };
    std::array<float, 3> upVector{ 0.0f, 1.0f, 0.0f };
    bool flipped = false;
};

void RendererEyeDistanceChange(benchmark::State &state)
{
    RendererScene scene;
    const float distances[] = { 0.065f, 0.06f };
    size_t i = 0;
    for (auto _ : state)
        scene.camera.eyeDistance.set(distances[i++ & 1]);
}

void RendererEyeDistanceChange_Reference(benchmark::State &state)
{
    PlainCamera source;
    PlainCamera scene;
    const float distances[] = { 0.065f, 0.06f };
    size_t i = 0;
    for (auto _ : state) {
        source.eyeDistance = distances[i++ & 1];
        benchmark::DoNotOptimize(source);
        scene = source;
        benchmark::DoNotOptimize(scene);
    }
}

void RendererFocusDistanceChange(benchmark::State &state)
{
    RendererScene scene;
    const float distances[] = { 12.0f, 10.0f };
    size_t i = 0;
    for (auto _ : state)
        scene.camera.focusDistance.set(distances[i++ & 1]);
}

void RendererFocusDistanceChange_Reference(benchmark::State &state)
{
    PlainCamera source;
    PlainCamera scene;
    const float distances[] = { 12.0f, 10.0f };
    size_t i = 0;
    for (auto _ : state) {
        source.focusDistance = distances[i++ & 1];
        benchmark::DoNotOptimize(source);
        scene = source;
        benchmark::DoNotOptimize(scene);
    }
}

} // namespace

BENCHMARK(RendererEyeDistanceChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(RendererEyeDistanceChange_Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(RendererFocusDistanceChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(RendererFocusDistanceChange_Reference)->Unit(benchmark::kMicrosecond);
