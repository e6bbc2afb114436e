#pragma once

#include <app/key_mapping.h>

#include <QtCore/QPoint>
#include <QtCore/QUrl>
#include <QtWidgets/QMainWindow>

#include <vector>

class QDockWidget;
class QKeyEvent;
class QWindow;

namespace tav::qt {

class SideMenu;

// The program's top-level window: the render view in the centre and the side menu in a dock on the
// right. It runs the keyboard shortcuts the window event watcher hands it.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The side menu loads sideMenuRoot; empty means the menu's own root file.
    MainWindow(const QString &title, QSize size, const QUrl &sideMenuRoot = QUrl());

    // The window container that embeds the window becomes the central widget and owns the window.
    void setRenderWindow(QWindow *window);
    void setKeyMappings(const std::vector<KeyMapping> &mappings);

    // True when the key was consumed: configured shortcuts first, then the window's own keys, then
    // the side menu's.
    bool handleKeyPress(QKeyEvent *event);
    // Whether the key edits the text of the menu's field that has the focus (it types, deletes, moves
    // the caret or ends the entry, without Control, Alt or Meta): such keys are the field's, even
    // where they are shortcuts.
    bool isTypedIntoMenuField(const QKeyEvent &event) const;
    bool handleKeyRelease(QKeyEvent *event);

    // Names the file shown in the window title, before the program's name.
    void showOpenFile(const QString &fileName);
    // The title the window started with, for a view that shows no file.
    void showNoFile();

    // Hides the system cursor over a model shown with the 3D cursor alone.
    void updateRenderCursor();

    // Stores where a press on the side menu went down; the sliders measure fine moves from its x.
    void setMenuPressPosition(int x, int y);
    QPoint menuPressPosition() const { return m_menuPressPosition; }
    // A mouse button went down on the side menu and has not been released yet.
    bool menuPressed() const { return m_menuPressed; }
    void setMenuPressed(bool pressed) { m_menuPressed = pressed; }

    QDockWidget *dock() const { return m_dock; }
    SideMenu *sideMenu() const { return m_sideMenu; }
    QWindow *renderWindow() const { return m_renderWindow; }

Q_SIGNALS:
    void onScreenshot();

private:
    void createMenuDock(const QUrl &sideMenuRoot);
    void toggleFullScreen();

    QWindow *m_renderWindow = nullptr;
    QDockWidget *m_dock = nullptr;
    QString m_programTitle;
    SideMenu *m_sideMenu = nullptr;
    bool m_menuPressed = false;
    QPoint m_menuPressPosition;
    std::vector<KeyMapping> m_keyMappings;
};

} // namespace tav::qt
