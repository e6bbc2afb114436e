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

// Growable array whose elements never move: segment k holds 2^k elements, so appending allocates
// a new segment instead of relocating the old ones. A slot that is running while its signal gains
// connections therefore keeps a valid function object.
template<typename T>
class StableArray
{
public:
    std::size_t size() const noexcept { return m_size; }

    T &operator[](std::size_t position) noexcept
    {
        const auto [segment, offset] = locate(position);
        return m_segments[segment][offset];
    }
    const T &operator[](std::size_t position) const noexcept
    {
        const auto [segment, offset] = locate(position);
        return m_segments[segment][offset];
    }

    void resize(std::size_t size)
    {
        while (capacity() < size)
            m_segments.push_back(std::make_unique<T[]>(std::size_t(1) << m_segments.size()));
        m_size = std::max(m_size, size);
    }

    // Calls f(position, element) for positions [0, count) segment by segment. Inlined into its
    // caller: emitting a signal is this loop.
    template<typename F>
    [[gnu::always_inline]] void forEach(std::size_t count, F &&f)
    {
        std::size_t position = 0;
        for (std::size_t segment = 0; position < count; ++segment) {
            T *elements = m_segments[segment].get();
            const std::size_t segmentEnd = std::min(count, (std::size_t(2) << segment) - 1);
            for (; position < segmentEnd; ++position)
                f(position, elements[position - ((std::size_t(1) << segment) - 1)]);
        }
    }

private:
    std::size_t capacity() const noexcept { return (std::size_t(1) << m_segments.size()) - 1; }

    static std::pair<std::size_t, std::size_t> locate(std::size_t position) noexcept
    {
        const std::size_t segment = std::bit_width(position + 1) - 1;
        return { segment, position + 1 - (std::size_t(1) << segment) };
    }

    std::vector<std::unique_ptr<T[]>> m_segments;
    std::size_t m_size = 0;
};

} // namespace Private

// Values addressed by generational indices; an index that was freed and handed out again no
// longer finds the value stored under its previous generation. Stored values never move.
template<typename T>
class GenerationalIndexArray
{
public:
    struct Entry {
        uint32_t generation = 0;
        T value;
    };

    GenerationalIndex allocateIndex() { return m_allocator.allocateIndex(); }

    template<typename... ValueArgs>
    T &insertAt(GenerationalIndex id, ValueArgs &&...valueArgs)
    {
        if (id.index >= m_values.size())
            m_values.resize(std::size_t(id.index) + 1);
        auto &slot = m_values[id.index];
        slot.emplace(Entry{ id.generation, T(std::forward<ValueArgs>(valueArgs)...) });
        return slot->value;
    }

    bool erase(GenerationalIndex id)
    {
        if (!m_allocator.erase(id))
            return false;
        if (id.index < m_values.size())
            m_values[id.index].reset();
        return true;
    }

    T *get(GenerationalIndex id) noexcept
    {
        if (id.index >= m_values.size())
            return nullptr;
        auto &slot = m_values[id.index];
        if (!slot || slot->generation != id.generation)
            return nullptr;
        return &slot->value;
    }
    const T *get(GenerationalIndex id) const noexcept
    {
        return const_cast<GenerationalIndexArray *>(this)->get(id);
    }

    std::optional<GenerationalIndex> indexAt(std::size_t position) const noexcept
    {
        if (position >= m_values.size())
            return std::nullopt;
        const auto &slot = m_values[position];
        if (!slot)
            return std::nullopt;
        const GenerationalIndex id{ static_cast<uint32_t>(position), slot->generation };
        if (!m_allocator.isLive(id))
            return std::nullopt;
        return id;
    }

    std::size_t valueCount() const noexcept { return m_values.size(); }

    // Calls f(position, value) for every engaged position below count, in ascending order.
    template<typename F>
    [[gnu::always_inline]] void forEachValue(std::size_t count, F &&f)
    {
        m_values.forEach(count, [&f](std::size_t position, std::optional<Entry> &slot) {
            if (slot)
                f(position, slot->value);
        });
    }

private:
    Private::StableArray<std::optional<Entry>> m_values;
    GenerationalIndexAllocator m_allocator;
};

} // namespace VelBindings
