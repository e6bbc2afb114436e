/*
 * Publishes the stereo camera's values to QML as one singleton, each with a getter, a setter and a
 * change signal. A write from the menu enters through a setter, which applies the range rules, and
 * leaves as a signal that bindings can follow. The static default functions feed both the CONSTANT
 * properties and the field initialisers, so a slider's reset value and the value before loading
 * cannot drift apart. The fields are private, and the range rules hold only as long as changes
 * keep going through the setters.
 */
#pragma once

#include <controllers/settings_writer.h>

#include <QtCore/QObject>
#include <QtQmlIntegration/qqmlintegration.h>

// The stereo camera settings of the side menu: eye distance, convergence (focus) distance, pop-out,
// field of view with its physical-dimension mode, display and stereo modes, eye swap and autofocus.
// It holds the values and persists them in the settings group "camera"; the shell combines them.
class CameraController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Camera)
    QML_SINGLETON

    Q_PROPERTY(float eyeDistance READ eyeDistance WRITE setEyeDistance NOTIFY eyeDistanceChanged)
    Q_PROPERTY(bool flipped READ flipped WRITE setFlipped NOTIFY flippedChanged)
    Q_PROPERTY(bool separationBasedOnFocusDistance READ separationBasedOnFocusDistance WRITE
                   setSeparationBasedOnFocusDistance NOTIFY separationBasedOnFocusDistanceChanged)
    Q_PROPERTY(int separationBasedOnFocusDistanceDivider READ separationBasedOnFocusDistanceDivider WRITE
                   setSeparationBasedOnFocusDistanceDivider NOTIFY separationBasedOnFocusDistanceDividerChanged)
    Q_PROPERTY(CameraController::DisplayMode displayMode READ displayMode WRITE setDisplayMode NOTIFY displayModeChanged)
    Q_PROPERTY(CameraController::StereoMode stereoMode READ stereoMode WRITE setStereoMode NOTIFY stereoModeChanged)
    Q_PROPERTY(bool autoFocus READ autoFocus WRITE setAutoFocus NOTIFY autoFocusChanged)
    Q_PROPERTY(bool showAutoFocusArea READ showAutoFocusArea WRITE setShowAutoFocusArea NOTIFY showAutoFocusAreaChanged)
    Q_PROPERTY(bool showFocusPlane READ showFocusPlane WRITE setShowFocusPlane NOTIFY showFocusPlaneChanged)
    Q_PROPERTY(float focusDistance READ focusDistance WRITE setFocusDistance NOTIFY focusDistanceChanged)
    Q_PROPERTY(float popOut READ popOut WRITE setPopOut NOTIFY popOutChanged)
    Q_PROPERTY(float fov READ fov WRITE setFov NOTIFY fovChanged)
    Q_PROPERTY(bool fovByPhysicalDim READ fovByPhysicalDim WRITE setFovByPhysicalDim NOTIFY fovByPhysicalDimChanged)
    Q_PROPERTY(float screenHeight READ screenHeight WRITE setScreenHeight NOTIFY screenHeightChanged)
    Q_PROPERTY(float viewerDistance READ viewerDistance WRITE setViewerDistance NOTIFY viewerDistanceChanged)
    // What the menu's sliders return to on a double click.
    Q_PROPERTY(float eyeDistanceDefaultValue READ eyeDistanceDefaultValue CONSTANT)
    Q_PROPERTY(int separationBasedOnFocusDistanceDividerDefaultValue READ
                   separationBasedOnFocusDistanceDividerDefaultValue CONSTANT)
    Q_PROPERTY(float focusDistanceDefaultValue READ focusDistanceDefaultValue CONSTANT)
    Q_PROPERTY(float popOutDefaultValue READ popOutDefaultValue CONSTANT)
    Q_PROPERTY(float screenHeightDefaultValue READ screenHeightDefaultValue CONSTANT)
    Q_PROPERTY(float viewerDistanceDefaultValue READ viewerDistanceDefaultValue CONSTANT)
    Q_PROPERTY(float fovDefaultValue READ fovDefaultValue CONSTANT)

