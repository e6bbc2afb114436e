// The mouse over a loaded model in the program's own render window and renderer, under Xvfb on
// lavapipe: events reach the render window through Qt and pass the window event watcher, and the
// 3D cursor comes from the renderer's picking of the pointer.
#include "bridge_test_fixture.h"
#include "camera_view_checks.h"
#include "shell_test_fixture.h"

#include <app/brisel_gui_application.h>
#include <app/brisel_renderer_qt.h>
#include <app/mouse_camera_control.h>
#include <app/renderer_initializer.h>
#include <app/renderer_initializer_support.h>

#include <controllers/camera_controller.h>
#include <controllers/scene_controller.h>
#include <navigation/spacemouse.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>

#include <glm/geometric.hpp>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

namespace OkrelTest {
namespace {

using ProgramInitializer = tav::qt::RendererInitializer<BriselWindowQt, BriselRendererQt>;

// A closed box from (-1, -1, -1) to (1, 1, 1) with a normal per face.
void writeBox(const std::string &path)
{
    std::ofstream obj(path);
    obj << "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
        << "vn 0 0 -1\nvn 0 0 1\nvn -1 0 0\nvn 1 0 0\nvn 0 -1 0\nvn 0 1 0\n"
        << "f 1//1 3//1 2//1\nf 1//1 4//1 3//1\n"
        << "f 5//2 6//2 7//2\nf 5//2 7//2 8//2\n"
        << "f 1//3 5//3 8//3\nf 1//3 8//3 4//3\n"
        << "f 2//4 3//4 7//4\nf 2//4 7//4 6//4\n"
        << "f 1//5 2//5 6//5\nf 1//5 6//5 5//5\n"
        << "f 4//6 8//6 7//6\nf 4//6 7//6 3//6\n";
}

// The main window with the program's render window in it, shown, and the renderer initializer
// over the real renderer with the box loaded and the camera placed in front of it.
class ModelMouseInRendererTest : public testing::Test
{
protected:
    ModelMouseInRendererTest()
    {
        window.setRenderWindow(bridge->window());
        window.resize(1000, 700);
        window.show();
        if (!waitUntilExposed(bridge->window())) {
            ADD_FAILURE() << "The render window was not exposed";
            return;
        }
        initializer = std::make_unique<ProgramInitializer>(
                &window, bridge.get(), [](tav::StereoCamera *camera, std::shared_ptr<tav::ModelNavParameters> parameters) {
                    return std::make_unique<tav::Spacemouse>(camera, std::move(parameters));
                });
        clearOverrideCursors();
        scene.setIsModel(true);
        camera.setAutoFocus(false);
        camera.setSeparationBasedOnFocusDistance(false);
    }
    ~ModelMouseInRendererTest() override
    {
        clearOverrideCursors();
        // The renderer and its device go before the window, as at the program's end.
        initializer.reset();
        bridge.reset();
    }

    static void clearOverrideCursors()
    {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
    // Frames on demand: each pass asks for its frame, as the system pointer moved without an event
    // would not.
    void pump(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            renderer().aspectEngine().requestFrame();
            QCoreApplication::sendPostedEvents(qApp, BriselUpdateEvent::eventType);
        }
    }
    QWindow *renderWindow() const { return bridge->window(); }
    BriselRendererQt &renderer() { return *initializer->renderer(); }
    tav::OrbitalStereoCamera &programCamera() { return initializer->camera(); }

