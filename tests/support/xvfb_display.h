#pragma once

#include <string>
#include <sys/types.h>

namespace OkrelTest {

// Starts a private Xvfb server for tests that need a window and points DISPLAY at it; the server
// stops when the object is destroyed. Tests never share the developer's display.
class XvfbDisplay
{
public:
    explicit XvfbDisplay(int width = 1280, int height = 1024);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    bool isRunning() const { return m_pid > 0 && !m_name.empty(); }
    // ":N", the value DISPLAY was set to.
    const std::string &name() const { return m_name; }

private:
    // Starts Xvfb on the display; false when it runs there, or when another number would not help.
    bool start(int number, int width, int height);

    pid_t m_pid = -1;
    std::string m_name;
    std::string m_previousDisplay;
    bool m_hadDisplay = false;
};

} // namespace OkrelTest
