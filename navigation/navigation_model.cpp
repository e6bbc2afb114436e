/*
 * Translates between the program's camera and model bounds and the navigation library's
 * properties. The getters compute their answers from the camera and the shared parameters at the
 * time of the call, so nothing is cached here; the same getters feed the library's reads and the
 * pushes made by modelChanged(), viewChanged() and the two setters. In the other direction
 * applyViewAffine() checks a pose, keeps it near the model and sets the camera, and
 * setPivotPosition() stores the pivot in the shared parameters. The motion flag, set by the
 * library, holds back part of what viewChanged() sends.
 */
#include "navigation_model.h"

#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/stereo_camera.h>

#include <VelUtils/logging.h>

#include <glm/common.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tav {

namespace {

constexpr float pi = 3.1415927f;

navlib::Point toPoint(const glm::vec3 &v)
{
    return { v.x, v.y, v.z };
}

glm::vec3 toVec3(const navlib::Point &p)
{
    return { static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z) };
}

// Both sides are column-major, so the sixteen elements are copied straight through and only widen
// from float to double.
navlib::Matrix toMatrix(const glm::mat4 &m)
{
    navlib::Matrix matrix;
    std::copy_n(glm::value_ptr(m), 16, matrix.begin());
    return matrix;
}

// Narrows to float before isUsablePose() looks at the pose, so the check is made on the values the
// camera would get.
glm::mat4 toMat4(const navlib::Matrix &matrix)
{
    glm::mat4 m;
    std::transform(matrix.begin(), matrix.end(), glm::value_ptr(m),
                   [](double element) { return static_cast<float>(element); });
    return m;
}

bool isFinite(const glm::vec3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A camera pose needs finite elements and forward and up axes that span a plane; anything else
// would turn the camera's view matrix into NaN.
bool isUsablePose(const glm::mat4 &pose, const glm::vec3 &forward, const glm::vec3 &up)
{
    for (int column = 0; column < 4; ++column)
        if (!isFinite(glm::vec3(pose[column])) || !std::isfinite(pose[column].w))
            return false;
    const float forwardLength = glm::length(forward);
    const float upLength = glm::length(up);
    // The comparisons are negated so that a NaN length fails too; a plain test for <= 0 would let
    // it through.
    if (!(forwardLength > 0.0f) || !(upLength > 0.0f) || !std::isfinite(forwardLength) || !std::isfinite(upLength))
        return false;
    // With both axes at unit length the cross product's length is the sine of the angle between
    // them: 1 at a right angle, 0 when they are parallel and leave the camera's roll undefined.
    return glm::length(glm::cross(forward / forwardLength, up / upLength)) > 1e-6f;
}

} // namespace

CNavigationModel::CNavigationModel(std::shared_ptr<ModelNavParameters> parameters, StereoCamera *camera,
                                   bool multiThreaded, long options, std::shared_ptr<navlib::Backend> backend)
    : navlib::Client(multiThreaded, options, std::move(backend))
    , m_camera(camera)
    , m_parameters(std::move(parameters))
{
    // The name has to be in place before enableNavigation(), which passes it to the library on
    // opening.
    if (profileName() != "Tavenmoore")
        setProfileName("Tavenmoore");
    setFrameTimingSource(0);
}

CNavigationModel::~CNavigationModel() = default;

// Pushes what depends on the model and then the view. A getter that answers noData, as the floor
// plane's does by default, leaves its property unwritten, and the uninitialised locals are read
// only after success.
void CNavigationModel::modelChanged()
{
    write("selection.empty", true);
    if (navlib::Matrix coordinateSystem; getCoordinateSystem(coordinateSystem) == navlib::success)
        write("coordinateSystem", coordinateSystem);
    if (navlib::Box extents; getModelExtents(extents) == navlib::success)
        write("model.extents", extents);
    if (double unitsToMeters; getUnitsToMeters(unitsToMeters) == navlib::success)
        write("model.unitsToMeters", unitsToMeters);
    if (navlib::Point pivot; getPivotPosition(pivot) == navlib::success)
        write("pivot.position", pivot);
    if (navlib::Plane floor; getFloorPlane(floor) == navlib::success)
        write("model.floorPlane", floor);
    viewChanged();
}

