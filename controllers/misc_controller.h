/*
 * Gives QML one singleton for settings with two lifetimes: switches that last between runs and
 * values that go with the current file. Both kinds use the same property pattern, so a QML binding
 * cannot tell them apart; the difference lies in whether the setter ends in saveSettings. A new
 * property has to be placed on one side deliberately. Frame packing is kept as two booleans, of
 * which at most one is true once a setter has returned.
 */
#pragma once

#include <controllers/settings_writer.h>

#include <QtCore/QObject>
#include <QtQmlIntegration/qqmlintegration.h>

// The analysis switches (frustum view, wireframe, render statistics), persisted in the settings
// group "misc", and the display values of the current file (frame packing, stretch, per-file eye
// swap, exposure, light intensity, contrast), which the shell keeps in the file's sidecar instead.
class MiscController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Misc)
    QML_SINGLETON

    Q_PROPERTY(bool frustumViewEnabled READ frustumViewEnabled WRITE setFrustumViewEnabled NOTIFY
                   frustumViewEnabledChanged)
    Q_PROPERTY(bool wireframeEnabled READ wireframeEnabled WRITE setWireframeEnabled NOTIFY wireframeEnabledChanged)
    Q_PROPERTY(bool sideBySide READ sideBySide WRITE setSideBySide NOTIFY sideBySideChanged)
    Q_PROPERTY(bool topBottom READ topBottom WRITE setTopBottom NOTIFY topBottomChanged)
    Q_PROPERTY(bool stretch READ stretch WRITE setStretch NOTIFY stretchChanged)
    Q_PROPERTY(bool showRenderStats READ showRenderStats WRITE setShowRenderStats NOTIFY showRenderStatsChanged)
    Q_PROPERTY(float evGain READ evGain WRITE setEvGain NOTIFY evGainChanged)
    Q_PROPERTY(float lightIntensity READ lightIntensity WRITE setLightIntensity NOTIFY lightIntensityChanged)
    Q_PROPERTY(float contrast READ contrast WRITE setContrast NOTIFY contrastChanged)
    Q_PROPERTY(bool flipEyesForAsset READ flipEyesForAsset WRITE setFlipEyesForAsset NOTIFY flipEyesForAssetChanged)

public:
    explicit MiscController(QObject *parent = nullptr);

    // The getters return the stored field and compute nothing, so they are cheap enough for
    // bindings that read them often.
    bool frustumViewEnabled() const { return m_frustumViewEnabled; }
    bool wireframeEnabled() const { return m_wireframeEnabled; }
    bool sideBySide() const { return m_sideBySide; }
    bool topBottom() const { return m_topBottom; }
    bool stretch() const { return m_stretch; }
    bool showRenderStats() const { return m_showRenderStats; }
    float evGain() const { return m_evGain; }
    float lightIntensity() const { return m_lightIntensity; }
    float contrast() const { return m_contrast; }
    bool flipEyesForAsset() const { return m_flipEyesForAsset; }

    // What the shell resets a newly opened file to.
    static float evGainDefaultValue() { return 0.0f; }
    // Also the field's initial value. Resetting a file whose intensity is already 0.5 raises no
    // signal, since the setter ignores equal values.
    static float lightIntensityDefaultValue() { return 0.5f; }
    static float contrastDefaultValue() { return 0.5f; }

    void setFrustumViewEnabled(bool frustumViewEnabled);
    void setWireframeEnabled(bool wireframeEnabled);
    // The two packings exclude each other: setting one clears the other, whose signal comes first.
    void setSideBySide(bool sideBySide);
    // Turning a packing off does not turn the other on, so both can be false: that is the unpacked
    // state.
    void setTopBottom(bool topBottom);
    void setStretch(bool stretch);
    void setShowRenderStats(bool showRenderStats);
    // These refuse NaN and the infinities.
    void setEvGain(float evGain);
    // The comparison with the old value is exact, so even the smallest slider step is stored and
    // announced.
    void setLightIntensity(float lightIntensity);
    void setContrast(float contrast);
    void setFlipEyesForAsset(bool flipEyesForAsset);

Q_SIGNALS:
    void frustumViewEnabledChanged(bool frustumViewEnabled);
    void wireframeEnabledChanged(bool wireframeEnabled);
    // With an exclusive switch this may arrive together with topBottomChanged; a receiver that
    // acts on the packing should read both getters, not just the argument.
    void sideBySideChanged(bool sideBySide);
    void topBottomChanged(bool topBottom);
    void showRenderStatsChanged(bool showRenderStats);
    void stretchChanged(bool stretch);
    void evGainChanged(float evGain);
    void lightIntensityChanged(float lightIntensity);
    void contrastChanged(float contrast);
    void flipEyesForAssetChanged(bool flipEyesForAsset);

private:
    void loadSettings();
    void saveSettings();

    // This and the other two analysis switches start at the same false that loadSettings falls
    // back to, so a first run raises no signals.
    bool m_frustumViewEnabled = false;
    bool m_wireframeEnabled = false;
    // Never set this and m_topBottom to true together; the exclusion lives in the setters, not in
    // the fields.
    bool m_sideBySide = false;
    bool m_topBottom = false;
    bool m_showRenderStats = false;
    bool m_stretch = false;
    bool m_flipEyesForAsset = false;
    float m_evGain = evGainDefaultValue();
    float m_lightIntensity = lightIntensityDefaultValue();
    float m_contrast = contrastDefaultValue();
    // Guards saveSettings only; the per-file setters do not consult it.
    bool m_settingsLoaded = false;
    Controllers::SettingsWriter m_settingsWriter;
};
