/*
 * Maps the alternative a Value currently holds to the library's number for that type, chosen at
 * compile time for each alternative.
 */
#include "navigation_value.h"

#include <type_traits>

namespace tav::navlib {

ValueType valueType(const Value &value)
{
    return std::visit(
            [](const auto &held) {
                using T = std::decay_t<decltype(held)>;
                // The types are compared exactly, so a bool is not taken for a long although it
                // would convert to one.
                if constexpr (std::is_same_v<T, bool>)
                    return ValueType::Bool;
                else if constexpr (std::is_same_v<T, long>)
                    return ValueType::Long;
                else if constexpr (std::is_same_v<T, double>)
                    return ValueType::Double;
                else if constexpr (std::is_same_v<T, Point>)
                    return ValueType::Point;
                else if constexpr (std::is_same_v<T, Matrix>)
                    return ValueType::Matrix;
                else if constexpr (std::is_same_v<T, std::string>)
                    return ValueType::String;
                else if constexpr (std::is_same_v<T, Plane>)
                    return ValueType::Plane;
                else if constexpr (std::is_same_v<T, Box>)
                    return ValueType::Box;
                else {
                    // Frustum is the only type left for this branch. Adding an alternative to
                    // Value without a branch of its own stops the build here instead of reporting
                    // it as a frustum.
                    static_assert(std::is_same_v<T, Frustum>);
                    return ValueType::Frustum;
                }
            },
            value);
}

} // namespace tav::navlib
