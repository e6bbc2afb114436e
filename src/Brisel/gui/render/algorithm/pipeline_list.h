#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace Brisel::Render {

struct GraphicsPipeline;

// A renderable's pipelines, one per render phase. Up to InlineCapacity of them sit inside the list
// itself: the per-frame walk over thousands of renderables then reads them together with the rest of
// the renderable instead of following one heap pointer each. Longer lists live on the heap.
class PipelineList
{
public:
    using value_type = GraphicsPipeline *;
    using size_type = size_t;
    using reference = value_type &;
    using const_reference = value_type const &;
    using iterator = value_type *;
    using const_iterator = value_type const *;

    // Enough for every phase list the program builds.
    static constexpr size_t InlineCapacity = 8;

    PipelineList() = default;
    PipelineList(const PipelineList &other) { copyFrom(other); }
    PipelineList(PipelineList &&other) noexcept { takeFrom(other); }
    PipelineList &operator=(const PipelineList &other)
    {
        if (this != &other) {
            clear();
            copyFrom(other);
        }
        return *this;
    }
    PipelineList &operator=(PipelineList &&other) noexcept
    {
        if (this != &other) {
            clear();
            takeFrom(other);
        }
        return *this;
    }
    ~PipelineList() { clear(); }

    // Replaces the list by count copies of value.
    void assign(size_t count, value_type value)
    {
        if (count != m_size) {
            clear();
            if (count > InlineCapacity)
                m_heap = new value_type[count];
            m_size = count;
        }
        std::fill_n(data(), count, value);
    }

    void clear()
    {
        if (onHeap())
            delete[] m_heap;
        m_size = 0;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    value_type *data() { return onHeap() ? m_heap : m_inline; }
    const value_type *data() const { return onHeap() ? m_heap : m_inline; }

    reference operator[](size_t index) { return data()[index]; }
    const_reference operator[](size_t index) const { return data()[index]; }
    reference at(size_t index)
    {
        checkIndex(index);
        return data()[index];
    }
    const_reference at(size_t index) const
    {
        checkIndex(index);
        return data()[index];
    }
    reference front() { return data()[0]; }
    const_reference front() const { return data()[0]; }

    iterator begin() { return data(); }
    iterator end() { return data() + m_size; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + m_size; }

private:
    bool onHeap() const { return m_size > InlineCapacity; }

    void checkIndex(size_t index) const
    {
        if (index >= m_size)
            throw std::out_of_range("PipelineList index out of range");
    }

    // Both expect this list empty.
    void copyFrom(const PipelineList &other)
    {
        if (other.onHeap())
            m_heap = new value_type[other.m_size];
        m_size = other.m_size;
        std::copy_n(other.data(), other.m_size, data());
    }
    void takeFrom(PipelineList &other)
    {
        if (other.onHeap())
            m_heap = other.m_heap;
        else
            std::copy_n(other.m_inline, other.m_size, m_inline);
        m_size = other.m_size;
        other.m_size = 0;
    }

    union {
        value_type m_inline[InlineCapacity] = {};
        value_type *m_heap;
    };
    size_t m_size = 0;
};

} // namespace Brisel::Render
