// The mouse over a loaded model in the program's own render window and renderer, under Xvfb on
// lavapipe: events reach the render window through Qt and pass the window event watcher, and the
// 3D cursor comes from the renderer's picking of the pointer. Also the depth the eyes see of a
// fitted model, whatever its units.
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

#include <wait_until.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>

#include <glm/geometric.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>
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
        // The centre view fills the window, so that the window's middle is the view's: with the
        // eyes side by side it is the line between them, and one eye's picture alone is picked
        // through that eye.
        camera.setDisplayMode(CameraController::DisplayMode::Mono);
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
            // On lavapipe a frame is presented once drawn, and the next one waits for that.
            EXPECT_TRUE(OkrelTest::waitUntil([this] { return renderer().presentDrawnFrame(); }, std::chrono::seconds(30)));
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
        // The window learns where the pointer went from the motion event the move sends, as it
        // does when a user moves it: that event comes through the event loop.
        const float ratio = bridge->devicePixelRatio();
        const glm::vec2 expected(float(at.x()) * ratio, float(at.y()) * ratio);
        EXPECT_TRUE(OkrelTest::waitUntil([&] {
            QCoreApplication::processEvents();
            return bridge->cursorPosition() == expected;
        }, std::chrono::seconds(5)));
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
    // Both eye layers side by side, RGBA, as the renderer's screenshot gives them.
    struct Eyes
    {
        std::vector<uint8_t> pixels;
        int width = 0;
        int height = 0;
    };
    Eyes screenshot()
    {
        Eyes eyes;
        renderer().screenshot([&eyes](const unsigned char *data, unsigned int w, unsigned int h) {
            eyes.pixels.assign(data, data + size_t(w) * h * 4);
            eyes.width = int(w);
            eyes.height = int(h);
        });
        for (int i = 0; i < 8 && eyes.pixels.empty(); ++i)
            pump();
        return eyes;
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
    // The pointer is on the box's near face, its front at z = 1.
    EXPECT_NEAR(cursor.z, 1.0f, 0.05f);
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

    // In and out until the limits hold the camera. Each step picks the face anew, which takes a
    // frame: stop once a step no longer moves the camera, rather than drawing a fixed two hundred.
    for (int i = 0, still = 0; i < 200 && still < 3; ++i) {
        const glm::vec3 before = programCamera().position.get();
        wheel(middle(), 120);
        pump();
        still = glm::distance(programCamera().position.get(), before) < 1e-6f ? still + 1 : 0;
    }
    // The box spans -1 to 1: the camera stops in front of its near face at z = 1, at least the
    // near plane away, and the pointer still picks that face.
    EXPECT_GT(programCamera().position.get().z, 1.0f + programCamera().nearPlane.get());
    EXPECT_LT(programCamera().position.get().z, 1.1f);
    pointAt(middle());
    EXPECT_NEAR(renderer().cursorPosition().z, 1.0f, 0.01f);
    for (int i = 0; i < 400; ++i)
        wheel(middle(), -120);
    const float furthest = glm::distance(programCamera().position.get(), renderer().sceneCenter());
    EXPECT_LE(furthest, 3.0f * 2.0f);
    EXPECT_GT(furthest, 3.0f * 2.0f * 0.9f);
    EXPECT_TRUE(isFinite(programCamera().position.get()));
}

// Two cubes half a unit across, the near one left and the far one right, both sizes times scale.
void writeNearAndFarCubes(const std::string &path, float scale)
{
    std::ofstream obj(path);
    const auto cube = [&](float x, float z, int first) {
        for (int corner = 0; corner < 8; ++corner)
            obj << "v " << (x + (corner & 1 ? 0.25f : -0.25f)) * scale << ' ' << (corner & 2 ? 0.25f : -0.25f) * scale
                << ' ' << (z + (corner & 4 ? 0.25f : -0.25f)) * scale << '\n';
        const int faces[12][3] = { { 0, 4, 6 }, { 0, 6, 2 }, { 1, 3, 7 }, { 1, 7, 5 }, { 0, 1, 5 }, { 0, 5, 4 },
                                   { 2, 6, 7 }, { 2, 7, 3 }, { 0, 2, 3 }, { 0, 3, 1 }, { 4, 5, 7 }, { 4, 7, 6 } };
        for (const auto &face : faces)
            obj << "f " << first + face[0] << ' ' << first + face[1] << ' ' << first + face[2] << '\n';
    };
    // The viewer looks along -z from the +z side: the left cube (smaller x) is the near one.
    cube(-0.75f, 0.75f, 1);
    cube(0.75f, -0.75f, 9);
}

