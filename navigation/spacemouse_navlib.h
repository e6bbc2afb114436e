#pragma once

#include "navigation_backend.h"
#include "navigation_model.h"
#include "spacemouse.h"

#include <memory>

namespace tav {

// The 3D mouse on the navigation library. Construction connects to the library; when that fails
// the failure goes to the error stream and the object runs on without a connection, its
// operations then having no effect.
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

    CNavigationModel model;
};

} // namespace tav
