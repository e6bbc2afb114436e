// One change of the program camera's eye distance, and one of its focus distance, with the
// camera's notifications connected to the renderer as the shell connects them: the change fans out
// to the main and top-view cameras, the frustums, the focus plane, the focus area and the cursor's
// scale. The reference is a plain assignment of the camera's values.
#include <xcb_brisel_window.h>
#include <xvfb_display.h>

#include <renderer/brisel/brisel_renderer.h>
#include <renderer/brisel/brisel_window.h>
#include <renderer/brisel/cursor.h>
#include <renderer/brisel/focus_area.h>
#include <renderer/brisel/frustum.h>
#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/stereo_camera.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/buffer.h>

#include <VelFoundation/core_application.h>
#include <VelGpu/device.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The shell's window answers size queries from the values its window system last told it; the
// tests' window asks the X server at every call. This one keeps the sizes the X window
// had once its device was made, so that the benchmark measures the scene, not the X server's round
// trips.
class SizeKeepingWindow : public tav::brisel::BriselWindow
{
public:
    explicit SizeKeepingWindow(OkrelTest::XcbBriselWindow &window)
        : m_window(window)
    {
    }

    uint32_t width() const override { return m_width; }
    uint32_t height() const override { return m_height; }
    tav::brisel::SurfaceRect surfaceRect() const override { return m_surfaceRect; }
    glm::vec2 cursorPosition() const override { return glm::vec2(m_surfaceRect.width, m_surfaceRect.height) * 0.5f; }
    float devicePixelRatio() const override { return 1.0f; }
    VelGpu::Instance *gpuInstance() override { return m_window.gpuInstance(); }
    VelGpu::Surface *surface() override { return m_window.surface(); }
    // The X window's sizes are known once its device exists.
    VelGpu::Device createDevice() override
    {
        VelGpu::Device device = m_window.createDevice();
        m_width = m_window.width();
        m_height = m_window.height();
        m_surfaceRect = m_window.surfaceRect();
        return device;
    }

private:
    OkrelTest::XcbBriselWindow &m_window;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    tav::brisel::SurfaceRect m_surfaceRect;
};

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
        m_sizeKeepingWindow = std::make_unique<SizeKeepingWindow>(*m_window);
        m_renderer = std::make_unique<tav::brisel::BriselRenderer>(m_sizeKeepingWindow.get(), camera,
                                                                   [](std::string_view, std::any) {});
        camera.viewChanged.connect([this](tav::StereoCamera *) { m_renderer->updateCameraView(); });
        camera.projectionChanged.connect([this](tav::StereoCamera *) { m_renderer->updateCameraProjection(); });
        m_renderer->createAspects(std::make_shared<tav::ModelNavParameters>(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        camera.position.set(glm::vec3(0.0f, 1.0f, 8.0f));
        camera.setViewDirection(glm::vec3(0.0f, 0.0f, -1.0f));
        camera.aspectRatio.set(1.6f);
        for (int i = 0; i < 4; ++i)
            m_application.processEvents(0);
        followFanOut();
    }

    // Counts the changes that reach the scene's elements, to show that the change fans out.
    void followFanOut()
    {
        tav::brisel::BriselRenderer &r = *m_renderer;
        const auto count = [this](const auto &) { ++changes; };
        r.mainCamera->leftEyeViewMatrix.valueChanged.connect(count);
        r.mainCamera->convergenceDistance.valueChanged.connect(count);
        r.topViewStereoCamera->leftEyeViewMatrix.valueChanged.connect(count);
        r.leftFrustum()->eyeViewMatrix.valueChanged.connect(count);
        r.rightFrustum()->convergenceDistance.valueChanged.connect(count);
        r.focusArea()->vertexBuffer()->data.valueChanged.connect(count);
        r.cursor()->cursorTransform()->scale.valueChanged.connect(count);
    }

    uint64_t changes = 0;

    ~RendererScene()
    {
        m_renderer.reset();
        m_sizeKeepingWindow.reset();
        m_window.reset();
    }

    tav::OrbitalStereoCamera camera;

private:
    OkrelTest::XvfbDisplay m_display{ 640, 480 };
    VelFoundation::CoreApplication m_application;
    std::unique_ptr<OkrelTest::GpuTestInstance> m_gpu;
    std::unique_ptr<OkrelTest::XcbBriselWindow> m_window;
    std::unique_ptr<SizeKeepingWindow> m_sizeKeepingWindow;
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
    state.counters["scene changes"] = benchmark::Counter(double(scene.changes), benchmark::Counter::kAvgIterations);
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
    state.counters["scene changes"] = benchmark::Counter(double(scene.changes), benchmark::Counter::kAvgIterations);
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
