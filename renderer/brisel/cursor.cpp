/*
 * Draws the 3D cursor from three parts, a cross, a ball and a billboard, and keeps its size on
 * screen steady. Each part has its own mesh, material and colour buffer, set up by
 * CursorBase::build. Cursor owns the parts as children, and its properties act through signals: a
 * new type enables the right parts, a new colour goes to all of them, and a new camera, matrix,
 * mode or factor leads to updateScale. That function writes one scale to the shared transform, so
 * the parts grow and shrink together.
 */
#include <renderer/brisel/cursor.h>

#include <renderer/brisel/brisel_window.h>
#include <renderer/brisel/scene_geometry_internal.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/core/layer_manager.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_generator.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/gui/texture.h>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace tav::brisel {
namespace {

using UniformBuffer = Brisel::PresetBuffer<1, 2, 16>;

// These names must be ones the layer manager knows; the first is also used for the focus plane
// preview in the scene's set-up.
constexpr const char *FocusPlaneAndCursorLayer = "FocusPlaneAndCursor";
constexpr const char *CursorBillboardLayer = "CursorBillboard";

// Null for a value outside the enumeration, which loadCursorTexture takes as a sign to keep the
// present image. With no default case, a compiler can warn when a new enumerator is left out.
const char *billboardImage(BillboardCursor::CursorTexture value)
{
    switch (value) {
    case BillboardCursor::CursorTexture::Default:
        return "assets/cursor_billboard.png";
    case BillboardCursor::CursorTexture::CrossHair:
        return "assets/cursor_billboard_crosshair.png";
    case BillboardCursor::CursorTexture::Dot:
        return "assets/cursor_billboard_dot.png";
    }
    return nullptr;
}

// Three boxes of half-extent 3 along their own axis and 0.1 across it, in the order x, z, y.
std::unique_ptr<Brisel::Mesh> crossMesh()
{
    std::vector<glm::vec3> positions;
    positions.reserve(24);
    for (const int axis : { 0, 2, 1 }) {
        for (const glm::vec3 &corner : { glm::vec3(-1, -1, -1), glm::vec3(1, -1, -1), glm::vec3(1, 1, -1), glm::vec3(-1, 1, -1),
                                         glm::vec3(-1, -1, 1), glm::vec3(1, -1, 1), glm::vec3(1, 1, 1), glm::vec3(-1, 1, 1) }) {
            // All three coordinates are made thin first, then the box's own axis is stretched. For
            // axis 0 the corner (1, -1, 1) becomes (0.1, -0.1, 0.1) and then (3, -0.1, 0.1).
            glm::vec3 position = corner * 0.1f;
            position[axis] = corner[axis] * 3.0f;
            positions.push_back(position);
        }
    }
    // Two triangles for each of the six faces, as indices into the eight corners in the order
    // listed above. Reordering the corners would break the faces.
    constexpr std::array<uint32_t, 36> boxIndices{ 0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4, 0, 4, 7, 7, 3, 0,
                                                   1, 5, 6, 6, 2, 1, 0, 1, 5, 5, 4, 0, 2, 3, 7, 7, 6, 2 };
    std::vector<uint32_t> indices;
    indices.reserve(108);
    for (uint32_t box = 0; box < 3; ++box) {
        // Each box starts eight vertices after the last, so index 7 of box 2 becomes 23, the final
        // one of the 24 positions.
        for (const uint32_t index : boxIndices)
            indices.push_back(8 * box + index);
    }
    auto mesh = std::make_unique<Brisel::Mesh>();
    mesh->objectName = "Cursor Cross Mesh";
    mesh->vertexFormat.set(Private::positionOnlyVertexFormat());
    mesh->createVertexBuffers({ Private::bytesOf(positions) });
    mesh->createIndexBuffer(indices);
    return mesh;
}

} // namespace

