// The 3D mouse on the spacenavd daemon through libspnav, against a fake daemon: motion moves and
// turns the camera, the fit button fits, the daemon's absence and return, and hostile values.
#include "fake_spacenav_daemon.h"
#include "navigation_fixture.h"

#include <log_capture.h>
#include <navigation/spacenav_backend.h>

#include <QtCore/QCoreApplication>

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <thread>

namespace OkrelTest {
namespace {

using namespace std::chrono_literals;

const std::string absentLine =
        "No 3D mouse: the spacenavd daemon is not running; the 3D mouse works as soon as it starts";
const std::string connectedLine = "3D mouse: connected to the spacenavd daemon";
const std::string goneLine =
        "3D mouse: the spacenavd daemon went away; the 3D mouse works again as soon as it is back";
const std::string hostilePrefix = "The 3D-mouse daemon sent motion beyond any device's range";

const glm::vec3 startPosition(0.0f, 0.0f, 6.0f);
const glm::vec3 startDirection(0.0f, 0.0f, -1.0f);
// The box of the model, from -4 to 4 on each axis.
const float diagonal = glm::length(glm::vec3(8.0f));

void expectNear(const glm::vec3 &actual, const glm::vec3 &expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

std::string socketPath()
{
    return "/tmp/okrel-spacenav-test-" + std::to_string(::getpid()) + ".sock";
}

// A camera in front of a model box about the origin, and a 3D mouse on the spacenavd backend whose
// socket is the fake daemon's.
class SpacenavTest : public testing::Test
{
public:
    SpacenavTest()
    {
        ::setenv("SPNAV_SOCKET", socketPath().c_str(), 1);
        parameters->boxMin = glm::vec3(-4.0f);
        parameters->boxMax = glm::vec3(4.0f);
        placeCamera();
    }

    void placeCamera()
    {
        camera.position.set(startPosition);
        camera.setViewDirection(startDirection);
        camera.setUpVector({ 0.0f, 1.0f, 0.0f });
    }

    // Constructs the 3D mouse, keeping what it writes to the error stream.
    void construct()
    {
        const StandardErrorCapture capture;
        spacemouse.emplace(&camera, parameters, backend);
        errorOutput = capture.text();
        spacemouse->setDeviceListener([this](bool present) { deviceStates.push_back(present); });
    }

    void constructOnRunningDaemon()
    {
        daemon.start();
        construct();
        ASSERT_TRUE(daemon.waitForClient());
        ASSERT_TRUE(backend->isDevicePresent());
    }

    static bool processEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    static void processEventsFor(std::chrono::milliseconds duration)
    {
        processEventsUntil([] { return false; }, duration);
    }

    bool cameraMoved() const { return camera.position.get() != startPosition; }

    // Sends the motion and waits until the camera moved.
    void move(const std::array<int, 6> &axes, unsigned int period)
    {
        daemon.sendMotion(axes, period);
        ASSERT_TRUE(processEventsUntil([this] { return cameraMoved(); }));
    }

    LogCapture log;
    tav::StereoCamera camera;
    std::shared_ptr<tav::ModelNavParameters> parameters = std::make_shared<tav::ModelNavParameters>();
    FakeSpacenavDaemon daemon{ socketPath() };
    std::shared_ptr<tav::navlib::SpacenavBackend> backend = std::make_shared<tav::navlib::SpacenavBackend>(50ms);
    std::vector<bool> deviceStates;
    std::optional<tav::SpacemouseNavlib> spacemouse;
    std::string errorOutput;
};

TEST_F(SpacenavTest, TranslationMovesTheCameraAlongItsAxisBySensitivityAndElapsedTime)
{
    constructOnRunningDaemon();
    // At full deflection (350) the model crosses its diagonal in a second at the default
    // sensitivity, the camera moving the other way; the sensitivity curve gives 10 at 7.5 and 0.01
    // at 1.
    const struct {
        const char *name;
        std::array<int, 6> axes;
        unsigned int period;
        float sensitivity;
        glm::vec3 expectedShift;
    } cases[] = {
        { "right for 10 ms", { 350, 0, 0, 0, 0, 0 }, 10, 5.0f, { -0.01f * diagonal, 0.0f, 0.0f } },
        { "right for 20 ms", { 350, 0, 0, 0, 0, 0 }, 20, 5.0f, { -0.02f * diagonal, 0.0f, 0.0f } },
        { "half up at sensitivity 7.5", { 0, 175, 0, 0, 0, 0 }, 10, 7.5f, { 0.0f, -0.05f * diagonal, 0.0f } },
        { "away at sensitivity 1", { 0, 0, 350, 0, 0, 0 }, 100, 1.0f, { 0.0f, 0.0f, 0.001f * diagonal } },
        { "right for the longest step, 100 ms", { 350, 0, 0, 0, 0, 0 }, 100, 5.0f, { -0.1f * diagonal, 0.0f, 0.0f } },
        // The first event of a motion and one from a daemon that does not time its events stand
        // for one report of a device, 16 ms.
        { "left after a pause of days", { -350, 0, 0, 0, 0, 0 }, 4000000000u, 5.0f, { 0.016f * diagonal, 0.0f, 0.0f } },
        { "left, untimed", { -350, 0, 0, 0, 0, 0 }, 0, 5.0f, { 0.016f * diagonal, 0.0f, 0.0f } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        placeCamera();
        spacemouse->setSensitivity(c.sensitivity);
        move(c.axes, c.period);
        expectNear(camera.position.get() - startPosition, c.expectedShift);
        expectNear(camera.viewDirection.get(), startDirection);
        EXPECT_EQ(spacemouse->model.motion, 1);
        // The all-zero event of the released cap ends the motion.
        daemon.sendMotion({}, 10);
        EXPECT_TRUE(processEventsUntil([this] { return spacemouse->model.motion == 0; }));
    }
}

TEST_F(SpacenavTest, AMotionWithoutItsEndingEventEndsAfterAPause)
{
    constructOnRunningDaemon();
    move({ 350, 0, 0, 0, 0, 0 }, 10);
    EXPECT_EQ(spacemouse->model.motion, 1);
    EXPECT_TRUE(processEventsUntil([this] { return spacemouse->model.motion == 0; }, 2s));
}

TEST_F(SpacenavTest, RotationTurnsTheCameraAboutThePivot)
{
    constructOnRunningDaemon();
    // Full deflection for 100 ms turns the model a twentieth of a turn about the camera's up axis;
    // the camera turns the other way about the pivot.
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), -glm::two_pi<float>() / 20.0f, glm::vec3(0.0f, 1.0f, 0.0f));
    for (const glm::vec3 &pivot : { glm::vec3(0.0f), glm::vec3(2.0f, 0.0f, 0.0f) }) {
        SCOPED_TRACE(testing::Message() << "pivot x " << pivot.x);
        placeCamera();
        parameters->pivot = pivot;
        move({ 0, 0, 0, 0, 350, 0 }, 100);
        expectNear(camera.position.get(), pivot + glm::vec3(turn * glm::vec4(startPosition - pivot, 0.0f)));
        expectNear(camera.viewDirection.get(), glm::vec3(turn * glm::vec4(startDirection, 0.0f)));
        EXPECT_NEAR(glm::distance(camera.position.get(), pivot), glm::distance(startPosition, pivot), 1e-4f);
        daemon.sendMotion({}, 10);
        EXPECT_TRUE(processEventsUntil([this] { return spacemouse->model.motion == 0; }));
    }
}

TEST_F(SpacenavTest, TheFitButtonRunsTheFitCommandOnPressOnly)
{
    constructOnRunningDaemon();
    int fits = 0;
    spacemouse->setFitAction([&fits] { ++fits; });
    daemon.sendButton(1, true);
    ASSERT_TRUE(processEventsUntil([&fits] { return fits == 1; }));
    daemon.sendButton(1, false);
    daemon.sendButton(0, true);
    daemon.sendButton(0, false);
    // A motion after the buttons shows that they were read.
    move({ 350, 0, 0, 0, 0, 0 }, 10);
    EXPECT_EQ(fits, 1);
}

TEST_F(SpacenavTest, WithoutTheDaemonOneInformationLineAndTheDaemonIsUsedOnceItStarts)
{
    construct();
    EXPECT_EQ(errorOutput, "");
    EXPECT_TRUE(spacemouse->model.isConnected());
    EXPECT_EQ(deviceStates, std::vector<bool>{ false });
    // Several retries later there is still the one line.
    processEventsFor(300ms);
    EXPECT_EQ(log.count(spdlog::level::info, absentLine), 1);
    EXPECT_EQ(log.lines().size(), 1u) << log.text();

    daemon.start();
    ASSERT_TRUE(processEventsUntil([this] { return backend->isDevicePresent(); }));
    EXPECT_EQ(deviceStates, (std::vector<bool>{ false, true }));
    EXPECT_EQ(log.count(spdlog::level::info, connectedLine), 1);
    ASSERT_TRUE(daemon.waitForClient());
    move({ 350, 0, 0, 0, 0, 0 }, 10);
}

TEST_F(SpacenavTest, TheSystemLibraryWithoutTheDaemonLogsOneLineInsteadOfAnError)
{
    const StandardErrorCapture capture;
    tav::SpacemouseNavlib systemSpacemouse(&camera, parameters);
    EXPECT_EQ(capture.text(), "");
    EXPECT_TRUE(systemSpacemouse.model.isConnected());
    EXPECT_EQ(log.count(spdlog::level::info, absentLine), 1);
    EXPECT_EQ(log.lines().size(), 1u) << log.text();
}

TEST_F(SpacenavTest, TheDaemonGoingAwayAndComingBackReconnects)
{
    constructOnRunningDaemon();
    move({ 350, 0, 0, 0, 0, 0 }, 10);
    ASSERT_EQ(spacemouse->model.motion, 1);

    daemon.stop();
    ASSERT_TRUE(processEventsUntil([this] { return !backend->isDevicePresent(); }));
    EXPECT_EQ(deviceStates, (std::vector<bool>{ true, false }));
    EXPECT_EQ(log.count(spdlog::level::info, goneLine), 1);
    // The motion ended with the daemon.
    EXPECT_EQ(spacemouse->model.motion, 0);

    daemon.start();
    ASSERT_TRUE(processEventsUntil([this] { return backend->isDevicePresent(); }));
    EXPECT_EQ(deviceStates, (std::vector<bool>{ true, false, true }));
    ASSERT_TRUE(daemon.waitForClient());
    placeCamera();
    move({ 0, 350, 0, 0, 0, 0 }, 10);
    expectNear(camera.position.get() - startPosition, { 0.0f, -0.01f * diagonal, 0.0f });
}

TEST_F(SpacenavTest, MotionBeyondAnyDevicesRangeChangesNothingAndIsLogged)
{
    constructOnRunningDaemon();
    // A NaN's bits arrive as an integer: the protocol carries only integers.
    const int nanBits = 0x7fc00000;
    const struct {
        const char *name;
        std::array<int, 6> axes;
    } cases[] = {
        { "largest integer", { INT_MAX, 0, 0, 0, 0, 0 } },
        { "smallest integer", { 0, 0, 0, 0, INT_MIN, 0 } },
        { "a NaN's bits", { 0, 0, nanBits, 0, 0, 0 } },
        { "just beyond the range, beside a sound axis", { 350, 0, 0, 0, 0, 65537 } },
    };
    CameraNotifications notifications(camera);
    int logged = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        daemon.sendMotion(c.axes, 10);
        ++logged;
        ASSERT_TRUE(processEventsUntil([&] { return log.count("warning: " + hostilePrefix) == logged; }));
        EXPECT_EQ(camera.position.get(), startPosition);
        EXPECT_EQ(camera.viewDirection.get(), startDirection);
        EXPECT_EQ(spacemouse->model.motion, 0);
    }
    EXPECT_EQ(notifications.view, 0);
    // The connection stays, and a sound motion still moves.
    move({ 350, 0, 0, 0, 0, 0 }, 10);
    EXPECT_TRUE(backend->isDevicePresent());
}

} // namespace
} // namespace OkrelTest
