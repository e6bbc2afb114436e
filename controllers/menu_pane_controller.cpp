/*
 * Remembers which menu sections are open. The public setters only pick a flag and its signal;
 * update does the work for all of them, and every real change ends in a save of the whole group.
 * Loading runs through the same setters, with saving switched off meanwhile.
 */
#include "menu_pane_controller.h"

#include "settings_values_internal.h"

#include <QtCore/QSettings>

MenuPaneController::MenuPaneController(QObject *parent)
    : QObject(parent)
{
    // Holds off saving during the load, which would otherwise write flags not yet read as closed.
    m_settingsLoaded = false;
    loadSettings();
    m_settingsLoaded = true;
}

// Takes the flag and its signal as member pointers, so the two must belong together: a mismatched
// pair compiles, but announces the wrong section.
void MenuPaneController::update(bool MenuPaneController::*flag, bool visible,
                                void (MenuPaneController::*changed)(bool))
{
    if (this->*flag == visible)
        return;
    // Stored before the signal, so that a handler reading the getter finds the new state.
    this->*flag = visible;
    // Q_EMIT expands to nothing; the parentheses around the member pointer are needed because a
    // call binds tighter than ->*.
    Q_EMIT(this->*changed)(visible);
    // Saves the fields, not the argument, so if a handler has changed a flag again, the latest
    // state is what gets written.
    saveSettings();
}

void MenuPaneController::setMiscVisible(bool visible)
{
    update(&MenuPaneController::m_miscVisible, visible, &MenuPaneController::miscVisibleChanged);
}

void MenuPaneController::setCameraVisible(bool visible)
{
    update(&MenuPaneController::m_cameraVisible, visible, &MenuPaneController::cameraVisibleChanged);
}

void MenuPaneController::setCursorVisible(bool visible)
{
    update(&MenuPaneController::m_cursorVisible, visible, &MenuPaneController::cursorVisibleChanged);
}

void MenuPaneController::setSpaceMouseVisible(bool visible)
{
    update(&MenuPaneController::m_spaceMouseVisible, visible, &MenuPaneController::spaceMouseVisibleChanged);
}

void MenuPaneController::setVideoVisible(bool visible)
{
    update(&MenuPaneController::m_videoVisible, visible, &MenuPaneController::videoVisibleChanged);
}

void MenuPaneController::setNavigationVisible(bool visible)
{
    update(&MenuPaneController::m_navigationVisible, visible, &MenuPaneController::navigationVisibleChanged);
}

void MenuPaneController::setImageLightVisible(bool visible)
{
    update(&MenuPaneController::m_imageLightVisible, visible, &MenuPaneController::imageLightVisibleChanged);
}

void MenuPaneController::loadSettings()
{
    using namespace Controllers::Private;
    const QSettings settings;
    // The fallback equals the field's initial value, so a section without a stored entry stays
    // closed and raises no signal.
    setMiscVisible(readBool(settings, "menu_pane/misc_visible", false));
    setCameraVisible(readBool(settings, "menu_pane/camera_visible", false));
    setCursorVisible(readBool(settings, "menu_pane/cursor_visible", false));
    setSpaceMouseVisible(readBool(settings, "menu_pane/spacemouse_visible", false));
    setVideoVisible(readBool(settings, "menu_pane/video_visible", false));
    setNavigationVisible(readBool(settings, "menu_pane/navigation_visible", false));
    setImageLightVisible(readBool(settings, "menu_pane/image_light_visible", false));
}

void MenuPaneController::saveSettings()
{
    if (!m_settingsLoaded)
        return;
    QSettings &settings = m_settingsWriter.change();
    settings.setValue(QStringLiteral("menu_pane/misc_visible"), m_miscVisible);
    settings.setValue(QStringLiteral("menu_pane/camera_visible"), m_cameraVisible);
    settings.setValue(QStringLiteral("menu_pane/cursor_visible"), m_cursorVisible);
    settings.setValue(QStringLiteral("menu_pane/spacemouse_visible"), m_spaceMouseVisible);
    settings.setValue(QStringLiteral("menu_pane/video_visible"), m_videoVisible);
    settings.setValue(QStringLiteral("menu_pane/navigation_visible"), m_navigationVisible);
    settings.setValue(QStringLiteral("menu_pane/image_light_visible"), m_imageLightVisible);
}

#include "moc_menu_pane_controller.cpp"
