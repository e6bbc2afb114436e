#pragma once

#include "navigation_value.h"

#include <array>
#include <chrono>
#include <optional>

// How one six-axis motion event of the daemon moves the camera, as the navigation library does in
// its default object mode: the model follows the cap, so the camera moves and turns the other way.
namespace tav::navlib::Private {

// What the motion starts from, read from the program.
struct ViewState {
    Matrix cameraToWorld{};
    Point pivot;
    double fov = 0.0; // vertical, radians
    double unitsToMeters = 0.0;
};

// The daemon's reading at full deflection of the cap.
inline constexpr double fullDeflection = 350.0;
// Beyond any device's reading, even at the daemon's highest sensitivity.
inline constexpr int largestAxisValue = 1 << 16;
// Motion events further apart than this belong to different motions.
inline constexpr unsigned int longestStepMilliseconds = 100;
// The share of time of a motion's first event: about one report of a device.
inline constexpr double firstStepSeconds = 0.016;

bool isPlausibleMotion(const std::array<int, 6> &axes);

// The time a motion event stands for: the daemon's period since its previous motion event; when the
// daemon gives none (0), the time since the previous event as the program saw it; and for the first
// event of a motion, one report of a device, since the pause before it was no motion.
double stepSeconds(unsigned int periodMilliseconds, std::optional<std::chrono::duration<double>> sincePrevious);

// The camera-to-world matrix after the motion, or nothing when the state or the result is not
// usable (a field of view outside (0, pi), an element that is not finite).
//
// The axes are the daemon's: x right, y up, z away from the user; rotations about the same axes.
// In the camera's right-handed frame both become (x, y, -z), as libspnav's own object-motion helpers
// place them.
// At full deflection the model moves 10 metres a second (the program's units to metres carries the
// sensitivity), across the view scaled with the field of view against a 45 degree one, and turns
// half a turn a second about the pivot.
std::optional<Matrix> movedView(const ViewState &state, const std::array<int, 6> &axes, double seconds);

} // namespace tav::navlib::Private
