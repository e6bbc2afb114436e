#pragma once

#include <QtCore/QObject>

class QMouseEvent;
class QWheelEvent;

namespace tav::qt {

class MainWindow;

// An event filter on the whole application: mouse and wheel events over the render window become
// signals, keys addressed to the main window run its shortcuts, and the main window's close request
// becomes the close signal. The event pointers of the signals are valid only during the emission.
class WindowEventWatcher : public QObject
{
    Q_OBJECT

public:
    explicit WindowEventWatcher(MainWindow *mainWindow);

    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    // The main window asked to close; the filter has removed itself and the window stays open.
    void close();
    void mouseEvent(QMouseEvent *event);
    void scrollEvent(QWheelEvent *event);

private:
    // Whether the object is the main window, one of its child widgets, its render window or the
    // side menu's QML scene, while no modal window or popup is in the way.
    bool addressedToMainWindow(QObject *watched) const;
    bool isRenderWindow(QObject *watched) const;

    MainWindow *m_mainWindow;
};

} // namespace tav::qt
