// Checks on the program camera that the mouse tests share: the expected move is made on a copy of
// the camera, then the views are compared.
#pragma once

#include <renderer/brisel/stereo_camera.h>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace OkrelTest {

inline bool isFinite(const glm::vec3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline void expectNear(const glm::vec3 &actual, const glm::vec3 &expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void copyCameraView(const tav::OrbitalStereoCamera &from, tav::OrbitalStereoCamera &copy)
{
    copy.position.set(from.position.get());
    copy.setViewDirection(from.viewDirection.get());
    copy.upVector.set(from.upVector.get());
    copy.focusDistance.set(from.focusDistance.get());
    copy.orbitCenter.set(from.orbitCenter.get());
    copy.fov.set(from.fov.get());
    copy.aspectRatio.set(from.aspectRatio.get());
}

inline void expectSameView(const tav::OrbitalStereoCamera &actual, const tav::OrbitalStereoCamera &expected)
{
    expectNear(actual.position.get(), expected.position.get());
    expectNear(actual.viewDirection.get(), expected.viewDirection.get());
    expectNear(actual.upVector.get(), expected.upVector.get());
}

} // namespace OkrelTest
