// Opening models from the side menu with the program's renderer in its render window under Xvfb on
// lavapipe: a file the model importer refuses, or one with nothing to draw, is reported in a warning
// box and leaves the program ready for the next file; a model opens in the view that fitting it
// (key C) gives.
#include "bridge_test_fixture.h"
#include "media_test_support.h"
#include "qt_message_capture.h"
#include "shell_test_fixture.h"

#include <app/brisel_gui_application.h>
#include <app/brisel_renderer_qt.h>
#include <app/renderer_initializer.h>

#include <controllers/camera_controller.h>
#include <controllers/misc_controller.h>
#include <controllers/scene_controller.h>
#include <navigation/spacemouse.h>

#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>

#include <log_capture.h>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <wait_until.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using Initializer = tav::qt::RendererInitializer<BriselWindowQt, BriselRendererQt>;

class MediaOpeningInRendererTest : public testing::Test
{
protected:
    MediaOpeningInRendererTest()
    {
        window.setRenderWindow(bridge->window());
        window.resize(640, 400);
        window.show();
    }

    ~MediaOpeningInRendererTest() override
    {
        // The renderer and its device go before the window, as at the program's end.
        initializer.reset();
        bridge.reset();
    }

    void construct()
    {
        ASSERT_TRUE(waitUntilExposed(bridge->window()));
        initializer = std::make_unique<Initializer>(
                &window, bridge.get(), [](tav::StereoCamera *camera, std::shared_ptr<tav::ModelNavParameters> parameters) {
                    return std::make_unique<tav::Spacemouse>(camera, std::move(parameters));
                });
    }

    // The import runs on a thread of its own; its end reaches the shell through Qt's event loop.
    void waitForLoad() const
    {
        QElapsedTimer timer;
        timer.start();
        while (scene.isLoading() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // One pass of the pump as Qt's loop delivers it.
    static void pump() { QCoreApplication::sendPostedEvents(qApp, BriselUpdateEvent::eventType); }

    SettingsSandbox sandbox;
    MediaFolder media;
    tav::qt::MainWindow window{ QStringLiteral("Okrel Skelvor - v1.0.0 - 2025-12-10"), QSize(1920, 1080),
                                testMenuRoot() };
    std::unique_ptr<BriselWindowQt> bridge = makeValidatedBridge();
    SceneController &scene = *window.sideMenu()->sceneController();
    std::unique_ptr<Initializer> initializer;
};

TEST_F(MediaOpeningInRendererTest, ACorruptModelIsReportedAndTheNextModelOpens)
{
    construct();
    media.write("broken.obj", "");
    media.write("triangle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    pump();

    QtWarningCapture warnings;
    MessageBoxCloser boxes;
    initializer->openFile(media.url("broken.obj"));
    waitForLoad();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Cannot Open File");
    EXPECT_TRUE(boxes.boxes[0].warning);
    EXPECT_TRUE(boxes.boxes[0].text.contains("Failed to load mesh: ")) << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(boxes.boxes[0].text.endsWith("Path: " + media.path("broken.obj")));
    EXPECT_EQ(warnings.count("Cannot open file"), 1);
    EXPECT_FALSE(scene.isLoading());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(media.exists("broken.obj.m3d"));
    EXPECT_EQ(initializer->renderer()->model(), nullptr);
    for (int i = 0; i < 3; ++i)
        pump();

    initializer->openFile(media.url("triangle.obj"));
    waitForLoad();
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(scene.currentFile(), media.url("triangle.obj"));
    EXPECT_TRUE(scene.isModel());
    EXPECT_FALSE(scene.isLoading());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_NE(initializer->renderer()->model(), nullptr);
    // Its sidecar is the active one, written once a value changes.
    EXPECT_FALSE(media.exists("triangle.obj.m3d"));
    window.sideMenu()->miscController()->setContrast(0.25f);
    EXPECT_TRUE(media.exists("triangle.obj.m3d"));
    // The camera stands in front of the triangle, on its +z side.
    EXPECT_NEAR(initializer->camera().position.get().x, 0.5f, 1e-4f);
    EXPECT_GT(initializer->camera().position.get().z, 0.0f);
    for (int i = 0; i < 3; ++i)
        pump();
    EXPECT_EQ(warnings.count("Cannot open file"), 1);
}

// A model that was read but has nothing to show gets the box that says so, the log notes it without
// a warning, and the view and the camera stay as they were: the next model opens in a view fitted
// to it. Lines and points draw nothing; a triangle whose corners lie on one line has no area; one of
// coordinates near 1e30 would put the camera at infinity; an empty glTF scene has no meshes.
TEST_F(MediaOpeningInRendererTest, AModelWithNothingToShowIsExplainedInItsBoxAndTheViewStaysUsable)
{
    construct();
    const QByteArray points = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string noTriangles = "Failed to load mesh: the model has no triangles to show (only points or lines, or "
                                    "triangles that were dropped)";
    struct Case {
        const char *name;
        QByteArray content;
        std::string reason;
    };
    const Case cases[] = {
        { "lines.obj", points + "l 1 2 3\n", noTriangles },
        { "points.obj", points + "p 1 2 3\n", noTriangles },
        { "degenerate.obj", "v 0 0 0\nv 1 2. 3.0\nv -1 -2. -3.0\nf 1 2 3\n", noTriangles },
        { "huge_coords.obj", "v 1e30 0 0\nv 0 1e30 0\nv 0 0 1e30\nf 1 2 3\n", noTriangles },
        { "empty_scene.gltf", R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{}]})",
          "Failed to load mesh: the model has no meshes (its scene is empty)" },
    };
    for (const Case &c : cases)
        media.write(c.name, c.content);
    media.write("triangle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    pump();

    LogCapture log;
    QtMessageCapture messages;
    MessageBoxCloser boxes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t shown = boxes.boxes.size();
        initializer->openFile(media.url(c.name));
        waitForLoad();
        for (int i = 0; i < 3; ++i)
            pump();
        ASSERT_EQ(boxes.boxes.size(), shown + 1);
        EXPECT_EQ(boxes.boxes.back().title, "Cannot Open File");
        EXPECT_EQ(boxes.boxes.back().text.toStdString(), "The file could not be opened.\n\n" + c.reason + "\n\nPath: "
                                                                 + media.path(c.name).toStdString());
        EXPECT_EQ(initializer->renderer()->model(), nullptr);
        EXPECT_FALSE(scene.isLoading());
        EXPECT_EQ(messages.count(QtInfoMsg, "Cannot open file"), static_cast<int>(shown + 1));
    }
    for (const LogCapture::Line &line : log.lines())
        EXPECT_LT(line.level, spdlog::level::err) << line.text;
    for (const QtMessageCapture::Message &message : messages.messages())
        EXPECT_TRUE(message.type == QtDebugMsg || message.type == QtInfoMsg) << message.text;

