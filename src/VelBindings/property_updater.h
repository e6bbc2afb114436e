#pragma once

#include <functional>

namespace VelBindings {

// Source of a read-only property's values; a binding is one.
template<typename T>
class PropertyUpdater
{
public:
    PropertyUpdater() = default;
    PropertyUpdater(const PropertyUpdater &) = delete;
    PropertyUpdater &operator=(const PropertyUpdater &) = delete;
    virtual ~PropertyUpdater() = default;

    // The updater delivers every new value through this function.
    virtual void setUpdateFunction(const std::function<void(T &&)> &updateFunction) = 0;
    virtual T get() const = 0;
};

} // namespace VelBindings