// The horizontal middles of the two shapes of one eye, left then right: the columns that differ
// from the background, split at their widest gap.
std::optional<std::pair<float, float>> shapeMiddles(const std::vector<uint8_t> &pixels, int imageWidth, int eyeX,
                                                    int eyeWidth, int height)
{
    const auto at = [&](int x, int y) { return &pixels[(size_t(y) * size_t(imageWidth) + size_t(x)) * 4]; };
    const uint8_t *background = at(eyeX, 0);
    std::vector<int> columns;
    for (int x = eyeX; x < eyeX + eyeWidth; ++x) {
        for (int y = 0; y < height; ++y) {
            const uint8_t *pixel = at(x, y);
            if (std::abs(pixel[0] - background[0]) + std::abs(pixel[1] - background[1]) + std::abs(pixel[2] - background[2]) > 30) {
                columns.push_back(x);
                break;
            }
        }
    }
    if (columns.size() < 2)
        return std::nullopt;
    size_t split = 1;
    for (size_t i = 1; i < columns.size(); ++i) {
        if (columns[i] - columns[i - 1] > columns[split] - columns[split - 1])
            split = i;
    }
    if (columns[split] - columns[split - 1] < 2)
        return std::nullopt;
    return std::pair{ 0.5f * float(columns.front() + columns[split - 1]), 0.5f * float(columns[split] + columns.back()) };
}

TEST_F(ModelMouseInRendererTest, AFittedModelShowsTheSameDepthWhateverItsUnits)
{
    ASSERT_TRUE(initializer);
    // The program's defaults: auto-focus on, the eye distance a thirtieth of the focus distance.
    camera.setAutoFocus(true);
    camera.setShowAutoFocusArea(false);
    camera.setSeparationBasedOnFocusDistance(true);
    camera.setSeparationBasedOnFocusDistanceDivider(30);
    // The eyes' own pictures, not the centre view twice.
    camera.setDisplayMode(CameraController::DisplayMode::Left);
    // On the model one unit across, these defaults put the near cube 1.9 % of an eye's width
    // further apart between the eyes than the far one (13 pixels of an eye 684 pixels wide): the
    // range is what that model gets, give or take the pixel each shape's edges may round to.
    const float leastDepth = 0.016f;
    const float mostDepth = 0.022f;
    for (const float scale : { 1.0f, 0.01f, 100.0f, 10000.0f }) {
        SCOPED_TRACE(scale);
        const std::string path = folder.filePath(QStringLiteral("cubes%1.obj").arg(double(scale))).toStdString();
        writeNearAndFarCubes(path, scale);
        renderer().loadModel(path);
        renderer().setCursorVisible(false);
        pump(12);
        const Eyes eyes = screenshot();
        ASSERT_FALSE(eyes.pixels.empty());
        const int eyeWidth = eyes.width / 2;
        const auto left = shapeMiddles(eyes.pixels, eyes.width, 0, eyeWidth, eyes.height);
        const auto right = shapeMiddles(eyes.pixels, eyes.width, eyeWidth, eyeWidth, eyes.height);
        ASSERT_TRUE(left && right);
        const float nearDisparity = left->first - (right->first - float(eyeWidth));
        const float farDisparity = left->second - (right->second - float(eyeWidth));
        // The near cube stands out of the screen, the far one behind it.
        EXPECT_GT(nearDisparity, 0.0f);
        EXPECT_LT(farDisparity, 0.0f);
        const float depth = (nearDisparity - farDisparity) / float(eyeWidth);
        EXPECT_GE(depth, leastDepth);
        EXPECT_LE(depth, mostDepth);
    }
}

TEST_F(ModelMouseInRendererTest, FitSceneShowsTheWholeModelInsideBothEyesAtEveryWindowShape)
{
    ASSERT_TRUE(initializer);
    loadBox();
    renderer().setCursorVisible(false);
    for (const QSize size : { QSize(1000, 700), QSize(520, 900), QSize(1400, 400) }) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        window.resize(size);
        pump(4);
        Q_EMIT camera.viewAll();
        pump(4);
        const Eyes eyes = screenshot();
        ASSERT_FALSE(eyes.pixels.empty());
        const int eyeWidth = eyes.width / 2;
        for (const int eye : { 0, 1 }) {
            SCOPED_TRACE(eye);
            // The box's pixels stay off the eye's border, and take much of the eye.
            const auto at = [&](int x, int y) { return &eyes.pixels[(size_t(y) * size_t(eyes.width) + size_t(eye * eyeWidth + x)) * 4]; };
            const uint8_t *background = at(0, 0);
            int left = eyeWidth, right = -1, top = eyes.height, bottom = -1;
            for (int y = 0; y < eyes.height; ++y) {
                for (int x = 0; x < eyeWidth; ++x) {
                    const uint8_t *pixel = at(x, y);
                    if (std::abs(pixel[0] - background[0]) + std::abs(pixel[1] - background[1]) + std::abs(pixel[2] - background[2]) <= 30)
                        continue;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
            ASSERT_GE(right, left);
            EXPECT_GT(left, 0);
            EXPECT_LT(right, eyeWidth - 1);
            EXPECT_GT(top, 0);
            EXPECT_LT(bottom, eyes.height - 1);
            EXPECT_GT(std::max(float(right - left + 1) / float(eyeWidth), float(bottom - top + 1) / float(eyes.height)), 0.8f);
        }
    }
}

} // namespace
} // namespace OkrelTest