// A part is hidden by taking the mesh off its renderer, while the part keeps owning the mesh.
// Before build there is no renderer; the flag is then merely stored, and build reads it.
CursorBase::CursorBase()
{
    colorBuffer = Private::createObjectChild<UniformBuffer>(*this);
    // Sixteen bytes hold the four floats of a ColorData. BallCursor needs a larger block and
    // resizes the buffer itself.
    colorBuffer->size.set(16);
    enabled.valueChanged.connect([this](bool isEnabled) {
        if (auto *renderer = component<Brisel::MeshRenderer>())
            renderer->mesh.set(isEnabled ? mesh.get() : nullptr);
    });
}

CursorBase::~CursorBase() = default;

// Meant to run once per part, as each call would add another mesh renderer. The colour buffer
// already exists from the constructor, so a colour may be set before or after.
void CursorBase::build(const Brisel::LayerManager *layerManager, const PartResources &resources,
                       std::unique_ptr<Brisel::Mesh> newMesh, Brisel::Texture2D *texture)
{
    auto *program = Private::createObjectChild<Brisel::SpirVShaderProgram>(*this);
    program->vertexShader.set(resources.vertexShader);
    program->fragmentShader.set(resources.fragmentShader);
    // The part takes ownership before the renderer gets its plain pointer below, so the mesh must
    // not be replaced while the renderer still uses it.
    mesh = std::move(newMesh);
    auto *material = Private::createObjectChild<Brisel::Material>(*this);
    material->shaderProgram.set(program);
    if (texture)
        material->setTexture(4, 0, texture);
    material->setUniformBuffer(3, 0, colorBuffer, 0);
    auto *renderer = createComponent<Brisel::MeshRenderer>();
    // Honours an enabled flag that was changed before build, when the signal handler had no
    // renderer to act on.
    renderer->mesh.set(enabled.get() ? mesh.get() : nullptr);
    renderer->material.set(material);
    layerMask.set(layerManager->layerMask({ resources.layerName }));
}

// Copies the struct's bytes as they lie in memory, so ColorData must stay four floats in the order
// the shader reads them.
void CursorBase::setColor(const ColorData &color)
{
    colorBuffer->data.set(Private::bytesOfValue(color));
}

BallCursor::BallCursor() = default;
BallCursor::~BallCursor() = default;

void BallCursor::build(const Brisel::LayerManager *layerManager)
{
    auto sphere = std::make_unique<Brisel::Mesh>();
    sphere->objectName = "Cursor Mesh";
    Brisel::generateSphereMesh(sphere.get(), 24, 24, 1.0f, glm::mat4(1.0f));
    CursorBase::build(layerManager,
                      { "brisel/shaders/multiview.phong.vert.spv", "brisel/shaders/multiview.phong.frag.spv",
                        FocusPlaneAndCursorLayer },
                      std::move(sphere), nullptr);
}

// The lit sphere needs a whole material block where the other parts need a plain colour. The given
// alpha is not used: ambient and diffuse are always opaque.
void BallCursor::setColor(const ColorData &color)
{
    Private::PhongBlock block;
    block.ambient = glm::vec4(color.r, color.g, color.b, 1.0f);
    block.diffuse = glm::vec4(color.r, color.g, color.b, 1.0f);
    block.specular = glm::vec4(1.0f);
    block.shininess = 100.0f;
    block.hasTexture = 0;
    // Fixed values, so the "ev_gain" and "contrast" properties do not alter the ball's look.
    block.evGain = 0.0f;
    block.contrast = 0.5f;
    // The size is set before the data because the constructor made the buffer for 16 bytes only.
    colorBuffer->size.set(sizeof(Private::PhongBlock));
    colorBuffer->data.set(Private::bytesOfValue(block));
}

CrossCursor::CrossCursor() = default;
CrossCursor::~CrossCursor() = default;