void CNavigationModel::viewChanged()
{
    // The pose goes out during a motion as well; only the properties below wait.
    if (navlib::Matrix affine; getViewAffine(affine) == navlib::success)
        write("view.affine", affine);
    if (motion != 0)
        return;
    if (navlib::Point target; getViewTarget(target) == navlib::success)
        write("view.target", target);
    if (navlib::Frustum frustum; getViewFrustum(frustum) == navlib::success)
        write("view.frustum", frustum);
}

void CNavigationModel::setTracking(bool value)
{
    if (value == tracking)
        return;
    // Stored before the getter is asked, because getViewTarget() depends on it. Switching tracking
    // off therefore writes nothing, and later reads of the target get noData.
    tracking = value;
    if (navlib::Point target; getViewTarget(target) == navlib::success)
        write("view.target", target);
}

void CNavigationModel::setSensitivity(float value)
{
    if (value == sensitivity)
        return;
    // getUnitsToMeters() reads this field, so it has to change before the new scale is computed
    // and sent.
    sensitivity = value;
    if (double unitsToMeters; getUnitsToMeters(unitsToMeters) == navlib::success)
        write("model.unitsToMeters", unitsToMeters);
}

navlib::Result CNavigationModel::getFrontView(navlib::Matrix &matrix) const
{
    // Half a turn about the y axis: the model seen from its front.
    matrix = toMatrix(glm::mat4(glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, 1.0f, 0.0f, 0.0f),
                                glm::vec4(0.0f, 0.0f, -1.0f, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)));
    return navlib::success;
}

navlib::Result CNavigationModel::getViewAffine(navlib::Matrix &matrix) const
{
    const glm::vec3 position = m_camera->position.get();
    const glm::mat4 view = glm::lookAtRH(position, position + m_camera->viewDirection.get(), m_camera->upVector.get());
    // lookAtRH gives the world-to-camera matrix; its inverse is the camera's pose in the world,
    // with the position in the last column and the view direction along the negative z axis.
    matrix = toMatrix(glm::inverse(view));
    return navlib::success;
}

navlib::Result CNavigationModel::getViewTarget(navlib::Point &target) const
{
    if (!tracking)
        return navlib::noData;
    target = toPoint(m_parameters->pivot);
    return navlib::success;
}

navlib::Result CNavigationModel::getViewFocusDistance(double &distance) const
{
    distance = m_camera->focusDistance.get();
    return navlib::success;
}

navlib::Result CNavigationModel::getViewFov(double &fov) const
{
    // The camera keeps degrees and the library gets radians: 90 becomes about 1.571.
    fov = m_camera->fov.get() * pi / 180.0f;
    return navlib::success;
}

navlib::Result CNavigationModel::getViewFrustum(navlib::Frustum &frustum) const
{
    const float nearPlane = m_camera->nearPlane.get();
    // The field of view is the vertical one, and the sides are measured on the near plane. With 90
    // degrees, a near plane of 0.1 and an aspect ratio of 2, half the height is 0.1 and half the
    // width 0.2.
    const float halfHeight = std::tan(m_camera->fov.get() * pi / 180.0f * 0.5f) * nearPlane;
    const float halfWidth = halfHeight * m_camera->aspectRatio.get();
    frustum = { -halfWidth, halfWidth, -halfHeight, halfHeight, nearPlane, m_camera->farPlane.get() };
    return navlib::success;
}

navlib::Result CNavigationModel::getModelExtents(navlib::Box &extents) const
{
    extents = { toPoint(m_parameters->boxMin), toPoint(m_parameters->boxMax) };
    return navlib::success;
}

navlib::Result CNavigationModel::getUnitsToMeters(double &unitsToMeters) const
{
    // The sensitivity curve of the side menu: 1 -> 0.01, 5 -> 1, 10 -> 100.
    const float s = sensitivity;
    // Two exponential pieces that meet at 5, where both give 1. In between, 3 gives 10 * 0.01 =
    // 0.1 and 7.5 gives 10.
    const float gain = s <= 5.0f ? std::pow(10.0f, (s - 1.0f) * 0.5f) * 0.01f : std::pow(10.0f, (s - 5.0f) / 2.5f);
    const float diagonal = glm::length(m_parameters->boxMax - m_parameters->boxMin);
    // The scale shrinks as the gain or the model's diagonal grows. For a diagonal of 20 a
    // sensitivity of 5 gives 10 / 20 = 0.5, and a sensitivity of 10 gives 0.1 / 20 = 0.005.
    unitsToMeters = static_cast<double>(10.0f / gain) * (1.0 / static_cast<double>(diagonal));
    return navlib::success;
}

