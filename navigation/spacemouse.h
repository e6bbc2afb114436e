#pragma once

#include <functional>
#include <memory>

namespace tav {

class StereoCamera;
struct ModelNavParameters;

// The shell's 3D mouse. Every operation of this base does nothing, so the base itself stands in
// for a system without a 3D mouse.
class Spacemouse
{
public:
    Spacemouse(StereoCamera *camera, std::shared_ptr<ModelNavParameters> parameters);
    virtual ~Spacemouse();
    Spacemouse(const Spacemouse &) = delete;
    Spacemouse &operator=(const Spacemouse &) = delete;

    virtual void setUserPivot(bool userPivot);
    virtual void setSensitivity(float sensitivity);
    virtual void setTracking(bool tracking);
    virtual void viewChanged();
    virtual void modelChanged();
    // What the device's fit button does.
    virtual void setFitAction(std::function<void()> fit);
    // Hears now and on every change whether a 3D mouse can be used.
    virtual void setDeviceListener(std::function<void(bool present)> listener);

protected:
    StereoCamera *camera;
};

} // namespace tav
