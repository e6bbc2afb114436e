#pragma once

#include <renderer/brisel/shared_enums.h>

#include <controllers/settings_writer.h>

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtQmlIntegration/qqmlintegration.h>

// The 3D pointer cursor's settings: shape, which cursors are shown, scale and colour. The menu picks
// a hue; the controller derives from it the tint the renderer draws with. Persisted in the settings
// group "cursor". The change signals carry the renderer's own enumerations.
class CursorController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Cursor)
    QML_SINGLETON

    Q_PROPERTY(CursorController::CursorType cursor READ cursor WRITE setCursorType NOTIFY cursorChanged)
    Q_PROPERTY(CursorController::CursorDisplayMode displayMode READ displayMode WRITE setDisplayMode NOTIFY
                   displayModeChanged)
    Q_PROPERTY(float scaleFactor READ scaleFactor WRITE setScaleFactor NOTIFY cursorScaleChanged)
    Q_PROPERTY(float hue READ hue WRITE setHue NOTIFY cursorHueChanged)
    Q_PROPERTY(QColor cursorTint READ cursorTint WRITE setCursorTint NOTIFY cursorTintChanged)

public:
    // The values of tav::CursorType and tav::CursorDisplayMode, published to QML.
    enum class CursorType : int {
        Ball = 0,
        Cross = 1,
        CrossHair = 2,
        Dot = 3,
        Sphere = 4,
    };
    Q_ENUM(CursorType)

    enum class CursorDisplayMode : int {
        Both = 0,
        ThreeDimensionalOnly = 1,
        SystemCursorOnly = 2,
    };
    Q_ENUM(CursorDisplayMode)

    explicit CursorController(QObject *parent = nullptr);

    CursorType cursor() const { return m_cursor; }
    CursorDisplayMode displayMode() const { return m_displayMode; }
    float scaleFactor() const { return m_scaleFactor; }
    float hue() const { return m_hue; }
    QColor cursorTint() const { return m_cursorTint; }

    void setCursorType(CursorType cursorType);
    void setDisplayMode(CursorDisplayMode displayMode);
    // Refuses NaN and the infinities.
    void setScaleFactor(float scaleFactor);
    // Stores the hue in degrees as given (finite only) and derives the tint from it, clamped to
    // 0 to 359 and truncated to whole degrees.
    void setHue(float hue);
    void setCursorTint(const QColor &cursorTint);

    // Both, then ThreeDimensionalOnly, then SystemCursorOnly, then Both again; for the shell's key.
    void cycleDisplayMode();

Q_SIGNALS:
    void cursorChanged(tav::CursorType cursorType);
    void cursorScaleChanged(float scale);
    void cursorTintChanged(QColor color);
    void cursorHueChanged(float hue);
    void displayModeChanged(tav::CursorDisplayMode cursorType);

private:
    void loadSettings();
    void saveSettings();

    CursorType m_cursor = CursorType::Ball;
    CursorDisplayMode m_displayMode = CursorDisplayMode::ThreeDimensionalOnly;
    float m_scaleFactor = 1.0f;
    QColor m_cursorTint;
    float m_hue = 167.0f;
    bool m_settingsLoaded = false;
    Controllers::SettingsWriter m_settingsWriter;
};
