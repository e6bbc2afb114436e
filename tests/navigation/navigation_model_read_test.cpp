// What the navigation library reads from the program: the view, the model, the pivot and the scale,
// through the fake library's dispatcher.
#include "navigation_fixture.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace OkrelTest {
namespace {

using tav::navlib::Value;

// Sets up a camera and a model box, then asks for properties by name and compares the type and
// value of the answers. One table goes through the properties, including those that answer with an
// error; the other varies sensitivity and box to follow the scale through both halves of its
// curve. The scale is worked out from the shared parameters at the moment of the read, so changing
// the box between reads is enough, with no modelChanged call.
constexpr double pi = 3.14159265358979;

class NavigationModelReadTest : public NavigationTest
{
protected:
    void SetUp() override
    {
        camera.position.set(eye);
        camera.setViewDirection(forward);
        camera.fov.set(60.0f);
        camera.aspectRatio.set(1.5f);
        camera.nearPlane.set(0.5f);
        camera.farPlane.set(200.0f);
        camera.focusDistance.set(7.0f);
        parameters->boxMin = { -1.0f, -2.0f, -3.0f };
        parameters->boxMax = { 3.0f, 2.0f, 1.0f };
        parameters->pivot = { 0.5f, 0.25f, -1.0f };
        connect();
    }

    const glm::vec3 eye{ 1.0f, 2.0f, 5.0f };
    const glm::vec3 forward{ -1.0f, -2.0f, -5.0f };
};

struct ReadCase {
    std::string property;
    std::function<void(tav::SpacemouseNavlib &)> setup;
    tav::navlib::Result result;
    Value expected; // unused when the result is an error
};

TEST_F(NavigationModelReadTest, EveryPropertyAnswersFromTheCameraAndTheModelBounds)
{
    // Half of 60 degrees in radians, times the near distance: tan(30 degrees) * 0.5, about 0.289.
    // The aspect of 1.5 makes the half width about 0.433.
    const double halfHeight = std::tan(60.0 * pi / 360.0) * 0.5;
    const auto noSetup = [](tav::SpacemouseNavlib &) {};
    // pivot.user reads false even after setUserPivot(true), although the flag is written out to
    // the library. selection.empty is likewise written by the program but cannot be read, hence
    // unknownProperty, whereas view.target without tracking and model.floorPlane are known and
    // merely have no data. views.front is a half turn about the y axis.
    const ReadCase cases[] = {
        { "views.front", noSetup, tav::navlib::success,
          tav::navlib::Matrix{ -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1 } },
        { "view.affine", noSetup, tav::navlib::success, toNavigationMatrix(pose(eye, forward, { 0, 1, 0 })) },
        { "view.target", noSetup, tav::navlib::noData, {} },
        { "view.target", [](tav::SpacemouseNavlib &s) { s.setTracking(true); }, tav::navlib::success,
          tav::navlib::Point{ 0.5, 0.25, -1.0 } },
        { "view.focusDistance", noSetup, tav::navlib::success, 7.0 },
        { "view.fov", noSetup, tav::navlib::success, 60.0 * pi / 180.0 },
        { "view.frustum", noSetup, tav::navlib::success,
          tav::navlib::Frustum{ -halfHeight * 1.5, halfHeight * 1.5, -halfHeight, halfHeight, 0.5, 200.0 } },
        { "model.extents", noSetup, tav::navlib::success, tav::navlib::Box{ { -1, -2, -3 }, { 3, 2, 1 } } },
        { "pivot.position", noSetup, tav::navlib::success, tav::navlib::Point{ 0.5, 0.25, -1.0 } },
        { "pivot.user", noSetup, tav::navlib::success, false },
        { "pivot.user", [](tav::SpacemouseNavlib &s) { s.setUserPivot(true); }, tav::navlib::success, false },
        { "coordinateSystem", noSetup, tav::navlib::success,
          tav::navlib::Matrix{ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 } },
        { "model.floorPlane", noSetup, tav::navlib::noData, {} },
        { "selection.empty", noSetup, tav::navlib::unknownProperty, {} },
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.property);
        // Makes a case independent of its place in the table: tracking left on by an earlier one
        // would turn the noData of view.target into the pivot.
        spacemouse->setTracking(false);
        c.setup(*spacemouse);
        // A recognisable value of another type shows whether a refused read left its output alone.
        Value value = std::string("untouched");
        ASSERT_EQ(library->readProgram(c.property, value), c.result);
        if (c.result == tav::navlib::success)
            expectValueNear(value, c.expected);
        else
            EXPECT_EQ(value, Value(std::string("untouched")));
    }
}

