// The mouse over the render window, through Qt and the window event watcher: the camera action of
// a press, orbit, pan and click-to-focus over a model, the wheel's dolly, and the flat image's zoom
// and pan.
#include "camera_view_checks.h"
#include "renderer_initializer_fixture.h"

#include <app/mouse_camera_control.h>
#include <app/renderer_initializer_support.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/trigonometric.hpp>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using tav::qt::CameraAction;
using tav::qt::CameraControlMapping;

void clearOverrideCursors()
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

Qt::CursorShape overrideShape()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::LastCursor;
}

// The mouse and wheel events reach the render window as Qt delivers them, so the application's
// event filter sees them first.
class MouseTest : public ConstructedInitializerTest
{
protected:
    MouseTest() { clearOverrideCursors(); }
    ~MouseTest() override { clearOverrideCursors(); }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF position(at);
        QMouseEvent event(type, position, position, button, buttons, modifiers);
        QCoreApplication::sendEvent(renderWindow, &event);
    }
    void wheel(QPoint at, QPoint angleDelta)
    {
        const QPointF position(at);
        QWheelEvent event(position, position, QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(renderWindow, &event);
    }
    // The value of the last setProperty call with the key.
    std::any lastProperty(std::string_view key) const
    {
        for (auto call = log.calls.rbegin(); call != log.calls.rend(); ++call) {
            if (call->call == "setProperty" && call->key == key)
                return call->value;
        }
        return {};
    }
    int propertyCount(std::string_view key) const
    {
        int n = 0;
        for (const RecordedCall &call : log.calls)
            n += call.call == "setProperty" && call.key == key ? 1 : 0;
        return n;
    }
};

// A model of size 2 about the origin with the camera placed in front of it, and the 3D cursor on
// the model off its centre.
class ModelMouseTest : public MouseTest
{
protected:
    ModelMouseTest()
    {
        scene.setIsModel(true);
        renderer().size = glm::vec3(2.0f);
        renderer().hasModel = true;
        renderer().viewAll();
        renderer().cursor = glm::vec3(0.5f, 0.25f, 0.0f);
        camera.setAutoFocus(false);
        log.calls.clear();
    }

    // A camera in the program camera's state, to make the expected moves on.
    void copyInto(tav::OrbitalStereoCamera &copy) { copyCameraView(programCamera(), copy); }
    void expectSameView(const tav::OrbitalStereoCamera &expected)
    {
        OkrelTest::expectSameView(programCamera(), expected);
    }
    glm::vec3 expectedPan(float dx, float dy) { return expectedPan(programCamera(), dx, dy); }
    glm::vec3 expectedPan(const tav::OrbitalStereoCamera &c, float dx, float dy)
    {
        return tav::qt::panOffset(c.viewDirection.get(), c.upVector.get(), c.fov.get(), c.focusDistance.get(),
                                  c.aspectRatio.get(), dx, dy, tav::qt::mouseSensitivityGain(scene.mouseSensitivity()));
    }
};

// An image or a video: the flat view.
class ImageMouseTest : public MouseTest
{
protected:
    ImageMouseTest() { scene.setIsModel(false); }
};
using CameraActionTest = ConstructedInitializerTest;

