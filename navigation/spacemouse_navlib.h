#pragma once

#include "navigation_backend.h"
#include "navigation_model.h"
#include "spacemouse.h"

#include <memory>

namespace tav {

// The 3D mouse on the navigation library. Construction connects to the library; when that fails
// the failure goes to the error stream and the object runs on without a connection, its
// operations then having no effect. (This platform's library connects also without a daemon and
// finds one later, so there it does not fail.)
class SpacemouseNavlib : public Spacemouse
{
public:
    // On this platform's library.
    SpacemouseNavlib(StereoCamera *camera, std::shared_ptr<ModelNavParameters> parameters);
    // On the given library.
    SpacemouseNavlib(StereoCamera *camera, std::shared_ptr<ModelNavParameters> parameters,
                     std::shared_ptr<navlib::Backend> library);
    ~SpacemouseNavlib() override;

    void setUserPivot(bool userPivot) override;
    void setSensitivity(float sensitivity) override;
    void setTracking(bool tracking) override;
    void viewChanged() override;
    void modelChanged() override;
    void setFitAction(std::function<void()> fit) override;
    void setDeviceListener(std::function<void(bool present)> listener) override;

    CNavigationModel model;

private:
    std::shared_ptr<navlib::Backend> m_library;
};

} // namespace tav
