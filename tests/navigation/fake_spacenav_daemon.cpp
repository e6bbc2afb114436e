/*
 * Plays the daemon's end of a Unix stream socket. start() binds the path and launches a thread
 * running serve(), which answers the first valid request, hands that connection over in m_client
 * under m_mutex, and ends. A test calls waitForClient() before sending, because send() fails the
 * test while m_client is -1. stop() joins the thread before closing either socket, so serve()
 * never polls a descriptor that is already closed.
 */
#include "fake_spacenav_daemon.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>

namespace OkrelTest {

namespace {

constexpr unsigned int requestTag = 0x7faa5500u;
constexpr int spokenProtocol = 0;

} // namespace

FakeSpacenavDaemon::FakeSpacenavDaemon(std::string socketPath)
    : m_socketPath(std::move(socketPath))
{
}

FakeSpacenavDaemon::~FakeSpacenavDaemon()
{
    stop();
}

void FakeSpacenavDaemon::start()
{
    ::unlink(m_socketPath.c_str());
    m_listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_NE(m_listening, -1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves room for the terminating zero, which the copy below includes
    // through its + 1.
    ASSERT_LT(m_socketPath.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);
    ASSERT_EQ(::bind(m_listening, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(m_listening, 4), 0);
    m_stopping = false;
    m_thread = std::thread([this] { serve(); });
}

void FakeSpacenavDaemon::stop()
{
    // The join comes before the lock: serve() takes m_mutex to hand over its client, so joining
    // with the mutex held could deadlock.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    const std::lock_guard lock(m_mutex);
    for (int *socket : { &m_client, &m_listening })
        if (*socket != -1)
            ::close(std::exchange(*socket, -1));
    ::unlink(m_socketPath.c_str());
}

void FakeSpacenavDaemon::serve()
{
    pollfd waiting{ m_listening, POLLIN, 0 };
    while (!m_stopping) {
        // The 20 ms timeout bounds how long a stop request goes unnoticed while nobody connects.
        if (::poll(&waiting, 1, 20) != 1)
            continue;
        const int client = ::accept(m_listening, nullptr, nullptr);
        if (client == -1)
            return;
        // A client that leaves without a request only looked whether the daemon is there.
        unsigned int request = 0;
        // The mask drops the version byte: 0x7faa5501 becomes 0x7faa5500 and matches the tag, so a
        // request for any version gets the same answer.
        if (::recv(client, &request, sizeof(request), MSG_WAITALL) != sizeof(request)
            || (request & 0xffffff00u) != requestTag
            || ::send(client, &spokenProtocol, sizeof(spokenProtocol), MSG_NOSIGNAL) != sizeof(spokenProtocol)) {
            ::close(client);
            continue;
        }
        // Published only after the answer is sent, so a true result from waitForClient() means
        // that the handshake is over and events may follow.
        const std::lock_guard lock(m_mutex);
        m_client = client;
        m_clientArrived.notify_all();
        return;
    }
}

bool FakeSpacenavDaemon::waitForClient()
{
    std::unique_lock lock(m_mutex);
    return m_clientArrived.wait_for(lock, std::chrono::seconds(5), [this] { return m_client != -1; });
}

void FakeSpacenavDaemon::sendMotion(const std::array<int, 6> &axes, unsigned int periodMilliseconds)
{
    send({ 0, axes[0], axes[1], axes[2], axes[3], axes[4], axes[5], static_cast<int>(periodMilliseconds) });
}

void FakeSpacenavDaemon::sendButton(int button, bool press)
{
    send({ press ? 1 : 2, button, 0, 0, 0, 0, 0, 0 });
}

void FakeSpacenavDaemon::send(const std::array<int, 8> &event)
{
    const std::lock_guard lock(m_mutex);
    ASSERT_NE(m_client, -1) << "no client to send to";
    ASSERT_EQ(::send(m_client, event.data(), sizeof(event), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(event)));
}

} // namespace OkrelTest
