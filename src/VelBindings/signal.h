#pragma once

#include <VelBindings/connection_evaluator.h>
#include <VelBindings/connection_handle.h>
#include <VelBindings/generational_index.h>

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

namespace VelBindings {

namespace Private {

// Stands for the N-th signal argument (counting from 1) when binding a member function.
template<int N>
struct placeholder {
};

} // namespace Private

// One connected slot. A connection has either a slot or a reflective slot, which also receives a
// handle naming the connection itself. Reflective slots are rare (deferred connections are made of
// them), so they and their evaluator live apart and a plain connection stays small.
template<typename... Args>
struct Connection {
    struct Reflective {
        std::function<void(ConnectionHandle &, Args...)> slot;
        // Holds the deferred invocations of this connection; empty for a plain reflective slot.
        std::weak_ptr<ConnectionEvaluator> evaluator;
    };

    std::function<void(Args...)> slot;
    std::unique_ptr<Reflective> reflective;
    bool blocked = false;
    bool toBeDisconnected = false;
};

// Synchronous notification: emit calls every connected, unblocked slot at once, on the emitting
// thread, in connection-index order. Connection storage is created by the first connect, so a
// signal nobody listens to costs one null pointer.
template<typename... Args>
class Signal
{
public:
    class Impl final : public Private::SignalImplBase
    {
    public:
        GenerationalIndex connect(std::function<void(Args...)> slot)
        {
            const GenerationalIndex id = m_connections.allocateIndex();
            m_connections.insertAt(id).slot = std::move(slot);
            return id;
        }

        GenerationalIndex connectReflective(std::function<void(ConnectionHandle &, Args...)> slot,
                                            std::weak_ptr<ConnectionEvaluator> evaluator = {})
        {
            auto reflective = std::make_unique<typename Connection<Args...>::Reflective>(std::move(slot), std::move(evaluator));
            const GenerationalIndex id = m_connections.allocateIndex();
            m_connections.insertAt(id).reflective = std::move(reflective);
            return id;
        }

        // Out of line: a property's store then stays small enough to inline where it is used.
        [[gnu::noinline]] void emit(Args... args)
        {
            if (m_isEmitting)
                throw std::runtime_error("Signal is already emitting, nested emits are not supported!");
            // Also on the way out of a throwing slot: the signal stays usable and the connections
            // flagged so far are removed.
            EmitGuard guard{ *this };
            m_isEmitting = true;
            // Connections made from here on at positions beyond the current end wait for the next
            // emission.
            const std::size_t count = m_connections.valueCount();
            m_connections.forEachValue(count, [&](std::size_t position, Connection<Args...> &connection) {
                // A connection disconnected by an earlier slot may belong to an object that is gone.
                if (connection.blocked || connection.toBeDisconnected)
                    return;
                if (connection.slot)
                    connection.slot(args...);
                else if (connection.reflective)
                    callReflectiveSlot(position, connection, args...);
            });
        }

        void disconnectAll() noexcept
        {
            const auto keepAlive = shared_from_this();
            const std::size_t count = m_connections.valueCount();
            for (std::size_t position = 0; position < count; ++position) {
                if (const auto id = m_connections.indexAt(position))
                    disconnect(ConnectionHandle(keepAlive, id));
            }
        }

        void disconnect(const ConnectionHandle &handle) noexcept override
        {
            if (handle.id())
                disconnect(*handle.id());
        }

        // The same for the one who knows the connection's id (and that this is its signal).
        void disconnect(GenerationalIndex id) noexcept
        {
            Connection<Args...> *connection = m_connections.get(id);
            if (connection && m_isEmitting) {
                connection->toBeDisconnected = true;
                m_disconnectedDuringEmit = true;
                return;
            }
            if (connection && connection->reflective) {
                if (auto evaluator = connection->reflective->evaluator.lock())
                    evaluator->removeQueuedInvocations(ConnectionHandle(weak_from_this(), id));
            }
            m_connections.erase(id);
        }

        bool blockConnection(const GenerationalIndex &id, bool blocked) override
        {
            Connection<Args...> *connection = m_connections.get(id);
            if (!connection)
                Private::throwNoSuchConnection();
            return std::exchange(connection->blocked, blocked);
        }

        bool isConnectionActive(const GenerationalIndex &id) const noexcept override
        {
            return m_connections.get(id) != nullptr;
        }

        bool isConnectionBlocked(const GenerationalIndex &id) const override
        {
            const Connection<Args...> *connection = m_connections.get(id);
            if (!connection)
                Private::throwNoSuchConnection();
            return connection->blocked;
        }

