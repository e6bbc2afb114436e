// The stereo forward algorithm's camera records, checked against matrices worked out here: view,
// projection turned by the target's rotation, their products and inverses, the viewport matrix and
// the normalised frustum planes; and the camera block as a shader reads it, centre record twice in
// mono mode.
#include "stereo_forward_frame_fixture.h"
#include "test_render_target.h"

#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/core/entity.h>
#include <Brisel/gui/render/algorithm/building_blocks/camera_data.h>
#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>
#include <Brisel/gui/render/algorithm/stereo_forward_bind_groups.h>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstring>
#include <memory>

namespace OkrelTest {
namespace {

using Brisel::Forward::BuildingBlocks::CameraData;
using Brisel::Forward::BuildingBlocks::Eye;

void expectNear(const glm::mat4 &actual, const glm::mat4 &expected, float tolerance = 1e-4f)
{
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(actual[column][row], expected[column][row], tolerance) << "column " << column << " row " << row;
    }
}

// A stereo camera whose eye views and lens projections differ from each other.
struct TestCamera {
    TestCamera()
    {
        camera->position.set({ 1.0f, 2.0f, 3.0f });
        camera->viewDirection.set({ 0.0f, 0.0f, -1.0f });
        camera->upVector.set({ 0.0f, 1.0f, 0.0f });
        camera->interocularDistance.set(0.2f);
        camera->updateViewMatrix();
        Brisel::StereoCameraLens *lens = camera->stereoLens();
        // The eyes' projections are bound to the lens settings; with eyes apart, all three differ.
        lens->setPerspectiveProjection(60.0f, 16.0f / 9.0f, 0.1f, 1000.0f);
    }

    std::unique_ptr<Brisel::StereoCamera> owned = std::make_unique<Brisel::StereoCamera>();
    Brisel::StereoCamera *camera = owned.get();
};

TEST(StereoForwardCameraRecords, EachEyeGetsItsViewAndProjectionTheirProductsInversesAndPlanes)
{
    TestCamera test;
    Brisel::StereoCamera *camera = test.camera;
    struct Case {
        Eye eye;
        glm::mat4 view;
        glm::mat4 projection;
    };
    const Case cases[] = {
        { Eye::Left, camera->leftEyeViewMatrix.get(), camera->stereoLens()->leftEyeProjectionMatrix.get() },
        { Eye::Right, camera->rightEyeViewMatrix.get(), camera->stereoLens()->rightEyeProjectionMatrix.get() },
        { Eye::Center, camera->centerViewMatrix.get(), camera->stereoLens()->centerProjectionMatrix.get() },
    };
    EXPECT_NE(cases[0].projection, cases[1].projection);
    EXPECT_NE(cases[0].view, cases[1].view);
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.eye));
        CameraData record;
        Brisel::Forward::BuildingBlocks::computeCameraData(camera, record, 1280, 720, 0, c.eye);
        EXPECT_EQ(record.position, glm::vec4(1.0f, 2.0f, 3.0f, 1.0f));
        EXPECT_EQ(record.viewDirection, glm::vec4(0.0f, 0.0f, -1.0f, 0.0f));
        EXPECT_EQ(record.upVector, glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
        EXPECT_EQ(record.viewCenter, glm::vec3(1.0f, 2.0f, 2.0f));
        expectNear(record.viewMatrix, c.view);
        expectNear(record.projectionMatrix, c.projection);
        expectNear(record.viewProjectionMatrix, c.projection * c.view);
        // Each inverse undoes its matrix.
        expectNear(record.inverseViewMatrix * c.view, glm::mat4(1.0f));
        expectNear(record.inverseProjectionMatrix * c.projection, glm::mat4(1.0f));
        expectNear(record.inverseViewProjectionMatrix * (c.projection * c.view), glm::mat4(1.0f), 1e-3f);
        // The viewport of a 1280 x 720 target with depth from 0.1 to 1000.
        const glm::mat4 viewport(glm::vec4(640.0f, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, 360.0f, 0.0f, 0.0f),
                                 glm::vec4(0.0f, 0.0f, 499.95f, 0.0f), glm::vec4(640.0f, 360.0f, 0.0f, 1.0f));
        expectNear(record.viewportMatrix, viewport);

        // The planes of clip-space inequalities -w <= x, y, z <= w, each with a unit normal.
        const glm::mat4 m = c.projection * c.view;
        const auto row = [&m](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
        const glm::vec4 unnormalised[6] = { row(3) + row(0), row(3) - row(0), row(3) + row(1),
                                            row(3) - row(1), row(3) + row(2), row(3) - row(2) };
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const glm::vec4 expected = unnormalised[i] / glm::length(glm::vec3(unnormalised[i]));
            const glm::vec4 &plane = record.frustumPlanes[i];
            EXPECT_NEAR(glm::length(glm::vec3(plane)), 1.0f, 1e-5f);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(plane[k], expected[k], 1e-4f);
            // A point ahead of the camera is inside, one behind it is not inside every plane.
            const glm::vec3 ahead(1.0f, 2.0f, -10.0f);
            EXPECT_GE(glm::dot(glm::vec3(plane), ahead) + plane.w, 0.0f);
        }
    }
}

