#pragma once

#include <array>
#include <string>
#include <variant>

// The values exchanged with the 3D-mouse navigation library, and the results of its calls.
namespace tav::navlib {

// The library's numbers for its value types.
enum class ValueType : long {
    Bool = 1,
    Long = 2,
    Double = 4,
    Point = 5,
    Matrix = 7,
    String = 8, // command ids
    Plane = 10,
    Box = 11,
    Frustum = 12,
};

struct Point {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool operator==(const Point &) const = default;
};

// The plane n . p + d = 0.
struct Plane {
    double nx = 0.0;
    double ny = 0.0;
    double nz = 0.0;
    double d = 0.0;
    bool operator==(const Plane &) const = default;
};

struct Box {
    Point min;
    Point max;
    bool operator==(const Box &) const = default;
};

struct Frustum {
    double left = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    double top = 0.0;
    double nearDistance = 0.0;
    double farDistance = 0.0;
    bool operator==(const Frustum &) const = default;
};

// A 4x4 matrix as sixteen elements in glm's column-major order: the translation is in 12, 13, 14.
using Matrix = std::array<double, 16>;

using Value = std::variant<bool, long, double, Point, Matrix, std::string, Plane, Box, Frustum>;

ValueType valueType(const Value &value);

// Results of the library's calls and of the program's accessors.
using Result = long;
inline constexpr Result success = 0;
// The accessor has no value to give (the library then goes without it).
inline constexpr Result noData = 0x80040001L;
// Our dispatcher's answers for a property it does not serve or a value of the wrong type.
inline constexpr Result unknownProperty = 0x80040002L;
inline constexpr Result wrongType = 0x80040003L;

} // namespace tav::navlib
