/*
 * Places a quad on the convergence plane of a stereo camera and keeps it in step with that camera.
 * The constructor wires buffer, mesh, material and renderer together once; after that
 * updateGeometry only replaces the six world-space vertices. It runs through the camera follower
 * and when show turns true, while hiding just takes the mesh away from the renderer.
 */
#include <renderer/brisel/focus_plane_preview.h>

#include <renderer/brisel/scene_geometry_internal.h>

#include <Brisel/core/camera.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/shader_program.h>

#include <glm/mat4x4.hpp>

#include <array>

namespace tav::brisel {

FocusPlanePreview::FocusPlanePreview()
    : m_mesh(std::make_unique<Brisel::Mesh>())
{
    m_mesh->objectName = "FocusPlanePreviewMesh";
    m_vertexBuffer = Private::createObjectChild<Brisel::PresetBuffer<1, 2, 128>>(*this);
    // Six vec3 of 12 bytes, 72 in all, the size of the array that updateGeometry uploads.
    m_vertexBuffer->size.set(6 * sizeof(glm::vec3));
    m_mesh->vertexFormat.set(Private::positionOnlyVertexFormat());
    m_mesh->vertexBuffers.set({ m_vertexBuffer });

    auto *program = Private::createObjectChild<Brisel::SpirVShaderProgram>(*this);
    program->vertexShader.set("brisel/shaders/focus_plane.vert.spv");
    program->fragmentShader.set("brisel/shaders/focus_plane.frag.spv");
    auto *material = Private::createObjectChild<Brisel::Material>(*this);
    material->shaderProgram.set(program);

    m_meshRenderer = createComponent<Brisel::MeshRenderer>();
    m_meshRenderer->geometryParsingEnabled.set(false);
    m_meshRenderer->mesh.set(m_mesh.get());
    m_meshRenderer->material.set(material);

    show.valueChanged.connect([this](bool shown) { onShowChanged(shown); });
    camera.valueChanged.connect(
            [this](Brisel::StereoCamera *newCamera) { m_cameraFollower.follow(newCamera, [this] { updateGeometry(); }); });
}

FocusPlanePreview::~FocusPlanePreview()
{
    // The camera may outlive the preview: its signals must not call into a destroyed one.
    m_cameraFollower.stop();
}

void FocusPlanePreview::onShowChanged(bool shown)
{
    m_meshRenderer->mesh.set(shown ? m_mesh.get() : nullptr);
    if (shown)
        updateGeometry();
}

void FocusPlanePreview::updateGeometry()
{
    const Brisel::StereoCamera *stereoCamera = camera.get();
    if (!stereoCamera)
        return;
    const glm::vec4 focus(stereoCamera->position.get()
                                  + stereoCamera->viewDirection.get() * stereoCamera->convergenceDistance.get(),
                          1.0f);
    const glm::mat4 viewProjection =
            stereoCamera->stereoLens()->centerProjectionMatrix.get() * stereoCamera->centerViewMatrix.get();
    // One point on the view axis is enough: under the centre projection, points on a plane facing
    // the camera share one normalised depth, so the corners below can reuse it.
    const glm::vec4 clip = viewProjection * focus;
    const float depth = clip.z / clip.w;

    const glm::mat4 inverse = glm::inverse(viewProjection);
    // Normalised coordinates run from -1 to 1, so in a view 1920 pixels wide the quad spans pixels
    // 480 to 1440.
    const std::array<glm::vec3, 4> corners{
        Private::unproject(inverse, { -0.5f, 0.5f, depth }),
        Private::unproject(inverse, { 0.5f, 0.5f, depth }),
        Private::unproject(inverse, { 0.5f, -0.5f, depth }),
        Private::unproject(inverse, { -0.5f, -0.5f, depth }),
    };
    // Two triangles share the diagonal from corner 0 to corner 2 and run the same way round, so
    // both face the same side.
    const std::array<glm::vec3, 6> vertices{ corners[0], corners[3], corners[2], corners[2], corners[1], corners[0] };
    m_vertexBuffer->data.set(Private::bytesOf(vertices));
}

} // namespace tav::brisel
