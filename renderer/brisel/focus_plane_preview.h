#pragma once

#include <renderer/brisel/stereo_camera_follower.h>

#include <Brisel/core/entity.h>

#include <VelBindings/property.h>

#include <memory>

namespace Brisel {
class Buffer;
class Mesh;
class MeshRenderer;
class StereoCamera;
} // namespace Brisel

namespace tav::brisel {

// Shows where the convergence plane lies in the scene: a quad facing the camera at the depth seen
// with zero parallax, covering the middle half of the view in width and height. Its colour and
// transparency come from the "focus_plane" shader pair; blending and depth from its render phase.
class FocusPlanePreview : public Brisel::Entity
{
public:
    FocusPlanePreview();
    ~FocusPlanePreview() override;

    // Rebuilds the quad from the camera's centre view, centre projection and convergence distance.
    // Without a camera there is nothing to build and it does nothing.
    void updateGeometry();

    VelBindings::Property<bool> show{ true };
    VelBindings::Property<Brisel::StereoCamera *> camera{ nullptr };

private:
    void onShowChanged(bool shown);

    Private::StereoCameraFollower m_cameraFollower;
    std::unique_ptr<Brisel::Mesh> m_mesh;
    Brisel::Buffer *m_vertexBuffer = nullptr;
    Brisel::MeshRenderer *m_meshRenderer = nullptr;
};

} // namespace tav::brisel
