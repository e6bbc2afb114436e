/*
 * Brings up the application, an X window and the renderer on a GPU instance for each test, and
 * takes them down in reverse order. A test builds the scene, changes the camera or the renderer's
 * properties, and then runs frames, since nothing is drawn until a frame is requested and the
 * application's events are processed. What the renderer reports meanwhile is appended to one list,
 * which tests read by index to see only the newer entries.
 */
#include "brisel_renderer_fixture.h"

#include "run_folder.h"

#include <renderer/brisel/model_import.h>

#include <VelFoundation/core_application.h>

namespace tav::brisel::Private {

struct BriselRendererAccess {
    static size_t runningModelImports(const BriselRenderer &renderer)
    {
        // There may be no current import, so it is tested for null; the abandoned list must hold
        // no null. A current import that has ended and two abandoned ones, one still running,
        // count as 1.
        size_t running = renderer.m_modelImport && !renderer.m_modelImport->ended() ? 1 : 0;
        for (const std::unique_ptr<ModelImport> &import : renderer.m_abandonedImports)
            running += import->ended() ? 0 : 1;
        return running;
    }
};

} // namespace tav::brisel::Private

namespace TavTest {

void BriselRendererTest::SetUp()
{
    ASSERT_TRUE(m_display.isRunning());
    TavTest::enterRunFolder();
    GpuTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is asked for here
    // before m_gpu is used.
    if (HasFatalFailure())
        return;
    m_application = std::make_unique<VelFoundation::CoreApplication>();
    m_window = std::make_unique<OkrelTest::XcbBriselWindow>(m_gpu->instance(), 96, 64);
    // The key arrives as a view, so it is copied into a string that can outlive the call.
    m_renderer = std::make_unique<tav::brisel::BriselRenderer>(
            m_window.get(), m_camera,
            [this](std::string_view key, std::any value) { m_reports.push_back({ std::string(key), std::move(value) }); });
}

void BriselRendererTest::TearDown()
{
    // The renderer's device and swapchain go before the window and its surface.
    m_renderer.reset();
    // Resetting an empty pointer does nothing, so this also works after a SetUp that stopped
    // early.
    m_window.reset();
    m_application.reset();
    GpuTest::TearDown();
}

void BriselRendererTest::build()
{
    m_renderer->createAspects(m_navigation, glm::vec4(0.2f, 0.2f, 0.2f, 1.0f));
}

void BriselRendererTest::runFrames(int count)
{
    // The engine draws on demand: each pass asks for its frame, as a change would.
    for (int i = 0; i < count; ++i) {
        m_renderer->aspectEngine().requestFrame();
        m_application->processEvents(0);
    }
}

OkrelTest::Image BriselRendererTest::capture()
{
    OkrelTest::Image image;
    m_renderer->screenshot([&image](const unsigned char *data, unsigned int width, unsigned int height) {
        image.width = width;
        image.height = height;
        // Widening before the multiplication keeps the product from wrapping in 32 bits. The data
        // is read as four bytes a pixel without row padding.
        image.pixels.resize(size_t(width) * height);
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = { data[i * 4], data[i * 4 + 1], data[i * 4 + 2], data[i * 4 + 3] };
    });
    // Empty pixels mean the screenshot has not arrived; after six frames without it the caller
    // gets an empty image.
    for (int i = 0; i < 6 && image.pixels.empty(); ++i)
        runFrames(1);
    return image;
}

std::vector<std::string> BriselRendererTest::reportedKeys(size_t from) const
{
    std::vector<std::string> keys;
    for (size_t i = from; i < m_reports.size(); ++i)
        keys.push_back(m_reports[i].key);
    return keys;
}

size_t BriselRendererTest::runningModelImports() const
{
    return tav::brisel::Private::BriselRendererAccess::runningModelImports(*m_renderer);
}

void BuiltBriselRendererTest::SetUp()
{
    BriselRendererTest::SetUp();
    if (HasFatalFailure())
        return;
    build();
}

void BriselRendererTest::lookFromTenUnitsBeforeTheOrigin(float aspectRatio)
{
    m_camera.aspectRatio.set(aspectRatio);
    m_camera.position.set(glm::vec3(0.0f, 0.0f, -10.0f));
    m_camera.setViewDirection(glm::vec3(0.0f, 0.0f, 1.0f));
    m_camera.setUpVector(glm::vec3(0.0f, 1.0f, 0.0f));
    // The same 10 units as the distance to the origin, which puts the convergence there.
    m_camera.focusDistance.set(10.0f);
    m_camera.eyeDistance.set(0.5f);
    m_camera.nearPlane.set(0.1f);
    m_camera.farPlane.set(100.0f);
    m_renderer->updateCameraView();
    m_renderer->updateCameraProjection();
}

void BuiltBriselRendererTest::showModelOnly()
{
    m_renderer->setCursorVisible(false);
    m_renderer->setProperty("show_focus_plane", false);
    m_renderer->setProperty("frustum_view_enabled", false);
}

} // namespace TavTest
