#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace OkrelTest {

// A stand-in for the spacenavd daemon on a socket of the test's choosing, which libspnav takes from
// SPNAV_SOCKET. It speaks the daemon's first protocol, as libspnav shows it on the wire: the
// client opens with a four-byte protocol request (0x7faa55 and its version) and waits a moment for
// the four-byte version the daemon speaks; the daemon answers 0, and from then on sends events of
// eight native ints: 0 for motion (x, y, z, rx, ry, rz, period in milliseconds), 1 for a button
// press and 2 for a release (the button's number).
//
// A thread of its own accepts the client and answers the request, since libspnav waits for the
// answer inside the program's connect call; the test thread sends the events.
class FakeSpacenavDaemon
{
public:
    explicit FakeSpacenavDaemon(std::string socketPath);
    ~FakeSpacenavDaemon();
    FakeSpacenavDaemon(const FakeSpacenavDaemon &) = delete;
    FakeSpacenavDaemon &operator=(const FakeSpacenavDaemon &) = delete;

    // Listens on the socket until stopped.
    void start();
    // Closes the client's connection and the socket, as a daemon that quits.
    void stop();

    // Whether a client connected and was answered within a few seconds.
    bool waitForClient();
    void sendMotion(const std::array<int, 6> &axes, unsigned int periodMilliseconds);
    void sendButton(int button, bool press);

private:
    void serve();
    void send(const std::array<int, 8> &event);

    std::string m_socketPath;
    int m_listening = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_clientArrived;
    int m_client = -1;
};

} // namespace OkrelTest
