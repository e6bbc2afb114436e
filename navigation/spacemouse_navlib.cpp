/*
 * Forwards the shell's 3D-mouse calls to a navigation model and its library, which the model and
 * this object share. Most calls end in the model, which decides what to write; the device listener
 * goes straight to the library and so does not depend on an open connection.
 */
#include "spacemouse_navlib.h"

#include <iostream>
#include <system_error>
#include <utility>

namespace tav {

SpacemouseNavlib::SpacemouseNavlib(StereoCamera *camera, std::shared_ptr<ModelNavParameters> parameters)
    : SpacemouseNavlib(camera, std::move(parameters), navlib::systemBackend())
{
}

SpacemouseNavlib::SpacemouseNavlib(StereoCamera *camera, std::shared_ptr<ModelNavParameters> parameters,
                                   std::shared_ptr<navlib::Backend> library)
    : Spacemouse(camera, parameters)
    , model(std::move(parameters), camera, false, 0, library)
    , m_library(std::move(library))
{
    try {
        // Comes after the model is fully built, because the library may read from it as soon as it
        // is connected. Only std::system_error is absorbed; other exceptions leave the
        // constructor.
        model.enableNavigation();
    } catch (const std::system_error &error) {
        std::cerr << "Could not enable Spacemouse, are the drivers installed? :" << error.what();
    }
}

SpacemouseNavlib::~SpacemouseNavlib() = default;

void SpacemouseNavlib::setUserPivot(bool userPivot)
{
    model.write("pivot.user", userPivot);
}

void SpacemouseNavlib::setSensitivity(float sensitivity)
{
    model.setSensitivity(sensitivity);
}

void SpacemouseNavlib::setTracking(bool tracking)
{
    model.setTracking(tracking);
}

void SpacemouseNavlib::viewChanged()
{
    model.viewChanged();
}

void SpacemouseNavlib::modelChanged()
{
    model.modelChanged();
}

void SpacemouseNavlib::setFitAction(std::function<void()> fit)
{
    // A later call replaces the earlier action, as the table holds one entry per id.
    model.commandTable[std::string(navlib::fitCommand)] = std::move(fit);
}

void SpacemouseNavlib::setDeviceListener(std::function<void(bool present)> listener)
{
    m_library->setDeviceListener(std::move(listener));
}

} // namespace tav
