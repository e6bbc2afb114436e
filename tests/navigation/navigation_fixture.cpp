/*
 * Helpers that set up the object under test and compare what it wrote to the fake library with
 * what a test expects. connect() builds the object and keeps what it printed to standard error.
 * expectWrites() checks the names and order of the writes, then passes each value to
 * expectValueNear(), which flattens both sides with elementsOf() and compares number by number.
 */
#include "navigation_fixture.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace OkrelTest {

using tav::navlib::Value;

tav::SpacemouseNavlib &NavigationTest::connect()
{
    const StandardErrorCapture capture;
    spacemouse.emplace(&camera, parameters, library);
    errorOutput = capture.text();
    return *spacemouse;
}

glm::mat4 NavigationTest::pose(const glm::vec3 &eye, const glm::vec3 &forward, const glm::vec3 &up)
{
    // The columns are right, up, back and eye, so the view looks along the negative z axis.
    // Forward (0, 0, -1) with up (0, 1, 0) gives back (0, 0, 1) and right (1, 0, 0): no rotation.
    // Up need not be perpendicular to forward, since it is computed anew, but it must not be
    // parallel to it: the cross product would be zero and could not be normalized.
    const glm::vec3 back = -glm::normalize(forward);
    const glm::vec3 right = glm::normalize(glm::cross(up, back));
    const glm::vec3 trueUp = glm::cross(back, right);
    return glm::mat4(glm::vec4(right, 0.0f), glm::vec4(trueUp, 0.0f), glm::vec4(back, 0.0f), glm::vec4(eye, 1.0f));
}

std::vector<double> elementsOf(const Value &value)
{
    return std::visit(
            [](const auto &held) -> std::vector<double> {
                using T = std::decay_t<decltype(held)>;
                if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, long> || std::is_same_v<T, double>)
                    return { static_cast<double>(held) };
                else if constexpr (std::is_same_v<T, tav::navlib::Point>)
                    return { held.x, held.y, held.z };
                else if constexpr (std::is_same_v<T, tav::navlib::Matrix>)
                    return { held.begin(), held.end() };
                else if constexpr (std::is_same_v<T, tav::navlib::Plane>)
                    return { held.nx, held.ny, held.nz, held.d };
                else if constexpr (std::is_same_v<T, tav::navlib::Box>)
                    return { held.min.x, held.min.y, held.min.z, held.max.x, held.max.y, held.max.z };
                else if constexpr (std::is_same_v<T, tav::navlib::Frustum>)
                    return { held.left, held.right, held.bottom, held.top, held.nearDistance, held.farDistance };
                else {
                    // Reached by text alone, so text values cannot be compared through
                    // expectValueNear(): the test fails even when both are equal.
                    ADD_FAILURE() << "text has no elements: " << held;
                    return {};
                }
            },
            value);
}

void expectValueNear(const Value &actual, const Value &expected, double tolerance)
{
    // The types are compared first because flattening loses them: true and 1.0 both become a
    // single 1.
    ASSERT_EQ(tav::navlib::valueType(actual), tav::navlib::valueType(expected));
    const std::vector<double> a = elementsOf(actual);
    const std::vector<double> e = elementsOf(expected);
    ASSERT_EQ(a.size(), e.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Infinity needs an exact comparison, as the difference of two infinities is not a number.
        // Otherwise the tolerance is relative above 1 and absolute below: with 0.001, an expected
        // 200 may be off by 0.2 and an expected 0.5 by 0.001.
        if (std::isinf(e[i]))
            EXPECT_EQ(a[i], e[i]) << "element " << i;
        else
            EXPECT_NEAR(a[i], e[i], tolerance * std::max(1.0, std::abs(e[i]))) << "element " << i;
    }
}

void expectWrites(const std::vector<FakeNavigationLibrary::Write> &actual, const ExpectedWrites &expected,
                  double tolerance)
{
    std::vector<std::string> actualNames;
    for (const auto &write : actual)
        actualNames.push_back(write.property);
    std::vector<std::string> expectedNames;
    for (const auto &[name, value] : expected)
        expectedNames.push_back(name);
    // Stops here on a missing, extra or reordered write, so the loop below can index both lists
    // with the same i.
    ASSERT_EQ(actualNames, expectedNames);
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(actual[i].property);
        // The type recorded with the write is kept apart from the value, so both are checked. A
        // mismatch in one write does not end the loop.
        EXPECT_EQ(actual[i].type, tav::navlib::valueType(expected[i].second));
        expectValueNear(actual[i].value, expected[i].second, tolerance);
    }
}

tav::navlib::Point pointOf(const glm::vec3 &v)
{
    return { v.x, v.y, v.z };
}

tav::navlib::Box boxOf(const glm::vec3 &min, const glm::vec3 &max)
{
    return { pointOf(min), pointOf(max) };
}

} // namespace OkrelTest
