// The program camera's properties, its two bindings, and which changes notify the view and the
// projection.
#include "camera_events.h"
#include "vector_expectations.h"

#include <renderer/brisel/stereo_camera.h>

#include <VelBindings/property.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace OkrelTest {
namespace {

using tav::StereoCamera;

// Works out the expected angle in double, apart from the camera's own binding. Dividing by 360
// halves the angle and converts it to radians in one step. For 45 degrees and aspect 2, tan(22.5°)
// = 0.4142 doubles to 0.8284, whose arctangent is 39.64°, so the result is 79.28°.
double horizontalFovDegrees(double verticalDegrees, double aspectRatio)
{
    const double pi = std::acos(-1.0);
    return 2.0 * std::atan(std::tan(verticalDegrees * pi / 360.0) * aspectRatio) * 180.0 / pi;
}

TEST(StereoCameraTest, StartsWithTheProgramDefaults)
{
    const StereoCamera camera;
    EXPECT_EQ(camera.viewDirection.get(), glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(camera.upVector.get(), glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(camera.position.get(), glm::vec3(0.0f));
    EXPECT_EQ(camera.zoomTarget.get(), glm::vec3(0.0f));
    // A derived value: the position plus ten units of focus distance along the default view
    // direction.
    EXPECT_EQ(camera.focusPoint.get(), glm::vec3(0.0f, 0.0f, 10.0f));
    EXPECT_EQ(camera.fov.get(), 45.0f);
    EXPECT_NEAR(camera.horizontalFov.get(), 45.0f, tolerance);
    EXPECT_EQ(camera.eyeDistance.get(), 0.06f);
    EXPECT_EQ(camera.focusDistance.get(), 10.0f);
    EXPECT_FALSE(camera.flipped.get());
    EXPECT_EQ(camera.nearPlane.get(), 0.1f);
    EXPECT_EQ(camera.farPlane.get(), 1000.0f);
    EXPECT_EQ(camera.aspectRatio.get(), 1.0f);
    EXPECT_EQ(camera.mode.get(), StereoCamera::Mode::AsymmetricFrustum);
    // Pins the enumerator's number, which differs from the default mode checked above.
    EXPECT_EQ(static_cast<int>(StereoCamera::Mode::ToeIn), 0);
    EXPECT_FALSE(camera.viewChangedBlocked.get());
    EXPECT_FALSE(camera.projectionChangedBlocked.get());
}

TEST(StereoCameraTest, BoundPropertiesFollowTheirInputs)
{
    StereoCamera camera;
    camera.aspectRatio.set(2.0f);
    // The literal checks the camera without the helper, so a mistake in the helper's formula could
    // not hide one in the binding.
    EXPECT_NEAR(camera.horizontalFov.get(), 79.28f, 0.005f);
    EXPECT_NEAR(camera.horizontalFov.get(), horizontalFovDegrees(45.0, 2.0), 1e-3);
    // Both inputs move away from their defaults before the next read, so the binding has to pick
    // up the two changes together; the angle becomes about 32.2°.
    camera.fov.set(60.0f);
    camera.aspectRatio.set(0.5f);
    EXPECT_NEAR(camera.horizontalFov.get(), horizontalFovDegrees(60.0, 0.5), 1e-3);

    camera.position.set({ 1.0f, 2.0f, 3.0f });
    camera.focusDistance.set(4.0f);
    camera.setViewDirection({ 0.0f, -1.0f, 0.0f });
    // From (1, 2, 3), four units along -y: 2 - 4 = -2, with x and z unchanged.
    EXPECT_EQ(camera.focusPoint.get(), glm::vec3(1.0f, -2.0f, 3.0f));
}

TEST(StereoCameraTest, WritingABoundPropertyThrows)
{
    StereoCamera camera;
    // Wrapped as functions so that one try block can check the exception type and message for both
    // properties.
    const std::function<void()> writes[] = {
        [&] { camera.focusPoint.set(glm::vec3(1.0f)); },
        [&] { camera.horizontalFov.set(30.0f); },
    };
    for (const auto &write : writes) {
        try {
            write();
            ADD_FAILURE() << "writing a bound property did not throw";
        } catch (const VelBindings::ReadOnlyProperty &error) {
            EXPECT_STREQ(error.what(), "Cannot set value on a read-only property. This property likely holds the "
                                       "result of a binding expression.");
        }
    }
    // The rejected writes must leave the bound values as they were, not half applied.
    EXPECT_EQ(camera.focusPoint.get(), glm::vec3(0.0f, 0.0f, 10.0f));
    EXPECT_NEAR(camera.horizontalFov.get(), 45.0f, tolerance);
}

// One input given to both direction setters. For ignored inputs the two expected vectors are the
// camera's defaults, since nothing may be stored.
struct DirectionCase {
    const char *name;
    glm::vec3 input;
    glm::vec3 viewDirection; // expected after setViewDirection
    glm::vec3 upVector; // expected after setUpVector
    bool ignored;
};

TEST(StereoCameraTest, DirectionSettersStoreUnitVectorsAndIgnoreVectorsWithoutDirection)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The smallest positive float: its square underflows to zero, so the computed length is zero
    // although the vector is not.
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The diagonal case has length 5, hence 0.6 and 0.8. In the first two cases view and up end up
    // parallel, which shows that a setter stores its vector without regard to the other one.
    const DirectionCase cases[] = {
        { "scaled", { 0.0f, 0.0f, -5.0f }, { 0.0f, 0.0f, -1.0f }, { 0.0f, 0.0f, -1.0f }, false },
        { "diagonal", { 3.0f, 4.0f, 0.0f }, { 0.6f, 0.8f, 0.0f }, { 0.6f, 0.8f, 0.0f }, false },
        { "zero", { 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 1.0f }, { 0.0f, 1.0f, 0.0f }, true },
        { "too short to normalise", { tiny, 0.0f, 0.0f }, { 0.0f, 0.0f, 1.0f }, { 0.0f, 1.0f, 0.0f }, true },
        { "not a number", { nan, 1.0f, 0.0f }, { 0.0f, 0.0f, 1.0f }, { 0.0f, 1.0f, 0.0f }, true },
    };
    for (const DirectionCase &directionCase : cases) {
        SCOPED_TRACE(directionCase.name);
        // A new camera for each case keeps the defaults and the empty event list as the starting
        // point.
        StereoCamera camera;
        CameraEvents recorded(camera);
        camera.setViewDirection(directionCase.input);
        camera.setUpVector(directionCase.input);
        expectNear(camera.viewDirection.get(), directionCase.viewDirection);
        expectNear(camera.upVector.get(), directionCase.upVector);
        // Events are checked just for ignored input; what an accepted change emits is covered by
        // the notification tests below.
        if (directionCase.ignored) {
            EXPECT_TRUE(recorded.events.empty());
        }
    }
}

// One of the eleven notifying properties: how to change it and what the change must emit.
struct NotificationCase {
    // Also becomes the test's name suffix, so it has to be unique and made of characters
    // GoogleTest accepts there.
    const char *name;
    // Takes the camera as an argument so that a test can apply the same change to a second one.
    std::function<void(StereoCamera &)> change;
    std::function<void(StereoCamera &)> rewriteCurrentValue;
    std::vector<std::string> events;
};

// Builds a case from a pointer to a property member. T is deduced from both the member and
// newValue, so their types must match exactly: 60.0f compiles for a float property, 60 does not.
// The lambdas capture by value because they outlive this call.
template<typename T>
NotificationCase notifying(const char *name, VelBindings::Property<T> StereoCamera::*member, T newValue,
                           std::vector<std::string> events)
{
    return { name, [member, newValue](StereoCamera &camera) { (camera.*member).set(newValue); },
             [member](StereoCamera &camera) { (camera.*member).set((camera.*member).get()); }, std::move(events) };
}

const std::vector<std::string> view{ "view" };
const std::vector<std::string> projection{ "projection" };
// The order matters, as the tests compare whole vectors: view has to be emitted before projection.
const std::vector<std::string> viewThenProjection{ "view", "projection" };

class StereoCameraNotificationTest : public ::testing::TestWithParam<NotificationCase>
{
protected:
    // Takes the list by value and erases from that copy, leaving the shared test parameter
    // untouched. A name that is not in the list changes nothing.
    static std::vector<std::string> without(std::vector<std::string> events, const std::string &name)
    {
        std::erase(events, name);
        return events;
    }

    // Declared before the recorder, because members are initialised in declaration order and the
    // recorder needs a finished camera.
    StereoCamera m_camera;
    CameraEvents m_recorded{ m_camera };
};

TEST_P(StereoCameraNotificationTest, AChangeEmitsItsNotificationsOnceInOrder)
{
    // Relies on the case's new value differing from the default, as setting an equal value emits
    // nothing.
    GetParam().change(m_camera);
    EXPECT_EQ(m_recorded.events, GetParam().events);
}

TEST_P(StereoCameraNotificationTest, SettingTheCurrentValueEmitsNothing)
{
    GetParam().rewriteCurrentValue(m_camera);
    EXPECT_TRUE(m_recorded.events.empty());
}

TEST_P(StereoCameraNotificationTest, EachBlockedFlagSuppressesOnlyItsOwnNotification)
{
    m_camera.viewChangedBlocked.set(true);
    GetParam().change(m_camera);
    EXPECT_EQ(m_recorded.events, without(GetParam().events, "view"));

    // A second camera is needed because the first already holds the new value; changing it again
    // would emit nothing and the check would prove little.
    StereoCamera other;
    CameraEvents otherRecorded(other);
    other.projectionChangedBlocked.set(true);
    GetParam().change(other);
    EXPECT_EQ(otherRecorded.events, without(GetParam().events, "projection"));
}

// The values are written straight to the properties, not through the direction setters, so the
// vectors given are already of unit length where they are directions. Up vector and position
// affect the view alone; the field of view, the planes and the aspect ratio affect the projection
// alone; the other five affect both.
INSTANTIATE_TEST_SUITE_P(
        ElevenProperties, StereoCameraNotificationTest,
        ::testing::Values(notifying("viewDirection", &StereoCamera::viewDirection, glm::vec3(1.0f, 0.0f, 0.0f),
                                    viewThenProjection),
                          notifying("upVector", &StereoCamera::upVector, glm::vec3(1.0f, 0.0f, 0.0f), view),
                          notifying("position", &StereoCamera::position, glm::vec3(1.0f, 2.0f, 3.0f), view),
                          notifying("fov", &StereoCamera::fov, 60.0f, projection),
                          notifying("eyeDistance", &StereoCamera::eyeDistance, 0.1f, viewThenProjection),
                          notifying("focusDistance", &StereoCamera::focusDistance, 5.0f, viewThenProjection),
                          notifying("flipped", &StereoCamera::flipped, true, viewThenProjection),
                          notifying("nearPlane", &StereoCamera::nearPlane, 0.5f, projection),
                          notifying("farPlane", &StereoCamera::farPlane, 500.0f, projection),
                          notifying("aspectRatio", &StereoCamera::aspectRatio, 2.0f, projection),
                          notifying("mode", &StereoCamera::mode, StereoCamera::Mode::ToeIn, viewThenProjection)),
        [](const ::testing::TestParamInfo<NotificationCase> &info) { return std::string(info.param.name); });

TEST(StereoCameraTest, PropertiesOutsideTheElevenNotifyNothing)
{
    StereoCamera camera;
    CameraEvents recorded(camera);
    // Set while neither flag is up, so its silence cannot be the work of blocking.
    camera.zoomTarget.set(glm::vec3(1.0f));
    camera.viewChangedBlocked.set(true);
    camera.projectionChangedBlocked.set(true);
    // Lifting a block must not emit a notification either.
    camera.viewChangedBlocked.set(false);
    EXPECT_TRUE(recorded.events.empty());
}

TEST(StereoCameraTest, WhileBlockedTheFocusPointStillFollows)
{
    StereoCamera camera;
    CameraEvents recorded(camera);
    int focusPointChanges = 0;
    // Listens to the property's own signal, which is separate from the view and projection
    // notifications that the flags hold back.
    camera.focusPoint.valueChanged.connect([&](const glm::vec3 &) { ++focusPointChanges; });
    camera.viewChangedBlocked.set(true);
    camera.projectionChangedBlocked.set(true);

    // The focus point goes to (0, 1, 10) here and to (0, 1, 2) with the next write, which makes
    // the two changes counted below.
    camera.position.set({ 0.0f, 1.0f, 0.0f });
    camera.focusDistance.set(2.0f);

    EXPECT_TRUE(recorded.events.empty());
    EXPECT_EQ(camera.focusPoint.get(), glm::vec3(0.0f, 1.0f, 2.0f));
    EXPECT_EQ(focusPointChanges, 2);
}

} // namespace
} // namespace OkrelTest
