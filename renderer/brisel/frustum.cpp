/*
 * Draws an eye's frustum as a slice in world space, and a blended backdrop that needs no camera.
 * Frustum has two independent inputs: the eye's matrices and convergence distance drive
 * updateGeometry, which rewrites the vertices, while the camera it is viewed through drives
 * updateViewProjection, which rewrites only the matrix block. FrustumRect uploads its square once
 * and afterwards changes only its uniform block. Both hide by detaching meshes from their
 * renderers, so buffers and signal connections stay in place and updates continue while hidden.
 */
#include <renderer/brisel/frustum.h>

#include <renderer/brisel/scene_geometry_internal.h>

#include <Brisel/core/camera.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/algorithm/render_states.h>
#include <Brisel/gui/shader_program.h>

#include <glm/geometric.hpp>

#include <array>
#include <string>

namespace tav::brisel {

namespace {

using VertexBuffer = Brisel::PresetBuffer<1, 2, 128>;
using UniformBuffer = Brisel::PresetBuffer<1, 2, 16>;

// Vulkan's blend values, as the GPU layer takes them.
constexpr uint32_t BlendOperationAdd = 0;
constexpr uint32_t BlendFactorSourceAlpha = 6;
constexpr uint32_t BlendFactorOneMinusSourceAlpha = 7;

// The mesh keeps a plain pointer to the buffer, so the caller has to keep the buffer alive as long
// as the mesh is drawn.
std::unique_ptr<Brisel::Mesh> createPositionMesh(const std::string &name, Brisel::Buffer *vertexBuffer)
{
    auto mesh = std::make_unique<Brisel::Mesh>();
    mesh->objectName = name;
    mesh->vertexFormat.set(Private::positionOnlyVertexFormat());
    mesh->vertexBuffers.set({ vertexBuffer });
    return mesh;
}

// The name selects both stages: "frustum_lines" loads brisel/shaders/frustum_lines.vert.spv and
// frustum_lines.frag.spv.
Brisel::ShaderProgram *createProgram(Brisel::Entity &owner, const std::string &name)
{
    auto *program = Private::createObjectChild<Brisel::SpirVShaderProgram>(owner);
    program->vertexShader.set("brisel/shaders/" + name + ".vert.spv");
    program->fragmentShader.set("brisel/shaders/" + name + ".frag.spv");
    return program;
}

Brisel::MeshRenderer *createUnpickableRenderer(Brisel::Entity &owner, Brisel::Mesh *mesh, Brisel::Material *material)
{
    auto *renderer = owner.createComponent<Brisel::MeshRenderer>();
    // Helpers of the view, never picked or counted in the scene's bounds.
    renderer->geometryParsingEnabled.set(false);
    // The renderer gets a plain pointer; the entity's unique_ptr is what keeps the mesh alive, so
    // that must not be reset while the renderer still refers to it.
    renderer->mesh.set(mesh);
    renderer->material.set(material);
    return renderer;
}

// Yields 64 bytes in glm's column-major order, which is also GLSL's default for matrices in a
// block, so nothing is transposed. The one-element array is there to fit bytesOf.
std::vector<uint8_t> matrixBytes(const glm::mat4 &matrix)
{
    return Private::bytesOf(std::array<glm::mat4, 1>{ matrix });
}

} // namespace

Frustum::Frustum()
{
    m_linesVertexBuffer = Private::createObjectChild<VertexBuffer>(*this);
    // Twelve vertices for the lines and six for the triangles, 144 and 72 bytes. Both sizes have
    // to follow the arrays in updateGeometry if a line or triangle is added.
    m_linesVertexBuffer->size.set(12 * sizeof(glm::vec3));
    m_trianglesVertexBuffer = Private::createObjectChild<VertexBuffer>(*this);
    m_trianglesVertexBuffer->size.set(6 * sizeof(glm::vec3));
    m_matrixBlock = Private::createObjectChild<UniformBuffer>(*this);
    m_matrixBlock->size.set(sizeof(glm::mat4));
    m_colorBlock = Private::createObjectChild<UniformBuffer>(*this);
    m_colorBlock->size.set(sizeof(glm::vec4));
    m_linesMesh = createPositionMesh("FrustumLines", m_linesVertexBuffer);
    m_trianglesMesh = createPositionMesh("FrustumTriangles", m_trianglesVertexBuffer);

    auto *linesMaterial = Private::createObjectChild<Brisel::Material>(*this);
    linesMaterial->shaderProgram.set(createProgram(*this, "frustum_lines"));
    // The set and binding numbers must agree with the compiled shaders. Both materials share one
    // matrix block, so a single write moves outline and fill together; only the fill also gets the
    // colour block.
    linesMaterial->uniformBuffers.set({ { .set = 4, .binding = 0, .offset = 0, .buffer = m_matrixBlock } });
    auto *trianglesMaterial = Private::createObjectChild<Brisel::Material>(*this);
    trianglesMaterial->shaderProgram.set(createProgram(*this, "frustum_tris"));
    trianglesMaterial->uniformBuffers.set({ { .set = 3, .binding = 0, .offset = 0, .buffer = m_colorBlock },
                                            { .set = 4, .binding = 0, .offset = 0, .buffer = m_matrixBlock } });

    m_linesRenderer = createUnpickableRenderer(*this, m_linesMesh.get(), linesMaterial);
    Brisel::RenderStateSet lineStates;
    // A line list takes its vertices in separate pairs, so the twelve vertices give six
    // unconnected segments. In Vulkan a width other than 1 needs the device's wideLines feature.
    lineStates.setPrimitiveRasterizerState(Brisel::PrimitiveRasterizerState(
            { .topology = VelGpu::PrimitiveTopology::LineList, .lineWidth = 2.0f }));
    m_linesRenderer->renderStates.set(lineStates);
    m_trianglesRenderer = createUnpickableRenderer(*this, m_trianglesMesh.get(), trianglesMaterial);

    enabled.valueChanged.connect([this](bool on) {
        m_linesRenderer->mesh.set(on ? m_linesMesh.get() : nullptr);
        m_trianglesRenderer->mesh.set(on ? m_trianglesMesh.get() : nullptr);
    });
    camera.valueChanged.connect([this](Brisel::Camera *newCamera) { onCameraChanged(newCamera); });
    // Each of these three inputs rebuilds the geometry as soon as it changes. When a caller sets
    // them one after another, the results in between mix old and new values, and the last change
    // leaves the consistent one.
    eyeViewMatrix.valueChanged.connect([this](const glm::mat4 &) { updateGeometry(); });
    eyeProjectionMatrix.valueChanged.connect([this](const glm::mat4 &) { updateGeometry(); });
    convergenceDistance.valueChanged.connect([this](float) { updateGeometry(); });
    color.valueChanged.connect(
            [this](const glm::vec4 &newColor) { m_colorBlock->data.set(Private::bytesOf(std::array{ newColor })); });
}

Frustum::~Frustum()
{
    // Before the meshes go: a later change of the camera must not reach this frustum.
    disconnectCamera();
}

void Frustum::disconnectCamera()
{
    m_viewMatrixConnection.disconnect();
    m_projectionMatrixConnection.disconnect();
}

void Frustum::onCameraChanged(Brisel::Camera *newCamera)
{
    // The former camera is let go first, otherwise its changes would go on triggering writes of
    // the matrix block alongside the new one's. With a null camera the function ends here and the
    // block keeps its last contents.
    disconnectCamera();
    if (!newCamera)
        return;
    m_viewMatrixConnection = newCamera->viewMatrix.valueChanged.connect([this](const glm::mat4 &) { updateViewProjection(); });
    m_projectionMatrixConnection =
            newCamera->lens()->projectionMatrix.valueChanged.connect([this](const glm::mat4 &) { updateViewProjection(); });
}

void Frustum::updateGeometry()
{
    const glm::mat4 &view = eyeViewMatrix.get();
    const glm::mat4 viewProjection = eyeProjectionMatrix.get() * view;
    const glm::mat4 inverseView = glm::inverse(view);
    // In view space the eye sits at the origin and looks along -z. The w of 1 lets the inverse
    // view translate the position; the w of 0 keeps that translation out of the direction.
    const glm::vec3 eye(inverseView * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    const glm::vec3 forward(inverseView * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f));
    // Dividing by the length keeps the distance in world units even if the view matrix carries a
    // scale.
    const glm::vec3 focus = eye + convergenceDistance.get() * forward / glm::length(forward);
    const glm::vec4 focusClip = viewProjection * glm::vec4(focus, 1.0f);
    // Perspective depth is not linear in distance, so the focus point has to be projected rather
    // than interpolated. If distances 1 to 3 map to depths -1 to 1, a distance of 2 lands at 0.5,
    // not 0.
    const float focusDepth = focusClip.z / focusClip.w;

    // The slice lies at half height so that it does not hide the middle of the view.
    const glm::mat4 inverseViewProjection = glm::inverse(viewProjection);
    const auto corner = [&](float x, float depth) { return Private::unproject(inverseViewProjection, { x, 0.5f, depth }); };
    // Left and right corners alternate, in pairs at depth -1, at the focus depth and at depth 1.
    // The index lists below rely on this order.
    const std::array<glm::vec3, 6> w{ corner(-1.0f, -1.0f), corner(1.0f, -1.0f), corner(-1.0f, focusDepth),
                                      corner(1.0f, focusDepth), corner(-1.0f, 1.0f), corner(1.0f, 1.0f) };

    // In pairs: the edges across the slice at its three depths, its left and right sides, then the
    // line from the eye to the focus point.
    const std::array<glm::vec3, 12> lines{ w[0], w[1], w[2], w[3], w[4], w[5], w[0], w[4], w[1], w[5], eye, focus };
    const std::array<glm::vec3, 6> triangles{ w[0], w[1], w[4], w[4], w[1], w[5] };
    m_linesVertexBuffer->data.set(Private::bytesOf(lines));
    m_trianglesVertexBuffer->data.set(Private::bytesOf(triangles));
    // Also refreshes the matrix block, so a change of the eye's inputs picks up the current
    // matrices of the seeing camera.
    updateViewProjection();
}

void Frustum::updateViewProjection()
{
    const Brisel::Camera *seeing = camera.get();
    if (!seeing)
        return;
    m_matrixBlock->data.set(matrixBytes(seeing->lens()->projectionMatrix.get() * seeing->viewMatrix.get()));
}

FrustumRect::FrustumRect()
{
    auto *vertexBuffer = Private::createObjectChild<VertexBuffer>(*this);
    // The corners are already in normalised device coordinates, which is why this material binds
    // no matrix block and the square is never rebuilt.
    const std::array<glm::vec3, 6> square{ glm::vec3(-1.0f, 1.0f, 0.0f), glm::vec3(-1.0f, -1.0f, 0.0f),
                                           glm::vec3(1.0f, -1.0f, 0.0f), glm::vec3(1.0f, -1.0f, 0.0f),
                                           glm::vec3(1.0f, 1.0f, 0.0f),  glm::vec3(-1.0f, 1.0f, 0.0f) };
    vertexBuffer->data.set(Private::bytesOf(square));
    m_mesh = createPositionMesh("FrustumRect", vertexBuffer);
    m_uniformBlock = Private::createObjectChild<UniformBuffer>(*this);

    auto *material = Private::createObjectChild<Brisel::Material>(*this);
    material->shaderProgram.set(createProgram(*this, "frustum_rect"));
    material->uniformBuffers.set({ { .set = 3, .binding = 0, .offset = 0, .buffer = m_uniformBlock } });

    m_meshRenderer = createUnpickableRenderer(*this, m_mesh.get(), material);
    // Ordinary "over" blending: a fragment with alpha 0.5 contributes half of its colour and keeps
    // half of what was there.
    const VelGpu::BlendComponent overBlend{ .operation = BlendOperationAdd,
                                            .srcFactor = BlendFactorSourceAlpha,
                                            .dstFactor = BlendFactorOneMinusSourceAlpha };
    Brisel::RenderStateSet states;
    states.setColorBlendState(Brisel::ColorBlendState({ .renderTargets = { {
                                                                .format = VelGpu::Format::UNDEFINED,
                                                                .writeMask = 0xF,
                                                                .blending = { .blendingEnabled = true,
                                                                              .color = overBlend,
                                                                              .alpha = overBlend },
                                                        } } }));
    m_meshRenderer->renderStates.set(states);

    enabled.valueChanged.connect([this](bool on) { m_meshRenderer->mesh.set(on ? m_mesh.get() : nullptr); });
    colorA.valueChanged.connect([this](const glm::vec4 &) { updateUniform(); });
    colorB.valueChanged.connect([this](const glm::vec4 &) { updateUniform(); });
    parameter.valueChanged.connect([this](float) { updateUniform(); });
    // The handlers above run only on later changes, so the default colours and parameter are
    // written once here.
    updateUniform();
}

FrustumRect::~FrustumRect() = default;

void FrustumRect::updateUniform()
{
    // Mirrors the shader's block: the colours at offsets 0 and 16, the parameter at 32. The three
    // padding floats round the size from 36 up to 48, a multiple of 16 as std140 lays out blocks,
    // and are written as zeros so that no indeterminate bytes are uploaded.
    struct Block {
        glm::vec4 colorA;
        glm::vec4 colorB;
        float parameter;
        float padding[3];
    };
    static_assert(sizeof(Block) == 48);
    const std::array<Block, 1> block{ { { colorA.get(), colorB.get(), parameter.get(), { 0.0f, 0.0f, 0.0f } } } };
    m_uniformBlock->data.set(Private::bytesOf(block));
}

} // namespace tav::brisel
