#pragma once

#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace OkrelTest {

// Each element within the tolerance relative to the expected element's size (at least one).
inline void expectMatrixNear(const glm::mat4 &actual, const glm::mat4 &expected, float tolerance = 1e-6f)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance * std::max(1.0f, std::abs(expected[c][r])))
                    << "element [" << c << "][" << r << "]";
}

// Each element within the tolerance, whatever its size.
inline void expectMatrixWithin(const glm::mat4 &actual, const glm::mat4 &expected, float tolerance = 1e-5f)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "element [" << c << "][" << r << "]";
}

} // namespace OkrelTest
