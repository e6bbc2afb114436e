// Orbiting the program camera about its centre and zooming it towards its target, including the
// cases without a defined direction, which must leave the camera as it was and finite.
#include "camera_events.h"
#include "vector_expectations.h"

#include <renderer/brisel/stereo_camera.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace OkrelTest {
namespace {

using tav::OrbitalStereoCamera;

constexpr float pi = std::numbers::pi_v<float>;

bool isFinite(const glm::vec3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

class OrbitalStereoCameraTest : public ::testing::Test
{
protected:
    void SetUp() override { m_camera.orbitCenter.set({ 0.0f, 0.0f, 10.0f }); }

    void expectFinite()
    {
        EXPECT_TRUE(isFinite(m_camera.position.get()));
        EXPECT_TRUE(isFinite(m_camera.viewDirection.get()));
        EXPECT_TRUE(isFinite(m_camera.upVector.get()));
        EXPECT_TRUE(isFinite(m_camera.focusPoint.get()));
    }

    OrbitalStereoCamera m_camera;
};

TEST_F(OrbitalStereoCameraTest, YawTurnsTheCameraAboutTheWorldVertical)
{
    EXPECT_FALSE(m_camera.orbit(pi / 2.0f, 0.0f));
    expectNear(m_camera.position.get(), { 10.0f, 0.0f, 10.0f });
    expectNear(m_camera.viewDirection.get(), { -1.0f, 0.0f, 0.0f });
    expectNear(m_camera.upVector.get(), { 0.0f, 1.0f, 0.0f });
    // The camera keeps looking at the point it looked at.
    expectNear(m_camera.focusPoint.get(), { 0.0f, 0.0f, 10.0f });
}

TEST_F(OrbitalStereoCameraTest, PitchOverTheTopTurnsTheUpVectorOver)
{
    EXPECT_TRUE(m_camera.orbit(0.0f, pi));
    expectNear(m_camera.position.get(), { 0.0f, 0.0f, 20.0f });
    expectNear(m_camera.upVector.get(), { 0.0f, -1.0f, 0.0f });
    expectNear(m_camera.viewDirection.get(), { 0.0f, 0.0f, -1.0f });
}

TEST_F(OrbitalStereoCameraTest, PitchAboutTheCamerasHorizontalAxisAfterAYaw)
{
    // After a quarter yaw the camera looks along -x, so its horizontal axis is the world z axis;
    // a quarter pitch then lifts it straight above the centre, looking down.
    m_camera.orbit(pi / 2.0f, 0.0f);
    m_camera.orbit(0.0f, pi / 2.0f);
    expectNear(m_camera.position.get(), { 0.0f, 10.0f, 10.0f });
    expectNear(m_camera.viewDirection.get(), { 0.0f, -1.0f, 0.0f });
    expectNear(m_camera.upVector.get(), { -1.0f, 0.0f, 0.0f });
}

TEST_F(OrbitalStereoCameraTest, ReportsWhetherTheUpVectorTurnedOver)
{
    const struct {
        float yaw;
        float pitch;
        bool turnedOver;
    } cases[] = {
        { 0.0f, 0.4f * pi, false }, { 0.0f, 0.6f * pi, true }, { 0.0f, -0.6f * pi, true },
        { 3.0f, 0.2f * pi, false }, { 0.0f, 2.0f * pi, false },
    };
    for (const auto &c : cases) {
        OrbitalStereoCamera camera;
        camera.orbitCenter.set({ 0.0f, 0.0f, 10.0f });
        EXPECT_EQ(camera.orbit(c.yaw, c.pitch), c.turnedOver) << "yaw " << c.yaw << ", pitch " << c.pitch;
    }
}

TEST_F(OrbitalStereoCameraTest, OneOrbitNotifiesViewThreeTimesAndProjectionOnce)
{
    CameraEvents recorded(m_camera);
    m_camera.orbit(0.3f, 0.7f);
    // Position, up vector, then view direction, which also alters the projection.
    const std::vector<std::string> expected{ "view", "view", "view", "projection" };
    EXPECT_EQ(recorded.events, expected);
}

TEST_F(OrbitalStereoCameraTest, WithTheUpVectorAlongTheViewDirectionOnlyTheYawApplies)
{
    m_camera.setUpVector({ 0.0f, 0.0f, 1.0f });
    ASSERT_EQ(m_camera.upVector.get(), m_camera.viewDirection.get());

    m_camera.orbit(pi / 2.0f, 0.4f);

    expectFinite();
    expectNear(m_camera.position.get(), { 10.0f, 0.0f, 10.0f });
    expectNear(m_camera.viewDirection.get(), { -1.0f, 0.0f, 0.0f });
    expectNear(m_camera.upVector.get(), { -1.0f, 0.0f, 0.0f });
}

TEST_F(OrbitalStereoCameraTest, AnglesThatAreNotNumbersChangeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    CameraEvents recorded(m_camera);
    EXPECT_FALSE(m_camera.orbit(nan, 0.0f));
    EXPECT_FALSE(m_camera.orbit(0.0f, infinity));
    EXPECT_TRUE(recorded.events.empty());
    EXPECT_EQ(m_camera.position.get(), glm::vec3(0.0f));
    EXPECT_EQ(m_camera.viewDirection.get(), glm::vec3(0.0f, 0.0f, 1.0f));
}

TEST_F(OrbitalStereoCameraTest, ZoomMovesTowardsOrAwayFromTheTarget)
{
    m_camera.zoomTarget.set({ 0.0f, 0.0f, 10.0f });
    m_camera.zoom(1.0f);
    expectNear(m_camera.position.get(), { 0.0f, 0.0f, 1.0f });

    OrbitalStereoCamera away;
    away.zoomTarget.set({ 0.0f, 0.0f, 10.0f });
    away.zoom(-1.0f);
    expectNear(away.position.get(), { 0.0f, 0.0f, -1.0f });

    // The step does not depend on how far the target is, and the view direction stays.
    m_camera.zoomTarget.set({ 3.0f, 0.0f, 5.0f });
    m_camera.zoom(2.5f);
    expectNear(m_camera.position.get(), { 1.5f, 0.0f, 3.0f });
    expectNear(m_camera.viewDirection.get(), { 0.0f, 0.0f, 1.0f });
}

TEST_F(OrbitalStereoCameraTest, ZoomAtTheTargetItselfDoesNothing)
{
    m_camera.position.set({ 1.0f, 2.0f, 3.0f });
    m_camera.zoomTarget.set({ 1.0f, 2.0f, 3.0f });
    CameraEvents recorded(m_camera);
    m_camera.zoom(1.0f);
    m_camera.zoom(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(m_camera.position.get(), glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(recorded.events.empty());
    expectFinite();
}

} // namespace
} // namespace OkrelTest
