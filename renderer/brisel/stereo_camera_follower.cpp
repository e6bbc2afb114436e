/*
 * Funnels three change signals of a camera into one callback without arguments; the new values are
 * dropped.
 */
#include <renderer/brisel/stereo_camera_follower.h>

#include <Brisel/core/camera.h>

namespace tav::brisel::Private {

void StereoCameraFollower::follow(Brisel::StereoCamera *camera, const std::function<void()> &changed)
{
    // Comes before the null check, so that following null also releases the previous camera.
    stop();
    if (!camera)
        return;
    // Each lambda holds its own copy of changed, but whatever that captures by reference must
    // outlive the connection.
    m_viewMatrixConnection = camera->centerViewMatrix.valueChanged.connect([changed](const glm::mat4 &) { changed(); });
    m_projectionMatrixConnection =
            camera->stereoLens()->centerProjectionMatrix.valueChanged.connect([changed](const glm::mat4 &) { changed(); });
    m_convergenceDistanceConnection = camera->convergenceDistance.valueChanged.connect([changed](float) { changed(); });
}

void StereoCameraFollower::stop()
{
    m_viewMatrixConnection.disconnect();
    m_projectionMatrixConnection.disconnect();
    m_convergenceDistanceConnection.disconnect();
}

} // namespace tav::brisel::Private
