/*
 * Holds the camera and stereo settings, checks and announces their changes and keeps them in
 * QSettings. A setter drops a value that changes nothing; otherwise it stores the value, emits the
 * signal and saves. A new screen height or viewer distance also recomputes the field of view
 * through connections made in the constructor. Loading runs through the same setters, with
 * m_settingsLoaded holding back saves until the stored values are in place.
 */
#include "camera_controller.h"

#include "settings_values_internal.h"

#include <renderer/brisel/shared_enums.h>
#include <renderer/brisel/stereo_camera.h>

#include <QtCore/QSettings>

#include <algorithm>
#include <cmath>
#include <limits>

using Controllers::Private::isFiniteSetting;

// The two sets of enumerations must agree in value, so that a cast through int from one to the
// other keeps the mode. Renumbering either side stops the build here.
static_assert(int(CameraController::DisplayMode::Stereo) == int(tav::DisplayMode::Stereo));
static_assert(int(CameraController::DisplayMode::Mono) == int(tav::DisplayMode::Mono));
static_assert(int(CameraController::DisplayMode::Left) == int(tav::DisplayMode::Left));
static_assert(int(CameraController::DisplayMode::Right) == int(tav::DisplayMode::Right));
static_assert(int(CameraController::StereoMode::ToeIn) == int(tav::StereoCamera::Mode::ToeIn));
static_assert(int(CameraController::StereoMode::AsymmetricFrustum) == int(tav::StereoCamera::Mode::AsymmetricFrustum));

CameraController::CameraController(QObject *parent)
    : QObject(parent)
{
    // Connected before the settings are loaded, so that loaded dimensions already give a field of
    // view.
    connect(this, &CameraController::screenHeightChanged, this, &CameraController::updateFovFromPhysicalDim);
    connect(this, &CameraController::viewerDistanceChanged, this, &CameraController::updateFovFromPhysicalDim);
    // Switching the option on computes the angle at once; switching it off leaves the last field
    // of view in place.
    connect(this, &CameraController::fovByPhysicalDimChanged, this, [this](bool byPhysicalDim) {
        if (byPhysicalDim)
            updateFovFromPhysicalDim();
    });
    // While this is false saveSettings() returns at once. Otherwise the first setter called by
    // loadSettings() would store the members not yet loaded over the user's values.
    m_settingsLoaded = false;
    loadSettings();
    m_settingsLoaded = true;
}

void CameraController::setEyeDistance(float eyeDistance)
{
    // NaN has to be stopped here: it passes through std::clamp and never equals itself, so the
    // comparison below would report a change each time.
    if (!isFiniteSetting(eyeDistance, "Camera.eyeDistance"))
        return;
    // Clamped before the comparison, so that repeating a value beyond the limit emits no second
    // signal.
    eyeDistance = std::clamp(eyeDistance, eyeDistanceMinimum, eyeDistanceMaximum);
    if (eyeDistance == m_eyeDistance)
        return;
    m_eyeDistance = eyeDistance;
    Q_EMIT eyeDistanceChanged(m_eyeDistance);
    saveSettings();
}

void CameraController::setFlipped(bool flipped)
{
    if (flipped == m_flipped)
        return;
    // The member is set before the signal, so that a slot reading the getter sees the new value.
    // The early return above also ends the loop when a two-way binding writes the value back.
    m_flipped = flipped;
    Q_EMIT flippedChanged(m_flipped);
    saveSettings();
}

void CameraController::setSeparationBasedOnFocusDistance(bool separationBasedOnFocusDistance)
{
    if (separationBasedOnFocusDistance == m_separationBasedOnFocusDistance)
        return;
    m_separationBasedOnFocusDistance = separationBasedOnFocusDistance;
    Q_EMIT separationBasedOnFocusDistanceChanged(m_separationBasedOnFocusDistance);
    saveSettings();
}

void CameraController::setSeparationBasedOnFocusDistanceDivider(int separationBasedOnFocusDistanceDivider)
{
    if (separationBasedOnFocusDistanceDivider == m_separationBasedOnFocusDistanceDivider)
        return;
    m_separationBasedOnFocusDistanceDivider = separationBasedOnFocusDistanceDivider;
    Q_EMIT separationBasedOnFocusDistanceDividerChanged(m_separationBasedOnFocusDistanceDivider);
    saveSettings();
}

void CameraController::setDisplayMode(DisplayMode displayMode)
{
    if (displayMode == m_displayMode)
        return;
    m_displayMode = displayMode;
    Q_EMIT displayModeChanged(m_displayMode);
    saveSettings();
}