void CrossCursor::build(const Brisel::LayerManager *layerManager)
{
    CursorBase::build(layerManager,
                      { "brisel/shaders/color.vert.spv", "brisel/shaders/color.frag.spv", FocusPlaneAndCursorLayer },
                      crossMesh(), nullptr);
}

// Builds itself, unlike the ball and the cross, whose build Cursor calls. The signal is connected
// afterwards, when the texture that its handler writes to exists.
BillboardCursor::BillboardCursor(const Brisel::LayerManager *layerManager)
{
    build(layerManager);
    cursorTexture.valueChanged.connect([this](CursorTexture value) { loadCursorTexture(value); });
}

BillboardCursor::~BillboardCursor() = default;

void BillboardCursor::build(const Brisel::LayerManager *layerManager)
{
    auto plane = std::make_unique<Brisel::Mesh>();
    plane->objectName = "Billboard Mesh";
    // The generator's plane lies in x-z; the billboard shader expects it in x-y: (x, y, z) -> (x, z, -y).
    const glm::mat4 toFront(glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, -1, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, 0, 1));
    // The plane has y = 0 throughout, so a point (1, 0, 2) ends up at (1, 2, 0), upright in x-y.
    Brisel::generatePlaneMesh(plane.get(), 12.0f, 12.0f, glm::u16vec2(2, 2), toFront);
    texture = Private::createObjectChild<Brisel::Texture2D>(*this);
    texture->objectName = "Model Texture";
    // Set by hand because the handler for cursorTexture runs on a change, and the first value is
    // not one.
    texture->setSourcePath(billboardImage(CursorTexture::Default));
    CursorBase::build(layerManager,
                      { "brisel/shaders/billboard.vert.spv", "brisel/shaders/billboard.frag.spv", CursorBillboardLayer },
                      std::move(plane), texture);
}

void BillboardCursor::loadCursorTexture(CursorTexture value)
{
    if (const char *path = billboardImage(value))
        texture->setSourcePath(path);
}

// The parts come first, since applyColor and setType use them without a null test. The signals
// follow, and the last two calls bring the parts in line with the properties' starting values, for
// which no signal fires.
Cursor::Cursor(const Brisel::LayerManager *layerManager, BriselWindow *window)
    : m_window(window)
{
    m_transform = createComponent<Brisel::SrtTransform>();

    auto cross = std::make_unique<CrossCursor>();
    cross->build(layerManager);
    m_cross = static_cast<CrossCursor *>(addChild(std::move(cross)));
    auto ball = std::make_unique<BallCursor>();
    ball->build(layerManager);
    m_ball = static_cast<BallCursor *>(addChild(std::move(ball)));
    m_billboard = createChild<BillboardCursor>(layerManager);

    camera.valueChanged.connect([this](Brisel::StereoCamera *newCamera) { onCameraChanged(newCamera); });
    type.valueChanged.connect([this](tav::CursorType newType) { setType(newType); });
    color.valueChanged.connect([this](const ColorData &newColor) { applyColor(newColor); });
    screenSizeMode.valueChanged.connect([this](bool) { updateScale(); });
    scaleFactor.valueChanged.connect([this](float) { updateScale(); });

    applyColor(color.get());
    setType(type.get());
}

Cursor::~Cursor()
{
    // The camera may outlive the cursor: its signals must not call into a destroyed one.
    m_viewMatrixConnection.disconnect();
    m_projectionMatrixConnection.disconnect();
}

// Disabled parts are coloured too, so a later change of type shows the right colour at once.
void Cursor::applyColor(const ColorData &newColor)
{
    m_ball->setColor(newColor);
    m_cross->setColor(newColor);
    m_billboard->setColor(newColor);
}

