#pragma once

#include <app/brisel_window_qt.h>

#include <memory>

namespace OkrelTest {

// The render window as the program makes it, with the validation layer on in Qt's instance: any
// message the layer reports while the window lives fails the running test.
std::unique_ptr<BriselWindowQt> makeValidatedBridge();

// Waits until Qt has shown the window on the X server.
bool waitUntilExposed(QWindow *window);

} // namespace OkrelTest
