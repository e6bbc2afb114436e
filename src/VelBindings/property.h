#pragma once

#include <VelBindings/property_updater.h>
#include <VelBindings/signal.h>

#include <memory>
#include <stdexcept>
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
        : m_value(std::move(other.m_value))
        , valueAboutToChange(std::move(other.valueAboutToChange))
        , valueChanged(std::move(other.valueChanged))
        , destroyed(std::move(other.destroyed))
        , m_updater(std::move(other.m_updater))
    {
        if (m_updater)
            m_updater->setUpdateFunction(updateFunction());
        other.moved.emit(*this);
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
            m_updater->setUpdateFunction(updateFunction());
        // Observers of this property learn that it was overwritten, observers of other where it went.
        moved.emit(*this);
        other.moved.emit(*this);
        moved = std::move(other.moved);
        return *this;
    }

    Property &operator=(T value) { return set(std::move(value)); }
    Property &operator=(std::unique_ptr<PropertyUpdater<T>> updater) { return setUpdater(std::move(updater)); }

    ~Property()
    {
        destroyed.emit();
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
        auto previous = std::exchange(m_updater, std::move(updater));
        previous.reset();
        m_updater->setUpdateFunction(updateFunction());
        storeAndNotify(m_updater->get());
        return *this;
    }

    bool isReadOnly() const noexcept { return m_updater != nullptr; }

private:
    T m_value;

public:
    Signal<const T &, const T &> valueAboutToChange;
    Signal<const T &> valueChanged;
    Signal<Property<T> &> moved;
    Signal<> destroyed;

private:
    std::function<void(T &&)> updateFunction()
    {
        return [this](T &&value) { storeAndNotify(std::move(value)); };
    }

    void storeAndNotify(T value)
    {
        if (value == m_value)
            return;
        valueAboutToChange.emit(m_value, value);
        m_value = std::move(value);
        valueChanged.emit(m_value);
    }

    std::unique_ptr<PropertyUpdater<T>> m_updater;
};

} // namespace VelBindings
