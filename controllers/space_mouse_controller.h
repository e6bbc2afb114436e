#pragma once

#include <QtCore/QObject>
#include <QtQmlIntegration/qqmlintegration.h>

// Whether a 3D mouse is available and whether one can be used now, its sensitivity and whether the
// camera tracks the scene (true) or moves freely. Nothing is persisted.
class SpaceMouseController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SpaceMouse)
    QML_SINGLETON

    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(float sensitivity READ sensitivity WRITE setSensitivity NOTIFY sensitivityChanged)
    Q_PROPERTY(float defaultSensitivity READ defaultSensitivity CONSTANT)
    Q_PROPERTY(bool tracking READ tracking WRITE setTracking NOTIFY trackingChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)

public:
    explicit SpaceMouseController(QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    float sensitivity() const { return m_sensitivity; }
    static float defaultSensitivity() { return 5.0f; }
    bool tracking() const { return m_tracking; }
    bool connected() const { return m_connected; }

    // Refuses NaN and the infinities.
    void setSensitivity(float sensitivity);
    void setTracking(bool tracking);
    // For the shell, once the 3D-mouse navigation exists.
    void setEnabled(bool enabled);
    // For the shell: whether the 3D-mouse driver is there to be used.
    void setConnected(bool connected);

Q_SIGNALS:
    void enabledChanged(bool enabled);
    void sensitivityChanged(float sensitivity);
    void trackingChanged(bool tracking);
    void connectedChanged(bool connected);

private:
    bool m_enabled = false;
    float m_sensitivity = defaultSensitivity();
    bool m_tracking = false;
    bool m_connected = false;
};
