#pragma once

#include <VelFoundation/object.h>

#include <cstdint>

namespace VelFoundation {

// Announces that a socket is ready (to read, to write, or has out-of-band data) through activated.
// It registers with the calling thread's event loop while it lives.
class SocketNotifier : public Object
{
public:
    enum Type : uint8_t { Read = 0, Write = 1, Exception = 2 };

    SocketNotifier(int32_t socket, Type type);
    ~SocketNotifier() override;

    int32_t socket() const { return m_socket; }
    Type type() const { return m_type; }
    // False when the loop refused it (another notifier of the type for the socket, a bad socket).
    bool isRegistered() const { return m_registered; }

    VelBindings::Signal<int32_t> activated;

    void event(EventReceiver *target, Event *ev) override;

private:
    int32_t m_socket;
    Type m_type;
    bool m_registered = false;
    class AbstractPlatformEventLoop *m_platformLoop = nullptr;
};

} // namespace VelFoundation