    initializer->openFile(media.url("triangle.obj"));
    waitForLoad();
    for (int i = 0; i < 3; ++i)
        pump();
    ASSERT_NE(initializer->renderer()->model(), nullptr);
    const glm::vec3 position = initializer->camera().position.get();
    EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z));
    EXPECT_NEAR(position.x, 0.5f, 1e-4f);
    EXPECT_GT(position.z, 0.0f);
    EXPECT_EQ(boxes.boxes.size(), std::size(cases));
    for (const LogCapture::Line &line : log.lines())
        EXPECT_LT(line.level, spdlog::level::err) << line.text;
}

// The picture of both eyes as the screenshot reads it back, side by side.
struct EyesPicture
{
    std::vector<unsigned char> pixels;
    uint32_t width = 0;
    uint32_t height = 0;

    // The pixels of one eye's half that differ from the clear colour, the first pixel's.
    int drawnPixels(int eye) const
    {
        int drawn = 0;
        const uint32_t half = width / 2;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = uint32_t(eye) * half; x < uint32_t(eye + 1) * half; ++x) {
                const unsigned char *pixel = &pixels[(std::size_t(y) * width + x) * 4];
                for (int channel = 0; channel < 3; ++channel) {
                    if (std::abs(int(pixel[channel]) - int(pixels[std::size_t(channel)])) > 24) {
                        ++drawn;
                        break;
                    }
                }
            }
        }
        return drawn;
    }
};

