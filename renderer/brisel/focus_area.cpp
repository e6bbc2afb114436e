/*
 * Draws a rectangle in window pixels, with a cross at its centre and a diagonal across one corner,
 * and lets the mouse move it by the cross or resize it by the corner. Mouse moves either change
 * the position or size, whose change signals rebuild the vertices, or, outside a drag, update the
 * hovered handle, which rebuilds them only when it changes. The rebuild unprojects the pixel
 * coordinates to the depth of the camera's focus point, so it needs both a window and a camera. A
 * press acts on the handle found by an earlier move.
 */
#include <renderer/brisel/focus_area.h>

#include <renderer/brisel/brisel_window.h>
#include <renderer/brisel/scene_geometry_internal.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/core/math_utils.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/shader_program.h>
#include <VelGui/input_events.h>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <array>

namespace tav::brisel {
namespace {

// One end of a line. The position is in world space, already unprojected from window pixels.
struct LineVertex {
    glm::vec3 position;
    glm::vec3 color;
};
// The stride and the colour's offset of 12 bytes rely on two tightly packed vectors of three
// floats.
static_assert(sizeof(LineVertex) == 24);

// Seven lines of two ends each: four sides, two strokes of the cross and the corner's diagonal.
constexpr uint32_t VertexCount = 14;
// Within this many pixels of the centre the move handle is under the mouse.
constexpr float MoveHandleRadius = 20.0f;
// The least width and height, in pixels, that a resize drag can give; a size set directly is not
// held to it.
constexpr float MinimumSide = 50.0f;

VelGpu::VertexOptions positionAndColorFormat()
{
    return { .buffers = { { .binding = 0, .stride = sizeof(LineVertex), .inputRate = 0 } },
             .attributes = { { .location = 0, .binding = 0, .format = VelGpu::Format::R32G32B32_SFLOAT, .offset = 0 },
                             { .location = 1, .binding = 0, .format = VelGpu::Format::R32G32B32_SFLOAT, .offset = 12 } } };
}

// The 2D cross product of the edge from start to end with the vector from start to the point.
bool leftOf(glm::vec2 start, glm::vec2 end, glm::vec2 point)
{
    const glm::vec2 edge = end - start;
    const glm::vec2 toPoint = point - start;
    return edge.x * toPoint.y - edge.y * toPoint.x > 0.0f;
}

} // namespace

FocusArea::FocusArea()
    : m_mesh(std::make_unique<Brisel::Mesh>())
{
    m_mesh->objectName = "FocusArea";
    m_vertexBuffer = Private::createObjectChild<Brisel::PresetBuffer<1, 2, 128>>(*this);
    // 14 vertices of 24 bytes make 336, exactly what updateGeometry writes each time.
    m_vertexBuffer->size.set(VertexCount * sizeof(LineVertex));
    m_mesh->vertexFormat.set(positionAndColorFormat());
    m_mesh->vertexBuffers.set({ m_vertexBuffer });

    auto *program = Private::createObjectChild<Brisel::SpirVShaderProgram>(*this);
    program->vertexShader.set("brisel/shaders/focus_area.vert.spv");
    program->fragmentShader.set("brisel/shaders/focus_area.frag.spv");
    auto *material = Private::createObjectChild<Brisel::Material>(*this);
    material->shaderProgram.set(program);

    Brisel::RenderStateSet renderStates{ Brisel::RenderStateSetOptions{} };
    renderStates.primitiveRasterizerState().topology.set(VelGpu::PrimitiveTopology::LineList);
    m_meshRenderer = createComponent<Brisel::MeshRenderer>();
    m_meshRenderer->renderStates.set(renderStates);
    // The lines are never picked and give the scene no bounds.
    m_meshRenderer->geometryParsingEnabled.set(false);
    m_meshRenderer->mesh.set(m_mesh.get());
    m_meshRenderer->material.set(material);

    // Connected last, because the handlers use the vertex buffer and the mesh renderer made above.
    show.valueChanged.connect([this](bool shown) { onShowChanged(shown); });
    // The vertices are in world space but stand for fixed pixels, so a change of view makes them
    // stale and they must be computed again.
    camera.valueChanged.connect(
            [this](Brisel::StereoCamera *newCamera) { m_cameraFollower.follow(newCamera, [this] { updateGeometry(); }); });
    position.valueChanged.connect([this](const glm::vec3 &) { updateGeometry(); });
    size.valueChanged.connect([this](const glm::vec3 &) { updateGeometry(); });
    window.valueChanged.connect([this](BriselWindow *) { updateGeometry(); });
}

FocusArea::~FocusArea()
{
    // The camera may outlive the focus area: its signals must not call into a destroyed one.
    m_cameraFollower.stop();
}

glm::vec2 FocusArea::mousePosition(float eventX, float eventY) const
{
    // Press and move both take their point from here, so a drag's offset and its later positions
    // share one coordinate system.
    if (const BriselWindow *source = window.get())
        return source->cursorPosition();
    return { eventX, eventY };
}

void FocusArea::mousePressEvent(const VelGui::MousePressEvent &event)
{
    // A hidden area cannot be grabbed.
    if (!show.get())
        return;
    const glm::vec2 mouse = mousePosition(float(event.xPos), float(event.yPos));
    const glm::vec3 centre = position.get();
    // From the mouse to the centre, so that the area does not jump to the mouse when grabbed. With
    // the centre at (400, 300) and a press at (410, 305) the offset is (-10, -5); moving to (510,
    // 405) then puts the centre at (500, 400).
    m_dragOffset = glm::vec3(centre.x - mouse.x, centre.y - mouse.y, centre.z);
    // Resizing scales this size, not the current one, so that the ratios of successive moves do
    // not multiply up.
    m_sizeAtPress = size.get();
    if (m_hoverZone == MoveHandle)
        m_dragMode = Moving;
    else if (m_hoverZone == ResizeHandle)
        m_dragMode = Resizing;
}

void FocusArea::mouseMoveEvent(const VelGui::MouseMoveEvent &event)
{
    onMove(mousePosition(float(event.xPos), float(event.yPos)));
}

void FocusArea::onMove(glm::vec2 mouse)
{
    m_mouse = mouse;
    switch (m_dragMode) {
    case Moving:
        position.set(glm::vec3(mouse.x + m_dragOffset.x, mouse.y + m_dragOffset.y, m_dragOffset.z));
        return;
    case Resizing: {
        const glm::vec3 centre = position.get();
        // The mouse's distance from the centre now, over that at the press: 150 pixels against 100
        // gives 1.5, and a 200 by 100 area becomes 300 by 150. Each side is clamped on its own, so
        // at a ratio of 0.4 the same area becomes 80 by 50 and loses its proportions.
        const float ratio = glm::length(glm::vec3(centre.x - mouse.x, centre.y - mouse.y, centre.z)) / glm::length(m_dragOffset);
        size.set(glm::vec3(std::max(MinimumSide, ratio * m_sizeAtPress.x), std::max(MinimumSide, ratio * m_sizeAtPress.y), 0.0f));
        return;
    }
    default:
        // Only outside a drag, so the grabbed handle stays highlighted even when the mouse leaves
        // it.
        updateHover();
        return;
    }
}

void FocusArea::mouseReleaseEvent(const VelGui::MouseReleaseEvent &)
{
    m_dragMode = Idle;
    // A drag that went on while the area was hidden leaves no handle hovered behind it.
    if (!show.get())
        m_hoverZone = NoHandle;
}

void FocusArea::updateHover()
{
    if (!show.get())
        return;
    const int oldZone = m_hoverZone;
    m_hoverZone = NoHandle;
    const glm::vec3 centre = position.get();
    const glm::vec3 extent = size.get();
    const glm::vec2 mouse = m_mouse;
    // The resize handle is the triangle between the bottom right corner a and the ends b and c of
    // the drawn diagonal. For a centre of (400, 300) and a size of 200 by 100 they are (500, 350),
    // (460, 350) and (500, 330).
    const glm::vec2 a(centre.x + 0.5f * extent.x, centre.y + 0.5f * extent.y);
    const glm::vec2 b(centre.x + 0.3f * extent.x, centre.y + 0.5f * extent.y);
    const glm::vec2 c(centre.x + 0.5f * extent.x, centre.y + 0.3f * extent.y);
    // A point is inside when it lies on the same side of all three edges, taken in order round the
    // triangle; comparing with the first result avoids depending on the winding.
    const bool first = leftOf(b, a, mouse);
    if (leftOf(c, b, mouse) == first && leftOf(a, c, mouse) == first) {
        m_hoverZone = ResizeHandle;
    } else {
        const float dy = mouse.y - centre.y;
        const float dx = mouse.x - centre.x;
        if (dy * dy + dx * dx + centre.z * centre.z < MoveHandleRadius * MoveHandleRadius)
            m_hoverZone = MoveHandle;
    }
    if (m_hoverZone != oldZone)
        updateGeometry();
}

void FocusArea::onShowChanged(bool shown)
{
    // Without a mesh the renderer has nothing to draw; the mesh itself stays owned here and is put
    // back on showing.
    m_meshRenderer->mesh.set(shown ? m_mesh.get() : nullptr);
    if (shown) {
        // Hiding can clear the hover without a rebuild, so the buffer may still hold a red handle
        // until this call.
        updateGeometry();
        return;
    }
    // Hiding ends the hover, so a handle hovered just before no longer keeps the mouse busy.
    if (m_dragMode == Idle)
        m_hoverZone = NoHandle;
}

void FocusArea::updateGeometry()
{
    const BriselWindow *source = window.get();
    const Brisel::StereoCamera *stereoCamera = camera.get();
    if (!source || !stereoCamera)
        return;
    const SurfaceRect rect = source->surfaceRect();
    const glm::ivec2 viewport(static_cast<int>(rect.width), static_cast<int>(rect.height));
    // A minimised window has no area to unproject through; the next real size re-centres.
    if (viewport.x <= 0 || viewport.y <= 0)
        return;
    // A new viewport size drops a dragged position and centres the area, at (640, 360) for 1280 by
    // 720, but keeps its size.
    if (viewport != m_viewportSize) {
        m_viewportSize = viewport;
        // The position change comes back here and builds, unless the centre was already there.
        const glm::vec3 centre(rect.width * 0.5f, rect.height * 0.5f, 0.0f);
        if (position.get() != centre) {
            position.set(centre);
            return;
        }
    }

    const glm::vec4 viewportVector(rect.x, rect.y, rect.width, rect.height);
    const glm::mat4 &view = stereoCamera->centerViewMatrix.get();
    const glm::mat4 &projection = stereoCamera->stereoLens()->centerProjectionMatrix.get();
    const glm::vec3 focus = stereoCamera->position.get() + stereoCamera->viewDirection.get() * stereoCamera->convergenceDistance.get();
    // Window depth of the point at the convergence distance straight ahead. Giving it to all
    // vertices puts the lines in the plane where both eyes' images meet, so they appear at screen
    // depth.
    const float depth = Brisel::MathUtils::project(focus, view, projection, viewportVector).z;

    const glm::vec3 centre = position.get();
    const glm::vec3 extent = size.get();
    const float left = centre.x - 0.5f * extent.x;
    const float right = centre.x + 0.5f * extent.x;
    // Window y grows downwards, so the top edge has the smaller y.
    const float top = centre.y - 0.5f * extent.y;
    const float bottom = centre.y + 0.5f * extent.y;
    const glm::vec3 white(1.0f);
    const glm::vec3 red(1.0f, 0.0f, 0.0f);
    const glm::vec3 moveColor = m_hoverZone == MoveHandle ? red : white;
    const glm::vec3 resizeColor = m_hoverZone == ResizeHandle ? red : white;
    // A line list shares no ends between lines, so each corner of the rectangle appears twice. The
    // last pair must match b and c in updateHover, or the drawn handle and the one that reacts
    // drift apart.
    const std::array<std::pair<glm::vec2, glm::vec3>, VertexCount> points{ {
            { { left, bottom }, white },
            { { left, top }, white },
            { { left, top }, white },
            { { right, top }, white },
            { { right, top }, white },
            { { right, bottom }, white },
            { { right, bottom }, white },
            { { left, bottom }, white },
            { { centre.x, centre.y + MoveHandleRadius }, moveColor },
            { { centre.x, centre.y - MoveHandleRadius }, moveColor },
            { { centre.x - MoveHandleRadius, centre.y }, moveColor },
            { { centre.x + MoveHandleRadius, centre.y }, moveColor },
            { { centre.x + 0.5f * extent.x, centre.y + 0.3f * extent.y }, resizeColor },
            { { centre.x + 0.3f * extent.x, centre.y + 0.5f * extent.y }, resizeColor },
    } };
    std::array<LineVertex, VertexCount> vertices;
    for (size_t i = 0; i < VertexCount; ++i) {
        const glm::vec3 windowPoint(points[i].first, depth);
        // Must use the same matrices and viewport as the projection of the focus point, or the
        // depth would not fit and the lines would miss their pixels.
        vertices[i] = { Brisel::MathUtils::unproject(windowPoint, view, projection, viewportVector), points[i].second };
    }
    m_vertexBuffer->data.set(Private::bytesOf(vertices));
}

} // namespace tav::brisel
