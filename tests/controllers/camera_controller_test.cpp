// The camera's field of view from the physical dimensions, and the order in which it loads its
// stored values.
#include "controller_test_support.h"

#include <controllers/camera_controller.h>

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace OkrelTest {
namespace {

// Drives a CameraController through its setters and watches the getters, the change signals and
// the settings seen through the sandbox. Each test gets a fresh fixture, whose sandbox exists
// before the controller in the test body and outlives it. A test of loading writes its file first
// and constructs the controller after, since stored values are read during construction.
class CameraControllerTest : public testing::Test
{
protected:
    SettingsSandbox sandbox;
};

TEST_F(CameraControllerTest, FieldOfViewFollowsEveryDimensionChangeWhateverTheFlag)
{
    CameraController camera;
    QSignalSpy fovChanged(&camera, &CameraController::fovChanged);
    ASSERT_FALSE(camera.fovByPhysicalDim());

    camera.setScreenHeight(1.0f);
    camera.setViewerDistance(2.0f);
    // The expected angle is 2 * atan(height / distance) in degrees: 2 * atan(1 / 2) is 53.1301.
    // The height change before it already gave 2 * atan(1 / 1) = 90, hence two signals.
    EXPECT_NEAR(camera.fov(), 53.1301f, 1e-4f);
    ASSERT_EQ(fovChanged.count(), 2);
    EXPECT_EQ(fovChanged.last().at(0).toFloat(), camera.fov());

    camera.setFovByPhysicalDim(true);
    camera.setScreenHeight(0.5f);
    EXPECT_NEAR(camera.fov(), 28.0725f, 1e-4f);
    EXPECT_EQ(sandbox.value("camera/fov").toFloat(), camera.fov());
}

TEST_F(CameraControllerTest, FieldOfViewIsComputedWhenTheFlagTurnsTrueButKeptWhenItTurnsFalse)
{
    CameraController camera;
    camera.setFov(30.0f);
    camera.setFovByPhysicalDim(true);
    EXPECT_NEAR(camera.fov(), 43.6028f, 1e-4f);
    // With the flag on, a value set directly is still taken. It replaces the 43.6028 computed from
    // height 0.4 and distance 1.
    camera.setFov(30.0f);
    QSignalSpy fovChanged(&camera, &CameraController::fovChanged);
    camera.setFovByPhysicalDim(false);
    EXPECT_EQ(camera.fov(), 30.0f);
    EXPECT_EQ(fovChanged.count(), 0);
}

TEST_F(CameraControllerTest, DimensionsOfNoExtentLeaveTheFieldOfViewAlone)
{
    CameraController camera;
    camera.setFovByPhysicalDim(true);
    const float fov = camera.fov();
    QSignalSpy fovChanged(&camera, &CameraController::fovChanged);
    QSignalSpy screenHeightChanged(&camera, &CameraController::screenHeightChanged);
    // Each pass spoils one dimension at a time and then restores it. Restoring gives 2 * atan(0.4
    // / 1) again, the value already held, so fovChanged stays silent. The height is set twice in
    // each of two passes, which makes its four signals.
    for (const float value : { 0.0f, -0.4f }) {
        camera.setScreenHeight(value);
        EXPECT_EQ(camera.fov(), fov);
        camera.setScreenHeight(0.4f);
        camera.setViewerDistance(value);
        EXPECT_EQ(camera.fov(), fov);
        camera.setViewerDistance(1.0f);
    }
    EXPECT_EQ(fovChanged.count(), 0);
    // The dimensions themselves are stored and announced as given.
    EXPECT_EQ(screenHeightChanged.count(), 4);
    // A usable pair again brings the computation back.
    camera.setScreenHeight(1.0f);
    EXPECT_EQ(fovChanged.count(), 1);
}

TEST_F(CameraControllerTest, StoredFieldOfViewWinsOverTheOneFromStoredDimensions)
{
    sandbox.writeFile("[camera]\nscreen_height=1\nviewer_distance=2\nfov=30\n");
    const CameraController camera;
    EXPECT_EQ(camera.screenHeight(), 1.0f);
    EXPECT_EQ(camera.viewerDistance(), 2.0f);
    // The stored height and distance alone would give 53.1301.
    EXPECT_EQ(camera.fov(), 30.0f);
}

TEST_F(CameraControllerTest, LoadedValuesAreClampedAndTheNextSaveWritesTheClampedOnes)
{
    sandbox.writeFile("[camera]\neye_distance=2\nfocus_distance=0.01\npop_out=-150\n");
    CameraController camera;
    EXPECT_EQ(camera.eyeDistance(), 0.5f);
    EXPECT_FLOAT_EQ(camera.focusDistance(), 0.1f);
    EXPECT_EQ(camera.popOut(), -100.0f);
    // Loading writes nothing.
    EXPECT_EQ(sandbox.value("camera/eye_distance").toString(), QStringLiteral("2"));
    EXPECT_FALSE(sandbox.value("camera/fov").isValid());

    camera.setFlipped(true);
    EXPECT_EQ(sandbox.value("camera/eye_distance").toFloat(), 0.5f);
    EXPECT_FLOAT_EQ(sandbox.value("camera/focus_distance").toFloat(), 0.1f);
    EXPECT_EQ(sandbox.value("camera/pop_out").toFloat(), -100.0f);
    // Changing one property stores the whole set of 15 values, as many as the controller has
    // writable properties.
    EXPECT_EQ(sandbox.keys().size(), 15);
}

TEST_F(CameraControllerTest, WithoutAFileConstructionChangesNothingAndWritesNothing)
{
    CameraController camera;
    // A stored dimension would have recomputed the field of view while loading.
    EXPECT_EQ(camera.fov(), 40.0f);
    EXPECT_EQ(camera.eyeDistance(), 0.06f);
    EXPECT_FALSE(sandbox.fileExists());

    camera.setPopOut(10.0f);
    EXPECT_EQ(sandbox.keys().size(), 15);
}

} // namespace
} // namespace OkrelTest
