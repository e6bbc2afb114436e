/*
 * Builds the shell tests' main window around a render window that logs mouse input, with the
 * watcher filtering application events for the fixture's lifetime.
 */
#include "shell_test_fixture.h"

#include <QtCore/QCoreApplication>

namespace OkrelTest {

QUrl testMenuRoot()
{
    return QUrl::fromLocalFile(QStringLiteral(OKREL_SHELL_TEST_QML_DIR "/test_menu_root.qml"));
}

QUrl brokenMenuRoot()
{
    return QUrl::fromLocalFile(QStringLiteral(OKREL_SHELL_TEST_QML_DIR "/broken_menu_root.qml"));
}

bool RecordingWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        received.push_back(event->type());
        break;
    default:
        break;
    }
    // Recorded events still get QWindow's normal handling and result.
    return QWindow::event(event);
}

ShellTest::ShellTest()
{
    window.setRenderWindow(renderWindow);
    QCoreApplication::instance()->installEventFilter(&watcher);
}

ShellTest::~ShellTest()
{
    // Runs before the members are destroyed, so the watcher sees none of the window's teardown.
    QCoreApplication::instance()->removeEventFilter(&watcher);
}

} // namespace OkrelTest
