#pragma once

#include <VelBindings/connection_handle.h>

#include <functional>

namespace Brisel {
class StereoCamera;
}

namespace tav::brisel::Private {

// Calls back whenever a stereo camera's centre view, centre projection or convergence distance
// changes: what the scene's camera-facing helpers (focus plane, focus area) rebuild their geometry
// from. Following another camera, or none, or being destroyed lets go of the previous one.
class StereoCameraFollower
{
public:
    StereoCameraFollower() = default;
    StereoCameraFollower(const StereoCameraFollower &) = delete;
    StereoCameraFollower &operator=(const StereoCameraFollower &) = delete;
    ~StereoCameraFollower() { stop(); }

    void follow(Brisel::StereoCamera *camera, const std::function<void()> &changed);
    void stop();

private:
    VelBindings::ConnectionHandle m_viewMatrixConnection;
    VelBindings::ConnectionHandle m_projectionMatrixConnection;
    VelBindings::ConnectionHandle m_convergenceDistanceConnection;
};

} // namespace tav::brisel::Private
