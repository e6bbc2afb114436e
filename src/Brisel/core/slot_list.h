#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Brisel {

// A list of pointers in order of appending from which any entry goes in constant time: it leaves a
// hole, and the list closes up once holes are half of it or before it is read. Whoever appends
// keeps the returned slot and is told, through onMoved(pointer, newSlot), the new slot of every
// entry that moves. Null pointers cannot be appended (a hole is a null).
template<typename T>
class SlotList
{
public:
    static constexpr std::size_t NoSlot = static_cast<std::size_t>(-1);

    std::size_t append(T *object)
    {
        m_items.push_back(object);
        return m_items.size() - 1;
    }

    template<typename OnMoved>
    void erase(std::size_t slot, OnMoved &&onMoved)
    {
        m_items[slot] = nullptr;
        ++m_holes;
        if (m_holes * 2 > m_items.size())
            closeUp(onMoved);
    }

    bool empty() const { return m_items.size() == m_holes; }
    std::size_t size() const { return m_items.size() - m_holes; }

    // The entries in order, without holes.
    template<typename OnMoved>
    const std::vector<T *> &items(OnMoved &&onMoved)
    {
        if (m_holes)
            closeUp(onMoved);
        return m_items;
    }

    // Empties the list and hands its entries over in order; their slots are the caller's to forget.
    std::vector<T *> take()
    {
        if (m_holes)
            std::erase(m_items, nullptr);
        m_holes = 0;
        return std::exchange(m_items, {});
    }

    void clear()
    {
        m_items.clear();
        m_holes = 0;
    }

private:
    template<typename OnMoved>
    void closeUp(OnMoved &onMoved)
    {
        std::size_t next = 0;
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            T *object = m_items[i];
            if (!object)
                continue;
            if (i != next) {
                m_items[next] = object;
                onMoved(object, next);
            }
            ++next;
        }
        m_items.resize(next);
        m_holes = 0;
    }

    std::vector<T *> m_items;
    std::size_t m_holes = 0;
};

// A set of pointers that keeps them in order of insertion; inserting, finding and removing one
// take constant time (amortised). A removed pointer is used as a key only: it may dangle.
template<typename T>
class OrderedPointerSet
{
public:
    // False, and nothing else, when the pointer is in the set already. Null is never inserted.
    bool insert(T *object)
    {
        if (!object)
            return false;
        auto [it, inserted] = m_slots.try_emplace(object, 0);
        if (!inserted)
            return false;
        it->second = m_list.append(object);
        return true;
    }

    // False when the pointer was not in the set.
    bool erase(const T *object)
    {
        auto it = m_slots.find(const_cast<T *>(object));
        if (it == m_slots.end())
            return false;
        const std::size_t slot = it->second;
        m_slots.erase(it);
        m_list.erase(slot, slotMover());
        return true;
    }

    bool contains(const T *object) const { return m_slots.contains(const_cast<T *>(object)); }
    bool empty() const { return m_slots.empty(); }
    std::size_t size() const { return m_slots.size(); }

    // In order of insertion. Changing the set invalidates the reference's iterators.
    const std::vector<T *> &items() const { return m_list.items(slotMover()); }

    void clear()
    {
        m_slots.clear();
        m_list.clear();
    }

private:
    auto slotMover() const
    {
        return [this](T *object, std::size_t slot) { m_slots.find(object)->second = slot; };
    }

    // Reading the list closes up its holes, which moves entries and so their slots: mutable.
    mutable std::unordered_map<T *, std::size_t> m_slots;
    mutable SlotList<T> m_list;
};

} // namespace Brisel
