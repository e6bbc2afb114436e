/*
 * Holds the 3D mouse state and announces real changes only. Each setter returns early on an equal
 * value and stores before it signals, so a handler that reads the property back sees the new
 * value.
 */
#include "space_mouse_controller.h"

#include "settings_values_internal.h"

using Controllers::Private::isFiniteSetting;

SpaceMouseController::SpaceMouseController(QObject *parent)
    : QObject(parent)
{
}

void SpaceMouseController::setSensitivity(float sensitivity)
{
    // NaN differs even from itself, so the comparison alone would let it through.
    if (!isFiniteSetting(sensitivity, "SpaceMouse.sensitivity") || sensitivity == m_sensitivity)
        return;
    m_sensitivity = sensitivity;
    Q_EMIT sensitivityChanged(m_sensitivity);
}

void SpaceMouseController::setTracking(bool tracking)
{
    if (tracking == m_tracking)
        return;
    m_tracking = tracking;
    Q_EMIT trackingChanged(m_tracking);
}

void SpaceMouseController::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged(m_enabled);
}

void SpaceMouseController::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    Q_EMIT connectedChanged(m_connected);
}

#include "moc_space_mouse_controller.cpp"