void CameraController::setStereoMode(StereoMode stereoMode)
{
    if (stereoMode == m_stereoMode)
        return;
    m_stereoMode = stereoMode;
    Q_EMIT stereoModeChanged(m_stereoMode);
    saveSettings();
}

void CameraController::setAutoFocus(bool autoFocus)
{
    if (autoFocus == m_autoFocus)
        return;
    m_autoFocus = autoFocus;
    Q_EMIT autoFocusChanged(m_autoFocus);
    saveSettings();
}

void CameraController::setShowAutoFocusArea(bool showAutoFocusArea)
{
    if (showAutoFocusArea == m_showAutoFocusArea)
        return;
    m_showAutoFocusArea = showAutoFocusArea;
    Q_EMIT showAutoFocusAreaChanged(m_showAutoFocusArea);
    saveSettings();
}

void CameraController::setShowFocusPlane(bool showFocusPlane)
{
    if (showFocusPlane == m_showFocusPlane)
        return;
    m_showFocusPlane = showFocusPlane;
    Q_EMIT showFocusPlaneChanged(m_showFocusPlane);
    saveSettings();
}

void CameraController::setFocusDistance(float focusDistance)
{
    if (!isFiniteSetting(focusDistance, "Camera.focusDistance"))
        return;
    // 250 becomes 100 and 0 becomes 0.1. The lower limit also keeps the value away from zero,
    // where the relative comparison below would hardly ever match.
    focusDistance = std::clamp(focusDistance, 0.1f, 100.0f);
    // Differences within about one part in 100000 count as equal: at 10, a step of 0.00005 is
    // dropped without a signal or a save.
    if (qFuzzyCompare(focusDistance, m_focusDistance))
        return;
    m_focusDistance = focusDistance;
    Q_EMIT focusDistanceChanged(m_focusDistance);
    saveSettings();
}

void CameraController::setPopOut(float popOut)
{
    if (!isFiniteSetting(popOut, "Camera.popOut"))
        return;
    // Both signs are allowed and zero is a normal value, which is why the comparison below is
    // exact and not relative.
    popOut = std::clamp(popOut, -100.0f, 100.0f);
    if (popOut == m_popOut)
        return;
    m_popOut = popOut;
    Q_EMIT popOutChanged(m_popOut);
    saveSettings();
}

void CameraController::setFov(float fov)
{
    if (!isFiniteSetting(fov, "Camera.fov") || fov == m_fov)
        return;
    // Leaves the screen height and viewer distance as they are; the next change of either replaces
    // this value with the computed angle.
    m_fov = fov;
    Q_EMIT fovChanged(m_fov);
    saveSettings();
}

void CameraController::setFovByPhysicalDim(bool fovByPhysicalDim)
{
    if (fovByPhysicalDim == m_fovByPhysicalDim)
        return;
    m_fovByPhysicalDim = fovByPhysicalDim;
    Q_EMIT fovByPhysicalDimChanged(m_fovByPhysicalDim);
    saveSettings();
}

void CameraController::setScreenHeight(float screenHeight)
{
    if (!isFiniteSetting(screenHeight, "Camera.screenHeight") || screenHeight == m_screenHeight)
        return;
    // Must be set before the signal: updateFovFromPhysicalDim() runs inside the emit and reads the
    // member. By the time the emit returns, the field of view may have changed and been announced
    // too.
    m_screenHeight = screenHeight;
    Q_EMIT screenHeightChanged(m_screenHeight);
    saveSettings();
}

void CameraController::setViewerDistance(float viewerDistance)
{
    if (!isFiniteSetting(viewerDistance, "Camera.viewerDistance") || viewerDistance == m_viewerDistance)
        return;
    m_viewerDistance = viewerDistance;
    Q_EMIT viewerDistanceChanged(m_viewerDistance);
    saveSettings();
}

void CameraController::updateFovFromPhysicalDim()
{
    // A screen or a viewer distance of no extent gives no angle worth showing; the field of view
    // waits for usable dimensions.
    if (!(m_screenHeight > 0.0f) || !(m_viewerDistance > 0.0f))
        return;
    // The full screen height over the distance, not half of it: the angle the users know.
    const float angle = 2.0f * std::atan(m_screenHeight / m_viewerDistance) * 57.29578f;
    if (angle == m_fov)
        return;
    // Written directly rather than through setFov(), so the signal and the save have to be
    // repeated here.
    m_fov = angle;
    Q_EMIT fovChanged(angle);
    saveSettings();
}

