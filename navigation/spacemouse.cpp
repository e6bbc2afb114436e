/*
 * Keeps the camera for derived classes and gives the operations empty bodies, so a fit action or
 * device listener passed to this base is dropped without being called.
 */
#include "spacemouse.h"

namespace tav {

Spacemouse::Spacemouse(StereoCamera *camera, std::shared_ptr<ModelNavParameters>)
    : camera(camera)
{
}

Spacemouse::~Spacemouse() = default;

void Spacemouse::setUserPivot(bool) {}
void Spacemouse::setSensitivity(float) {}
void Spacemouse::setTracking(bool) {}
void Spacemouse::viewChanged() {}
void Spacemouse::modelChanged() {}
void Spacemouse::setFitAction(std::function<void()>) {}
void Spacemouse::setDeviceListener(std::function<void(bool)>) {}

} // namespace tav
