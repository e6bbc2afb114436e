#pragma once

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

namespace OkrelTest {

// Close enough for camera placements worked out in single precision.
inline constexpr float tolerance = 1e-4f;

inline void expectNear(const glm::vec3 &actual, const glm::vec3 &expected, float within = tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, within);
    EXPECT_NEAR(actual.y, expected.y, within);
    EXPECT_NEAR(actual.z, expected.z, within);
}

} // namespace OkrelTest