// Goes through the setters, so stored values meet the same checks as new ones and signals go out
// for those that differ from the members' initial values.
void CameraController::loadSettings()
{
    using namespace Controllers::Private;
    const QSettings settings;
    // The physical dimensions come before the field of view, so a stored field of view wins over
    // the one computed from them.
    setScreenHeight(readFloat(settings, "camera/screen_height", screenHeightDefaultValue(), { .above = 0.0f }));
    setViewerDistance(readFloat(settings, "camera/viewer_distance", viewerDistanceDefaultValue(), { .above = 0.0f }));
    // A stored true recomputes the angle through the constructor's connection, so this too has to
    // come before the stored field of view is set.
    setFovByPhysicalDim(readBool(settings, "camera/fov_by_physical_dim", false));
    setFov(readFloat(settings, "camera/fov", fovDefaultValue(), { .above = 0.0f, .below = 180.0f }));
    setEyeDistance(readFloat(settings, "camera/eye_distance", eyeDistanceDefaultValue()));
    setSeparationBasedOnFocusDistance(readBool(settings, "camera/separation_based_on_focus_distance", true));
    setFocusDistance(readFloat(settings, "camera/focus_distance", focusDistanceDefaultValue()));
    setFlipped(readBool(settings, "camera/flipped", false));
    setAutoFocus(readBool(settings, "camera/auto_focus", true));
    setShowAutoFocusArea(readBool(settings, "camera/show_auto_focus_area", true));
    setPopOut(readFloat(settings, "camera/pop_out", popOutDefaultValue()));
    // The last two arguments are the ends of the accepted range, so that the cast gets a known
    // mode. A mode added outside these ends needs new ones here.
    setStereoMode(StereoMode(readInt(settings, "camera/stereo_mode", int(StereoMode::AsymmetricFrustum),
                                     int(StereoMode::ToeIn), int(StereoMode::AsymmetricFrustum))));
    setDisplayMode(DisplayMode(readInt(settings, "camera/display_mode", int(DisplayMode::Stereo),
                                       int(DisplayMode::Stereo), int(DisplayMode::Right))));
    setShowFocusPlane(readBool(settings, "camera/show_focus_plane", false));
    // The range starts at 1, which keeps a stored zero or negative number from becoming the
    // divider.
    setSeparationBasedOnFocusDistanceDivider(readInt(settings, "camera/separation_based_on_focus_distance_divider",
                                                     separationBasedOnFocusDistanceDividerDefaultValue(), 1,
                                                     std::numeric_limits<int>::max()));
}

// Writes the whole group at each change, not just the changed value. A new setting needs its line
// here and one in loadSettings() with the same key.
void CameraController::saveSettings()
{
    if (!m_settingsLoaded)
        return;
    QSettings &settings = m_settingsWriter.change();
    settings.setValue(QStringLiteral("camera/fov"), m_fov);
    settings.setValue(QStringLiteral("camera/eye_distance"), m_eyeDistance);
    settings.setValue(QStringLiteral("camera/separation_based_on_focus_distance"), m_separationBasedOnFocusDistance);
    settings.setValue(QStringLiteral("camera/focus_distance"), m_focusDistance);
    settings.setValue(QStringLiteral("camera/flipped"), m_flipped);
    settings.setValue(QStringLiteral("camera/auto_focus"), m_autoFocus);
    settings.setValue(QStringLiteral("camera/show_auto_focus_area"), m_showAutoFocusArea);
    settings.setValue(QStringLiteral("camera/screen_height"), m_screenHeight);
    settings.setValue(QStringLiteral("camera/viewer_distance"), m_viewerDistance);
    settings.setValue(QStringLiteral("camera/pop_out"), m_popOut);
    // Modes are stored as their numbers, so renumbering the enumeration would change what existing
    // settings mean.
    settings.setValue(QStringLiteral("camera/stereo_mode"), int(m_stereoMode));
    settings.setValue(QStringLiteral("camera/display_mode"), int(m_displayMode));
    settings.setValue(QStringLiteral("camera/fov_by_physical_dim"), m_fovByPhysicalDim);
    settings.setValue(QStringLiteral("camera/show_focus_plane"), m_showFocusPlane);
    settings.setValue(QStringLiteral("camera/separation_based_on_focus_distance_divider"),
                      m_separationBasedOnFocusDistanceDivider);
}

#include "moc_camera_controller.cpp"
