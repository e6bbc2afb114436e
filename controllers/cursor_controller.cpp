/*
 * Keeps the 3D cursor's settings, derives the tint from the hue and stores them all under
 * "cursor". Setters drop an unchanged value, then store, announce and save, so a handler that
 * reads the getter already sees the new value. Hue leads to tint but not the other way: setting a
 * tint leaves the hue alone. The constructor loads through the same setters, with saving held off
 * until every value is in.
 */
#include "cursor_controller.h"

#include "settings_values_internal.h"

#include <QtCore/QSettings>

#include <algorithm>
#include <cmath>

using Controllers::Private::isFiniteSetting;

// The change signals cast the QML enumerations straight to the renderer's, which works only while
// each pair has equal numbers; a mismatch stops the build here.
static_assert(int(CursorController::CursorType::Ball) == int(tav::CursorType::Ball));
static_assert(int(CursorController::CursorType::Cross) == int(tav::CursorType::Cross));
static_assert(int(CursorController::CursorType::CrossHair) == int(tav::CursorType::CrossHair));
static_assert(int(CursorController::CursorType::Dot) == int(tav::CursorType::Dot));
static_assert(int(CursorController::CursorType::Sphere) == int(tav::CursorType::Sphere));
static_assert(int(CursorController::CursorDisplayMode::Both) == int(tav::CursorDisplayMode::Both));
static_assert(int(CursorController::CursorDisplayMode::ThreeDimensionalOnly) ==
              int(tav::CursorDisplayMode::ThreeDimensionalOnly));
static_assert(int(CursorController::CursorDisplayMode::SystemCursorOnly) ==
              int(tav::CursorDisplayMode::SystemCursorOnly));

namespace {

// Has to equal the initial value of m_hue, or the starting tint would not belong to the starting
// hue.
constexpr float initialHue = 167.0f;

QColor tintForHue(float hue)
{
    // Clamping comes before the cast: 400 becomes 359, -20 becomes 0 and 200.7 becomes 200.
    // QColor::fromHsv takes hues only up to 359. NaN would pass through std::clamp, so setHue
    // refuses it beforehand.
    return QColor::fromHsv(static_cast<int>(std::clamp(hue, 0.0f, 359.0f)), 200, 255, 255);
}

} // namespace

CursorController::CursorController(QObject *parent)
    : QObject(parent)
    // Not from m_hue, which is declared, and so initialised, after the tint.
    , m_cursorTint(tintForHue(initialHue))
{
    // While this is false saveSettings returns at once; otherwise the first loaded value would
    // trigger a save with the remaining fields still at their defaults.
    m_settingsLoaded = false;
    loadSettings();
    m_settingsLoaded = true;
}

void CursorController::setCursorType(CursorType cursorType)
{
    if (cursorType == m_cursor)
        return;
    m_cursor = cursorType;
    Q_EMIT cursorChanged(tav::CursorType(m_cursor));
    saveSettings();
}

void CursorController::setDisplayMode(CursorDisplayMode displayMode)
{
    if (displayMode == m_displayMode)
        return;
    m_displayMode = displayMode;
    Q_EMIT displayModeChanged(tav::CursorDisplayMode(m_displayMode));
    saveSettings();
}

void CursorController::setScaleFactor(float scaleFactor)
{
    if (!isFiniteSetting(scaleFactor, "Cursor.scaleFactor") || scaleFactor == m_scaleFactor)
        return;
    m_scaleFactor = scaleFactor;
    Q_EMIT cursorScaleChanged(m_scaleFactor);
    saveSettings();
}

void CursorController::setHue(float hue)
{
    if (!isFiniteSetting(hue, "Cursor.hue") || hue == m_hue)
        return;
    m_hue = hue;
    Q_EMIT cursorHueChanged(m_hue);
    const QColor tint = tintForHue(m_hue);
    // Hues 200.2 and 200.7 give the same tint, so going from one to the other announces the hue
    // alone.
    if (tint != m_cursorTint) {
        m_cursorTint = tint;
        Q_EMIT cursorTintChanged(m_cursorTint);
    }
    saveSettings();
}

void CursorController::setCursorTint(const QColor &cursorTint)
{
    // QColor's comparison includes the colour model, so an RGB colour that looks the same as the
    // HSV tint still counts as a change.
    if (cursorTint == m_cursorTint)
        return;
    m_cursorTint = cursorTint;
    Q_EMIT cursorTintChanged(m_cursorTint);
    saveSettings();
}

void CursorController::cycleDisplayMode()
{
    switch (m_displayMode) {
    case CursorDisplayMode::Both:
        m_displayMode = CursorDisplayMode::ThreeDimensionalOnly;
        break;
    case CursorDisplayMode::ThreeDimensionalOnly:
        m_displayMode = CursorDisplayMode::SystemCursorOnly;
        break;
    // Besides SystemCursorOnly, this brings a value outside the enumeration back into the cycle.
    default:
        m_displayMode = CursorDisplayMode::Both;
        break;
    }
    Q_EMIT displayModeChanged(tav::CursorDisplayMode(m_displayMode));
    saveSettings();
}

void CursorController::loadSettings()
{
    using namespace Controllers::Private;
    const QSettings settings;
    // The call names the first and last enumerators, so a shape added after Sphere has to be
    // carried into it as well.
    setCursorType(CursorType(readInt(settings, "cursor/cursor_type", int(CursorType::Ball), int(CursorType::Ball),
                                     int(CursorType::Sphere))));
    setDisplayMode(CursorDisplayMode(readInt(settings, "cursor/display_mode",
                                             int(CursorDisplayMode::ThreeDimensionalOnly),
                                             int(CursorDisplayMode::Both), int(CursorDisplayMode::SystemCursorOnly))));
    setScaleFactor(readFloat(settings, "cursor/scale_factor", 1.0f, { .above = 0.0f }));
    setCursorTint(readColor(settings, "cursor/cursor_tint", tintForHue(initialHue)));
    // Last, and through the whole hue rule: a stored hue other than the initial one replaces the
    // stored tint with its own.
    setHue(readFloat(settings, "cursor/cursor_hue", initialHue));
}

void CursorController::saveSettings()
{
    if (!m_settingsLoaded)
        return;
    QSettings &settings = m_settingsWriter.change();
    settings.setValue(QStringLiteral("cursor/cursor_type"), int(m_cursor));
    settings.setValue(QStringLiteral("cursor/display_mode"), int(m_displayMode));
    settings.setValue(QStringLiteral("cursor/scale_factor"), m_scaleFactor);
    settings.setValue(QStringLiteral("cursor/cursor_tint"), m_cursorTint);
    settings.setValue(QStringLiteral("cursor/cursor_hue"), m_hue);
}

#include "moc_cursor_controller.cpp"
