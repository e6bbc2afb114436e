// What the navigation library writes into the program: camera poses, the pivot, commands and the
// motion flag.
#include "navigation_fixture.h"

#include <log_capture.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace OkrelTest {
namespace {

using tav::navlib::Value;

// Plays the library's part: moves the camera and writes properties through the fake, then checks
// what reached the camera, the shared parameters and the mouse's model. A usable pose is brought
// into the distance range and applied with one view notification; an unusable one leaves the
// camera as it was and logs a warning. The result code of a write tells whether the property and
// its type were accepted, not whether the value was altered or had an effect.
constexpr float tolerance = 1e-4f;

void expectNear(const glm::vec3 &actual, const glm::vec3 &expected)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class NavigationModelWriteTest : public NavigationTest
{
protected:
    void SetUp() override
    {
        parameters->boxMin = glm::vec3(-1.0f);
        parameters->boxMax = glm::vec3(1.0f);
        connect();
    }
};

// The box is 2 wide on every axis: a pose is kept between 0.2 and 3 from its centre.
TEST_F(NavigationModelWriteTest, APoseIsKeptBetweenTheNearestAndFarthestDistanceFromTheModel)
{
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    // (1, 2, 2) has length 3, so the oblique eye comes in from 12 units away to (1, 2, 2) itself.
    const glm::vec3 oblique = glm::normalize(glm::vec3(1.0f, 2.0f, 2.0f));
    struct Case {
        const char *name;
        glm::vec3 eye;
        glm::vec3 forward;
        glm::vec3 expectedPosition;
    } const cases[] = {
        { "farther than the upper bound", { 0, 0, 10 }, { 0, 0, -1 }, { 0, 0, 3 } },
        { "farther, from an oblique side", oblique * 12.0f, -oblique, oblique * 3.0f },
        { "nearer than the lower bound", { 0, 0, 0.1f }, { 0, 0, -1 }, { 0, 0, 0.2f } },
        { "in between", { 0.5f, 1.0f, 2.0f }, { -0.5f, -1.0f, -2.0f }, { 0.5f, 1.0f, 2.0f } },
        { "in between, looking away", { 2.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f }, { 2.0f, 0.0f, 0.0f } },
    };
    // Distance counts from the eye to the box centre, whichever way the camera looks: (0.5, 1, 2)
    // is about 2.29 away and stays, and so does the eye 2 units out that looks away.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counts afresh for each pose. Position, direction and up can all change in one move, yet
        // listeners must hear of it once.
        const CameraNotifications notifications(camera);
        library->moveCamera(pose(c.eye, c.forward, up));

        expectNear(camera.position.get(), c.expectedPosition);
        expectNear(camera.viewDirection.get(), glm::normalize(c.forward));
        // Removes from up its part along the view. For the forward (-0.5, -1, -2) that leaves
        // about (-0.106, 0.900, -0.423) after normalizing; for a level view up stays (0, 1, 0).
        const glm::vec3 expectedUp = glm::normalize(up - glm::dot(up, glm::normalize(c.forward)) * glm::normalize(c.forward));
        expectNear(camera.upVector.get(), expectedUp);
        EXPECT_EQ(notifications.view, 1);
        EXPECT_EQ(notifications.projection, 0);
        EXPECT_FALSE(camera.viewChangedBlocked.get());
        EXPECT_FALSE(camera.projectionChangedBlocked.get());
    }
}

TEST_F(NavigationModelWriteTest, TheViewReadAndWrittenBackLeavesTheCameraInPlace)
{
    // About 2.02 from the centre, inside the range of 0.2 to 3, so the limits do not shift the
    // pose that is written back.
    camera.position.set({ 0.3f, 1.2f, 1.6f });
    camera.setViewDirection({ -0.4f, -0.5f, -1.0f });
    camera.setUpVector({ 0.2f, 1.0f, 0.1f });
    const glm::vec3 position = camera.position.get();
    const glm::vec3 direction = camera.viewDirection.get();

    library->writeProgram("view.affine", library->readProgram<tav::navlib::Matrix>("view.affine"));

    expectNear(camera.position.get(), position);
    expectNear(camera.viewDirection.get(), direction);
    // The camera keeps its up vector's side; the library's up axis is the orthogonal part of it.
    const glm::vec3 up = glm::normalize(glm::vec3(0.2f, 1.0f, 0.1f));
    expectNear(camera.upVector.get(), glm::normalize(up - glm::dot(up, direction) * direction));
}

TEST_F(NavigationModelWriteTest, BeforeAnyModelAPoseMovesForwardByItsWholeDistanceToTheOrigin)
{
    // With an empty box both limits are 0. The eye is 5 from the origin and moves 5 along -z, to
    // (3, 4, -5): the shift follows the view direction, not the line to the centre.
    parameters->boxMin = glm::vec3(0.0f);
    parameters->boxMax = glm::vec3(0.0f);
    library->moveCamera(pose({ 3.0f, 4.0f, 0.0f }, { 0.0f, 0.0f, -1.0f }, { 0.0f, 1.0f, 0.0f }));
    expectNear(camera.position.get(), { 3.0f, 4.0f, -5.0f });
}

