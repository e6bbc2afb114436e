#pragma once

// Mouse camera control over the render window, and the camera's focus and eye distances.

#include <app/renderer_initializer.h>

#include <controllers/camera_controller.h>

namespace tav::qt {

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::updateFocusDistance()
{
    const float focusDistance =
            focusDistanceFromPercent(m_cameraController->focusDistance(), m_cameraController->popOut(),
                                     m_camera.nearPlane.get(), m_camera.farPlane.get());
    m_camera.focusDistance.set(focusDistance);
    // The controller clamps the eye distance; its change signal moves the camera's.
    if (m_cameraController->separationBasedOnFocusDistance())
        m_cameraController->setEyeDistance(
                focusDistance / static_cast<float>(m_cameraController->separationBasedOnFocusDistanceDivider()));
}

template<typename Window, typename Renderer>
CameraAction RendererInitializer<Window, Renderer>::cameraActionFor(int, int) const
{
    return CameraAction::None;
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::handleModelMouseEvent(QMouseEvent *)
{
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::handleImageMouseEvent(QMouseEvent *)
{
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::handleModelWheelEvent(QWheelEvent *)
{
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::handleImageWheelEvent(QWheelEvent *)
{
}

} // namespace tav::qt
