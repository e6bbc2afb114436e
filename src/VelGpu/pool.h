#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace VelGpu {

// Generational pool of records held by value. A removed record stays in place until its slot is
// reused, and the slot's generation moves on so that old handles resolve to nothing. Records move
// in memory only when the pool grows, which doubles its capacity. Not thread-safe.
//
// Each slot keeps its generation right before its record, so that a lookup reads one place.
//
// The record type may be incomplete where the pool is declared; it must be complete where the
// pool is constructed, destroyed or used.
template<typename T, typename H>
class Pool
{
public:
    explicit Pool(uint32_t initialCapacity)
        : m_capacity(initialCapacity)
    {
        reserve();
    }

    // Members go in reverse order: free indices, then every slot with its record, live or dead.
    ~Pool() = default;

    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    template<typename... Args>
    H emplace(Args &&...args)
    {
        const uint32_t live = static_cast<uint32_t>(m_slots.size() - m_freeIndices.size());
        if (live >= m_capacity) {
            m_capacity *= 2;
            if (m_capacity == 0)
                m_capacity = 1;
            reserve();
        }
        if (m_freeIndices.empty()) {
            m_slots.push_back(Slot{ 1, true, T(std::forward<Args>(args)...) });
            return H{ static_cast<uint32_t>(m_slots.size() - 1), 1 };
        }
        const uint32_t index = m_freeIndices.back();
        m_freeIndices.pop_back();
        Slot &slot = m_slots[index];
        slot.alive = true;
        slot.record = T(std::forward<Args>(args)...);
        return H{ index, slot.generation };
    }

    T *get(const H &handle)
    {
        if (handle.index >= m_slots.size())
            return nullptr;
        Slot &slot = m_slots[handle.index];
        // A dead slot's generation is the one its next record will get, which no handle carries yet.
        if (slot.generation != handle.generation)
            return nullptr;
        return &slot.record;
    }

    const T *get(const H &handle) const { return const_cast<Pool *>(this)->get(handle); }

    void remove(const H &handle)
    {
        if (handle.index >= m_slots.size())
            return;
        Slot &slot = m_slots[handle.index];
        if (slot.generation != handle.generation || !slot.alive)
            return;
        slot.alive = false;
        // Generation 0 is the null handle's: it is skipped when the count wraps.
        if (++slot.generation == 0)
            slot.generation = 1;
        m_freeIndices.push_back(handle.index);
    }

    uint32_t capacity() const { return m_capacity; }
    uint32_t liveCount() const { return static_cast<uint32_t>(m_slots.size() - m_freeIndices.size()); }

    // Visits every live record with its handle, in slot order.
    template<typename Function>
    void forEach(Function &&function)
    {
        for (uint32_t i = 0; i < m_slots.size(); ++i) {
            if (m_slots[i].alive)
                function(H{ i, m_slots[i].generation }, m_slots[i].record);
        }
    }

private:
    struct Slot {
        uint32_t generation;
        bool alive;
        T record;
    };

    void reserve()
    {
        m_slots.reserve(m_capacity);
        m_freeIndices.reserve(m_capacity);
    }

    std::vector<Slot> m_slots;
    std::vector<uint32_t> m_freeIndices;
    uint32_t m_capacity;
};

} // namespace VelGpu
