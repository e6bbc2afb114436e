#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace Brisel {

// Read-only view of a vector of owning pointers that hands out plain pointers, so owners can expose
// their children without giving the ownership away or copying the list.
template<typename T>
class PointerView
{
public:
    using Storage = std::vector<std::unique_ptr<T>>;

    class iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T *;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = T *;

        iterator() = default;
        explicit iterator(typename Storage::const_iterator it) : m_it(it) { }

        T *operator*() const { return m_it->get(); }
        T *operator[](difference_type n) const { return m_it[n].get(); }
        iterator &operator++() { ++m_it; return *this; }
        iterator operator++(int) { iterator old = *this; ++m_it; return old; }
        iterator &operator--() { --m_it; return *this; }
        iterator operator--(int) { iterator old = *this; --m_it; return old; }
        iterator &operator+=(difference_type n) { m_it += n; return *this; }
        iterator &operator-=(difference_type n) { m_it -= n; return *this; }
        friend iterator operator+(iterator it, difference_type n) { return it += n; }
        friend iterator operator+(difference_type n, iterator it) { return it += n; }
        friend iterator operator-(iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const iterator &a, const iterator &b) { return a.m_it - b.m_it; }
        friend bool operator==(const iterator &a, const iterator &b) { return a.m_it == b.m_it; }
        friend auto operator<=>(const iterator &a, const iterator &b) { return a.m_it <=> b.m_it; }

    private:
        typename Storage::const_iterator m_it;
    };

    explicit PointerView(const Storage &storage) : m_storage(&storage) { }

    iterator begin() const { return iterator(m_storage->begin()); }
    iterator end() const { return iterator(m_storage->end()); }
    std::size_t size() const { return m_storage->size(); }
    bool empty() const { return m_storage->empty(); }
    T *operator[](std::size_t i) const { return (*m_storage)[i].get(); }
    T *front() const { return m_storage->front().get(); }
    T *back() const { return m_storage->back().get(); }

private:
    const Storage *m_storage;
};

} // namespace Brisel
