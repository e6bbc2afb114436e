#pragma once

#include <VelBindings/property_updater.h>
#include <VelBindings/signal.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace VelBindings {

class ReadOnlyProperty : public std::runtime_error
{
public:
    ReadOnlyProperty()
        : std::runtime_error("Cannot set value on a read-only property. This property likely holds the result of "
                             "a binding expression.")
    {
    }
};

template<typename T>
class Property;

namespace Private {

template<typename T>
class PropertyReader;

// Where a property's pass over its readers stands; a reader that leaves the list meanwhile moves it on.
template<typename T>
struct ReaderCursor {
    PropertyReader<T> *next = nullptr;
    // The last reader of the pass: readers added meanwhile wait for the next change.
    PropertyReader<T> *last = nullptr;
    // The property was destroyed, overwritten or moved away by a reader: the pass ends at once.
    bool stopped = false;
};

// A place that reads a property and must follow it: the property keeps a list of its readers and
// tells them when it moves (they follow) and when it is overwritten or destroyed (they forget it).
// A reader with a change hook is told of every change, in the order the readers came, before the
// property's valueChanged slots run: this is how binding leaves learn of their inputs, without a
// connection of their own. The list costs the property two pointers and no allocation: the first
// reader's previous is the last reader, so appending needs no pointer of its own.
template<typename T>
class PropertyReader
{
public:
    PropertyReader() = default;
    PropertyReader(const PropertyReader &) = delete;
    PropertyReader &operator=(const PropertyReader &) = delete;
    ~PropertyReader() { unlink(); }

    Property<T> *property() const noexcept { return m_property; }

protected:
    void link(Property<T> &property) noexcept
    {
        unlink();
        m_property = &property;
        m_next = nullptr;
        if (PropertyReader *first = property.m_firstReader) {
            m_previous = first->m_previous;
            m_previous->m_next = this;
            first->m_previous = this;
        } else {
            property.m_firstReader = this;
            m_previous = this;
        }
    }

    // Takes over other's place in its property's list, and its hook.
    void takeOver(PropertyReader &other) noexcept
    {
        m_changed = std::exchange(other.m_changed, nullptr);
        m_context = std::exchange(other.m_context, nullptr);
        if (Property<T> *property = other.m_property) {
            const bool wasFirst = property->m_firstReader == &other;
            m_property = property;
            m_previous = std::exchange(other.m_previous, nullptr);
            m_next = std::exchange(other.m_next, nullptr);
            other.m_property = nullptr;
            (wasFirst ? property->m_firstReader : m_previous->m_next) = this;
            // A last reader is named by the first one's previous (which may be this by now).
            (m_next ? m_next->m_previous : property->m_firstReader->m_previous) = this;
            if (ReaderCursor<T> *cursor = property->m_cursor) {
                if (cursor->next == &other)
                    cursor->next = this;
                if (cursor->last == &other)
                    cursor->last = this;
            }
        }
    }

    // From now on every change of the property calls changed(context).
    void setChangeHook(void *context, void (*changed)(void *)) noexcept
    {
        m_context = context;
        m_changed = changed;
    }

    void unlink() noexcept
    {
        if (!m_property)
            return;
        PropertyReader *first = m_property->m_firstReader;
        // The reader before this one in the list's order; none for the first.
        PropertyReader *before = this == first ? nullptr : m_previous;
        if (ReaderCursor<T> *cursor = m_property->m_cursor) {
            if (cursor->next == this)
                cursor->next = cursor->last == this ? nullptr : m_next;
            if (cursor->last == this)
                cursor->last = before;
        }
        if (before) {
            before->m_next = m_next;
            // The last reader leaving makes the one before it the last.
            (m_next ? m_next->m_previous : first->m_previous) = before;
        } else {
            m_property->m_firstReader = m_next;
            // The new first takes over the name of the last.
            if (m_next)
                m_next->m_previous = m_previous;
        }
        m_property = nullptr;
        m_next = nullptr;
        m_previous = nullptr;
    }

private:
    friend class Property<T>;

    Property<T> *m_property = nullptr;
    // For the first reader: the last one.
    PropertyReader *m_previous = nullptr;
    PropertyReader *m_next = nullptr;
    void (*m_changed)(void *) = nullptr;
    void *m_context = nullptr;
};

} // namespace Private