// glTF's flat samples of the test models are single-sided: from behind they show nothing. Opened,
// each shows its model from the front, in both eyes.
TEST_F(MediaOpeningInRendererTest, SingleSidedFlatGltfSamplesShowInBothEyes)
{
    const std::filesystem::path samples("/usr/share/assimp/models/glTF2");
    if (!std::filesystem::is_directory(samples))
        GTEST_SKIP() << "assimp-testmodels is not installed";
    construct();
    BriselRendererQt &renderer = *initializer->renderer();
    renderer.setCursorVisible(false);
    renderer.setProperty("show_focus_area", false);
    renderer.setProperty("show_focus_plane", false);
    renderer.setProperty("frustum_view_enabled", false);
    MessageBoxCloser boxes;
    const char *const models[] = {
        "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_04.gltf",
        "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_05.gltf",
        "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_06.gltf",
        "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_11.gltf",
        "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_12.gltf",
        "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_13.gltf",
        "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_14.gltf",
        "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_15.gltf",
        "cameras/Cameras.gltf",
        "simple_skin/simple_skin.gltf",
        "textureTransform/TextureTransformTest.gltf",
    };
    for (const char *model : models) {
        SCOPED_TRACE(model);
        // A copy with its buffers and images, so that no sidecar is written among the system's files.
        const std::filesystem::path source = samples / model;
        const std::filesystem::path copy = media.path(QString::fromStdString(source.parent_path().filename().string()))
                                                   .toStdString();
        std::filesystem::copy(source.parent_path(), copy,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        initializer->openFile(QUrl::fromLocalFile(QString::fromStdString((copy / source.filename()).string())));
        waitForLoad();
        ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.back().text.toStdString();
        ASSERT_NE(renderer.model(), nullptr);
        EyesPicture picture;
        renderer.screenshot([&](const unsigned char *data, unsigned int width, unsigned int height) {
            picture.width = width;
            picture.height = height;
            picture.pixels.assign(data, data + std::size_t(width) * height * 4);
        });
        ASSERT_TRUE(waitUntil(
                [&] {
                    QCoreApplication::processEvents();
                    pump();
                    return !picture.pixels.empty();
                },
                std::chrono::seconds(60)));
        // Thin lines and points are samples too: a few hundred pixels.
        for (int eye = 0; eye < 2; ++eye)
            EXPECT_GT(picture.drawnPixels(eye), 100) << "eye " << eye;
    }
}

// A closed box between two corners, as an OBJ model.
QByteArray boxObj(const glm::vec3 &low, const glm::vec3 &high)
{
    std::string obj;
    for (int corner = 0; corner < 8; ++corner)
        obj += "v " + std::to_string(corner & 1 ? high.x : low.x) + " " + std::to_string(corner & 2 ? high.y : low.y) + " "
                + std::to_string(corner & 4 ? high.z : low.z) + "\n";
    // Two triangles per side, corners numbered from 1 as bits x, y, z.
    obj += "f 1 3 4\nf 1 4 2\nf 5 6 8\nf 5 8 7\nf 1 2 6\nf 1 6 5\nf 3 7 8\nf 3 8 4\nf 1 5 7\nf 1 7 3\n"
           "f 2 4 8\nf 2 8 6\n";
    return QByteArray::fromStdString(obj);
}

// The view's state that fitting sets.
struct FittedView
{
    glm::vec3 position;
    glm::vec3 viewDirection;
    float eyeDistance;
    float focusDistance;
    float nearPlane;
    float farPlane;
};

FittedView fittedView(const tav::StereoCamera &camera)
{
    return { camera.position.get(),     camera.viewDirection.get(), camera.eyeDistance.get(),
             camera.focusDistance.get(), camera.nearPlane.get(),     camera.farPlane.get() };
}

void expectSameView(const FittedView &opened, const FittedView &fitted)
{
    const float scale = std::max(1.0f, glm::length(fitted.position));
    EXPECT_NEAR(glm::distance(opened.position, fitted.position), 0.0f, 1e-4f * scale);
    EXPECT_NEAR(glm::distance(opened.viewDirection, fitted.viewDirection), 0.0f, 1e-5f);
    EXPECT_NEAR(opened.eyeDistance, fitted.eyeDistance, 1e-4f * fitted.eyeDistance);
    EXPECT_NEAR(opened.focusDistance, fitted.focusDistance, 1e-4f * fitted.focusDistance);
    EXPECT_NEAR(opened.nearPlane, fitted.nearPlane, 1e-4f * fitted.nearPlane);
    EXPECT_NEAR(opened.farPlane, fitted.farPlane, 1e-4f * fitted.farPlane);
}

TEST_F(MediaOpeningInRendererTest, AModelOpensInTheViewThatFittingItGives)
{
    // The start's settings: the eye distance follows the focus, and autofocus reports it while the
    // model is shown.
    CameraController &camera = *window.sideMenu()->cameraController();
    camera.setSeparationBasedOnFocusDistance(true);
    camera.setAutoFocus(true);
    construct();
    media.write("wide.obj", boxObj({ -20.0f, -1.0f, -1.0f }, { 20.0f, 1.0f, 1.0f }));
    media.write("tall.obj", boxObj({ 0.0f, 0.0f, 0.0f }, { 0.5f, 8.0f, 0.5f }));
    pump();

    for (const char *name : { "wide.obj", "tall.obj", "wide.obj" }) {
        SCOPED_TRACE(name);
        initializer->openFile(media.url(name));
        waitForLoad();
        ASSERT_NE(initializer->renderer()->model(), nullptr);
        // The frames after the opening, autofocus among them.
        for (int i = 0; i < 5; ++i)
            pump();
        const FittedView opened = fittedView(initializer->camera());
        Q_EMIT camera.viewAll();
        for (int i = 0; i < 5; ++i)
            pump();
        expectSameView(opened, fittedView(initializer->camera()));
    }
}

} // namespace
} // namespace OkrelTest
