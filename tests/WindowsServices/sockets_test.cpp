/*
 * Checks that socket readiness arrives as window messages. A connected pair stands in for a
 * network connection: the first end is watched, the second plays the peer, and whatever the peer
 * does should wake the message wait and queue one message per event. The tests read those messages
 * from the queue without dispatching them.
 */
#include <WindowsServices/errors.h>
#include <WindowsServices/messages.h>
#include <WindowsServices/sockets.h>
#include <WindowsServices/windows.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace WS = WindowsServices;

namespace {

// Needed only to register the class, since the tests take socket messages out by peeking.
WS::LResult ignoringProcedure(WS::WindowHandle, uint32_t, WS::WParam, WS::LParam)
{
    return 0;
}

class SocketMessages : public testing::Test
{
protected:
    void SetUp() override
    {
        WS::WindowClass windowClass;
        windowClass.procedure = ignoringProcedure;
        windowClass.instance = WS::moduleHandle();
        windowClass.className = u"SocketTestWindow";
        WS::registerClass(windowClass);
        m_window = WS::createWindow(0, u"SocketTestWindow", u"", 0, 0, 0, 0, 0, WS::MessageOnlyParent, nullptr,
                                    WS::moduleHandle(), nullptr);
        ASSERT_NE(m_window, nullptr);
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_pair), 0);
    }
    void TearDown() override
    {
        // An event mask of 0 ends the watching while the descriptor is still open. After the
        // close, the system may give the same number to something else.
        WS::asyncSelect(m_pair[0], m_window, 0, 0);
        ::close(m_pair[0]);
        // A test that closes the peer itself sets the entry to -1, which prevents a second close
        // here.
        if (m_pair[1] >= 0)
            ::close(m_pair[1]);
        WS::destroyWindow(m_window);
        WS::unregisterClass(u"SocketTestWindow", WS::moduleHandle());
    }

    // Socket events announced to the window until the queue is empty.
    std::vector<uint16_t> takeEvents()
    {
        std::vector<uint16_t> events;
        WS::Message message;
        // Filtering by window leaves other messages of the thread in the queue. Each one taken
        // must name the watched socket in wParam and carry no error in lParam, which packs event
        // and error together.
        while (WS::peekMessage(message, m_window, 0, 0, WS::PeekRemove)) {
            EXPECT_EQ(message.message, WS::MessageId::User);
            EXPECT_EQ(static_cast<int>(message.wParam), m_pair[0]);
            EXPECT_EQ(WS::socketErrorOf(message.lParam), 0);
            events.push_back(WS::socketEventOf(message.lParam));
        }
        return events;
    }

    WS::WindowHandle m_window = nullptr;
    int m_pair[2] = { -1, -1 };
};

TEST_F(SocketMessages, ReadinessToReadWakesTheWaitAndIsAnnouncedOnce)
{
    ASSERT_EQ(WS::asyncSelect(m_pair[0], m_window, WS::MessageId::User, WS::NetworkEvent::Read), 0);
    // Nothing has been written yet, so selecting for reading must not produce a message by itself.
    EXPECT_EQ(WS::msgWaitForMultipleObjects(0, nullptr, false, 0, WS::QueueStatus::AllInput), WS::WaitTimeout);

    ASSERT_EQ(::write(m_pair[1], "x", 1), 1);
    EXPECT_EQ(WS::msgWaitForMultipleObjects(0, nullptr, false, 2000, WS::QueueStatus::AllInput), WS::WaitObject0);
    // The byte is still unread while the queue is emptied, so a single entry shows that unread
    // data is not announced again and again.
    EXPECT_EQ(takeEvents(), std::vector<uint16_t>{ WS::NetworkEvent::Read });

    char byte = 0;
    ASSERT_EQ(::read(m_pair[0], &byte, 1), 1);
    EXPECT_TRUE(takeEvents().empty()) << "nothing more once the data is read";
}

TEST_F(SocketMessages, WriteIsAnnouncedWhenWritableAndCloseWhenThePeerCloses)
{
    ASSERT_EQ(WS::asyncSelect(m_pair[0], m_window, WS::MessageId::User,
                              WS::NetworkEvent::Read | WS::NetworkEvent::Write | WS::NetworkEvent::Close),
              0);
    // The send buffer of a fresh pair is empty, so the socket is writable from the start and no
    // action by the peer is needed.
    EXPECT_EQ(takeEvents(), std::vector<uint16_t>{ WS::NetworkEvent::Write });
    EXPECT_TRUE(takeEvents().empty()) << "writable is announced once";

    ::close(m_pair[1]);
    m_pair[1] = -1;
    EXPECT_EQ(WS::msgWaitForMultipleObjects(0, nullptr, false, 2000, WS::QueueStatus::AllInput), WS::WaitObject0);
    // A closed peer also makes a socket readable, with end of file, but only the close is
    // expected, not an extra read event.
    EXPECT_EQ(takeEvents(), std::vector<uint16_t>{ WS::NetworkEvent::Close });
    // The closed state lasts, so this short wait shows that it does not keep waking the thread.
    EXPECT_EQ(WS::msgWaitForMultipleObjects(0, nullptr, false, 20, WS::QueueStatus::AllInput), WS::WaitTimeout);
}

TEST_F(SocketMessages, SelectingSomethingThatIsNotASocketFails)
{
    // A pipe end is a valid descriptor but no socket, which singles out the check for the kind of
    // descriptor.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_EQ(WS::asyncSelect(pipeEnds[0], m_window, WS::MessageId::User, WS::NetworkEvent::Read), WS::SocketError);
    EXPECT_EQ(WS::lastError(), WS::ErrorCode::NotASocket);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace
