/*
 * Gives the spatial tests one short name for float infinity.
 */
#pragma once

#include <limits>

namespace OkrelTest {

inline constexpr float infinity = std::numeric_limits<float>::infinity();

} // namespace OkrelTest