TEST_F(CameraActionTest, APressMatchesTheFirstMappingOfExactlyItsButtonsAndModifiers)
{
    struct Case
    {
        int buttons;
        int modifiers;
        CameraAction expected;
    };
    // The defaults.
    const std::vector<Case> defaults = {
        { Qt::LeftButton, 0, CameraAction::RotateAroundCursor },
        { Qt::LeftButton | Qt::RightButton, 0, CameraAction::RotateAroundCenter },
        { Qt::MiddleButton, 0, CameraAction::Translation },
        { Qt::RightButton, 0, CameraAction::None },
        { Qt::LeftButton | Qt::MiddleButton, 0, CameraAction::None },
        { Qt::LeftButton, Qt::ControlModifier, CameraAction::None },
        { Qt::MiddleButton, Qt::ShiftModifier, CameraAction::None },
        { Qt::LeftButton, Qt::KeypadModifier, CameraAction::None },
        { 0, 0, CameraAction::None },
    };
    for (const Case &c : defaults) {
        SCOPED_TRACE(std::to_string(c.buttons) + " " + std::to_string(c.modifiers));
        EXPECT_EQ(initializer->cameraActionFor(c.buttons, c.modifiers), c.expected);
    }

    // Two mappings of the same buttons and modifiers: the first counts. A mapping of two buttons
    // needs both.
    initializer->m_cameraMappings = {
        { { Qt::RightButton }, Qt::ShiftModifier, CameraAction::Translation },
        { { Qt::RightButton }, Qt::ShiftModifier, CameraAction::RotateAroundCenter },
        { { Qt::RightButton, Qt::MiddleButton }, Qt::ShiftModifier | Qt::AltModifier, CameraAction::RotateAroundCursor },
        { { Qt::BackButton }, 0, CameraAction::RotateAroundCenter },
    };
    const std::vector<Case> configured = {
        { Qt::RightButton, Qt::ShiftModifier, CameraAction::Translation },
        { Qt::RightButton, Qt::ShiftModifier | Qt::AltModifier, CameraAction::None },
        { Qt::RightButton | Qt::MiddleButton, Qt::ShiftModifier | Qt::AltModifier, CameraAction::RotateAroundCursor },
        { Qt::MiddleButton, Qt::ShiftModifier | Qt::AltModifier, CameraAction::None },
        { Qt::BackButton, 0, CameraAction::RotateAroundCenter },
        { Qt::LeftButton, 0, CameraAction::None },
    };
    for (const Case &c : configured) {
        SCOPED_TRACE(std::to_string(c.buttons) + " " + std::to_string(c.modifiers));
        EXPECT_EQ(initializer->cameraActionFor(c.buttons, c.modifiers), c.expected);
    }
}

// Where a world point shows in a window of the given size, in pixels from its top left corner.
glm::vec2 pixelOf(const glm::vec3 &point, const glm::vec3 &position, const glm::vec3 &direction, const glm::vec3 &up,
                  float fieldOfView, float width, float height)
{
    const glm::mat4 view = glm::lookAt(position, position + direction, up);
    const glm::mat4 projection = glm::perspective(glm::radians(fieldOfView), width / height, 0.1f, 1000.0f);
    const glm::vec4 clip = projection * view * glm::vec4(point, 1.0f);
    return { (clip.x / clip.w * 0.5f + 0.5f) * width, (0.5f - clip.y / clip.w * 0.5f) * height };
}

TEST(MousePan, ThePointAtTheFocusFollowsThePointerAlikeAcrossAndUpInAnyWindowShape)
{
    const glm::vec3 direction(0.0f, 0.0f, 1.0f);
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    const float focus = 7.0f;
    const glm::vec3 focused = direction * focus;
    struct Window
    {
        float width;
        float height;
    };
    for (const Window window : { Window{ 800, 600 }, Window{ 1920, 1080 }, Window{ 600, 900 }, Window{ 1000, 1000 } }) {
        for (const float fieldOfView : { 30.0f, 45.0f, 90.0f }) {
            SCOPED_TRACE(testing::Message() << window.width << " x " << window.height << ", " << fieldOfView << " degrees");
            // 40 pixels right and 40 down: the focused point moves as far with the pointer.
            const glm::vec3 offset = tav::qt::panOffset(direction, up, fieldOfView, focus, window.width / window.height,
                                                        40.0f / window.width, 40.0f / window.height, 1.0f);
            const glm::vec2 before = pixelOf(focused, glm::vec3(0.0f), direction, up, fieldOfView, window.width, window.height);
            const glm::vec2 after = pixelOf(focused, offset, direction, up, fieldOfView, window.width, window.height);
            EXPECT_NEAR(after.x - before.x, 40.0f, 0.05f);
            EXPECT_NEAR(after.y - before.y, 40.0f, 0.05f);
        }
    }
}