        bool isEmitting() const noexcept { return m_isEmitting; }

        // Made by the signal's first connect; the store holds the signal's own reference to itself.
        static Impl *create()
        {
            auto impl = std::make_shared<Impl>();
            impl->m_owner = impl;
            return impl.get();
        }

        // The signal lets go of its store. While the store emits (a slot destroyed or overwrote the
        // signal) every connection is flagged, and the store lives on until the emission has
        // unwound. Without an emission the store goes at once unless handles are using it.
        static void release(Impl *impl, bool disconnect) noexcept
        {
            if (impl->m_isEmitting) {
                impl->disconnectAll();
                impl->m_retired = true;
                impl->m_disconnectedDuringEmit = true;
                return;
            }
            if (disconnect)
                impl->disconnectAll();
            // Last: this may destroy the store.
            std::shared_ptr<Impl> owner = std::move(impl->m_owner);
        }

        void releaseBySignal(bool disconnect) noexcept override { release(this, disconnect); }

        std::weak_ptr<Impl> weakSelf() const noexcept { return m_owner; }

    private:
        struct EmitGuard {
            Impl &impl;
            ~EmitGuard()
            {
                impl.m_isEmitting = false;
                if (impl.m_disconnectedDuringEmit)
                    impl.finishDisturbedEmission();
            }
        };

        [[gnu::noinline]] void callReflectiveSlot(std::size_t position, Connection<Args...> &connection, Args... args)
        {
            if (const auto id = m_connections.indexAt(position)) {
                ConnectionHandle handle(weak_from_this(), id);
                connection.reflective->slot(handle, args...);
            }
        }

        // Removes the connections flagged during the emission; releases a retired store last, as
        // that may destroy this.
        [[gnu::noinline]] void finishDisturbedEmission() noexcept
        {
            removeFlaggedConnections();
            if (m_retired)
                std::shared_ptr<Impl> owner = std::move(m_owner);
        }

        void removeFlaggedConnections() noexcept
        {
            m_disconnectedDuringEmit = false;
            // Every position, including connections made during the emission.
            const std::size_t count = m_connections.valueCount();
            for (std::size_t position = 0; position < count; ++position) {
                const auto id = m_connections.indexAt(position);
                if (id && m_connections.get(*id)->toBeDisconnected)
                    disconnect(ConnectionHandle(weak_from_this(), id));
            }
        }

        GenerationalIndexArray<Connection<Args...>> m_connections;
        // The signal's reference: a signal is one pointer wide, and handles refer to its store
        // weakly. Kept past the signal's end only by a store retired while emitting.
        std::shared_ptr<Impl> m_owner;
        bool m_isEmitting = false;
        bool m_disconnectedDuringEmit = false;
        // The signal let go of the store while it emitted.
        bool m_retired = false;
    };

    Signal() = default;
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;
    // Moving hands the connections over; the destination's previous connections are dropped.
    Signal(Signal &&other) noexcept
        : m_impl(std::exchange(other.m_impl, nullptr))
    {
    }
    Signal &operator=(Signal &&other) noexcept
    {
        if (this != &other) {
            if (m_impl)
                releaseStore(false);
            m_impl = std::exchange(other.m_impl, nullptr);
        }
        return *this;
    }
    ~Signal()
    {
        if (m_impl)
            releaseStore(true);
    }

    // slot: callable with the signal's arguments, or with none of them (they are then ignored).
    template<typename Slot>
        requires std::invocable<Slot &, Args...> || std::invocable<Slot &>
    ConnectionHandle connect(Slot &&slot)
    {
        Impl &impl = ensureImpl();
        GenerationalIndex id;
        if constexpr (std::invocable<Slot &, Args...>) {
            id = impl.connect(std::function<void(Args...)>(std::forward<Slot>(slot)));
        } else {
            id = impl.connect([slot = std::forward<Slot>(slot)](Args...) mutable { std::invoke(slot); });
        }
        return ConnectionHandle(impl.weakSelf(), id);
    }

