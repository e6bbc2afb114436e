#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace VelGpu {

// Generational pool of records held by value. A removed record stays in place until its slot is
// reused, and the slot's generation moves on so that old handles resolve to nothing. Records move
// in memory only when the pool grows, which doubles its capacity. Not thread-safe.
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

    // Members go in reverse order: free indices, generations, then every record, live or dead.
    ~Pool() = default;

    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    template<typename... Args>
    H emplace(Args &&...args)
    {
        const uint32_t live = static_cast<uint32_t>(m_data.size() - m_freeIndices.size());
        if (live >= m_capacity) {
            m_capacity *= 2;
            if (m_capacity == 0)
                m_capacity = 1;
            reserve();
        }
        if (m_freeIndices.empty()) {
            m_data.emplace_back(std::forward<Args>(args)...);
            m_generations.push_back(Slot{ 1, true });
            return H{ static_cast<uint32_t>(m_data.size() - 1), 1 };
        }
        const uint32_t index = m_freeIndices.back();
        m_freeIndices.pop_back();
        Slot &slot = m_generations[index];
        slot.alive = true;
        m_data[index] = T(std::forward<Args>(args)...);
        return H{ index, slot.generation };
    }

    T *get(const H &handle)
    {
        // The generations array has the length of data and cheaper elements to count.
        if (handle.index >= m_generations.size())
            return nullptr;
        const Slot &slot = m_generations[handle.index];
        if (slot.generation != handle.generation || !slot.alive)
            return nullptr;
        return m_data.data() + handle.index;
    }

    const T *get(const H &handle) const { return const_cast<Pool *>(this)->get(handle); }

    void remove(const H &handle)
    {
        if (handle.index >= m_data.size())
            return;
        Slot &slot = m_generations[handle.index];
        if (slot.generation != handle.generation || !slot.alive)
            return;
        slot.alive = false;
        ++slot.generation;
        m_freeIndices.push_back(handle.index);
    }

    uint32_t capacity() const { return m_capacity; }
    uint32_t liveCount() const { return static_cast<uint32_t>(m_data.size() - m_freeIndices.size()); }

    // Visits every live record with its handle, in slot order.
    template<typename Function>
    void forEach(Function &&function)
    {
        for (uint32_t i = 0; i < m_data.size(); ++i) {
            if (m_generations[i].alive)
                function(H{ i, m_generations[i].generation }, m_data[i]);
        }
    }

private:
    struct Slot {
        uint32_t generation;
        bool alive;
    };

    void reserve()
    {
        m_data.reserve(m_capacity);
        m_generations.reserve(m_capacity);
        m_freeIndices.reserve(m_capacity);
    }

    std::vector<T> m_data;
    std::vector<Slot> m_generations;
    std::vector<uint32_t> m_freeIndices;
    uint32_t m_capacity;
};

} // namespace VelGpu
