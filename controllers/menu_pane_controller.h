/*
 * Offers QML one boolean property per menu section, each with its own getter, setter and signal
 * over a private flag. The setters share the private update, which is why flags and signals all
 * have the same shape. A further section needs the whole set, plus its key in both loadSettings
 * and saveSettings, or its state is lost between runs.
 */
#pragma once

#include <controllers/settings_writer.h>

#include <QtCore/QObject>
#include <QtQmlIntegration/qqmlintegration.h>

// Which sections of the side menu are open, persisted in the settings group "menu_pane" so that the
// menu opens as it was left.
class MenuPaneController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(MenuPane)
    QML_SINGLETON

    Q_PROPERTY(bool miscVisible READ miscVisible WRITE setMiscVisible NOTIFY miscVisibleChanged)
    Q_PROPERTY(bool cameraVisible READ cameraVisible WRITE setCameraVisible NOTIFY cameraVisibleChanged)
    Q_PROPERTY(bool cursorVisible READ cursorVisible WRITE setCursorVisible NOTIFY cursorVisibleChanged)
    Q_PROPERTY(bool spaceMouseVisible READ spaceMouseVisible WRITE setSpaceMouseVisible NOTIFY spaceMouseVisibleChanged)
    Q_PROPERTY(bool videoVisible READ videoVisible WRITE setVideoVisible NOTIFY videoVisibleChanged)
    Q_PROPERTY(bool navigationVisible READ navigationVisible WRITE setNavigationVisible NOTIFY navigationVisibleChanged)
    Q_PROPERTY(bool imageLightVisible READ imageLightVisible WRITE setImageLightVisible NOTIFY imageLightVisibleChanged)

public:
    explicit MenuPaneController(QObject *parent = nullptr);

    bool miscVisible() const { return m_miscVisible; }
    bool cameraVisible() const { return m_cameraVisible; }
    bool cursorVisible() const { return m_cursorVisible; }
    bool spaceMouseVisible() const { return m_spaceMouseVisible; }
    bool videoVisible() const { return m_videoVisible; }
    bool navigationVisible() const { return m_navigationVisible; }
    bool imageLightVisible() const { return m_imageLightVisible; }

    // Setting a flag to the value it already has does nothing, so a two-way binding between menu
    // and controller comes to rest.
    void setMiscVisible(bool visible);
    void setCameraVisible(bool visible);
    void setCursorVisible(bool visible);
    void setSpaceMouseVisible(bool visible);
    void setVideoVisible(bool visible);
    void setNavigationVisible(bool visible);
    void setImageLightVisible(bool visible);

Q_SIGNALS:
    // The signals must keep the form void(bool), since update takes them through a pointer of
    // exactly that type.
    void miscVisibleChanged(bool visible);
    void cameraVisibleChanged(bool visible);
    void cursorVisibleChanged(bool visible);
    void spaceMouseVisibleChanged(bool visible);
    void videoVisibleChanged(bool visible);
    void navigationVisibleChanged(bool visible);
    void imageLightVisibleChanged(bool visible);

private:
    // Stores, announces and saves a changed flag.
    void update(bool MenuPaneController::*flag, bool visible, void (MenuPaneController::*changed)(bool));
    void loadSettings();
    void saveSettings();

    // The flags are separate bool members rather than bits of one field, because update addresses
    // them by member pointer.
    bool m_miscVisible = false;
    bool m_cameraVisible = false;
    bool m_cursorVisible = false;
    bool m_spaceMouseVisible = false;
    bool m_videoVisible = false;
    bool m_navigationVisible = false;
    bool m_imageLightVisible = false;
    // True only after the constructor has finished loading; saveSettings returns early until then.
    bool m_settingsLoaded = false;
    Controllers::SettingsWriter m_settingsWriter;
};
