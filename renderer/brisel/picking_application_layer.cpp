#include <renderer/brisel/picking_application_layer.h>

#include <renderer/brisel/brisel_window.h>
#include <renderer/brisel/cursor.h>
#include <renderer/brisel/focus_area.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/spatial/spatial_aspect.h>

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

#include <cmath>

namespace tav::brisel {
namespace {

// Less than this shift of any point between the eyes' pictures shows as no change at all.
constexpr float invisiblePixels = 0.25f;

// How far, in pixels of the viewport's height, a change of the convergence distance shifts the
// eyes' pictures against each other: the eye distance times the focal length in pixels times the
// change of the inverse distance. With the eye distance following the focus distance, points in
// front of the focus plane shift up to twice that, which the quarter pixel leaves room for.
float parallaxShiftPixels(const Brisel::StereoCamera &camera, float viewportHeight, float from, float to)
{
    const float halfAngle = glm::radians(camera.stereoLens()->verticalFieldOfView.get()) * 0.5f;
    const float focalPixels = viewportHeight * 0.5f / std::tan(halfAngle);
    return std::abs(camera.interocularDistance.get()) * focalPixels * std::abs(1.0f / to - 1.0f / from);
}

// The camera's centre view from its position, view direction and up vector alone. The camera's own
// aims at position + direction × convergence distance, whose rounding makes the view differ in its
// last bits for each convergence distance: enough for a focus area's corner on the edge of a
// surface to hit it at one announced distance and miss it at the next, and back, without end.
glm::mat4 centreViewOfPose(const Brisel::StereoCamera &camera)
{
    const glm::mat4 turn = glm::lookAtRH(glm::vec3(0.0f), camera.viewDirection.get(), camera.upVector.get());
    return glm::translate(turn, -camera.position.get());
}

// The picture the mouse is over when the eyes are shown side by side: each eye at half the
// window's width, keeping the window's aspect ratio, centred vertically, as the compositing draws
// them. The line between them belongs to the right one.
glm::vec4 eyePictureUnder(const glm::vec4 &window, const glm::vec2 &mouse)
{
    const float halfWidth = window.z * 0.5f;
    const float halfHeight = halfWidth / (window.z / window.w);
    const float left = mouse.x < window.x + halfWidth ? window.x : window.x + halfWidth;
    return { left, window.y + (window.w - halfHeight) * 0.5f, halfWidth, halfHeight };
}

} // namespace

PickingApplicationLayer::PickingApplicationLayer(Brisel::SpatialAspect *spatialAspect)
    : m_spatialAspect(spatialAspect)
{
    // Turned on again, the first measure is announced whatever the last one was.
    autoFocus.valueChanged.connect([this](bool) { m_announcedDistance.reset(); });
}

PickingApplicationLayer::~PickingApplicationLayer() = default;

void PickingApplicationLayer::onUpdate()
{
    const BriselWindow *source = window.get();
    if (!source || !camera.get())
        return;
    // A minimised window has no viewport to cast through or unproject against.
    const SurfaceRect rect = source->surfaceRect();
    if (!(rect.width > 0.0f) || !(rect.height > 0.0f))
        return;
    const glm::vec4 viewport(rect.x, rect.y, rect.width, rect.height);
    // What this layer changes is drawn by this frame and asks for no other: the casts see the
    // scene as this frame draws it, the cursor over background the convergence the focus set, and
    // the cursor's world transform follows its move before the frame's aspects run.
    m_spatialAspect->onTick();
    if (autoFocus.get() && focusArea.get())
        updateAutoFocus(viewport);
    if (cursor.get()) {
        updateCursor(viewport);
        m_spatialAspect->onTick();
    }
}

void PickingApplicationLayer::updateCursor(const glm::vec4 &viewport)
{
    Cursor *target = cursor.get();
    if (target->locked.get())
        return;
    const BriselWindow &source = *window.get();
    const Brisel::StereoCamera &stereoCamera = *camera.get();
    const glm::vec2 mouse = source.cursorPosition();
    const glm::vec4 picture = sideBySide.get() ? eyePictureUnder(viewport, mouse) : viewport;
    // One eye's picture alone shows the cursor where that eye sees it: picked through that eye, it
    // lies under the pointer whatever its depth.
    const Brisel::StereoCameraLens &lens = *stereoCamera.stereoLens();
    const int32_t eye = eyeFillingWindow.get();
    const glm::mat4 view = eye == 0 ? stereoCamera.leftEyeViewMatrix.get()
            : eye == 1              ? stereoCamera.rightEyeViewMatrix.get()
                                    : centreViewOfPose(stereoCamera);
    const glm::mat4 &projection = eye == 0 ? lens.leftEyeProjectionMatrix.get()
            : eye == 1                     ? lens.rightEyeProjectionMatrix.get()
                                           : lens.centerProjectionMatrix.get();

    // Hits come nearest first; among equally near ones the first wins.
    const std::vector<Brisel::SpatialAspect::Hit> hits = m_spatialAspect->screenCast(mouse, picture, view, projection);
    if (!hits.empty()) {
        target->setPosition(hits.front().worldIntersection);
        return;
    }

    // Over background: the point under the mouse at the depth of the convergence plane.
    const glm::vec4 focus(stereoCamera.position.get() + stereoCamera.viewDirection.get() * stereoCamera.convergenceDistance.get(),
                          1.0f);
    const glm::mat4 viewProjection = projection * view;
    const glm::vec4 clip = viewProjection * focus;
    const glm::vec4 normalisedDevice((mouse.x - picture.x) / picture.z * 2.0f - 1.0f,
                                     (mouse.y - picture.y) / picture.w * 2.0f - 1.0f, clip.z / clip.w, 1.0f);
    const glm::vec4 world = glm::inverse(viewProjection) * normalisedDevice;
    const glm::vec3 point = glm::vec3(world) / world.w;
    // A camera whose matrices are not set up yet (singular) gives no point; the cursor stays.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return;
    target->setPosition(point);
}

void PickingApplicationLayer::updateAutoFocus(const glm::vec4 &viewport)
{
    const FocusArea &area = *focusArea.get();
    const Brisel::StereoCamera &stereoCamera = *camera.get();
    const glm::vec3 centre = area.position.get();
    const glm::vec3 extent = area.size.get();
    const float left = static_cast<float>(double(centre.x) - double(extent.x) * 0.5);
    const float top = static_cast<float>(double(centre.y) - double(extent.y) * 0.5);
    // The focus area is drawn in each eye's picture as in a whole window: its corners are cast
    // through the whole viewport, whatever the compositing.
    const glm::mat4 view = centreViewOfPose(stereoCamera);
    const glm::mat4 &projection = stereoCamera.stereoLens()->centerProjectionMatrix.get();
    const glm::vec3 eye = stereoCamera.position.get();

    float sum = 0.0f;
    int count = 0;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            const glm::vec2 corner(left + float(column) * extent.x, top + float(row) * extent.y);
            const std::vector<Brisel::SpatialAspect::Hit> hits = m_spatialAspect->screenCast(corner, viewport, view, projection);
            if (hits.empty())
                continue;
            sum += glm::distance(eye, hits.front().worldIntersection);
            ++count;
        }
    }
    if (count == 0)
        return;
    const float distance = std::round(sum / float(count) * 1000.0f) / 1000.0f;
    // The focus was set from elsewhere since the last announcement (a model's camera placement,
    // the user's setting): the measure is announced again even where it has not changed, or the
    // eyes would stay converged on what was set there.
    if (m_announcedDistance && stereoCamera.convergenceDistance.get() != m_convergenceAfterAnnouncement)
        m_announcedDistance.reset();
    // A change that moves nothing on screen is not announced: it would ask for a frame that looks
    // the same, whose measure may again differ in the last digits, and so on without end.
    if (m_announcedDistance && (distance == *m_announcedDistance
                                || parallaxShiftPixels(stereoCamera, viewport.w, *m_announcedDistance, distance)
                                        < invisiblePixels))
        return;
    m_announcedDistance = distance;
    focusDistanceChanged.emit(distance);
    // What the announcement made of the convergence, at once, is its own doing.
    m_convergenceAfterAnnouncement = stereoCamera.convergenceDistance.get();
}

} // namespace tav::brisel