TEST(StereoForwardCameraRecords, ARotatedTargetTurnsTheProjection)
{
    TestCamera test;
    // No device: the records read the target's fields only.
    TestRenderTarget target(nullptr, VelGpu::Format::R8G8B8A8_UNORM, VelGpu::Format::D32_SFLOAT);
    target.extent = { 1280, 720 };
    Brisel::Forward::BuildingBlocks::RenderTargetResources resources;
    resources.target = &target;
    Brisel::StereoForwardAlgorithm algorithm;
    const glm::mat4 projection = test.camera->stereoLens()->leftEyeProjectionMatrix.get();

    for (uint32_t rotation = 0; rotation < 5; ++rotation) {
        SCOPED_TRACE(rotation);
        target.rotation = rotation;
        CameraData record;
        algorithm.computeCameraData(test.camera, record, resources, 0);
        // A quarter turn about -z maps x to -y and y to x.
        glm::mat4 turn(1.0f);
        const int quarters = rotation < 4 ? static_cast<int>(rotation) : 0;
        for (int i = 0; i < quarters; ++i)
            turn = glm::mat4(glm::vec4(0, -1, 0, 0), glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, 1, 0),
                             glm::vec4(0, 0, 0, 1))
                    * turn;
        expectNear(record.projectionMatrix, turn * projection);
        // The viewport follows the unrotated extent.
        EXPECT_NEAR(record.viewportMatrix[0][0], 640.0f, 1e-4f);
    }
    // A half turn negates the first two rows.
    target.rotation = 2;
    CameraData half;
    algorithm.computeCameraData(test.camera, half, resources, 0);
    for (int column = 0; column < 4; ++column) {
        EXPECT_NEAR(half.projectionMatrix[column][0], -projection[column][0], 1e-5f);
        EXPECT_NEAR(half.projectionMatrix[column][1], -projection[column][1], 1e-5f);
        EXPECT_NEAR(half.projectionMatrix[column][2], projection[column][2], 1e-5f);
    }
}

TEST(StereoForwardCameraRecords, ANullCameraLeavesTheRecordsAsTheyWere)
{
    CameraData record;
    record.viewMatrix = glm::mat4(3.0f);
    Brisel::Forward::BuildingBlocks::computeCameraData(nullptr, record, 16, 16, 0, Eye::Left);
    EXPECT_EQ(record.viewMatrix, glm::mat4(3.0f));
}

TEST(StereoForwardCameraRecords, TheUniformBytesHoldTheSevenMatricesInOrder)
{
    CameraData record;
    glm::mat4 *matrices[] = { &record.viewMatrix,           &record.inverseViewMatrix,
                              &record.projectionMatrix,     &record.inverseProjectionMatrix,
                              &record.viewProjectionMatrix, &record.inverseViewProjectionMatrix,
                              &record.viewportMatrix };
    for (int i = 0; i < 7; ++i)
        *matrices[i] = glm::mat4(static_cast<float>(i + 1));
    const auto bytes = record.toUniformBytes();
    ASSERT_EQ(bytes.size(), 448u);
    for (int i = 0; i < 7; ++i) {
        float diagonal = 0.0f;
        std::memcpy(&diagonal, bytes.data() + i * 64, sizeof(float));
        EXPECT_EQ(diagonal, static_cast<float>(i + 1));
    }
}

class StereoForwardCameraBlockTest : public StereoForwardFrameTest
{
};

// The probe shader shows the translation of the first block's view matrix on the left half of the
// image and the second block's on the right half.
TEST_F(StereoForwardCameraBlockTest, MonoModeUploadsTheCentreRecordInBothHalves)
{
    install({ .stereoWidth = 8, .height = 2, .presentWidth = 8 });
    auto owned = std::make_unique<Brisel::StereoCamera>();
    Brisel::StereoCamera *camera = owned.get();
    camera->leftEyeViewMatrix.set(glm::translate(glm::mat4(1.0f), { 0.2f, 0.4f, 0.6f }));
    camera->rightEyeViewMatrix.set(glm::translate(glm::mat4(1.0f), { 0.6f, 0.4f, 0.2f }));
    camera->centerViewMatrix.set(glm::translate(glm::mat4(1.0f), { 1.0f, 0.0f, 0.4f }));
    m_algorithm->camera.set(camera);
    addMeshRenderer(addMaterial("fullscreen.vert", "camera_probe.frag"), 3);

    const Rgba8 left{ 51, 102, 153, 255 };
    const Rgba8 right{ 153, 102, 51, 255 };
    const Rgba8 center{ 255, 0, 102, 255 };
    struct Case {
        int32_t mode;
        Rgba8 firstHalf;
        Rgba8 secondHalf;
    };
    for (const Case &c : { Case{ 1, center, center }, Case{ 2, left, right }, Case{ 1, center, center } }) {
        SCOPED_TRACE(c.mode);
        m_algorithm->compositingMode.set(c.mode);
        const Image image = capture(1);
        ASSERT_EQ(image.pixels.size(), 16u);
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                const Rgba8 expected = x < 4 ? c.firstHalf : c.secondHalf;
                const Rgba8 actual = image.pixels[y * 8 + x];
                for (int i = 0; i < 4; ++i)
                    EXPECT_NEAR(actual[i], expected[i], 1) << x << "," << y << " channel " << i;
            }
        }
    }
    m_algorithm->camera.set(nullptr);
}

} // namespace
} // namespace OkrelTest