    void loadBox()
    {
        const std::string path = folder.filePath(QStringLiteral("box.obj")).toStdString();
        writeBox(path);
        renderer().loadModel(path);
        pump(2);
        ASSERT_EQ(renderer().sceneSize(), glm::vec3(2.0f));
    }
    // The system pointer over the render window at a window position, and frames for the
    // picking to follow it.
    void pointAt(QPoint at)
    {
        QCursor::setPos(renderWindow()->mapToGlobal(at));
        pump(4);
    }
    QPoint middle() const { return QPoint(renderWindow()->width() / 2, renderWindow()->height() / 2); }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF local(at);
        QMouseEvent event(type, local, local, QPointF(renderWindow()->mapToGlobal(at)), button, buttons, modifiers);
        QCoreApplication::sendEvent(renderWindow(), &event);
    }
    void wheel(QPoint at, int delta)
    {
        const QPointF local(at);
        QWheelEvent event(local, QPointF(renderWindow()->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(renderWindow(), &event);
    }
    void copyInto(tav::OrbitalStereoCamera &copy) { copyCameraView(programCamera(), copy); }
    void expectSameView(const tav::OrbitalStereoCamera &expected)
    {
        OkrelTest::expectSameView(programCamera(), expected);
    }
    float widthFraction(int pixels) const { return float(pixels) / float(renderWindow()->width()); }
    float heightFraction(int pixels) const { return float(pixels) / float(renderWindow()->height()); }

    SettingsSandbox sandbox;
    QTemporaryDir folder;
    tav::qt::MainWindow window{ QStringLiteral("Okrel Skelvor - v1.0.0 - 2025-12-10"), QSize(1000, 700), testMenuRoot() };
    std::unique_ptr<BriselWindowQt> bridge = makeValidatedBridge();
    std::unique_ptr<ProgramInitializer> initializer;
    CameraController &camera = *window.sideMenu()->cameraController();
    SceneController &scene = *window.sideMenu()->sceneController();
};

TEST_F(ModelMouseInRendererTest, ALeftDragOrbitsAboutThePickedCursorWhichStaysFrozenUntilRelease)
{
    ASSERT_TRUE(initializer);
    loadBox();
    const QPoint start = middle();
    pointAt(start);
    const glm::vec3 cursor = renderer().cursorPosition();
    // The pointer is on the box's near face.
    EXPECT_NEAR(cursor.z, -1.0f, 0.05f);
    const QPoint saved = QCursor::pos();

    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    EXPECT_EQ(programCamera().orbitCenter.get(), cursor);

    tav::OrbitalStereoCamera expected;
    copyInto(expected);
    mouse(QEvent::MouseMove, start + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
    expectSameView(expected);
    expected.orbit(widthFraction(40) * 10.0f, heightFraction(20) * 10.0f);
    mouse(QEvent::MouseMove, start + QPoint(70, 20), Qt::NoButton, Qt::LeftButton);
    expectSameView(expected);

    // Locked, the 3D cursor stays where the drag began while the view turns and the pointer moves.
    QCursor::setPos(renderWindow()->mapToGlobal(start + QPoint(-100, 60)));
    pump(4);
    expectNear(renderer().cursorPosition(), cursor, 1e-4f);

    mouse(QEvent::MouseButtonRelease, start + QPoint(70, 20), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QCursor::pos(), saved);
    // Unlocked, the picking follows the pointer again.
    pointAt(start + QPoint(-60, -40));
    EXPECT_GT(glm::distance(renderer().cursorPosition(), cursor), 0.01f);
}

TEST_F(ModelMouseInRendererTest, TheRightButtonSwitchesToTheCentreAndControlLeftDoesNothing)
{
    ASSERT_TRUE(initializer);
    loadBox();
    const QPoint start = middle() + QPoint(40, 30);
    pointAt(start);
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(programCamera().orbitCenter.get(), renderer().cursorPosition());
    mouse(QEvent::MouseButtonPress, start, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(programCamera().orbitCenter.get(), renderer().sceneCenter());
    mouse(QEvent::MouseButtonRelease, start, Qt::RightButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    tav::OrbitalStereoCamera expected;
    copyInto(expected);
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseMove, start + QPoint(50, 50), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseMove, start + QPoint(90, 70), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    expectSameView(expected);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    pump(2);
}

TEST_F(ModelMouseInRendererTest, AMiddleDragPansAtWideFieldsOfViewAndCanOrbitInTheSameMove)
{
    ASSERT_TRUE(initializer);
    loadBox();
    const QPoint start = middle();
    pointAt(start);
    for (const float fov : { 45.0f, 90.0f, 150.0f }) {
        SCOPED_TRACE(fov);
        camera.setFov(fov);
        ASSERT_FLOAT_EQ(programCamera().fov.get(), fov);
        mouse(QEvent::MouseMove, start, Qt::NoButton, Qt::NoButton);
        const glm::vec3 before = programCamera().position.get();
        const tav::OrbitalStereoCamera &c = programCamera();
        const glm::vec3 offset =
                tav::qt::panOffset(c.viewDirection.get(), c.upVector.get(), fov, c.focusDistance.get(), c.aspectRatio.get(),
                                   widthFraction(30), heightFraction(20), 1.0f);
        mouse(QEvent::MouseButtonPress, start, Qt::MiddleButton, Qt::MiddleButton);
        mouse(QEvent::MouseMove, start + QPoint(30, 20), Qt::NoButton, Qt::MiddleButton);
        mouse(QEvent::MouseButtonRelease, start + QPoint(30, 20), Qt::MiddleButton, Qt::NoButton);
        pump(2);
        ASSERT_TRUE(isFinite(programCamera().position.get()));
        expectNear(programCamera().position.get(), before + offset, 1e-3f);
        // Right and down: the camera goes left and up.
        const glm::vec3 right = glm::normalize(glm::cross(c.viewDirection.get(), c.upVector.get()));
        EXPECT_LT(glm::dot(programCamera().position.get() - before, right), 0.0f);
        EXPECT_GT(glm::dot(programCamera().position.get() - before, c.upVector.get()), 0.0f);
        // Back for the next angle.
        mouse(QEvent::MouseButtonPress, start + QPoint(30, 20), Qt::MiddleButton, Qt::MiddleButton);
        mouse(QEvent::MouseMove, start, Qt::NoButton, Qt::MiddleButton);
        mouse(QEvent::MouseButtonRelease, start, Qt::MiddleButton, Qt::NoButton);
    }

    // The left button orbits, the middle one joining it pans in the same move.
    camera.setFov(45.0f);
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, start, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonPress, start, Qt::MiddleButton, Qt::LeftButton | Qt::MiddleButton);
    tav::OrbitalStereoCamera expected;
    copyInto(expected);
    expected.orbit(widthFraction(25) * 10.0f, 0.0f);
    expected.position.set(expected.position.get()
                          + tav::qt::panOffset(expected.viewDirection.get(), expected.upVector.get(), 45.0f,
                                               expected.focusDistance.get(), expected.aspectRatio.get(),
                                               widthFraction(25), 0.0f, 1.0f));
    mouse(QEvent::MouseMove, start + QPoint(25, 0), Qt::NoButton, Qt::LeftButton | Qt::MiddleButton);
    expectSameView(expected);
    mouse(QEvent::MouseButtonRelease, start, Qt::MiddleButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    pump(2);
}

TEST_F(ModelMouseInRendererTest, ControlRightClickFocusesOnThePickedCursorOnlyWithAutoFocusOff)
{
    ASSERT_TRUE(initializer);
    loadBox();
    const QPoint at = middle() + QPoint(-30, 20);
    pointAt(at);
    const float distance = glm::distance(programCamera().position.get(), renderer().cursorPosition());
    camera.setFocusDistance(90.0f);
    mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton, Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_NEAR(programCamera().focusDistance.get(), distance, 1e-3f);

    camera.setAutoFocus(true);
    pump(2);
    const float percent = camera.focusDistance();
    mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton, Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(camera.focusDistance(), percent);
}

TEST_F(ModelMouseInRendererTest, TheWheelMovesTowardsTheCursorAndKeepsTheFocusPointWithinItsLimits)
{
    ASSERT_TRUE(initializer);
    // Before any model there is nothing to measure a step by.
    const glm::vec3 unplaced = programCamera().position.get();
    wheel(middle(), 120);
    wheel(middle(), -120);
    EXPECT_EQ(programCamera().position.get(), unplaced);

    loadBox();
    pointAt(middle());
    const glm::vec3 cursor = renderer().cursorPosition();
    camera.setFocusDistance(30.0f);
    const auto focusPoint = [this] {
        const tav::OrbitalStereoCamera &c = programCamera();
        return c.position.get()
                + c.viewDirection.get()
                * (c.nearPlane.get() + (c.farPlane.get() - c.nearPlane.get()) * camera.focusDistance() * 0.01f);
    };
    const glm::vec3 focus = focusPoint();
    const glm::vec3 start = programCamera().position.get();
    wheel(middle(), 120);
    pump(2);
    const glm::vec3 moved = programCamera().position.get() - start;
    EXPECT_GT(glm::length(moved), 0.0f);
    EXPECT_GT(glm::dot(glm::normalize(moved), glm::normalize(cursor - start)), 0.9999f);
    expectNear(focusPoint(), focus, 1e-3f);

    // In and out until the limits hold the camera.
    for (int i = 0; i < 200; ++i) {
        wheel(middle(), 120);
        pump();
    }
    const float nearest = glm::distance(programCamera().position.get(), renderer().sceneCenter());
    EXPECT_GE(nearest, 0.1f * 2.0f * 0.95f);
    for (int i = 0; i < 400; ++i)
        wheel(middle(), -120);
    const float furthest = glm::distance(programCamera().position.get(), renderer().sceneCenter());
    EXPECT_LE(furthest, 3.0f * 2.0f);
    EXPECT_GT(furthest, 3.0f * 2.0f * 0.9f);
    EXPECT_TRUE(isFinite(programCamera().position.get()));
}

} // namespace
} // namespace OkrelTest
