#pragma once

#include <image_comparison.h>
#include <xcb_brisel_window.h>
#include <xvfb_display.h>

#include <renderer/brisel/brisel_renderer.h>
#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/stereo_camera.h>

#include <VelFoundation/core_application.h>

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

namespace TavTest {

// One report of the renderer's callback.
struct Report {
    std::string key;
    std::any value;
};

// The application renderer as the shell runs it: on an X window of a private Xvfb server with a
// real surface and a lavapipe device, in the run folder where the program's shaders and images are
// staged, with an application whose event loop delivers the engine's frames. The callback's reports
// are recorded.
class BriselRendererTest : public OkrelTest::GpuTest
{
protected:
    OkrelTest::GpuTestInstanceOptions instanceOptions() const override
    {
        return OkrelTest::XcbBriselWindow::instanceOptions();
    }

    void SetUp() override;
    void TearDown() override;

    // createAspects with the navigation parameters and a dark grey clear colour.
    void build();
    // Delivers the engine's posted update events, one frame each.
    void runFrames(int count);
    // Both eye layers side by side, as a screenshot copies them.
    OkrelTest::Image capture();
    // The camera 10 units before the origin on the z axis, looking at it, converging there, with
    // eyes 0.5 apart; the renderer takes the new view and projection.
    void lookFromTenUnitsBeforeTheOrigin(float aspectRatio);
    // The keys reported since index.
    std::vector<std::string> reportedKeys(size_t from = 0) const;
    // The renderer's import threads that have not ended: the current import and abandoned ones still
    // stopping or freeing what they built.
    size_t runningModelImports() const;

    OkrelTest::XvfbDisplay m_display{ 320, 240 };
    std::unique_ptr<VelFoundation::CoreApplication> m_application;
    std::unique_ptr<OkrelTest::XcbBriselWindow> m_window;
    tav::OrbitalStereoCamera m_camera;
    std::shared_ptr<tav::ModelNavParameters> m_navigation = std::make_shared<tav::ModelNavParameters>();
    std::vector<Report> m_reports;
    std::unique_ptr<tav::brisel::BriselRenderer> m_renderer;
};

// The same, with the scene built before each case.
class BuiltBriselRendererTest : public BriselRendererTest
{
protected:
    void SetUp() override;
    // Hides the 3D cursor, the focus plane and the frustums: pictures show the model and the focus area.
    void showModelOnly();
};

} // namespace TavTest
