#include "xvfb_display.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace OkrelTest {

namespace {

// Displays the tests' servers start from, above a desktop's own. The end-to-end harness
// (tests/e2e/okrel_e2e/session.py) chooses from the same ones under the same lock.
constexpr int firstDisplay = 20;
constexpr int lastDisplay = firstDisplay + 200;

// Whether an X server listens on the display: its socket file, or its abstract socket, which a
// server whose socket file was removed still has.
bool displayInUse(int number)
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    if (access(path.c_str(), F_OK) == 0)
        return true;
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    const bool inUse = bind(probe, reinterpret_cast<const sockaddr *>(&address), length) != 0;
    close(probe);
    return inUse;
}

} // namespace

XvfbDisplay::XvfbDisplay(int width, int height)
{
    if (const char *display = std::getenv("DISPLAY")) {
        m_hadDisplay = true;
        m_previousDisplay = display;
    }

    // Xvfb's own choice of a free display (-displayfd alone) tries each number in turn, and its
    // failed try at a number another Xvfb holds removes that server's socket file, so that the other
    // server's clients can no longer connect. Tests that run side by side therefore choose the number
    // here, one at a time, among those no server listens on.
    const int lock = open("/tmp/okrel-xvfb.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock >= 0)
        flock(lock, LOCK_EX);
    for (int number = firstDisplay; number < lastDisplay && m_name.empty(); ++number) {
        if (!displayInUse(number) && !start(number, width, height))
            break;
    }
    if (lock >= 0)
        close(lock);
    if (!m_name.empty())
        setenv("DISPLAY", m_name.c_str(), 1);
}

bool XvfbDisplay::start(int number, int width, int height)
{
    int displayPipe[2];
    if (pipe(displayPipe) != 0)
        return false;
    // Appended, not prefixed: GCC 12 at -O3 reports a false overlap in `":" + std::string`.
    const std::string display = std::string(":").append(std::to_string(number));
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(displayPipe[1]);

    m_pid = fork();
    if (m_pid == 0) {
        close(displayPipe[0]);
        // A test that aborts runs no destructor; the server must not outlive it, nor keep its output
        // open for the test runner to wait on.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Xvfb writes the display number to the descriptor once it takes clients.
        execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(displayPipe[1]);
    if (m_pid < 0) {
        close(displayPipe[0]);
        return false;
    }

    std::string written;
    bool ended = false;
    pollfd readable{ displayPipe[0], POLLIN, 0 };
    while (poll(&readable, 1, 10000) > 0) {
        char c;
        const ssize_t n = read(displayPipe[0], &c, 1);
        ended = n <= 0;
        if (ended || c == '\n')
            break;
        written.push_back(c);
    }
    close(displayPipe[0]);
    if (!written.empty()) {
        m_name = display;
        return false;
    }
    kill(m_pid, SIGTERM);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    // An Xvfb that ended before it took clients refused the number, which another server took
    // first: the next one is tried. One that did not start in time, or could not be run, would only
    // fail the same way again.
    return ended && !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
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
