#pragma once

#include <functional>
#include <utility>

namespace VelBindings {

template<typename T>
class Property;

namespace Private {

// What a property needs to destroy its updater. Destroying an updater through its own type would
// make every file that holds a property compile the updater's whole interface, the property's
// stores and signals among it, for every value type.
class PropertyUpdaterBase
{
public:
    virtual ~PropertyUpdaterBase() = default;
};

struct PropertyUpdaterDeleter {
    void operator()(PropertyUpdaterBase *updater) const noexcept { delete updater; }
};

} // namespace Private

// Source of a read-only property's values; a binding is one.
template<typename T>
class PropertyUpdater : public Private::PropertyUpdaterBase
{
public:
    PropertyUpdater() = default;
    PropertyUpdater(const PropertyUpdater &) = delete;
    PropertyUpdater &operator=(const PropertyUpdater &) = delete;
    ~PropertyUpdater() override = default;

    // The updater delivers every new value through this function.
    virtual void setUpdateFunction(const std::function<void(T &&)> &updateFunction) = 0;
    virtual T get() const = 0;

    // Called by the property that installs the updater, and again by the property it moves to:
    // from now on every new value goes to target. By default through an update function; an
    // updater that knows its target may store into it directly.
    virtual void setTarget(Property<T> &target)
    {
        setUpdateFunction([&target](T &&value) { store(target, std::move(value)); });
    }

protected:
    // The target's store: it takes the value and announces it when it differs.
    static void store(Property<T> &target, T &&value);
    // The same for a value the updater keeps: copied only when it differs.
    static void store(Property<T> &target, const T &value);
};

} // namespace VelBindings