// One value that announces every change of it. Setting an equal value (T's operator==) does
// nothing. Once an updater (a binding) is installed, only the updater feeds the property.
// A property is identified by its address: it is used in place and never copied.
template<typename T>
class Property
{
public:
    Property()
        requires std::is_default_constructible_v<T>
        : m_value()
    {
    }
    Property(T value) // NOLINT: a property initialised from its value reads naturally
        : m_value(std::move(value))
    {
    }
    explicit Property(std::unique_ptr<PropertyUpdater<T>> updater)
        : m_value()
    {
        setUpdater(std::move(updater));
    }
    Property(const Property &) = delete;
    Property &operator=(const Property &) = delete;

    // Takes over value, signals and updater; observers of other learn the new location.
    Property(Property &&other)
        : m_updater(std::move(other.m_updater))
        , m_value(std::move(other.m_value))
        , valueAboutToChange(std::move(other.valueAboutToChange))
        , valueChanged(std::move(other.valueChanged))
        , destroyed(std::move(other.destroyed))
    {
        if (m_updater)
            m_updater->setTarget(*this);
        other.moved.emit(*this);
        takeReadersOf(other);
        moved = std::move(other.moved);
    }

    // Not noexcept: observers of both properties are told, and their slots may throw.
    Property &operator=(Property &&other)
    {
        if (this == &other)
            return *this;
        m_value = std::move(other.m_value);
        valueAboutToChange = std::move(other.valueAboutToChange);
        valueChanged = std::move(other.valueChanged);
        destroyed = std::move(other.destroyed);
        m_updater = std::move(other.m_updater);
        if (m_updater)
            m_updater->setTarget(*this);
        // Observers of this property learn that it was overwritten, observers of other where it went.
        moved.emit(*this);
        forgetReaders();
        other.moved.emit(*this);
        takeReadersOf(other);
        moved = std::move(other.moved);
        return *this;
    }

    Property &operator=(T value) { return set(std::move(value)); }
    Property &operator=(std::unique_ptr<PropertyUpdater<T>> updater) { return setUpdater(std::move(updater)); }

    ~Property()
    {
        destroyed.emit();
        forgetReaders();
        m_updater.reset();
        // Members are destroyed in reverse order of declaration: destroyed, moved, valueChanged,
        // valueAboutToChange.
    }

    const T &get() const noexcept { return m_value; }
    operator const T &() const noexcept { return m_value; }

    Property &set(T value)
    {
        if (m_updater)
            throw ReadOnlyProperty();
        storeAndNotify(std::move(value));
        return *this;
    }

    // Installs the updater and takes its current value; the property is read-only from now on.
    Property &setUpdater(std::unique_ptr<PropertyUpdater<T>> updater)
    {
        if (!updater)
            throw std::invalid_argument("Cannot install an empty updater in a property.");
        // The previous updater is destroyed only after the new one is in place.
        auto previous = std::exchange(m_updater, UpdaterPointer(updater.release()));
        previous.reset();
        m_updater->setTarget(*this);
        storeAndNotify(m_updater->get());
        return *this;
    }

    bool isReadOnly() const noexcept { return m_updater != nullptr; }

private:
    // What a change reads and writes sits together at the front: updater, value, the readers, and
    // the two signals a change emits.
    using UpdaterPointer = std::unique_ptr<PropertyUpdater<T>, Private::PropertyUpdaterDeleter>;
    UpdaterPointer m_updater;
    T m_value;
    Private::PropertyReader<T> *m_firstReader = nullptr;
    Private::ReaderCursor<T> *m_cursor = nullptr;

public:
    Signal<const T &, const T &> valueAboutToChange;
    Signal<const T &> valueChanged;
    Signal<Property<T> &> moved;
    Signal<> destroyed;

private:
    friend class PropertyUpdater<T>;
    friend class Private::PropertyReader<T>;

    // By reference: a by-value parameter here gave GCC 12 a moved-from temporary to compare, which
    // it wrongly warned about at -O3.
    void storeAndNotify(T &&value)
    {
        if (value == m_value)
            return;
        storeChanged(std::move(value));
    }

    // value differs from the current one: announced, stored, announced again.
    template<typename V>
    [[gnu::always_inline]] void storeChanged(V &&value)
    {
        valueAboutToChange.emit(m_value, value);
        m_value = std::forward<V>(value);
        if (m_firstReader && !notifyReaders())
            return;
        valueChanged.emit(m_value);
    }

    // By value: a small value stays in its register on the way here.
    [[gnu::noinline]] void storeMovedOutOfLine(T value) { storeChanged(std::move(value)); }
    [[gnu::noinline]] void storeCopyOutOfLine(const T &value) { storeChanged(value); }

