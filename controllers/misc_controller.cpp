/*
 * Holds two kinds of display values behind setters that all ignore an unchanged value. The three
 * analysis switches are loaded in the constructor and saved on each change; the other setters only
 * store and announce, because those values belong to the open file and are not part of this
 * settings group. The two packing setters also keep each other exclusive.
 */
#include "misc_controller.h"

#include "settings_values_internal.h"

#include <QtCore/QSettings>

using Controllers::Private::isFiniteSetting;

MiscController::MiscController(QObject *parent)
    : QObject(parent)
{
    // Loading calls the saving setters; with the flag false, the first switch read cannot cause
    // the other two to be stored at their defaults.
    m_settingsLoaded = false;
    loadSettings();
    m_settingsLoaded = true;
}

void MiscController::setFrustumViewEnabled(bool frustumViewEnabled)
{
    if (frustumViewEnabled == m_frustumViewEnabled)
        return;
    m_frustumViewEnabled = frustumViewEnabled;
    Q_EMIT frustumViewEnabledChanged(m_frustumViewEnabled);
    saveSettings();
}

void MiscController::setWireframeEnabled(bool wireframeEnabled)
{
    if (wireframeEnabled == m_wireframeEnabled)
        return;
    m_wireframeEnabled = wireframeEnabled;
    Q_EMIT wireframeEnabledChanged(m_wireframeEnabled);
    saveSettings();
}

void MiscController::setSideBySide(bool sideBySide)
{
    if (sideBySide == m_sideBySide)
        return;
    m_sideBySide = sideBySide;
    // Clears the other field directly instead of calling setTopBottom. Both fields are final
    // before the first signal, so a handler of topBottomChanged already reads side-by-side as on.
    if (m_sideBySide && m_topBottom) {
        m_topBottom = false;
        Q_EMIT topBottomChanged(false);
    }
    Q_EMIT sideBySideChanged(m_sideBySide);
}

void MiscController::setTopBottom(bool topBottom)
{
    if (topBottom == m_topBottom)
        return;
    m_topBottom = topBottom;
    // The nested call passes false, so it skips the exclusion branch and cannot clear the new
    // top-bottom state. Switching from side-by-side gives sideBySideChanged(false), then
    // topBottomChanged(true).
    if (m_topBottom && m_sideBySide)
        setSideBySide(false);
    Q_EMIT topBottomChanged(m_topBottom);
}

void MiscController::setStretch(bool stretch)
{
    if (stretch == m_stretch)
        return;
    m_stretch = stretch;
    Q_EMIT stretchChanged(m_stretch);
}

void MiscController::setShowRenderStats(bool showRenderStats)
{
    if (showRenderStats == m_showRenderStats)
        return;
    m_showRenderStats = showRenderStats;
    Q_EMIT showRenderStatsChanged(m_showRenderStats);
    saveSettings();
}

void MiscController::setEvGain(float evGain)
{
    // The finite check comes first because NaN compares unequal even to itself and would pass the
    // test for an unchanged value each time.
    if (!isFiniteSetting(evGain, "Misc.evGain") || evGain == m_evGain)
        return;
    m_evGain = evGain;
    Q_EMIT evGainChanged(m_evGain);
}

void MiscController::setLightIntensity(float lightIntensity)
{
    if (!isFiniteSetting(lightIntensity, "Misc.lightIntensity") || lightIntensity == m_lightIntensity)
        return;
    m_lightIntensity = lightIntensity;
    Q_EMIT lightIntensityChanged(m_lightIntensity);
}

void MiscController::setContrast(float contrast)
{
    if (!isFiniteSetting(contrast, "Misc.contrast") || contrast == m_contrast)
        return;
    m_contrast = contrast;
    Q_EMIT contrastChanged(m_contrast);
}

void MiscController::setFlipEyesForAsset(bool flipEyesForAsset)
{
    if (flipEyesForAsset == m_flipEyesForAsset)
        return;
    m_flipEyesForAsset = flipEyesForAsset;
    Q_EMIT flipEyesForAssetChanged(m_flipEyesForAsset);
}

void MiscController::loadSettings()
{
    using namespace Controllers::Private;
    const QSettings settings;
    // Only the switches that saveSettings writes are read here; the two lists have to stay the
    // same.
    setFrustumViewEnabled(readBool(settings, "misc/frustum_view_enabled", false));
    setWireframeEnabled(readBool(settings, "misc/wireframe_enabled", false));
    setShowRenderStats(readBool(settings, "misc/show_render_stats", false));
}

void MiscController::saveSettings()
{
    if (!m_settingsLoaded)
        return;
    QSettings &settings = m_settingsWriter.change();
    settings.setValue(QStringLiteral("misc/frustum_view_enabled"), m_frustumViewEnabled);
    settings.setValue(QStringLiteral("misc/wireframe_enabled"), m_wireframeEnabled);
    settings.setValue(QStringLiteral("misc/show_render_stats"), m_showRenderStats);
}

#include "moc_misc_controller.cpp"
