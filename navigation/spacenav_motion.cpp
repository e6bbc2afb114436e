/*
 * Turns one six-axis reading into a new camera pose, keeping no state between calls. movedView
 * builds the motion the model would make in camera coordinates, then applies its inverse to the
 * camera. It checks neither the axis range nor the step length itself; isPlausibleMotion and
 * stepSeconds cover those.
 */
#include "spacenav_motion_internal.h"

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tav::navlib::Private {

namespace {

constexpr double fullSpeedMetersPerSecond = 10.0;
constexpr double fullTurnsPerSecond = 0.5;
constexpr double referenceFov = std::numbers::pi / 4.0;

glm::dmat4 toDmat4(const Matrix &matrix)
{
    // The elements are copied in glm's order, column by column, so nothing is transposed here or
    // on the way back.
    glm::dmat4 m;
    std::copy(matrix.begin(), matrix.end(), glm::value_ptr(m));
    return m;
}

} // namespace

bool isPlausibleMotion(const std::array<int, 6> &axes)
{
    return std::all_of(axes.begin(), axes.end(),
                       [](int value) { return value >= -largestAxisValue && value <= largestAxisValue; });
}

double stepSeconds(unsigned int periodMilliseconds, std::optional<std::chrono::duration<double>> sincePrevious)
{
    constexpr double longest = longestStepMilliseconds / 1000.0;
    // A period of 40 gives 0.04 s; 250 is over the limit and gives 0.016 s, without trying
    // sincePrevious.
    if (periodMilliseconds > 0)
        return periodMilliseconds <= longestStepMilliseconds ? periodMilliseconds / 1000.0 : firstStepSeconds;
    if (sincePrevious && sincePrevious->count() >= 0.0 && sincePrevious->count() <= longest)
        return sincePrevious->count();
    return firstStepSeconds;
}

std::optional<Matrix> movedView(const ViewState &state, const std::array<int, 6> &axes, double seconds)
{
    // Written as a negated range so that NaN is refused too.
    if (!(state.fov > 0.0 && state.fov < std::numbers::pi))
        return std::nullopt;
    auto deflection = [&](int axis) { return axes[static_cast<std::size_t>(axis)] / fullDeflection; };

    // Before a model is loaded the scale is infinite: nothing to move across.
    const double unitsPerSecond = std::isfinite(state.unitsToMeters) && state.unitsToMeters > 0.0
            ? fullSpeedMetersPerSecond / state.unitsToMeters
            : 0.0;
    // This is 1 at 45 degrees and about 2.41 at 90, so a wider view shifts faster sideways and
    // vertically, but not in depth.
    const double across = std::tan(state.fov * 0.5) / std::tan(referenceFov * 0.5);
    // The camera looks along its -z: the daemon's z, away from the user, is the camera's -z.
    const glm::dvec3 modelShift = glm::dvec3(deflection(0) * across, deflection(1) * across, -deflection(2))
            * unitsPerSecond * seconds;
    const glm::dvec3 modelTurn = glm::dvec3(deflection(3), deflection(4), -deflection(5))
            * (fullTurnsPerSecond * 2.0 * std::numbers::pi * seconds);

    const glm::dmat4 cameraToWorld = toDmat4(state.cameraToWorld);
    const glm::dvec3 pivot(glm::inverse(cameraToWorld) * glm::dvec4(state.pivot.x, state.pivot.y, state.pivot.z, 1.0));
    // The model's motion in camera coordinates: a turn about the pivot, then the shift.
    glm::dmat4 modelMotion = glm::translate(glm::dmat4(1.0), modelShift);
    // Without a turn, the axis below would be a division by zero.
    if (const double angle = glm::length(modelTurn); angle > 0.0) {
        // glm multiplies on the right, so points take these steps in reverse: pivot to the origin,
        // turn, back, then shift.
        modelMotion = glm::translate(modelMotion, pivot);
        modelMotion = glm::rotate(modelMotion, angle, modelTurn / angle);
        modelMotion = glm::translate(modelMotion, -pivot);
    }
    // Moving the model by M makes the view M times the old view; inverted, that is the old pose
    // times M's inverse.
    const glm::dmat4 moved = cameraToWorld * glm::inverse(modelMotion);

    Matrix result;
    std::copy_n(glm::value_ptr(moved), 16, result.begin());
    if (!std::all_of(result.begin(), result.end(), [](double element) { return std::isfinite(element); }))
        return std::nullopt;
    return result;
}

} // namespace tav::navlib::Private
