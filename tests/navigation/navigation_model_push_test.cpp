// What the program writes to the navigation library when the model, the view or the settings
// change.
#include "navigation_fixture.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace OkrelTest {
namespace {

using tav::navlib::Value;

// Compares the sequence of property writes recorded in library->writes with lists built from the
// camera and box that SetUp fixes. Each test drives the connected mouse through one kind of
// change, while affine, frustum and unitsToMeters supply the expected values from the fixture's
// own numbers. Since the record accumulates, a test either clears it before the step it examines
// or expects the whole history.
constexpr double pi = 3.14159265358979;

class NavigationModelPushTest : public NavigationTest
{
protected:
    void SetUp() override
    {
        camera.position.set(eye);
        // eye + forward is (0, 0, 1), the pivot, so the camera looks straight at it.
        camera.setViewDirection(forward);
        parameters->boxMin = { -2.0f, -1.0f, -1.0f };
        parameters->boxMax = { 2.0f, 1.0f, 3.0f };
        parameters->pivot = { 0.0f, 0.0f, 1.0f };
        connect();
        ASSERT_TRUE(library->writes.empty());
    }

    Value affine() const { return toNavigationMatrix(pose(eye, forward, { 0.0f, 1.0f, 0.0f })); }
    static Value frustum()
    {
        // SetUp leaves the lens alone, so these numbers rest on the camera's initial one: 45
        // degrees, square, planes at 0.1 and 1000. Dividing by 360 halves the angle while
        // converting it to radians: h = tan(22.5 degrees) * 0.1, about 0.0414.
        const double h = std::tan(45.0 * pi / 360.0) * 0.1;
        return tav::navlib::Frustum{ -h, h, -h, h, 0.1, 1000.0 };
    }
    // The box measures 4 by 2 by 4, so its diagonal is 6 and a gain of 1 gives 10 / 6, about
    // 1.667.
    static Value unitsToMeters(double gain) { return 10.0 / gain / std::sqrt(16.0 + 4.0 + 16.0); }

    const glm::vec3 eye{ 0.0f, 1.0f, 8.0f };
    const glm::vec3 forward{ 0.0f, -1.0f, -7.0f };
    const Value pivot = tav::navlib::Point{ 0.0, 0.0, 1.0 };
};

TEST_F(NavigationModelPushTest, AChangedModelSendsTheModelThenTheView)
{
    const Value identity = tav::navlib::Matrix{ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    const Value extents = tav::navlib::Box{ { -2, -1, -1 }, { 2, 1, 3 } };
    for (const bool tracking : { false, true }) {
        SCOPED_TRACE(tracking ? "tracking" : "not tracking");
        spacemouse->setTracking(tracking);
        // Switching tracking on sends view.target at once; without the clear, that write would
        // precede the expected list.
        library->writes.clear();

        spacemouse->modelChanged();

        ExpectedWrites expected = {
            { "selection.empty", true },       { "coordinateSystem", identity },
            { "model.extents", extents },      { "model.unitsToMeters", unitsToMeters(1.0) },
            { "pivot.position", pivot },       { "view.affine", affine() },
        };
        if (tracking)
            expected.push_back({ "view.target", pivot });
        expected.push_back({ "view.frustum", frustum() });
        expectWrites(library->writes, expected);
    }
}

// The shell answers every camera notification with viewChanged; during a motion only the pose
// goes back to the library, the target and frustum follow once it ends.
TEST_F(NavigationModelPushTest, AViewChangeSendsThePoseAndOutsideAMotionTheTargetAndFrustum)
{
    camera.viewChanged.connect([this](tav::StereoCamera *) { spacemouse->viewChanged(); });
    const glm::vec3 movedEye(0.0f, 1.0f, 6.0f);
    const Value movedAffine = toNavigationMatrix(pose(movedEye, forward, { 0.0f, 1.0f, 0.0f }));
    for (const bool tracking : { false, true }) {
        SCOPED_TRACE(tracking ? "tracking" : "not tracking");
        // The second round starts with the camera still at movedEye. Moving it back fires the
        // connected viewChanged outside a motion, and the clear below drops those writes.
        camera.position.set(eye);
        spacemouse->setTracking(tracking);
        library->writes.clear();

        library->beginMotion();
        library->moveCamera(pose(movedEye, forward, { 0.0f, 1.0f, 0.0f }));
        expectWrites(library->writes, { { "view.affine", movedAffine } });

        library->endMotion();
        library->writes.clear();
        spacemouse->viewChanged();
        ExpectedWrites after = { { "view.affine", movedAffine } };
        if (tracking)
            after.push_back({ "view.target", pivot });
        after.push_back({ "view.frustum", frustum() });
        expectWrites(library->writes, after);
    }
}

TEST_F(NavigationModelPushTest, TrackingSendsTheTargetOnlyWhenSwitchedOn)
{
    spacemouse->setTracking(false);
    expectWrites(library->writes, {});
    spacemouse->setTracking(true);
    expectWrites(library->writes, { { "view.target", pivot } });
    spacemouse->setTracking(true);
    spacemouse->setTracking(false);
    // The record is not cleared between the calls, so the single entry shows that repeating true
    // and switching off add nothing.
    expectWrites(library->writes, { { "view.target", pivot } });
}

TEST_F(NavigationModelPushTest, AChangedSensitivitySendsTheScale)
{
    // The mouse starts at 5, so setting it sends nothing, and the repeated 10 is dropped likewise.
    // Gains of 100 and 0.01 give about 0.0167 and 166.7 for the diagonal of 6.
    spacemouse->setSensitivity(5.0f);
    expectWrites(library->writes, {});
    spacemouse->setSensitivity(10.0f);
    spacemouse->setSensitivity(10.0f);
    spacemouse->setSensitivity(1.0f);
    expectWrites(library->writes, { { "model.unitsToMeters", unitsToMeters(100.0) },
                                    { "model.unitsToMeters", unitsToMeters(0.01) } });
}

TEST_F(NavigationModelPushTest, TheUserPivotFlagIsSentAsIs)
{
    spacemouse->setUserPivot(true);
    spacemouse->setUserPivot(false);
    expectWrites(library->writes, { { "pivot.user", true }, { "pivot.user", false } });
}

} // namespace
} // namespace OkrelTest
