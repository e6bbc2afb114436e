#pragma once

#include "navigation_backend.h"
#include "navigation_client.h"
#include "navigation_value.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tav {

class StereoCamera;
struct ModelNavParameters;

// Answers the navigation library's questions about the view, the model and the pivot from the
// program camera and the shared model bounds, moves the camera to the poses the library sets,
// and pushes changes of the view, the model and the settings to the library. GUI thread only.
class CNavigationModel : public navlib::Client
{
    // First, so that they outlive the command table.
    StereoCamera *m_camera;
    std::shared_ptr<ModelNavParameters> m_parameters;

public:
    CNavigationModel(std::shared_ptr<ModelNavParameters> parameters, StereoCamera *camera, bool multiThreaded,
                     long options, std::shared_ptr<navlib::Backend> backend);
    ~CNavigationModel() override;

    void modelChanged();
    // The view target and the frustum are left alone while a motion is in progress.
    void viewChanged();
    void setTracking(bool tracking);
    void setSensitivity(float sensitivity);

    // Commands the library can trigger by id.
    std::map<std::string, std::function<void()>> commandTable;
    int motion = 0; // non-zero while the library moves the view
    float sensitivity = 5.0f;
    bool tracking = false; // the library gets a view target only while set

protected:
    navlib::Result getFrontView(navlib::Matrix &matrix) const override;
    navlib::Result getViewAffine(navlib::Matrix &matrix) const override;
    navlib::Result getViewTarget(navlib::Point &target) const override;
    navlib::Result getViewFocusDistance(double &distance) const override;
    navlib::Result getViewFov(double &fov) const override;
    navlib::Result getViewFrustum(navlib::Frustum &frustum) const override;
    navlib::Result getModelExtents(navlib::Box &extents) const override;
    navlib::Result getUnitsToMeters(double &unitsToMeters) const override;
    navlib::Result getPivotPosition(navlib::Point &position) const override;
    navlib::Result getPivotUser(bool &userPivot) const override;

    navlib::Result applyViewAffine(const navlib::Matrix &matrix) override;
    navlib::Result setPivotPosition(const navlib::Point &position) override;
    navlib::Result setActiveCommand(const std::string &id) override;
    navlib::Result setMotion(bool motion) override;
};

} // namespace tav