    // Calls a member function on object with the signal's arguments; each argument converts to the
    // member's parameter type.
    template<typename Class, typename Result, typename... Params, typename Object>
        requires std::convertible_to<Object *, Class *>
    ConnectionHandle connect(Result (Class::*member)(Params...), Object *object)
    {
        static_assert(sizeof...(Params) <= sizeof...(Args), "The member takes more arguments than the signal has");
        return connectMember(member, static_cast<Class *>(object), std::make_index_sequence<sizeof...(Params)>{});
    }
    template<typename Class, typename Result, typename... Params, typename Object>
        requires std::convertible_to<Object *, const Class *>
    ConnectionHandle connect(Result (Class::*member)(Params...) const, Object *object)
    {
        static_assert(sizeof...(Params) <= sizeof...(Args), "The member takes more arguments than the signal has");
        return connectMember(member, static_cast<const Class *>(object), std::make_index_sequence<sizeof...(Params)>{});
    }

    // The slot also receives a handle naming its own connection.
    template<typename Slot>
        requires std::invocable<Slot &, ConnectionHandle &, Args...>
    ConnectionHandle connectReflective(Slot &&slot)
    {
        Impl &impl = ensureImpl();
        return ConnectionHandle(impl.weakSelf(), impl.connectReflective(std::forward<Slot>(slot)));
    }

    // The slot is not called by emit but queued with copies of the arguments on evaluator, whose
    // owner runs it later (evaluateQueuedInvocations). Disconnecting drops queued invocations.
    template<typename Slot>
        requires std::invocable<Slot &, Args...>
    ConnectionHandle connectDeferred(const std::shared_ptr<ConnectionEvaluator> &evaluator, Slot &&slot)
    {
        Impl &impl = ensureImpl();
        std::weak_ptr<ConnectionEvaluator> weakEvaluator = evaluator;
        auto shared = std::make_shared<std::decay_t<Slot>>(std::forward<Slot>(slot));
        auto reflective = [weakEvaluator, shared](ConnectionHandle &handle, Args... args) {
            if (auto target = weakEvaluator.lock()) {
                target->enqueue(handle, [shared, values = std::tuple<std::decay_t<Args>...>(args...)]() mutable {
                    std::apply(*shared, values);
                });
            }
        };
        return ConnectionHandle(impl.weakSelf(), impl.connectReflective(std::move(reflective), weakEvaluator));
    }

    void emit(Args... args) const
    {
        // Most emissions reach nobody (a property announces every change twice, and few of them are
        // watched by slots): the call stays off the caller's straight path.
        if (m_impl) [[unlikely]]
            m_impl->emit(args...);
    }

    void disconnect(const ConnectionHandle &handle) noexcept
    {
        if (m_impl && ownsConnectionOf(handle))
            m_impl->disconnect(handle);
    }
    void disconnectAll() noexcept
    {
        if (m_impl)
            m_impl->disconnectAll();
    }
    // Previous blocked state; std::out_of_range when the handle names no connection of this signal.
    bool blockConnection(const ConnectionHandle &handle, bool blocked)
    {
        if (!m_impl || !handle.id() || !ownsConnectionOf(handle))
            Private::throwNoSuchConnection();
        return m_impl->blockConnection(*handle.id(), blocked);
    }
    bool isConnectionActive(const ConnectionHandle &handle) const noexcept
    {
        return m_impl && handle.id() && ownsConnectionOf(handle) && m_impl->isConnectionActive(*handle.id());
    }
    bool isConnectionBlocked(const ConnectionHandle &handle) const
    {
        if (!m_impl || !handle.id() || !ownsConnectionOf(handle))
            Private::throwNoSuchConnection();
        return m_impl->isConnectionBlocked(*handle.id());
    }

    // The connection store, null until the first connect.
    Impl *impl() const noexcept { return m_impl; }

private:
    void releaseStore(bool disconnect) noexcept
    {
        static_cast<Private::SignalImplBase *>(m_impl)->releaseBySignal(disconnect);
    }

    Impl &ensureImpl()
    {
        if (!m_impl)
            m_impl = Impl::create();
        return *m_impl;
    }

    bool ownsConnectionOf(const ConnectionHandle &handle) const noexcept
    {
        const Private::SignalImplBase *store = m_impl;
        return store && handle.signal().get() == store;
    }

    template<typename Member, typename Object, std::size_t... I>
    ConnectionHandle connectMember(Member member, Object *object, std::index_sequence<I...>)
    {
        return connect([member, object](Args... args) {
            [[maybe_unused]] auto arguments = std::forward_as_tuple(args...);
            std::invoke(member, object, std::get<I>(arguments)...);
        });
    }

    Impl *m_impl = nullptr;
};

// Every property has one (destroyed); compiled once, in the library (property.cpp).
extern template class Signal<>;

} // namespace VelBindings

template<int N>
struct std::is_placeholder<VelBindings::Private::placeholder<N>> : std::integral_constant<int, N> {
};
