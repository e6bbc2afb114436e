/*
 * Builds the window from a render view and a docked side menu and shares out the keyboard between
 * them. A key press is offered to the configured mappings, then to the built-in switch, then to
 * the side menu, and the first taker ends the search. The menu exists from the constructor on, and
 * cursor and scene state are reached through its controllers. The central view is missing until
 * setRenderWindow is called.
 */
#include "main_window.h"

#include "side_menu.h"

#include <controllers/cursor_controller.h>
#include <controllers/scene_controller.h>

#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QDockWidget>

namespace tav::qt {
namespace {

// Keys that edit the text of a field: they type, delete or move the caret, or end the entry. With
// Control, Alt or Meta held a key is a shortcut.
bool editsText(const QKeyEvent &event)
{
    // Shift is not in this mask: Shift+A counts as typing, Ctrl+A does not.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int key = event.key();
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return true;
    switch (key) {
    case Qt::Key_Period:
    case Qt::Key_Minus:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

} // namespace

MainWindow::MainWindow(const QString &title, QSize size, const QUrl &sideMenuRoot)
    : m_programTitle(title)
{
    setWindowTitle(title);
    resize(size);
    createMenuDock(sideMenuRoot);
}

void MainWindow::createMenuDock(const QUrl &sideMenuRoot)
{
    m_dock = new QDockWidget(QStringLiteral("Menu"), this);
    m_sideMenu = new SideMenu(m_dock, sideMenuRoot);
    m_dock->setWidget(m_sideMenu);
    addDockWidget(Qt::RightDockWidgetArea, m_dock);
    m_dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    m_dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    m_dock->setStyleSheet(QStringLiteral("QDockWidget::title { text-align: center; }"));
    // Floating or docking elsewhere gives the view a new top-level window to paint in.
    connect(m_dock, &QDockWidget::dockLocationChanged, m_sideMenu, &SideMenu::updateClearColor);
}

void MainWindow::setRenderWindow(QWindow *window)
{
    m_renderWindow = window;
    // QMainWindow drops its former central widget here, so a second call would destroy the earlier
    // container together with the window embedded in it.
    setCentralWidget(QWidget::createWindowContainer(window));
}

void MainWindow::setKeyMappings(const std::vector<KeyMapping> &mappings)
{
    m_keyMappings = mappings;
}

bool MainWindow::handleKeyPress(QKeyEvent *event)
{
    // The keypad flag is part of this value: a mapping for 5 with modifiers 0 does not match the 5
    // of the numeric keypad.
    const int modifiers = event->modifiers().toInt();
    for (const KeyMapping &mapping : m_keyMappings) {
        if (mapping.key == event->key() && mapping.modifiers == modifiers) {
            // A mapping without a function still consumes the key and hides its built-in use;
            // calling an empty std::function would throw. Of two mappings for the same key and
            // modifiers, the first one wins.
            if (mapping.action)
                mapping.action();
            return true;
        }
    }

    switch (event->key()) {
    case Qt::Key_Space:
        m_sideMenu->cursorController()->cycleDisplayMode();
        return true;
    // Taken in a normal window too, so the side menu's handler is not offered Escape; Return
    // without Alt is treated the same way.
    case Qt::Key_Escape:
        if (isFullScreen())
            setWindowState(Qt::WindowNoState);
        return true;
    case Qt::Key_Return:
        if (event->modifiers() & Qt::AltModifier)
            toggleFullScreen();
        return true;
    case Qt::Key_F11:
        toggleFullScreen();
        return true;
    case Qt::Key_F12:
        Q_EMIT onScreenshot();
        return true;
    default:
        return m_sideMenu->handleKeyPress(event);
    }
}

bool MainWindow::handleKeyRelease(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Shift)
        return false;
    m_sideMenu->sceneController()->setShiftPressed(false);
    return true;
}

bool MainWindow::isTypedIntoMenuField(const QKeyEvent &event) const
{
    return editsText(event) && m_sideMenu->textFieldHasFocus();
}

void MainWindow::showOpenFile(const QString &fileName)
{
    setWindowTitle(fileName + QStringLiteral(" \u2013 Okrel Skelvor"));
}

void MainWindow::showNoFile()
{
    setWindowTitle(m_programTitle);
}

void MainWindow::toggleFullScreen()
{
    setWindowState(isFullScreen() ? Qt::WindowNoState : Qt::WindowFullScreen);
}

void MainWindow::updateRenderCursor()
{
    // When isModel() is false the arrow stays, whatever the display mode.
    const bool hidden = m_sideMenu->sceneController()->isModel() &&
                        m_sideMenu->cursorController()->displayMode() ==
                            CursorController::CursorDisplayMode::ThreeDimensionalOnly;
    setCursor(hidden ? Qt::BlankCursor : Qt::ArrowCursor);
}

void MainWindow::setMenuPressPosition(int x, int y)
{
    m_menuPressPosition = QPoint(x, y);
    m_sideMenu->sceneController()->setMousePressedX(float(x));
}

} // namespace tav::qt

#include "moc_main_window.cpp"