// The library's scale follows the side menu's sensitivity curve (1 -> 0.01, 5 -> 1, 10 -> 100)
// and the model's size.
double expectedUnitsToMeters(double sensitivity, const glm::vec3 &boxMin, const glm::vec3 &boxMax)
{
    // The two branches meet at 5 with a gain of 1. Between the named points, 3 gives 10^1 / 100 =
    // 0.1 and 7.5 gives 10^1 = 10.
    const double gain = sensitivity <= 5.0 ? std::pow(10.0, (sensitivity - 1.0) / 2.0) / 100.0
                                           : std::pow(10.0, (sensitivity - 5.0) / 2.5);
    const glm::dvec3 size = glm::dvec3(boxMax) - glm::dvec3(boxMin);
    return 10.0 / gain / std::sqrt(glm::dot(size, size));
}

TEST_F(NavigationModelReadTest, UnitsToMetersFollowTheSensitivityAndTheModelSize)
{
    const glm::vec3 diagonalTwoMin(0.0f);
    // Three sides of 2 / sqrt(3) make a diagonal of 2, so the first three results can be worked
    // out by hand: 10 / 1 / 2 = 5, 10 / 0.01 / 2 = 500 and 10 / 100 / 2 = 0.05.
    const glm::vec3 diagonalTwoMax(2.0f / std::sqrt(3.0f));
    struct Case {
        float sensitivity;
        glm::vec3 boxMin;
        glm::vec3 boxMax;
        double expected;
    } const cases[] = {
        { 5.0f, diagonalTwoMin, diagonalTwoMax, 5.0 },
        { 1.0f, diagonalTwoMin, diagonalTwoMax, 500.0 },
        { 10.0f, diagonalTwoMin, diagonalTwoMax, 0.05 },
        { 3.0f, { -1, -2, -3 }, { 3, 2, 1 }, expectedUnitsToMeters(3.0, { -1, -2, -3 }, { 3, 2, 1 }) },
        { 7.5f, { -1, -2, -3 }, { 3, 2, 1 }, expectedUnitsToMeters(7.5, { -1, -2, -3 }, { 3, 2, 1 }) },
        { 5.0f, { 100, 0, 0 }, { 100.5f, 0.25f, 0 }, expectedUnitsToMeters(5.0, { 100, 0, 0 }, { 100.5f, 0.25f, 0 }) },
        { 2.0f, { 0, 0, 0 }, { 1000, 500, 1 }, expectedUnitsToMeters(2.0, { 0, 0, 0 }, { 1000, 500, 1 }) },
        // Before any model the box is empty and the scale is not finite.
        { 5.0f, glm::vec3(0.0f), glm::vec3(0.0f), std::numeric_limits<double>::infinity() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "sensitivity " << c.sensitivity << ", box to " << c.boxMax.x);
        parameters->boxMin = c.boxMin;
        parameters->boxMax = c.boxMax;
        spacemouse->setSensitivity(c.sensitivity);
        // For the empty box the diagonal is 0 and the division yields infinity, which is matched
        // exactly instead of by tolerance.
        expectValueNear(library->readProgram<double>("model.unitsToMeters"), c.expected);
    }
}

} // namespace
} // namespace OkrelTest
