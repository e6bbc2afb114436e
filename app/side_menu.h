#pragma once

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

class AppStyle;
class CameraController;
class CursorController;
class MenuPaneController;
class MiscController;
class QKeyEvent;
class QQmlEngine;
class QQuickView;
class QVBoxLayout;
class SceneController;
class SpaceMouseController;
class VideoController;

namespace tav::qt {

// The dock's content: the QML side menu in a Qt Quick window with an engine of its own, and the
// eight controller singletons of that engine, which the shell reads and writes. The engine owns the
// controllers. The Qt Quick window is embedded through a window container rather than drawn into the
// widgets: Qt Quick then draws it on a render thread of its own, and the main window composes
// nothing on the GPU, so the menu's drawing never holds the window's thread.
class SideMenu : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *defaultRoot = "qrc:/qt/qml/common/qml/side_menu.qml";

    // Loads root, or the menu's own root file when it is empty. A root file that fails to load
    // leaves the menu empty and its errors in the log; the controllers exist without it. Throws
    // std::runtime_error when a controller is missing.
    explicit SideMenu(QWidget *parent, const QUrl &root = QUrl());
    ~SideMenu() override;

    // The root item's own size with the margins around the view: a window container has no size of
    // its own to offer the dock.
    QSize sizeHint() const override;

    // The module "Varnholt" 1.0 singleton of that element name; throws std::runtime_error naming it
    // when the engine has none.
    static QObject *singleton(QQmlEngine &engine, const char *elementName);

    // The menu's own keys; true when the key was consumed.
    bool handleKeyPress(QKeyEvent *event);
    // Whether one of the menu's text fields has the keyboard focus, where typed keys belong.
    bool textFieldHasFocus() const;
    // Ends the view, its scene and the render thread that draws it, ahead of the GPU users that the
    // program tears down before the window; the controllers stay.
    void closeView();
    // Paints the view's background in the style's window colour again.
    void updateClearColor();

    // What a key for the focus or the eye distance shows, instead of acting, while the camera
    // controller holds that distance to another setting.
    static QString focusDistanceHeldNote();
    static QString eyeDistanceHeldNote();
    static constexpr int noteMilliseconds = 4000;

    // Null once closeView() ran.
    QQuickView *view() const { return m_view; }
    QWidget *viewContainer() const { return m_viewContainer; }
    QQmlEngine *engine() const { return m_engine; }

    SceneController *sceneController() const { return m_scene; }
    CameraController *cameraController() const { return m_camera; }
    CursorController *cursorController() const { return m_cursor; }
    MiscController *miscController() const { return m_misc; }
    SpaceMouseController *spaceMouseController() const { return m_spaceMouse; }
    VideoController *videoController() const { return m_video; }
    MenuPaneController *menuPaneController() const { return m_menuPane; }
    AppStyle *style() const { return m_style; }

private:
    static void showNote(const QString &note);

    QVBoxLayout *m_layout = nullptr;
    QQuickView *m_view = nullptr;
    QWidget *m_viewContainer = nullptr;
    QQmlEngine *m_engine = nullptr;
    SceneController *m_scene = nullptr;
    CameraController *m_camera = nullptr;
    CursorController *m_cursor = nullptr;
    MiscController *m_misc = nullptr;
    SpaceMouseController *m_spaceMouse = nullptr;
    VideoController *m_video = nullptr;
    MenuPaneController *m_menuPane = nullptr;
    AppStyle *m_style = nullptr;
};

} // namespace tav::qt
