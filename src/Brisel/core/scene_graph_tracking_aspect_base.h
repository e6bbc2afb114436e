#pragma once

#include <Brisel/core/aspect.h>
#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/scene_graph_tracker.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Brisel {

// The tracker class an aspect uses for type T; an aspect specialises this for the types whose
// tracker does more than the plain SceneGraphTracker (the entity, owners of related resources).
template<typename AspectType, typename T>
struct TrackerFor {
    using type = SceneGraphTracker<AspectType, T>;
};

// Base of an aspect that tracks objects of the listed types: one tracker per type and a dirty mask
// in which the tracker of the i-th type sets the bit 1 << i while it may have something to drain.
// The concrete aspect passes itself to the constructor (the trackers keep that pointer) and
// implements onTick, where it drains the trackers.
template<typename AspectType, typename... Ts>
class SceneGraphTrackingAspectBase : public Aspect
{
    static_assert(sizeof...(Ts) <= 32, "The dirty mask has 32 bits");

public:
    template<typename T>
    using TrackerType = typename TrackerFor<AspectType, T>::type;

    explicit SceneGraphTrackingAspectBase(AspectType *self)
        : m_trackers(std::make_unique<TrackerType<Ts>>(self)...)
    {
    }

    // The trackers go in type-list order.
    ~SceneGraphTrackingAspectBase() override
    {
        destroyTrackers(std::index_sequence_for<Ts...>{});
    }

    template<typename T>
    TrackerType<T> *tracker() const
    {
        return std::get<indexOf<T>()>(m_trackers).get();
    }

    template<typename T>
    static constexpr uint32_t dirtyBit()
    {
        return uint32_t(1) << indexOf<T>();
    }

    // A change of the scene: the engine, when it runs on demand, draws a frame for it.
    template<typename T>
    void markDirty()
    {
        m_dirtyMask |= dirtyBit<T>();
        if (AspectEngine *owner = engine())
            owner->requestFrame();
    }

    template<typename T>
    void clearDirty()
    {
        m_dirtyMask &= ~dirtyBit<T>();
    }

    uint32_t dirtyMask() const { return m_dirtyMask; }
    void setDirtyMask(uint32_t mask) { m_dirtyMask = mask; }

    // Clears every tracker, in type-list order; the dirty mask is left alone.
    void clearTrackers()
    {
        std::apply([](auto &...trackers) { (trackers->clear(), ...); }, m_trackers);
    }

private:
    template<typename T>
    static constexpr std::size_t indexOf()
    {
        constexpr bool matches[] = { std::is_same_v<T, Ts>... };
        for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
            if (matches[i])
                return i;
        }
        static_assert((std::is_same_v<T, Ts> || ...), "The aspect does not track this type");
        return 0;
    }

    template<std::size_t... I>
    void destroyTrackers(std::index_sequence<I...>)
    {
        (std::get<I>(m_trackers).reset(), ...);
    }

    std::tuple<std::unique_ptr<TrackerType<Ts>>...> m_trackers;
    uint32_t m_dirtyMask = 0;
};

} // namespace Brisel
