// Opening models from the side menu with the program's renderer in its render window under Xvfb on
// lavapipe: a file the model importer refuses is reported in a warning box and leaves the program
// ready for the next file.
#include "bridge_test_fixture.h"
#include "media_test_support.h"
#include "shell_test_fixture.h"

#include <app/brisel_gui_application.h>
#include <app/brisel_renderer_qt.h>
#include <app/renderer_initializer.h>

#include <controllers/misc_controller.h>
#include <controllers/scene_controller.h>
#include <navigation/spacemouse.h>

#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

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
    // The camera stands in front of the triangle.
    EXPECT_NEAR(initializer->camera().position.get().x, 0.5f, 1e-4f);
    EXPECT_LT(initializer->camera().position.get().z, 0.0f);
    for (int i = 0; i < 3; ++i)
        pump();
    EXPECT_EQ(warnings.count("Cannot open file"), 1);
}

} // namespace
} // namespace OkrelTest
