#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace VelBindings {

struct GenerationalIndex {
    uint32_t index = 0;
    uint32_t generation = 0;

    friend bool operator==(const GenerationalIndex &, const GenerationalIndex &) = default;
};

class GenerationalIndexAllocator
{
public:
    GenerationalIndex allocateIndex()
    {
        if (!m_freeIndices.empty()) {
            const uint32_t index = m_freeIndices.back();
            m_freeIndices.pop_back();
            Entry &entry = m_entries[index];
            ++entry.generation; // wraps at 32 bits by design
            entry.live = true;
            return { index, entry.generation };
        }
        // One index value is kept back so that a record count always fits in 32 bits.
        constexpr std::size_t maximumRecords = 4294967294u;
        if (m_entries.size() >= maximumRecords) {
            throw std::length_error("Maximum number of values inside GenerationalIndexArray reached: " +
                                    std::to_string(m_entries.size()));
        }
        m_entries.push_back({ true, 0 });
        return { static_cast<uint32_t>(m_entries.size() - 1), 0 };
    }

    bool erase(GenerationalIndex id)
    {
        if (!isLive(id))
            return false;
        m_entries[id.index].live = false;
        m_freeIndices.push_back(id.index);
        return true;
    }

    bool isLive(GenerationalIndex id) const noexcept
    {
        return id.index < m_entries.size() && m_entries[id.index].live &&
                m_entries[id.index].generation == id.generation;
    }

    std::size_t recordCount() const noexcept { return m_entries.size(); }

private:
    struct Entry {
        bool live = false;
        uint32_t generation = 0;
    };
    std::vector<Entry> m_entries;
    std::vector<uint32_t> m_freeIndices;
};

namespace Private {

// Growable array whose elements never move: the first element is held inline and segment k
// (k >= 1) holds 2^k elements, so appending allocates a new segment instead of relocating the old
// ones. A slot that is running while its signal gains connections therefore keeps a valid function
// object, and a signal with one connection needs no storage beyond its own.
template<typename T>
class StableArray
{
public:
    std::size_t size() const noexcept { return m_size; }

    T &operator[](std::size_t position) noexcept
    {
        if (position == 0)
            return m_first;
        const auto [segment, offset] = locate(position);
        return (*m_segments)[segment - 1][offset];
    }
    const T &operator[](std::size_t position) const noexcept
    {
        return const_cast<StableArray &>(*this)[position];
    }

    void resize(std::size_t size)
    {
        while (capacity() < size) {
            if (!m_segments)
                m_segments = std::make_unique<std::vector<std::unique_ptr<T[]>>>();
            m_segments->push_back(std::make_unique<T[]>(std::size_t(1) << (m_segments->size() + 1)));
        }
        m_size = std::max(m_size, size);
    }

    // Calls f(position, element) for positions [0, count) segment by segment. Inlined into its
    // caller: emitting a signal is this loop.
    template<typename F>
    [[gnu::always_inline]] void forEach(std::size_t count, F &&f)
    {
        if (count == 0)
            return;
        f(std::size_t(0), m_first);
        std::size_t position = 1;
        for (std::size_t segment = 1; position < count; ++segment) {
            T *elements = (*m_segments)[segment - 1].get();
            const std::size_t segmentEnd = std::min(count, (std::size_t(2) << segment) - 1);
            for (; position < segmentEnd; ++position)
                f(position, elements[position - ((std::size_t(1) << segment) - 1)]);
        }
    }

private:
    std::size_t capacity() const noexcept
    {
        return (std::size_t(2) << (m_segments ? m_segments->size() : 0)) - 1;
    }

    static std::pair<std::size_t, std::size_t> locate(std::size_t position) noexcept
    {
        const std::size_t segment = std::bit_width(position + 1) - 1;
        return { segment, position + 1 - (std::size_t(1) << segment) };
    }

    T m_first{};
    std::unique_ptr<std::vector<std::unique_ptr<T[]>>> m_segments;
    std::size_t m_size = 0;
};

} // namespace Private

// Values addressed by generational indices; an index that was freed and handed out again no
// longer finds the value stored under its previous generation. Stored values never move.
// Freed indices are handed out again last freed first.
template<typename T>
class GenerationalIndexArray
{
public:
    GenerationalIndex allocateIndex()
    {
        if (m_firstFree != noneFree) {
            const uint32_t index = m_firstFree;
            Slot &slot = m_slots[index];
            m_firstFree = slot.nextFree;
            ++slot.generation; // wraps at 32 bits by design
            slot.value.emplace();
            return { index, slot.generation };
        }
        // One index value is kept back so that a record count always fits in 32 bits.
        constexpr std::size_t maximumRecords = 4294967294u;
        if (m_slots.size() >= maximumRecords) {
            throw std::length_error("Maximum number of values inside GenerationalIndexArray reached: " +
                                    std::to_string(m_slots.size()));
        }
        const auto index = static_cast<uint32_t>(m_slots.size());
        m_slots.resize(std::size_t(index) + 1);
        m_slots[index].value.emplace();
        return { index, 0 };
    }

    template<typename... ValueArgs>
    T &insertAt(GenerationalIndex id, ValueArgs &&...valueArgs)
    {
        if (id.index >= m_slots.size())
            m_slots.resize(std::size_t(id.index) + 1);
        Slot &slot = m_slots[id.index];
        slot.generation = id.generation;
        return slot.value.emplace(std::forward<ValueArgs>(valueArgs)...);
    }

    bool erase(GenerationalIndex id)
    {
        if (!isLive(id))
            return false;
        Slot &slot = m_slots[id.index];
        slot.nextFree = m_firstFree;
        m_firstFree = id.index;
        // Last: destroying the value may run code that reaches this array again.
        slot.value.reset();
        return true;
    }

    T *get(GenerationalIndex id) noexcept
    {
        if (id.index >= m_slots.size())
            return nullptr;
        Slot &slot = m_slots[id.index];
        if (!slot.value || slot.generation != id.generation)
            return nullptr;
        return &*slot.value;
    }
    const T *get(GenerationalIndex id) const noexcept
    {
        return const_cast<GenerationalIndexArray *>(this)->get(id);
    }

    std::optional<GenerationalIndex> indexAt(std::size_t position) const noexcept
    {
        if (position >= m_slots.size())
            return std::nullopt;
        const Slot &slot = m_slots[position];
        if (!slot.value)
            return std::nullopt;
        return GenerationalIndex{ static_cast<uint32_t>(position), slot.generation };
    }

    std::size_t valueCount() const noexcept { return m_slots.size(); }

    // Calls f(position, value) for every engaged position below count, in ascending order.
    template<typename F>
    [[gnu::always_inline]] void forEachValue(std::size_t count, F &&f)
    {
        m_slots.forEach(count, [&f](std::size_t position, Slot &slot) {
            if (slot.value)
                f(position, *slot.value);
        });
    }

private:
    static constexpr uint32_t noneFree = 0xffffffffu;

    // A slot's index is handed out exactly while it holds a value (a default one until insertAt).
    struct Slot {
        uint32_t generation = 0;
        // While the index is free: the next free index.
        uint32_t nextFree = noneFree;
        std::optional<T> value;
    };

    bool isLive(GenerationalIndex id) const noexcept
    {
        return id.index < m_slots.size() && m_slots[id.index].value && m_slots[id.index].generation == id.generation;
    }

    Private::StableArray<Slot> m_slots;
    uint32_t m_firstFree = noneFree;
};

} // namespace VelBindings