public:
    // The values of tav::DisplayMode and tav::StereoCamera::Mode, published to QML.
    enum class DisplayMode : int {
        // The numbers are written out because they have to equal those of tav::DisplayMode;
        // inserting a mode in the middle would shift the meaning of the values after it.
        Stereo = 0,
        Mono = 1,
        Left = 2,
        Right = 3,
    };
    // Q_ENUM makes the names usable from QML through the registered type name, for example
    // Camera.Left, so a name should not occur in both enumerations of this class.
    Q_ENUM(DisplayMode)

    enum class StereoMode : int {
        ToeIn = 0,
        // The initial mode, although it is not the zero value: a zero cast to this type means
        // ToeIn.
        AsymmetricFrustum = 1,
    };
    Q_ENUM(StereoMode)

    explicit CameraController(QObject *parent = nullptr);

    float eyeDistance() const { return m_eyeDistance; }
    bool flipped() const { return m_flipped; }
    bool separationBasedOnFocusDistance() const { return m_separationBasedOnFocusDistance; }
    int separationBasedOnFocusDistanceDivider() const { return m_separationBasedOnFocusDistanceDivider; }
    DisplayMode displayMode() const { return m_displayMode; }
    StereoMode stereoMode() const { return m_stereoMode; }
    bool autoFocus() const { return m_autoFocus; }
    bool showAutoFocusArea() const { return m_showAutoFocusArea; }
    bool showFocusPlane() const { return m_showFocusPlane; }
    float focusDistance() const { return m_focusDistance; }
    float popOut() const { return m_popOut; }
    float fov() const { return m_fov; }
    bool fovByPhysicalDim() const { return m_fovByPhysicalDim; }
    float screenHeight() const { return m_screenHeight; }
    float viewerDistance() const { return m_viewerDistance; }

    // A function rather than a constant, since a property's READ needs something to call; static,
    // so that the field initialiser can use it too.
    static float eyeDistanceDefaultValue() { return 0.06f; }
    // The limits are plain C++ constants outside the property list, so QML does not see them. As
    // the minimum is above zero, a clamped distance stays positive: 0 becomes 0.001 and 0.8
    // becomes 0.5. A changed default has to stay between the two.
    static constexpr float eyeDistanceMinimum = 0.001f;
    static constexpr float eyeDistanceMaximum = 0.5f;
    static int separationBasedOnFocusDistanceDividerDefaultValue() { return 30; }
    // Has to lie inside the setter's range of 0.1 to 100, or a reset would end on the clamped
    // value instead of this one.
    static float focusDistanceDefaultValue() { return 10.0f; }
    static float popOutDefaultValue() { return 0.0f; }
    static float screenHeightDefaultValue() { return 0.4f; }
    static float viewerDistanceDefaultValue() { return 1.0f; }
    static float fovDefaultValue() { return 40.0f; }

    // Floating-point setters refuse NaN and the infinities. Eye distance (0.001 to 0.5), focus
    // distance (0.1 to 100, compared fuzzily) and pop-out (-100 to 100) are clamped.
    void setEyeDistance(float eyeDistance);
    void setFlipped(bool flipped);
    void setSeparationBasedOnFocusDistance(bool separationBasedOnFocusDistance);
    void setSeparationBasedOnFocusDistanceDivider(int separationBasedOnFocusDistanceDivider);
    void setDisplayMode(DisplayMode displayMode);
    void setStereoMode(StereoMode stereoMode);
    void setAutoFocus(bool autoFocus);
    void setShowAutoFocusArea(bool showAutoFocusArea);
    void setShowFocusPlane(bool showFocusPlane);
    void setFocusDistance(float focusDistance);
    void setPopOut(float popOut);
    void setFov(float fov);
    // Turning this on can move fov as well, since the value then comes from the physical
    // dimensions; listeners should expect fovChanged beside this property's own signal.
    void setFovByPhysicalDim(bool fovByPhysicalDim);
    void setScreenHeight(float screenHeight);
    void setViewerDistance(float viewerDistance);

Q_SIGNALS:
    // The change signals carry the new value, so a C++ receiver need not call the getter; a QML
    // binding only takes the notification and reads the getter again.
    void eyeDistanceChanged(float eyeDistance);
    void flippedChanged(bool flipped);
    void separationBasedOnFocusDistanceChanged(bool separationBasedOnFocusDistance);
    void separationBasedOnFocusDistanceDividerChanged(int separationBasedOnFocusDistanceDivider);
    // The enumeration is qualified with the class name because Qt's meta-object system identifies
    // argument types by their text, where the short form would be a different type.
    void displayModeChanged(CameraController::DisplayMode displayMode);
    void stereoModeChanged(CameraController::StereoMode stereoMode);
    void focusDistanceChanged(float focusDistance);
    void popOutChanged(float popOut);
    void autoFocusChanged(bool autoFocus);
    void showAutoFocusAreaChanged(bool showAutoFocusArea);
    void showFocusPlaneChanged(bool showFocusPlane);
    void fovChanged(float fov);
    void fovByPhysicalDimChanged(bool fovByPhysicalDim);
    void screenHeightChanged(float screenHeight);
    void viewerDistanceChanged(float viewerDistance);
    // Fit the view to the content; emitted by the menu and the shell, handled by the shell.
    void viewAll();

private:
    // Follows every change of the physical dimensions, and fovByPhysicalDim turning true.
    void updateFovFromPhysicalDim();
    void loadSettings();
    void saveSettings();

    // The initialisers below use only enumerators, literals and static functions, so they do not
    // depend on the order of the fields.
    DisplayMode m_displayMode = DisplayMode::Stereo;
    StereoMode m_stereoMode = StereoMode::AsymmetricFrustum;
    float m_eyeDistance = eyeDistanceDefaultValue();
    bool m_flipped = false;
    bool m_autoFocus = true;
    bool m_showAutoFocusArea = true;
    float m_focusDistance = focusDistanceDefaultValue();
    float m_popOut = popOutDefaultValue();
    float m_fov = fovDefaultValue();
    bool m_fovByPhysicalDim = false;
    float m_screenHeight = screenHeightDefaultValue();
    float m_viewerDistance = viewerDistanceDefaultValue();
    bool m_separationBasedOnFocusDistance = true;
    bool m_showFocusPlane = false;
    int m_separationBasedOnFocusDistanceDivider = separationBasedOnFocusDistanceDividerDefaultValue();
    // Starts false, as in the other controllers, whose saveSettings does nothing until the stored
    // values have been taken in.
    bool m_settingsLoaded = false;
    // Held by value and declared last, so it is destroyed first, while the values above still
    // exist.
    Controllers::SettingsWriter m_settingsWriter;
};