TEST_F(NavigationModelWriteTest, APoseWithoutUsableAxesOrWithNonFiniteElementsChangesNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Each bad pose differs from this acceptable one in a single column or element, so that change
    // alone accounts for the refusal. The camera is placed elsewhere below, so a pose applied by
    // mistake would show.
    const glm::mat4 good = pose({ 0.0f, 0.0f, 2.0f }, { 0.0f, 0.0f, -1.0f }, { 0.0f, 1.0f, 0.0f });
    struct Case {
        const char *name;
        // glm matrices are indexed column first: 1 is the up axis, 2 the forward axis and 3 the
        // position.
        int column;
        int row;
        glm::vec4 replacement; // for the whole column when row is negative
        float element;
    } const cases[] = {
        { "zero forward axis", 2, -1, glm::vec4(0.0f), 0.0f },
        { "zero up axis", 1, -1, glm::vec4(0.0f), 0.0f },
        { "up along forward", 1, -1, glm::vec4(0.0f, 0.0f, 3.0f, 0.0f), 0.0f },
        { "up against forward", 1, -1, glm::vec4(0.0f, 0.0f, -0.5f, 0.0f), 0.0f },
        { "not-a-number position", 3, 0, {}, nan },
        { "infinite position", 3, 2, {}, infinity },
        { "not-a-number in an axis the camera does not use", 0, 1, {}, nan },
        { "infinite forward element", 2, 2, {}, -infinity },
    };
    camera.position.set({ 0.5f, 0.5f, 2.5f });
    const glm::vec3 position = camera.position.get();
    const glm::vec3 direction = camera.viewDirection.get();
    const glm::vec3 up = camera.upVector.get();
    // An up axis parallel to the forward axis, in either sense, has no part at right angles to it,
    // so it cannot fix the camera's roll. A NaN in the first column condemns the pose even though
    // the camera takes nothing from that column.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        glm::mat4 bad = good;
        if (c.row < 0)
            bad[c.column] = c.replacement;
        else
            bad[c.column][c.row] = c.element;
        // A new capture for each case makes the count of 1 apply to this pose alone.
        const LogCapture log;
        const CameraNotifications notifications(camera);

        library->moveCamera(bad);

        EXPECT_EQ(camera.position.get(), position);
        EXPECT_EQ(camera.viewDirection.get(), direction);
        EXPECT_EQ(camera.upVector.get(), up);
        EXPECT_EQ(notifications.view, 0);
        EXPECT_EQ(notifications.projection, 0);
        EXPECT_FALSE(camera.viewChangedBlocked.get());
        EXPECT_FALSE(camera.projectionChangedBlocked.get());
        EXPECT_EQ(log.count("warning: The 3D mouse sent a camera pose"), 1) << log.text();
    }
}

TEST_F(NavigationModelWriteTest, APivotOutsideTheModelIsClampedOntoItAxisByAxis)
{
    parameters->boxMin = { -1.0f, -2.0f, -3.0f };
    parameters->boxMax = { 3.0f, 2.0f, 1.0f };
    struct Case {
        tav::navlib::Point written;
        glm::vec3 stored;
    } const cases[] = {
        { { 0.5, -1.5, 0.25 }, { 0.5f, -1.5f, 0.25f } },
        { { 5.0, -4.0, 0.0 }, { 3.0f, -2.0f, 0.0f } },
        { { -7.0, 1.0, 9.0 }, { -1.0f, 1.0f, 1.0f } },
        { { 3.0, 2.0, -3.0 }, { 3.0f, 2.0f, -3.0f } },
    };
    // Each axis is limited on its own: (5, -4, 0) becomes (3, -2, 0). A clamped write still
    // answers success, and reading the property back gives the stored pivot. The numbers are exact
    // in float, which allows plain equality.
    for (const Case &c : cases) {
        EXPECT_EQ(library->writeProgram("pivot.position", c.written), tav::navlib::success);
        EXPECT_EQ(parameters->pivot, c.stored);
        EXPECT_EQ(library->readProgram<tav::navlib::Point>("pivot.position"), pointOf(c.stored));
    }
}

TEST_F(NavigationModelWriteTest, ACommandRunsOnlyWhenItsIdIsInTheTable)
{
    int runs = 0;
    spacemouse->model.commandTable["fitView"] = [&runs] { ++runs; };
    const struct {
        std::string id;
        // A running total, not the count for one row: FitView, differing only in case, leaves it
        // at 1.
        int runsAfter;
    } cases[] = { { "", 0 }, { "unknown", 0 }, { "fitView", 1 }, { "FitView", 1 }, { "fitView", 2 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(library->writeProgram("commands.activeCommand", c.id), tav::navlib::success);
        EXPECT_EQ(runs, c.runsAfter);
    }
}

TEST_F(NavigationModelWriteTest, TheMotionFlagFollowsTheLibrary)
{
    EXPECT_EQ(spacemouse->model.motion, 0);
    library->beginMotion();
    EXPECT_EQ(spacemouse->model.motion, 1);
    library->endMotion();
    EXPECT_EQ(spacemouse->model.motion, 0);
}

TEST_F(NavigationModelWriteTest, AValueOfTheWrongTypeOrAnUnknownPropertyIsRefused)
{
    camera.position.set({ 0.0f, 0.0f, 2.0f });
    const CameraNotifications notifications(camera);
    EXPECT_EQ(library->writeProgram("view.affine", true), tav::navlib::wrongType);
    EXPECT_EQ(library->writeProgram("pivot.position", 1.0), tav::navlib::wrongType);
    EXPECT_EQ(library->writeProgram("motion", 1L), tav::navlib::wrongType);
    // view.fov can be read but not written, so a write answers as for an unknown property, even
    // with a double.
    EXPECT_EQ(library->writeProgram("view.fov", 1.0), tav::navlib::unknownProperty);
    EXPECT_EQ(notifications.view, 0);
    EXPECT_EQ(parameters->pivot, glm::vec3(0.0f));
    EXPECT_EQ(spacemouse->model.motion, 0);
}

} // namespace
} // namespace OkrelTest
