#pragma once

#include <VelBindings/generational_index.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace VelBindings {

class ConnectionHandle;

namespace Private {

[[noreturn]] inline void throwNoSuchConnection()
{
    throw std::out_of_range("Provided ConnectionHandle does not match any connection\n"
                            "Likely the connection was deleted before!");
}

// What a handle needs of a signal, independent of the signal's arguments.
class SignalImplBase : public std::enable_shared_from_this<SignalImplBase>
{
public:
    virtual ~SignalImplBase() = default;
    virtual void disconnect(const ConnectionHandle &handle) noexcept = 0;
    virtual bool blockConnection(const GenerationalIndex &id, bool blocked) = 0;
    virtual bool isConnectionActive(const GenerationalIndex &id) const noexcept = 0;
    virtual bool isConnectionBlocked(const GenerationalIndex &id) const = 0;
    // The signal lets go of its store (Signal::Impl::release). Virtual, so that a signal that is
    // destroyed or overwritten does not make every file compile the whole store of its arguments.
    virtual void releaseBySignal(bool disconnect) noexcept = 0;
};

} // namespace Private

// Names one connection of a signal. It refers to the signal only weakly, so it stays safe to use
// after the signal is gone. Destroying or overwriting a handle never disconnects.
class ConnectionHandle
{
public:
    ConnectionHandle() = default;
    ConnectionHandle(std::weak_ptr<Private::SignalImplBase> signal, std::optional<GenerationalIndex> id)
        : m_signal(std::move(signal))
        , m_id(id)
    {
    }

    // Disconnects when the signal still exists and the connection is active, then forgets the
    // signal (the id is kept).
    void disconnect() noexcept
    {
        if (m_id) {
            if (auto signal = m_signal.lock(); signal && signal->isConnectionActive(*m_id))
                signal->disconnect(*this);
        }
        m_signal.reset();
    }

    bool isActive() const noexcept
    {
        if (!m_id)
            return false;
        auto signal = m_signal.lock();
        return signal && signal->isConnectionActive(*m_id);
    }

    // Returns the previous blocked state; throws std::out_of_range when the handle names no live
    // connection.
    bool block(bool blocked)
    {
        auto signal = m_signal.lock();
        if (!signal || !m_id)
            Private::throwNoSuchConnection();
        return signal->blockConnection(*m_id, blocked);
    }

    bool isBlocked() const
    {
        auto signal = m_signal.lock();
        if (!signal || !m_id)
            Private::throwNoSuchConnection();
        return signal->isConnectionBlocked(*m_id);
    }

    const std::optional<GenerationalIndex> &id() const noexcept { return m_id; }
    std::shared_ptr<Private::SignalImplBase> signal() const noexcept { return m_signal.lock(); }

    // Equal when both lead to the same live signal with the same id; handles whose signal is gone
    // (or that were disconnected) are equal only when neither carries an id.
    friend bool operator==(const ConnectionHandle &a, const ConnectionHandle &b) noexcept
    {
        const auto signalA = a.m_signal.lock();
        const auto signalB = b.m_signal.lock();
        if (signalA && signalB)
            return signalA == signalB && a.m_id == b.m_id;
        return !signalA && !signalB && !a.m_id && !b.m_id;
    }

private:
    std::weak_ptr<Private::SignalImplBase> m_signal;
    std::optional<GenerationalIndex> m_id;
};

// Holds one connection and disconnects it when destroyed or given another one.
class OwnedConnection
{
public:
    OwnedConnection() = default;
    OwnedConnection(ConnectionHandle handle) // NOLINT: taking over a fresh handle reads naturally
        : m_handle(std::move(handle))
    {
    }
    OwnedConnection(const OwnedConnection &) = delete;
    OwnedConnection &operator=(const OwnedConnection &) = delete;
    OwnedConnection(OwnedConnection &&other) noexcept
        : m_handle(std::exchange(other.m_handle, {}))
    {
    }
    OwnedConnection &operator=(OwnedConnection &&other) noexcept
    {
        if (this != &other) {
            m_handle.disconnect();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    OwnedConnection &operator=(ConnectionHandle handle) noexcept
    {
        m_handle.disconnect();
        m_handle = std::move(handle);
        return *this;
    }
    ~OwnedConnection() { m_handle.disconnect(); }

    void disconnect() noexcept { m_handle.disconnect(); }
    // Gives the connection up without disconnecting it.
    ConnectionHandle release() noexcept { return std::exchange(m_handle, {}); }
    const ConnectionHandle &handle() const noexcept { return m_handle; }

private:
    ConnectionHandle m_handle;
};

} // namespace VelBindings