// Cross shows the cross alone, CrossHair and Dot the billboard alone, Sphere the ball alone, and
// Ball the ball together with the billboard. Each case sets all three flags, so nothing is left
// over from the previous type.
void Cursor::setType(tav::CursorType cursorType)
{
    using Texture = BillboardCursor::CursorTexture;
    switch (cursorType) {
    case tav::CursorType::Cross:
        m_billboard->enabled.set(false);
        m_ball->enabled.set(false);
        m_cross->enabled.set(true);
        return;
    case tav::CursorType::CrossHair:
    case tav::CursorType::Dot:
        // The image is chosen before the billboard is enabled, so it does not appear with the
        // previous type's picture.
        m_billboard->cursorTexture.set(cursorType == tav::CursorType::Dot ? Texture::Dot : Texture::CrossHair);
        m_billboard->enabled.set(true);
        m_ball->enabled.set(false);
        m_cross->enabled.set(false);
        return;
    case tav::CursorType::Sphere:
        m_billboard->cursorTexture.set(Texture::Default);
        m_billboard->enabled.set(false);
        m_ball->enabled.set(true);
        m_cross->enabled.set(false);
        return;
    case tav::CursorType::Ball:
        break;
    }
    // Ball, and any value the enumeration does not name.
    m_billboard->cursorTexture.set(Texture::Default);
    m_billboard->enabled.set(true);
    m_ball->enabled.set(true);
    m_cross->enabled.set(false);
}

void Cursor::onCameraChanged(Brisel::StereoCamera *newCamera)
{
    // The old camera's connections go first, or it would keep rescaling a cursor that no longer
    // belongs to it. With a null camera the cursor then follows none.
    m_viewMatrixConnection.disconnect();
    m_projectionMatrixConnection.disconnect();
    if (!newCamera)
        return;
    // The view matrix changes as the camera moves, the projection matrix as the field of view
    // changes; both enter into the size in screen mode.
    m_viewMatrixConnection = newCamera->centerViewMatrix.valueChanged.connect([this](const glm::mat4 &) { updateScale(); });
    m_projectionMatrixConnection = newCamera->stereoLens()->centerProjectionMatrix.valueChanged.connect(
            [this](const glm::mat4 &) { updateScale(); });
}

void Cursor::setPosition(const glm::vec3 &point)
{
    // A point given while locked is dropped, not saved, so unlocking does not make the cursor
    // jump.
    if (locked.get())
        return;
    m_transform->translation.set(point);
    // A new position means a new distance from the camera, and the scale depends on it in screen
    // mode.
    updateScale();
}

glm::vec3 Cursor::position() const
{
    return m_transform->translation.get();
}

// Finds the scale at which a shape of half-extent 1 spans about 20 pixels at the cursor's
// distance, or uses a fixed size when screen mode is off. The cross, with half-extent 3, then
// spans about 60 pixels.
void Cursor::updateScale()
{
    const Brisel::StereoCamera *stereoCamera = camera.get();
    // A minimised window has no height to measure 20 pixels against: the cursor keeps its size.
    const uint32_t windowHeight = stereoCamera && m_window ? m_window->height() : 0;
    if (windowHeight == 0)
        return;
    float size = 0.06f;
    if (screenSizeMode.get()) {
        const float distance = glm::distance(stereoCamera->position.get(), m_transform->translation.get());
        // Degrees to radians, divided by the height, is the angle of one pixel. For 45 degrees and
        // 1080 pixels that is 0.7854 / 1080 * 20, about 0.01454 radians.
        const float twentyPixels = stereoCamera->stereoLens()->verticalFieldOfView.get() * 0.017453292f
                / static_cast<float>(windowHeight) * 20.0f;
        // Half the angle gives half the extent. At a distance of 10, tan(0.00727) * 10 is about
        // 0.073, and twice the distance doubles it.
        size = static_cast<float>(std::tan(double(twentyPixels) * 0.5) * double(distance));
    }
    // The user's factor comes last and applies in both modes; a factor of 0 is how
    // setCursorVisible hides the cursor.
    m_transform->scale.set(glm::vec3(size * scaleFactor.get()));
}

} // namespace tav::brisel
