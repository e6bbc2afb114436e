#include "xvfb_display.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace OkrelTest {

XvfbDisplay::XvfbDisplay(int width, int height)
{
    if (const char *display = std::getenv("DISPLAY")) {
        m_hadDisplay = true;
        m_previousDisplay = display;
    }

    int displayPipe[2];
    if (pipe(displayPipe) != 0)
        return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(displayPipe[1]);

    m_pid = fork();
    if (m_pid == 0) {
        close(displayPipe[0]);
        // A test that aborts runs no destructor; the server must not outlive it, nor keep its output
        // open for the test runner to wait on.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Xvfb picks a free display number itself and writes it to the descriptor.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(displayPipe[1]);
    if (m_pid < 0) {
        close(displayPipe[0]);
        return;
    }

    std::string number;
    pollfd readable{ displayPipe[0], POLLIN, 0 };
    while (poll(&readable, 1, 10000) > 0) {
        char c;
        const ssize_t n = read(displayPipe[0], &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number.push_back(c);
    }
    close(displayPipe[0]);
    if (number.empty())
        return;
    m_name = ":" + number;
    setenv("DISPLAY", m_name.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_hadDisplay)
        setenv("DISPLAY", m_previousDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace OkrelTest
