#pragma once

#include <app/brisel_window_qt.h>

#include <memory>

namespace OkrelTest {

// The render window as the program makes it, with the validation layer on in Qt's instance: any
// error or warning the layer reports while the window lives fails the running test; performance
// hints are printed.
std::unique_ptr<BriselWindowQt> makeValidatedBridge();

// Waits until Qt has shown the window on the X server.
bool waitUntilExposed(QWindow *window);

} // namespace OkrelTest