navlib::Result CNavigationModel::getPivotPosition(navlib::Point &position) const
{
    position = toPoint(m_parameters->pivot);
    return navlib::success;
}

navlib::Result CNavigationModel::getPivotUser(bool &userPivot) const
{
    userPivot = false;
    return navlib::success;
}

navlib::Result CNavigationModel::applyViewAffine(const navlib::Matrix &matrix)
{
    const glm::mat4 pose = toMat4(matrix);
    // The products pick out the pose's columns: the fourth is the position, the negated third the
    // forward axis and the second the up axis. A w of 0 keeps the translation out of the two
    // directions.
    const glm::vec3 position(pose * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    const glm::vec3 forward(pose * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f));
    const glm::vec3 up(pose * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    // A refused pose is still answered with success, so the library is not told that the camera
    // stayed.
    if (!isUsablePose(pose, forward, up)) {
        VEL_DEFAULT_LOG_WARN("The 3D mouse sent a camera pose without a usable position or axes; the camera stays");
        return navlib::success;
    }

    // Keep the pose at a distance from the model's centre between a tenth of its smallest and one
    // and a half times its largest extent, by moving it along its forward axis.
    const glm::vec3 boxMin = m_parameters->boxMin;
    const glm::vec3 boxMax = m_parameters->boxMax;
    const glm::vec3 center = (boxMin + boxMax) * 0.5f;
    const glm::vec3 size = boxMax - boxMin;
    const float distance = glm::length(center - position);
    const float lowest = 0.1f * std::min({ size.x, size.y, size.z });
    const float highest = 1.5f * std::max({ size.x, size.y, size.z });
    // For a box of 2 x 4 x 10 the limits are 0.2 and 15. A pose 20 away that looks at the centre
    // is kept at 15 and moves 5 forward; one 0.1 away is kept at 0.2 and moves 0.1 back.
    const float kept = distance > highest ? highest : (distance < lowest ? lowest : distance);
    // Brought to unit length so that a scaled pose does not stretch the shift below.
    const glm::vec3 direction = forward / glm::length(forward);
    const glm::vec3 newPosition = position + (distance - kept) * direction;
    // Finite input can still overflow: a coordinate of 1e20 squared exceeds float's range, which
    // makes the distance infinite and the new position with it.
    if (!isFinite(newPosition)) {
        VEL_DEFAULT_LOG_WARN("The 3D mouse sent a camera pose too far away to keep; the camera stays");
        return navlib::success;
    }

    // One pose is one view change, however many properties it touches.
    m_camera->projectionChangedBlocked.set(true);
    m_camera->viewChangedBlocked.set(true);
    m_camera->position.set(newPosition);
    m_camera->setViewDirection(direction);
    m_camera->setUpVector(up);
    // Both blocks come off before the single emit, so that the receivers of viewChanged find the
    // camera in its normal state.
    m_camera->projectionChangedBlocked.set(false);
    m_camera->viewChangedBlocked.set(false);
    m_camera->viewChanged.emit(m_camera);
    return navlib::success;
}

navlib::Result CNavigationModel::setPivotPosition(const navlib::Point &position)
{
    // Clamps each coordinate on its own: in a box from 0 to 10 a pivot of (12, 5, -3) becomes (10,
    // 5, 0). The result goes into the shared parameters, where getPivotPosition() and
    // getViewTarget() read it.
    m_parameters->pivot = glm::clamp(toVec3(position), m_parameters->boxMin, m_parameters->boxMax);
    return navlib::success;
}

navlib::Result CNavigationModel::setActiveCommand(const std::string &id)
{
    if (id.empty())
        return navlib::success;
    // An unknown id is ignored. The second test skips an entry without a function, since calling
    // an empty std::function throws.
    if (const auto command = commandTable.find(id); command != commandTable.end() && command->second)
        command->second();
    return navlib::success;
}

navlib::Result CNavigationModel::setMotion(bool value)
{
    // Nothing is pushed when a motion ends; the target and the frustum go out with the next
    // viewChanged().
    motion = value ? 1 : 0;
    return navlib::success;
}

} // namespace tav
