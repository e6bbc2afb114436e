#pragma once

#include <Brisel/core/entity.h>

#include <VelBindings/connection_handle.h>
#include <VelBindings/property.h>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <memory>

namespace Brisel {
class Buffer;
class Camera;
class Mesh;
class MeshRenderer;
} // namespace Brisel

namespace tav::brisel {

// One eye's frustum seen from outside: a horizontal slice through it at normalised height 0.5, as
// a filled quad in the eye's colour with its outline, the edge at the convergence distance and the
// line from the eye to the focus point. The world-space geometry follows the eye's matrices and
// convergence distance; the matrix block (set 4) follows the camera it is seen through.
class Frustum : public Brisel::Entity
{
public:
    Frustum();
    ~Frustum() override;

    void updateGeometry();
    // Writes the seeing camera's projection x view into the matrix block; nothing without a camera.
    void updateViewProjection();

    VelBindings::Property<bool> enabled{ true };
    VelBindings::Property<Brisel::Camera *> camera{ nullptr };
    VelBindings::Property<glm::mat4> eyeViewMatrix{ glm::mat4(0.0f) };
    VelBindings::Property<glm::mat4> eyeProjectionMatrix{ glm::mat4(0.0f) };
    VelBindings::Property<float> convergenceDistance{ 0.0f };
    VelBindings::Property<glm::vec4> color{ glm::vec4(0.0f) };

private:
    void onCameraChanged(Brisel::Camera *newCamera);
    void disconnectCamera();

    std::unique_ptr<Brisel::Mesh> m_linesMesh;
    std::unique_ptr<Brisel::Mesh> m_trianglesMesh;
    Brisel::Buffer *m_linesVertexBuffer = nullptr;
    Brisel::Buffer *m_trianglesVertexBuffer = nullptr;
    Brisel::Buffer *m_matrixBlock = nullptr;
    Brisel::Buffer *m_colorBlock = nullptr;
    Brisel::MeshRenderer *m_linesRenderer = nullptr;
    Brisel::MeshRenderer *m_trianglesRenderer = nullptr;
    VelBindings::ConnectionHandle m_viewMatrixConnection;
    VelBindings::ConnectionHandle m_projectionMatrixConnection;
};

// The backdrop of the frustum view: two triangles over the whole normalised-device square at depth
// 0, alpha-blended, drawn by the "frustum_rect" pair from two colours and a parameter.
class FrustumRect : public Brisel::Entity
{
public:
    FrustumRect();
    ~FrustumRect() override;

    // Writes colorA, colorB and parameter as the 48-byte block at set 3, binding 0.
    void updateUniform();

    VelBindings::Property<bool> enabled{ true };
    VelBindings::Property<glm::vec4> colorA{ glm::vec4(0.0f, 0.0f, 0.0f, 0.5f) };
    VelBindings::Property<glm::vec4> colorB{ glm::vec4(1.0f) };
    VelBindings::Property<float> parameter{ 2.0f };

private:
    std::unique_ptr<Brisel::Mesh> m_mesh;
    Brisel::Buffer *m_uniformBlock = nullptr;
    Brisel::MeshRenderer *m_meshRenderer = nullptr;
};

} // namespace tav::brisel
