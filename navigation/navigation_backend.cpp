/*
 * Supplies the interface's default behaviour and makes a new SpacenavBackend on each
 * systemBackend() call.
 */
#include "navigation_backend.h"

#include "spacenav_backend.h"

namespace tav::navlib {

Backend::~Backend() = default;

void Backend::setDeviceListener(std::function<void(bool)>) {}

std::shared_ptr<Backend> systemBackend()
{
    return std::make_shared<SpacenavBackend>();
}

} // namespace tav::navlib
