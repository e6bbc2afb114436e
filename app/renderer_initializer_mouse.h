#pragma once

// Mouse camera control over the render window, and the camera's focus and eye distances.

#include <app/mouse_camera_control.h>
#include <app/renderer_initializer.h>

#include <controllers/camera_controller.h>
#include <controllers/scene_controller.h>

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>

#include <glm/geometric.hpp>

#include <optional>

namespace tav::qt {

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::updateFocusDistance()
{
    const float focusDistance =
            focusDistanceFromPercent(m_cameraController->focusDistance(), m_cameraController->popOut(),
                                     m_camera.nearPlane.get(), m_camera.farPlane.get());
    m_camera.focusDistance.set(focusDistance);
    // The controller clamps the eye distance, in the model's units; its change signal moves the
    // camera's. Before a model is shown there are no units and no planes to derive it from: the
    // saved eye distance stays as the user left it.
    if (m_cameraController->separationBasedOnFocusDistance() && m_cameraOnModel)
        m_cameraController->setEyeDistance(
                focusDistance / static_cast<float>(m_cameraController->separationBasedOnFocusDistanceDivider())
                / m_modelScale);
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::updateEyeDistance()
{
    m_camera.eyeDistance.set(m_cameraController->eyeDistance() * m_modelScale);
}

template<typename Window, typename Renderer>
CameraAction RendererInitializer<Window, Renderer>::cameraActionFor(int buttons, int modifiers) const
{
    return tav::qt::cameraActionFor(m_cameraMappings, buttons, modifiers);
}

namespace Private {

// Qt stacks override cursors; a drag's own cursor replaces all of them, the wait cursor of a model
// still loading included.
inline void replaceOverrideCursors(Qt::CursorShape shape)
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    QGuiApplication::setOverrideCursor(shape);
}

// Takes a drag's own cursor off the stack; one put on top of it since (the wait cursor) stays.
inline void restoreOverrideCursor(Qt::CursorShape shape)
{
    removeOverrideCursor(shape);
}

} // namespace Private

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::handleModelMouseEvent(QMouseEvent *event)
{
    Renderer *renderer = sceneRenderer();
    if (!renderer)
        return;
    renderer->forwardMouseEvent(event);
    // The focus area's handles own the mouse while the pointer is on them or drags them.
    if (renderer->isFocusAreaDragging())
        return;

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        m_cameraAction = cameraActionFor(static_cast<int>(event->buttons().toInt()),
                                         static_cast<int>(event->modifiers().toInt()));
        if (m_cameraAction == CameraAction::RotateAroundCursor) {
            m_orbiting = true;
            m_skipNextMove = true;
            // The 3D cursor stays where the drag began, and so does the system's, hidden meanwhile.
            m_cursorLocked = true;
            Private::replaceOverrideCursors(Qt::BlankCursor);
            m_savedCursorPosition = QCursor::pos();
            setRendererProperty("cursor_locked", true);
            m_camera.orbitCenter.set(renderer->cursorPosition());
        } else if (m_cameraAction == CameraAction::RotateAroundCenter) {
            m_orbiting = true;
            m_skipNextMove = true;
            m_camera.orbitCenter.set(renderer->sceneCenter());
        } else if (event->button() == Qt::RightButton && !m_cameraController->autoFocus()
                   && event->modifiers().testFlag(Qt::ControlModifier)) {
            // Click to focus: the focus plane goes through the 3D cursor.
            setFocusDistanceFromWorld(glm::distance(m_camera.position.get(), renderer->cursorPosition()));
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        // A pan's action stays until the next press. A rotation ends also when a button joined it
        // that made a combination of no action, or it would go on, with the cursor hidden, after
        // every button is up.
        if (m_cameraAction == CameraAction::RotateAroundCursor || m_cameraAction == CameraAction::RotateAroundCenter
            || m_orbiting || m_cursorLocked)
            endDrag();
        break;
    case QEvent::MouseMove: {
        const QPoint position = event->position().toPoint();
        // The first move after a rotate press only sets where the drag starts.
        if (m_skipNextMove) {
            m_skipNextMove = false;
            m_lastMouseX = position.x();
            m_lastMouseY = position.y();
            break;
        }
        const float dx = static_cast<float>(position.x() - m_lastMouseX) / static_cast<float>(m_renderWindow->width());
        float dy = static_cast<float>(position.y() - m_lastMouseY) / static_cast<float>(m_renderWindow->height());
        if (m_orbiting) {
            if (m_orbitVerticallyInverted)
                dy = -dy;
            m_orbitVerticallyInverted = m_orbitVerticallyInverted != m_camera.orbit(dx * 10.0f, dy * 10.0f);
        }
        const int buttons = static_cast<int>(event->buttons().toInt());
        const int modifiers = static_cast<int>(event->modifiers().toInt());
        if (pansWith(m_cameraMappings, buttons, modifiers)) {
            const glm::vec3 offset = panOffset(m_camera.viewDirection.get(), m_camera.upVector.get(), m_camera.fov.get(),
                                               m_camera.focusDistance.get(), m_camera.aspectRatio.get(), dx, dy,
                                               mouseSensitivityGain(m_scene->mouseSensitivity()));
            m_camera.position.set(m_camera.position.get() + offset);
        }
        m_lastMouseX = position.x();
        m_lastMouseY = position.y();
        break;
    }
    default:
        break;
    }
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::endDrag()
{
    m_orbiting = false;
    m_skipNextMove = false;
    if (m_cursorLocked) {
        m_cursorLocked = false;
        setRendererProperty("cursor_locked", false);
        Private::restoreOverrideCursor(Qt::BlankCursor);
        QCursor::setPos(m_savedCursorPosition);
    }
    if (m_dragging) {
        m_dragging = false;
        Private::restoreOverrideCursor(Qt::ClosedHandCursor);
    }
    m_cameraAction = CameraAction::None;
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::handleModelWheelEvent(QWheelEvent *event)
{
    Renderer *renderer = sceneRenderer();
    if (!renderer)
        return;
    const float distanceToCenter = glm::distance(m_camera.position.get(), renderer->sceneCenter());
    const glm::vec3 target = renderer->cursorPosition();
    const bool towardsScene = event->angleDelta().y() > 0;
    const std::optional<float> step =
            wheelStep(distanceToCenter, renderer->sceneSize(), towardsScene, m_scene->zoomAmount(),
                      glm::distance(m_camera.position.get(), target), m_camera.nearPlane.get());
    // Nothing moves past the limits, nor before there is a scene to measure the step by.
    if (!step)
        return;

    m_camera.zoomTarget.set(target);
    const float focusPercent = m_cameraController->focusDistance();
    const float nearPlane = m_camera.nearPlane.get();
    const glm::vec3 focusPoint = m_camera.position.get()
            + m_camera.viewDirection.get() * (nearPlane + (m_camera.farPlane.get() - nearPlane) * focusPercent * 0.01f);
    m_camera.zoom(*step);
    // The focus stays on the same point of the world.
    if (!m_cameraController->autoFocus())
        setFocusDistanceFromWorld(glm::distance(m_camera.position.get(), focusPoint));
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::handleImageMouseEvent(QMouseEvent *event)
{
    const QPointF position = event->position();
    const std::array<float, 2> pointer{ 2.0f * static_cast<float>(position.x()) / static_cast<float>(m_renderWindow->width()) - 1.0f,
                                        2.0f * static_cast<float>(position.y()) / static_cast<float>(m_renderWindow->height()) - 1.0f };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_cameraAction = cameraActionFor(static_cast<int>(event->buttons().toInt()),
                                         static_cast<int>(event->modifiers().toInt()));
        // At zoom 1 the image fills its place; there is nothing to drag into view.
        if (m_cameraAction == CameraAction::Translation && m_imageZoom > 1.0f) {
            m_dragging = true;
            m_lastDragPosition = pointer;
            Private::replaceOverrideCursors(Qt::ClosedHandCursor);
        }
        break;
    case QEvent::MouseButtonRelease:
        endDrag();
        break;
    case QEvent::MouseMove:
        if (!m_dragging)
            break;
        m_imageTranslation[0] += pointer[0] - m_lastDragPosition[0];
        m_imageTranslation[1] += pointer[1] - m_lastDragPosition[1];
        m_lastDragPosition = pointer;
        setRendererProperty("image_zoom", m_imageZoom);
        setRendererProperty("image_translation", m_imageTranslation);
        break;
    default:
        break;
    }
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::handleImageWheelEvent(QWheelEvent *event)
{
    if (m_dragging)
        return;
    const QPointF position = event->position();
    const float x = 2.0f * static_cast<float>(position.x()) / static_cast<float>(m_renderWindow->width()) - 1.0f;
    const float y = 2.0f * static_cast<float>(position.y()) / static_cast<float>(m_renderWindow->height()) - 1.0f;
    const std::optional<ImageView> view =
            zoomImage({ m_imageZoom, m_imageTranslation }, x, y, event->angleDelta().y() > 0);
    if (!view)
        return;
    m_imageZoom = view->zoom;
    m_imageTranslation = view->translation;
    setRendererProperty("image_zoom", m_imageZoom);
    setRendererProperty("image_translation", m_imageTranslation);
}

} // namespace tav::qt
