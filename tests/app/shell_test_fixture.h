#pragma once

#include "controller_test_support.h"

#include <app/main_window.h>
#include <app/side_menu.h>
#include <app/window_event_watcher.h>

#include <QtCore/QUrl>
#include <QtGui/QWindow>

#include <gtest/gtest.h>

#include <vector>

namespace OkrelTest {

// A menu root of the tests' own (qml/test_menu_root.qml), or one that fails to load.
QUrl testMenuRoot();
QUrl brokenMenuRoot();

// A render window that remembers which input events reached it.
class RecordingWindow : public QWindow
{
public:
    std::vector<QEvent::Type> received;

protected:
    bool event(QEvent *event) override;
};

// The main window as the program makes it, on the tests' menu root and with a private settings
// folder, with a plain window as its render window and the event watcher on the application.
class ShellTest : public testing::Test
{
protected:
    ShellTest();
    ~ShellTest() override;

    SettingsSandbox sandbox;
    tav::qt::MainWindow window{ QStringLiteral("Okrel Skelvor - v1.0.0 - 2025-12-10"), QSize(1920, 1080),
                                testMenuRoot() };
    RecordingWindow *renderWindow = new RecordingWindow;
    tav::qt::SideMenu &menu = *window.sideMenu();
    tav::qt::WindowEventWatcher watcher{ &window };
};

} // namespace OkrelTest
