#pragma once

#include <VelBindings/property.h>

namespace VelBindings {

// Calls changed(context) on every change of one property, before the property's valueChanged slots
// run, without a connection or an allocation: for an object that follows properties of its own.
// It follows the property when the property moves, and stops when it is destroyed or overwritten.
template<typename T>
class PropertyObserver final : public Private::PropertyReader<T>
{
public:
    PropertyObserver(Property<T> &property, void *context, void (*changed)(void *)) noexcept
    {
        this->link(property);
        this->setChangeHook(context, changed);
    }
};

} // namespace VelBindings
