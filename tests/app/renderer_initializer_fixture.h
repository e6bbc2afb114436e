#pragma once

#include "recording_renderer.h"
#include "shell_test_fixture.h"

#include <app/renderer_initializer.h>

#include <controllers/camera_controller.h>
#include <controllers/cursor_controller.h>
#include <controllers/misc_controller.h>
#include <controllers/scene_controller.h>
#include <controllers/space_mouse_controller.h>
#include <controllers/video_controller.h>

#include <glm/vec3.hpp>

#include <any>
#include <memory>

namespace OkrelTest {

// The renderer initializer over the tests' window and the recording renderer, with the state that
// the configuration file and media opening set within reach.
class TestInitializer : public tav::qt::RendererInitializer<TestRenderWindow, RecordingRenderer>
{
public:
    using RendererInitializer::RendererInitializer;
    using RendererInitializer::m_aspectRatioAutodetect;
    using RendererInitializer::m_autoplayVideo;
    using RendererInitializer::m_backgroundColor;
    using RendererInitializer::m_cameraMappings;
    using RendererInitializer::m_currentAssetPath;
    using RendererInitializer::m_fastSeekOffset;
    using RendererInitializer::m_imageTranslation;
    using RendererInitializer::m_imageZoom;
    using RendererInitializer::m_sideBySideSuffixes;
    using RendererInitializer::m_sideBySideThreshold;
    using RendererInitializer::m_sidecarPath;
    using RendererInitializer::m_slowSeekOffset;
    using RendererInitializer::m_stretchSuffixes;
    using RendererInitializer::m_topBottomSuffixes;
    using RendererInitializer::m_topBottomThreshold;
};

// The main window on the tests' menu root with an 800 x 600 render window, and an initializer made
// by construct() with a recording renderer and 3D mouse that share one call log.
class InitializerTest : public testing::Test
{
public:
    InitializerTest();
    ~InitializerTest() override;

    // Makes the initializer (with the recording 3D mouse unless the factory is given).
    void construct();
    void construct(const tav::qt::SpacemouseFactory &factory);
    RecordingRenderer &renderer() { return *initializer->renderer(); }
    tav::OrbitalStereoCamera &programCamera() { return initializer->camera(); }
    // A model of unit size shown, the camera's planes back at the start's (0.1 to 1000): the eye
    // distance follows the focus only while a model gives it its units.
    void showUnitModelAtStartPlanes()
    {
        renderer().size = glm::vec3(1.0f);
        renderer().report("scene_loaded", std::any());
        programCamera().nearPlane.set(0.1f);
        programCamera().farPlane.set(1000.0f);
    }

    SettingsSandbox sandbox;
    CallLog log;
    tav::qt::MainWindow window{ QStringLiteral("Okrel Skelvor - v1.0.0 - 2025-12-10"), QSize(1920, 1080),
                                testMenuRoot() };
    RecordingWindow *renderWindow = new RecordingWindow;
    TestRenderWindow testWindow{ renderWindow };
    CameraController &camera = *window.sideMenu()->cameraController();
    CursorController &cursor = *window.sideMenu()->cursorController();
    MiscController &misc = *window.sideMenu()->miscController();
    SceneController &scene = *window.sideMenu()->sceneController();
    SpaceMouseController &spaceMouse = *window.sideMenu()->spaceMouseController();
    VideoController &video = *window.sideMenu()->videoController();
    RecordingSpacemouse *spacemouse = nullptr;
    std::unique_ptr<TestInitializer> initializer;
};

// The same, constructed.
class ConstructedInitializerTest : public InitializerTest
{
protected:
    ConstructedInitializerTest() { construct(); }
};

} // namespace OkrelTest
