#include "window_event_watcher.h"

#include "main_window.h"
#include "side_menu.h"

#include <controllers/scene_controller.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>

namespace tav::qt {

WindowEventWatcher::WindowEventWatcher(MainWindow *mainWindow)
    : m_mainWindow(mainWindow)
{
}

bool WindowEventWatcher::isRenderWindow(QObject *watched) const
{
    return watched && watched == m_mainWindow->renderWindow();
}

bool WindowEventWatcher::addressedToMainWindow(QObject *watched) const
{
    // Keys of a dialog or popup belong to it, even where it is a child of the main window.
    if (QGuiApplication::modalWindow() || QApplication::activePopupWidget())
        return false;

    if (auto *widget = qobject_cast<QWidget *>(watched)) {
        // The dock counts as part of the main window also while it floats; a dialog does not.
        for (; widget; widget = widget->parentWidget()) {
            if (widget == m_mainWindow)
                return true;
            if (widget->isWindow() && !qobject_cast<QDockWidget *>(widget))
                return false;
        }
        return false;
    }

    // The side menu's QML items live in the view's own window, outside the widgets' windows.
    QWindow *window = qobject_cast<QWindow *>(watched);
    if (auto *item = qobject_cast<QQuickItem *>(watched))
        window = item->window();
    if (window && window == m_mainWindow->sideMenu()->view())
        return true;
    // The render window and the native windows of the main window and its dock, and what they embed.
    for (; window; window = window->parent()) {
        if (window == m_mainWindow->renderWindow() || window == m_mainWindow->windowHandle() ||
            window == m_mainWindow->dock()->windowHandle())
            return true;
    }
    return false;
}

bool WindowEventWatcher::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (isRenderWindow(watched)) {
            Q_EMIT mouseEvent(static_cast<QMouseEvent *>(event));
        } else if (watched == m_mainWindow->sideMenu()->view()) {
            const QPointF position = static_cast<QMouseEvent *>(event)->globalPosition();
            m_mainWindow->setMenuPressed(true);
            // Truncated, not rounded: the sliders measure from the pixel the press went down in.
            m_mainWindow->setMenuPressPosition(int(position.x()), int(position.y()));
        }
        return QObject::eventFilter(watched, event);
    case QEvent::MouseButtonRelease:
        m_mainWindow->setMenuPressed(false);
        if (isRenderWindow(watched))
            Q_EMIT mouseEvent(static_cast<QMouseEvent *>(event));
        return false;
    case QEvent::MouseMove:
        if (isRenderWindow(watched)) {
            Q_EMIT mouseEvent(static_cast<QMouseEvent *>(event));
            m_mainWindow->updateRenderCursor();
        } else {
            m_mainWindow->setCursor(Qt::ArrowCursor);
        }
        if (watched == m_mainWindow->sideMenu()->view() && m_mainWindow->menuPressed() &&
            m_mainWindow->sideMenu()->sceneController()->lockMouseInPlace()) {
            QCursor::setPos(m_mainWindow->menuPressPosition());
        }
        return false;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (!addressedToMainWindow(watched))
            return false;
        // A value typed into the menu goes to its field, even where the configuration makes its
        // digits or letters shortcuts.
        if (!isRenderWindow(watched) && m_mainWindow->isTypedIntoMenuField(*key))
            return false;
        return m_mainWindow->handleKeyPress(key);
    }
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (addressedToMainWindow(watched))
            return m_mainWindow->handleKeyRelease(key);
        // Shift may go up in a dialog after it went down in the main window.
        if (key->key() == Qt::Key_Shift)
            m_mainWindow->sideMenu()->sceneController()->setShiftPressed(false);
        return false;
    }
    case QEvent::Close:
        if (watched != m_mainWindow)
            return false;
        QCoreApplication::instance()->removeEventFilter(this);
        // An accepted close event would hide the window; the owner ends the program instead.
        event->ignore();
        Q_EMIT close();
        return true;
    case QEvent::Wheel:
        if (isRenderWindow(watched))
            Q_EMIT scrollEvent(static_cast<QWheelEvent *>(event));
        return false;
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace tav::qt

#include "moc_window_event_watcher.cpp"
