#pragma once

#include <renderer/brisel/stereo_camera_follower.h>

#include <Brisel/core/entity.h>

#include <VelBindings/property.h>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <memory>

namespace Brisel {
class Buffer;
class Mesh;
class MeshRenderer;
class StereoCamera;
} // namespace Brisel

namespace VelGui {
class MousePressEvent;
class MouseMoveEvent;
class MouseReleaseEvent;
} // namespace VelGui

namespace tav::brisel {

class BriselWindow;

// The screen rectangle inside which autofocus measures the scene, drawn as an outline with a move
// handle (a cross at its centre) and a resize handle (a diagonal across its lower right corner) on
// the convergence plane, so both eyes see it with zero parallax. The user drags the centre to move
// it and the corner to resize it about its centre.
class FocusArea : public Brisel::Entity
{
public:
    enum Zone : int { MoveHandle = 0, ResizeHandle = 1, NoHandle = 2 };
    enum DragMode : int { Moving = 0, Resizing = 1, Idle = 2 };

    FocusArea();
    ~FocusArea() override;

    // The button is not examined. While hidden a press starts nothing; a drag that began while
    // shown goes on until its release.
    void mousePressEvent(const VelGui::MousePressEvent &event);
    void mouseMoveEvent(const VelGui::MouseMoveEvent &event);
    void mouseReleaseEvent(const VelGui::MouseReleaseEvent &event);

    void updateHover();
    // Rebuilds the 14 line vertices; without window or camera, or for a window with no area
    // (minimised), it builds nothing and keeps the stored viewport size.
    void updateGeometry();

    int hoverZone() const { return m_hoverZone; }
    int dragMode() const { return m_dragMode; }
    glm::ivec2 viewportSize() const { return m_viewportSize; }
    Brisel::Buffer *vertexBuffer() const { return m_vertexBuffer; }
    Brisel::MeshRenderer *meshRenderer() const { return m_meshRenderer; }
    Brisel::Mesh *mesh() const { return m_mesh.get(); }

    VelBindings::Property<bool> show{ true };
    VelBindings::Property<Brisel::StereoCamera *> camera{ nullptr };
    // Centre, in window pixels (x right, y down; z stays 0).
    VelBindings::Property<glm::vec3> position{ glm::vec3(0.0f) };
    // Width and height in window pixels.
    VelBindings::Property<glm::vec3> size{ glm::vec3(100.0f, 100.0f, 0.0f) };
    VelBindings::Property<BriselWindow *> window{ nullptr };

private:
    glm::vec2 mousePosition(float eventX, float eventY) const;
    void onMove(glm::vec2 mouse);
    void onShowChanged(bool shown);

    int m_hoverZone = NoHandle;
    int m_dragMode = Idle;
    glm::vec3 m_dragOffset{ 0.0f };
    glm::vec3 m_sizeAtPress{ 0.0f };
    glm::ivec2 m_viewportSize{ 1, 1 };
    glm::vec2 m_mouse{ 0.0f };
    Private::StereoCameraFollower m_cameraFollower;
    Brisel::Buffer *m_vertexBuffer = nullptr;
    std::unique_ptr<Brisel::Mesh> m_mesh;
    Brisel::MeshRenderer *m_meshRenderer = nullptr;
};

} // namespace tav::brisel