    // An updater's store. A property nobody follows (the usual end of a binding chain) takes the value
    // in a few instructions; announcing it stays out of line, so that the binding's update around
    // this store needs no stack frame for it.
    template<typename V>
    [[gnu::always_inline]] void storeFromUpdater(V &&value)
    {
        if (value == m_value)
            return;
        // One test for all three (no branch each).
        const bool followed = (reinterpret_cast<std::uintptr_t>(valueAboutToChange.impl()) |
                               reinterpret_cast<std::uintptr_t>(m_firstReader) |
                               reinterpret_cast<std::uintptr_t>(valueChanged.impl())) != 0;
        if (!followed) [[likely]]
            m_value = std::forward<V>(value);
        else if constexpr (std::is_rvalue_reference_v<V &&>)
            storeMovedOutOfLine(std::move(value));
        else
            storeCopyOutOfLine(value);
    }

    // Tells every reader with a change hook, in the list's order; false when a reader destroyed,
    // overwrote or moved the property (nothing of it may be touched then). Readers added meanwhile
    // wait for the next change.
    bool notifyReaders()
    {
        // As for a signal: a change announced while the previous one still is would reach the
        // readers out of order.
        if (m_cursor)
            throw std::runtime_error("Signal is already emitting, nested emits are not supported!");
        Private::PropertyReader<T> *const first = m_firstReader;
        Private::ReaderCursor<T> cursor{ first, first->m_previous };
        // The cursor's address is taken back on every way out, unless the property is gone by then.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        m_cursor = &cursor;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        // The list is never empty here.
        Private::PropertyReader<T> *reader = first;
        // A handler rather than a guard object: the way out of a throwing reader costs the normal
        // way nothing.
        try {
            do {
                const bool isLast = reader == cursor.last;
                cursor.next = isLast ? nullptr : reader->m_next;
                if (void (*const changed)(void *) = reader->m_changed) {
                    changed(reader->m_context);
                    if (cursor.stopped)
                        return false;
                }
                // Nothing a reader does can put anything after the last one into this pass.
                if (isLast)
                    break;
                reader = cursor.next;
            } while (reader);
        } catch (...) {
            if (!cursor.stopped)
                m_cursor = nullptr;
            throw;
        }
        m_cursor = nullptr;
        return true;
    }

    // The pass over the readers that is under way, if any, ends.
    void stopNotifying() noexcept
    {
        if (m_cursor) {
            m_cursor->stopped = true;
            m_cursor = nullptr;
        }
    }

    void forgetReaders() noexcept
    {
        stopNotifying();
        while (m_firstReader)
            m_firstReader->unlink();
    }

    void takeReadersOf(Property &other) noexcept
    {
        other.stopNotifying();
        m_firstReader = std::exchange(other.m_firstReader, nullptr);
        for (Private::PropertyReader<T> *reader = m_firstReader; reader; reader = reader->m_next)
            reader->m_property = this;
    }
};

template<typename T>
void PropertyUpdater<T>::store(Property<T> &target, T &&value)
{
    target.storeFromUpdater(std::move(value));
}

template<typename T>
void PropertyUpdater<T>::store(Property<T> &target, const T &value)
{
    // Copied only when it differs.
    target.storeFromUpdater(value);
}

// The properties of these types, with their signals, are used in most files of the program: they are
// instantiated once, in the library (property.cpp), instead of in every file that uses them. Inline
// members are still inlined where they are called; only the out-of-line ones are shared.
#define VEL_BINDINGS_PROPERTY_INSTANTIATION(prefix, T) \
    prefix template class Private::PropertyReader<T>;  \
    prefix template class PropertyUpdater<T>;          \
    prefix template class Property<T>;                 \
    prefix template class Signal<const T &>;           \
    prefix template class Signal<const T &, const T &>; \
    prefix template class Signal<Property<T> &>;
#define VEL_BINDINGS_COMMON_PROPERTIES(prefix)                 \
    VEL_BINDINGS_PROPERTY_INSTANTIATION(prefix, bool)          \
    VEL_BINDINGS_PROPERTY_INSTANTIATION(prefix, int)           \
    VEL_BINDINGS_PROPERTY_INSTANTIATION(prefix, std::uint32_t) \
    VEL_BINDINGS_PROPERTY_INSTANTIATION(prefix, std::uint64_t) \
    VEL_BINDINGS_PROPERTY_INSTANTIATION(prefix, float)         \
    VEL_BINDINGS_PROPERTY_INSTANTIATION(prefix, double)        \
    VEL_BINDINGS_PROPERTY_INSTANTIATION(prefix, std::string)

VEL_BINDINGS_COMMON_PROPERTIES(extern)

} // namespace VelBindings