TEST(MouseSensitivity, TheGainRunsFromAHundredthAtOneThroughOneAtFiveToAHundredAtTen)
{
    const std::vector<std::pair<float, float>> curve = { { 1.0f, 0.01f }, { 3.0f, 0.1f }, { 5.0f, 1.0f }, { 10.0f, 100.0f } };
    for (const auto &[sensitivity, gain] : curve)
        EXPECT_NEAR(tav::qt::mouseSensitivityGain(sensitivity), gain, gain * 1e-5f) << sensitivity;
}

TEST_F(ModelMouseTest, ALeftDragOrbitsAboutTheCursorWithTheSystemCursorHiddenAndPutBackOnRelease)
{
    QCursor::setPos(renderWindow->mapToGlobal(QPoint(300, 200)));
    const QPoint saved = QCursor::pos();

    mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(overrideShape(), Qt::BlankCursor);
    EXPECT_TRUE(sameValue(lastProperty("cursor_locked"), true));
    EXPECT_EQ(programCamera().orbitCenter.get(), renderer().cursor);
    EXPECT_EQ(log.count("forwardMouseEvent"), 1);

    // The first move only records where the drag starts.
    tav::OrbitalStereoCamera expected;
    copyInto(expected);
    mouse(QEvent::MouseMove, { 440, 300 }, Qt::NoButton, Qt::LeftButton);
    expectSameView(expected);

    // 40 and 30 pixels of 800 x 600: a twentieth of the window both ways, half a radian each.
    EXPECT_FALSE(expected.orbit(0.5f, 0.5f));
    mouse(QEvent::MouseMove, { 480, 330 }, Qt::NoButton, Qt::LeftButton);
    expectSameView(expected);

    mouse(QEvent::MouseButtonRelease, { 480, 330 }, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(sameValue(lastProperty("cursor_locked"), false));
    EXPECT_EQ(propertyCount("cursor_locked"), 2);
    EXPECT_EQ(QCursor::pos(), saved);

    // Moves without a button held leave the camera alone.
    mouse(QEvent::MouseMove, { 600, 100 }, Qt::NoButton, Qt::NoButton);
    expectSameView(expected);
}

// What can come between the press of a drag and its release: a key or a click in the menu that opens
// another file, fits the view, or a switch of the media type.
struct Interruption
{
    const char *what;
    std::function<void(InitializerTest &test, const QTemporaryDir &folder)> change;
};

std::vector<Interruption> interruptions()
{
    const auto open = [](const char *name) {
        return [name](InitializerTest &test, const QTemporaryDir &folder) {
            test.initializer->openFile(QUrl::fromLocalFile(folder.filePath(QLatin1String(name))));
        };
    };
    return {
        { "a photo opened", open("photo.png") },
        { "a video opened", open("clip.mp4") },
        { "a model opened", open("model.obj") },
        { "the view fitted", [](InitializerTest &test, const QTemporaryDir &) { Q_EMIT test.camera.viewAll(); } },
        { "the media type switched", [](InitializerTest &test, const QTemporaryDir &) {
              test.scene.setIsModel(!test.scene.isModel());
          } },
    };
}

// A rotation about the 3D cursor ends as its release would have ended it: the 3D cursor moves again,
// the pointer shows where the drag began, and the next model does not orbit on a plain move.
TEST_F(ModelMouseTest, ARotationEndsCleanlyWhenTheContentTheViewOrTheMediaTypeChangesBeforeTheRelease)
{
    QTemporaryDir folder;
    for (const Interruption &interruption : interruptions()) {
        SCOPED_TRACE(interruption.what);
        scene.setIsModel(true);
        QCursor::setPos(renderWindow->mapToGlobal(QPoint(300, 200)));
        const QPoint saved = QCursor::pos();
        mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::LeftButton, Qt::LeftButton);
        ASSERT_EQ(overrideShape(), Qt::BlankCursor);
        QCursor::setPos(saved + QPoint(50, 50));

        interruption.change(*this, folder);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(sameValue(lastProperty("cursor_locked"), false));
        EXPECT_EQ(QCursor::pos(), saved);

        // The release lands wherever the switch sent it, and changes nothing more.
        log.calls.clear();
        mouse(QEvent::MouseButtonRelease, { 480, 330 }, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(propertyCount("cursor_locked"), 0);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

        // On a model again, a move without a button is no orbit.
        scene.setIsModel(true);
        tav::OrbitalStereoCamera expected;
        copyInto(expected);
        mouse(QEvent::MouseMove, { 440, 300 }, Qt::NoButton, Qt::NoButton);
        mouse(QEvent::MouseMove, { 600, 100 }, Qt::NoButton, Qt::NoButton);
        expectSameView(expected);
    }
}

TEST_F(ModelMouseTest, AfterTheOrbitPassesOverAPoleVerticalDragsTurnTheOtherWay)
{
    mouse(QEvent::MouseButtonPress, { 400, 100 }, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, { 400, 100 }, Qt::NoButton, Qt::LeftButton);
    // 150 of 600 pixels down: 2.5 radians, over the pole.
    tav::OrbitalStereoCamera expected;
    copyInto(expected);
    EXPECT_TRUE(expected.orbit(0.0f, 2.5f));
    mouse(QEvent::MouseMove, { 400, 250 }, Qt::NoButton, Qt::LeftButton);
    expectSameView(expected);

    EXPECT_FALSE(expected.orbit(0.0f, -0.5f));
    mouse(QEvent::MouseMove, { 400, 280 }, Qt::NoButton, Qt::LeftButton);
    expectSameView(expected);
    mouse(QEvent::MouseButtonRelease, { 400, 280 }, Qt::LeftButton, Qt::NoButton);

    // The inversion stays for later drags, about the centre too.
    mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    mouse(QEvent::MouseMove, { 400, 300 }, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    copyInto(expected);
    EXPECT_FALSE(expected.orbit(0.0f, -0.5f));
    mouse(QEvent::MouseMove, { 400, 330 }, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    expectSameView(expected);
}

TEST_F(ModelMouseTest, TheRightButtonJoiningALeftDragOrbitsAboutTheCentreAndControlLeftDoesNothing)
{
    renderer().center = glm::vec3(0.0f, 0.0f, 0.5f);
    mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(programCamera().orbitCenter.get(), renderer().center);
    mouse(QEvent::MouseMove, { 400, 300 }, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    tav::OrbitalStereoCamera expected;
    copyInto(expected);
    expected.orbit(-0.5f, 0.0f);
    mouse(QEvent::MouseMove, { 360, 300 }, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    expectSameView(expected);
    // Releasing the right button ends the rotation and shows the cursor where the drag began.
    mouse(QEvent::MouseButtonRelease, { 360, 300 }, Qt::RightButton, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(sameValue(lastProperty("cursor_locked"), false));
    mouse(QEvent::MouseMove, { 300, 300 }, Qt::NoButton, Qt::LeftButton);
    expectSameView(expected);
    mouse(QEvent::MouseButtonRelease, { 300, 300 }, Qt::LeftButton, Qt::NoButton);

    // Control with the left button matches no mapping.
    log.calls.clear();
    copyInto(expected);
    mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseMove, { 420, 300 }, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseMove, { 480, 360 }, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, { 480, 360 }, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    expectSameView(expected);
    EXPECT_EQ(propertyCount("cursor_locked"), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ModelMouseTest, AMiddleDragPansTheSceneAlongWithThePointerAtEveryFieldOfView)
{
    for (const float fov : { 20.0f, 45.0f, 89.0f, 90.0f, 91.0f, 120.0f, 170.0f }) {
        SCOPED_TRACE(fov);
        programCamera().fov.set(fov);
        const glm::vec3 before = programCamera().position.get();
        const tav::OrbitalStereoCamera &c = programCamera();
        const glm::vec3 right = glm::normalize(glm::cross(c.viewDirection.get(), c.upVector.get()));
        // 40 pixels right and 30 down.
        const glm::vec3 expected = before + expectedPan(0.05f, 0.05f);
        // The pointer comes over the window before the press.
        mouse(QEvent::MouseMove, { 400, 300 }, Qt::NoButton, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::MiddleButton, Qt::MiddleButton);
        mouse(QEvent::MouseMove, { 440, 330 }, Qt::NoButton, Qt::MiddleButton);
        mouse(QEvent::MouseButtonRelease, { 440, 330 }, Qt::MiddleButton, Qt::NoButton);

        const glm::vec3 moved = programCamera().position.get() - before;
        ASSERT_TRUE(isFinite(programCamera().position.get()));
        expectNear(programCamera().position.get(), expected, 1e-3f);
        // The camera goes left and up, so the scene follows the pointer right and down, by the
        // view's size at the focus distance: 2 tan(fov / 2) F per window height, and the aspect
        // ratio times that per window width, so that a pixel moves it as far either way.
        EXPECT_LT(glm::dot(moved, right), 0.0f);
        EXPECT_GT(glm::dot(moved, c.upVector.get()), 0.0f);
        const float viewHeight = 2.0f * std::tan(0.5f * glm::radians(fov)) * c.focusDistance.get();
        EXPECT_NEAR(-glm::dot(moved, right), 0.05f * viewHeight * c.aspectRatio.get(), 1e-3f * viewHeight);
        EXPECT_NEAR(glm::dot(moved, c.upVector.get()), 0.05f * viewHeight, 1e-3f * viewHeight);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

TEST_F(ModelMouseTest, OneMoveCanOrbitAndPanAndTheRotationEndsWithTheButtonThatJoinedIt)
{
    mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, { 400, 300 }, Qt::NoButton, Qt::LeftButton);
    // Left and middle together are no mapping: the orbit goes on and the middle button pans.
    mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::MiddleButton, Qt::LeftButton | Qt::MiddleButton);
    tav::OrbitalStereoCamera expected;
    copyInto(expected);
    expected.orbit(0.5f, 0.0f);
    mouse(QEvent::MouseMove, { 440, 300 }, Qt::NoButton, Qt::LeftButton | Qt::MiddleButton);
    expected.position.set(expected.position.get() + expectedPan(expected, 0.05f, 0.0f));
    expectSameView(expected);

    // Its release ends the rotation: the cursor is back and no later move orbits.
    mouse(QEvent::MouseButtonRelease, { 440, 300 }, Qt::MiddleButton, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(sameValue(lastProperty("cursor_locked"), false));
    mouse(QEvent::MouseButtonRelease, { 440, 300 }, Qt::LeftButton, Qt::NoButton);
    mouse(QEvent::MouseMove, { 500, 400 }, Qt::NoButton, Qt::NoButton);
    expectSameView(expected);
}

TEST_F(ModelMouseTest, ControlRightClickPutsTheFocusPlaneThroughTheCursorWhenAutoFocusIsOff)
{
    const float distance = glm::distance(programCamera().position.get(), renderer().cursor);
    camera.setFocusDistance(80.0f);
    mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::RightButton, Qt::RightButton, Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, { 400, 300 }, Qt::RightButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(camera.focusDistance(), tav::qt::focusPercentFromWorld(distance, programCamera().nearPlane.get(),
                                                                            programCamera().farPlane.get()));
    EXPECT_NEAR(programCamera().focusDistance.get(), distance, 1e-3f);

    // Without Control, or with auto-focus on, the click leaves the focus.
    camera.setFocusDistance(80.0f);
    mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::RightButton, Qt::RightButton);
    EXPECT_FLOAT_EQ(camera.focusDistance(), 80.0f);
    camera.setAutoFocus(true);
    mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::RightButton, Qt::RightButton, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(camera.focusDistance(), 80.0f);
}

TEST_F(ModelMouseTest, WhileTheFocusAreaHasTheMouseTheCameraIsLeftAlone)
{
    renderer().focusAreaDragging = true;
    tav::OrbitalStereoCamera expected;
    copyInto(expected);
    for (const Qt::MouseButton button : { Qt::LeftButton, Qt::MiddleButton }) {
        mouse(QEvent::MouseButtonPress, { 400, 300 }, button, button);
        mouse(QEvent::MouseMove, { 420, 300 }, Qt::NoButton, button);
        mouse(QEvent::MouseMove, { 480, 360 }, Qt::NoButton, button);
        mouse(QEvent::MouseButtonRelease, { 480, 360 }, button, Qt::NoButton);
    }
    expectSameView(expected);
    EXPECT_EQ(propertyCount("cursor_locked"), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The renderer still sees every event, so the focus area can take it.
    EXPECT_EQ(log.count("forwardMouseEvent"), 8);
}

TEST_F(ModelMouseTest, AWheelStepMovesTowardsTheCursorWithinTheLimits)
{
    // d = distance to the centre, M = 2 and m = 2: the step is 5 % of d, grown by e^(1 - min(d / M, 1)).
    const auto expectedStep = [](float d) { return 0.05f * d / std::exp(std::min(d / 2.0f, 1.0f) - 1.0f); };
    struct Case
    {
        float distance;
        bool towards;
        bool moves;
    };
    const std::vector<Case> cases = {
        { 4.0f, true, true }, { 4.0f, false, true }, { 1.0f, true, true }, { 1.0f, false, true },
        // Closer than a tenth of the smallest extent after the step: stays.
        { 0.2f, true, false },
        { 0.22f, true, true },
        // Further than three times the largest extent after the step: stays.
        { 5.8f, false, false },
        { 5.7f, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.distance) + (c.towards ? " in" : " out"));
        const glm::vec3 start(0.0f, 0.0f, -c.distance);
        programCamera().position.set(start);
        wheel({ 400, 300 }, { 0, c.towards ? 120 : -120 });
        if (!c.moves) {
            EXPECT_EQ(programCamera().position.get(), start);
            continue;
        }
        const glm::vec3 direction = glm::normalize(renderer().cursor - start);
        expectNear(programCamera().position.get(),
                   start + direction * expectedStep(c.distance) * (c.towards ? 1.0f : -1.0f));
    }

    // A horizontal wheel moves out.
    programCamera().position.set(glm::vec3(0.0f, 0.0f, -4.0f));
    wheel({ 400, 300 }, { 120, 0 });
    EXPECT_GT(glm::distance(programCamera().position.get(), glm::vec3(0.0f)), 4.0f);
}

TEST_F(ModelMouseTest, WithAutoFocusOffTheWheelKeepsTheFocusOnTheSameWorldPoint)
{
    // The cursor on the line of sight, so the camera moves along it.
    renderer().cursor = glm::vec3(0.0f);
    camera.setFocusDistance(35.0f);
    const auto focusPoint = [this] {
        const tav::OrbitalStereoCamera &c = programCamera();
        return c.position.get()
                + c.viewDirection.get()
                * (c.nearPlane.get() + (c.farPlane.get() - c.nearPlane.get()) * camera.focusDistance() * 0.01f);
    };
    const glm::vec3 before = focusPoint();
    const glm::vec3 position = programCamera().position.get();
    wheel({ 400, 300 }, { 0, 120 });
    ASSERT_NE(programCamera().position.get(), position);
    expectNear(focusPoint(), before, 1e-3f);
    wheel({ 400, 300 }, { 0, -240 });
    expectNear(focusPoint(), before, 1e-3f);

    camera.setAutoFocus(true);
    const float percent = camera.focusDistance();
    wheel({ 400, 300 }, { 0, 120 });
    EXPECT_FLOAT_EQ(camera.focusDistance(), percent);
}

TEST_F(MouseTest, BeforeAnyModelTheWheelLeavesTheCameraAsItIs)
{
    scene.setIsModel(true);
    const glm::vec3 position = programCamera().position.get();
    const float focus = camera.focusDistance();
    for (const int delta : { 120, -120, 0 }) {
        wheel({ 400, 300 }, { 0, delta });
        EXPECT_EQ(programCamera().position.get(), position);
        EXPECT_TRUE(isFinite(programCamera().position.get()));
        EXPECT_FLOAT_EQ(camera.focusDistance(), focus);
    }
    // A rotation about the centre orbits about the origin.
    mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    mouse(QEvent::MouseMove, { 400, 300 }, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    mouse(QEvent::MouseMove, { 440, 300 }, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(programCamera().orbitCenter.get(), glm::vec3(0.0f));
    EXPECT_TRUE(isFinite(programCamera().position.get()));
}

TEST_F(ImageMouseTest, TheWheelZoomsAboutThePointerAndTheMiddleDragPansWhileZoomedIn)
{
    struct Step
    {
        const char *what;
        std::function<void()> input;
        float zoom;
        std::array<float, 2> translation;
        // Whether the step sends the view to the renderer.
        bool sends;
    };
    // 800 x 600: (600, 150) is at (0.5, -0.5) in normalised units.
    const auto at = [](float zoom, float x, float y) {
        // The translation that keeps the image point under (x, y) after zooming from 1.1 about it.
        return std::array<float, 2>{ x - zoom * (x / 1.1f), y - zoom * (y / 1.1f) };
    };
    const std::vector<Step> steps = {
        { "a drag at zoom 1", [&] {
              mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::MiddleButton, Qt::MiddleButton);
              mouse(QEvent::MouseMove, { 500, 300 }, Qt::NoButton, Qt::MiddleButton);
              mouse(QEvent::MouseButtonRelease, { 500, 300 }, Qt::MiddleButton, Qt::NoButton);
          }, 1.0f, { 0.0f, 0.0f }, false },
        { "in at the centre", [&] { wheel({ 400, 300 }, { 0, 120 }); }, 1.1f, { 0.0f, 0.0f }, true },
        { "in at (0.5, -0.5)", [&] { wheel({ 600, 150 }, { 0, 120 }); }, 1.1f * 1.1f, at(1.1f * 1.1f, 0.5f, -0.5f), true },
        { "a left drag does not pan", [&] {
              mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::LeftButton, Qt::LeftButton);
              mouse(QEvent::MouseMove, { 500, 300 }, Qt::NoButton, Qt::LeftButton);
              mouse(QEvent::MouseButtonRelease, { 500, 300 }, Qt::LeftButton, Qt::NoButton);
          }, 1.1f * 1.1f, at(1.1f * 1.1f, 0.5f, -0.5f), false },
        { "a middle drag by (0.25, 0.1)", [&] {
              mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::MiddleButton, Qt::MiddleButton);
              EXPECT_EQ(overrideShape(), Qt::ClosedHandCursor);
              // The wheel does nothing during the drag.
              wheel({ 400, 300 }, { 0, 120 });
              mouse(QEvent::MouseMove, { 500, 330 }, Qt::NoButton, Qt::MiddleButton);
              mouse(QEvent::MouseButtonRelease, { 500, 330 }, Qt::MiddleButton, Qt::NoButton);
              EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
          }, 1.1f * 1.1f, { at(1.1f * 1.1f, 0.5f, -0.5f)[0] + 0.25f, at(1.1f * 1.1f, 0.5f, -0.5f)[1] + 0.1f }, true },
        { "out with a horizontal wheel, then below 1", [&] {
              wheel({ 600, 150 }, { 120, 0 });
              wheel({ 600, 150 }, { 0, -120 });
              wheel({ 600, 150 }, { 0, -120 });
          }, 1.0f, { 0.0f, 0.0f }, true },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        log.calls.clear();
        step.input();
        EXPECT_NEAR(initializer->m_imageZoom, step.zoom, 1e-5f);
        EXPECT_NEAR(initializer->m_imageTranslation[0], step.translation[0], 1e-5f);
        EXPECT_NEAR(initializer->m_imageTranslation[1], step.translation[1], 1e-5f);
        if (!step.sends) {
            EXPECT_EQ(propertyCount("image_zoom"), 0);
            continue;
        }
        // The renderer gets the zoom as a float and the translation as two floats.
        EXPECT_TRUE(sameValue(lastProperty("image_zoom"), initializer->m_imageZoom));
        EXPECT_TRUE(sameValue(lastProperty("image_translation"), initializer->m_imageTranslation));
        EXPECT_EQ(log.count("forwardMouseEvent"), 0);
    }
}

// A pan of a zoomed image ends with the closed hand gone; a wait cursor put up by a model that
// loads since stays until the model is loaded.
TEST_F(ImageMouseTest, APanEndsCleanlyWhenTheContentTheViewOrTheMediaTypeChangesBeforeTheRelease)
{
    QTemporaryDir folder;
    for (const Interruption &interruption : interruptions()) {
        SCOPED_TRACE(interruption.what);
        scene.setIsModel(false);
        wheel({ 400, 300 }, { 0, 120 });
        mouse(QEvent::MouseButtonPress, { 400, 300 }, Qt::MiddleButton, Qt::MiddleButton);
        ASSERT_EQ(overrideShape(), Qt::ClosedHandCursor);

        interruption.change(*this, folder);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        mouse(QEvent::MouseMove, { 500, 330 }, Qt::NoButton, Qt::MiddleButton);
        mouse(QEvent::MouseButtonRelease, { 500, 330 }, Qt::MiddleButton, Qt::NoButton);
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
        clearOverrideCursors();
        if (!scene.isModel()) {
            // The move after the change panned nothing.
            EXPECT_EQ(initializer->m_imageTranslation, (std::array<float, 2>{ 0.0f, 0.0f }));
        }
    }
}

TEST_F(ImageMouseTest, TheZoomStopsAtTenAndTheImagePointUnderThePointerStaysInPlace)
{
    const float x = -0.6f;
    const float y = 0.2f;
    const QPoint pointer(160, 360);
    for (int step = 0; step < 40; ++step) {
        const float zoom = initializer->m_imageZoom;
        const std::array<float, 2> translation = initializer->m_imageTranslation;
        log.calls.clear();
        wheel(pointer, { 0, 120 });
        if (zoom >= 10.0f) {
            EXPECT_EQ(propertyCount("image_zoom"), 0);
            continue;
        }
        // The image point under the pointer before and after.
        EXPECT_NEAR((x - translation[0]) / zoom, (x - initializer->m_imageTranslation[0]) / initializer->m_imageZoom, 1e-5f);
        EXPECT_NEAR((y - translation[1]) / zoom, (y - initializer->m_imageTranslation[1]) / initializer->m_imageZoom, 1e-5f);
    }
    EXPECT_FLOAT_EQ(initializer->m_imageZoom, 10.0f);

    // Events other than presses, releases and moves change nothing.
    log.calls.clear();
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(400, 300), QPointF(400, 300), Qt::MiddleButton,
                            Qt::MiddleButton, Qt::NoModifier);
    initializer->handleImageMouseEvent(&doubleClick);
    QMouseEvent move(QEvent::MouseMove, QPointF(500, 300), QPointF(500, 300), Qt::NoButton, Qt::MiddleButton,
                     Qt::NoModifier);
    initializer->handleImageMouseEvent(&move);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace OkrelTest
