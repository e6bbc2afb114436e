#pragma once

#include "fake_navigation_library.h"

#include <navigation/navigation_value.h>
#include <navigation/spacemouse_navlib.h>
#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/stereo_camera.h>

#include <VelBindings/connection_handle.h>

#include <gtest/gtest.h>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace OkrelTest {

// Takes what is written to std::cerr while it lives.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
        : m_previous(std::cerr.rdbuf(m_stream.rdbuf()))
    {
    }
    ~StandardErrorCapture() { std::cerr.rdbuf(m_previous); }
    StandardErrorCapture(const StandardErrorCapture &) = delete;
    StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;

    std::string text() const { return m_stream.str(); }

private:
    std::ostringstream m_stream;
    std::streambuf *m_previous;
};

// Counts the camera's two notifications while it lives.
struct CameraNotifications {
    explicit CameraNotifications(tav::StereoCamera &camera)
        : m_view(camera.viewChanged.connect([this](tav::StereoCamera *) { ++view; }))
        , m_projection(camera.projectionChanged.connect([this](tav::StereoCamera *) { ++projection; }))
    {
    }
    ~CameraNotifications()
    {
        m_view.disconnect();
        m_projection.disconnect();
    }
    CameraNotifications(const CameraNotifications &) = delete;
    CameraNotifications &operator=(const CameraNotifications &) = delete;

    int view = 0;
    int projection = 0;

private:
    VelBindings::ConnectionHandle m_view;
    VelBindings::ConnectionHandle m_projection;
};

// A program camera, the shared model bounds and a 3D mouse on the fake library.
class NavigationTest : public testing::Test
{
public:
    // Constructs the 3D mouse, keeping what it writes to the error stream.
    tav::SpacemouseNavlib &connect();

    // Camera-to-world matrix of a camera at eye looking along forward.
    static glm::mat4 pose(const glm::vec3 &eye, const glm::vec3 &forward, const glm::vec3 &up);

    tav::StereoCamera camera;
    std::shared_ptr<tav::ModelNavParameters> parameters = std::make_shared<tav::ModelNavParameters>();
    std::shared_ptr<FakeNavigationLibrary> library = std::make_shared<FakeNavigationLibrary>();
    std::optional<tav::SpacemouseNavlib> spacemouse;
    std::string errorOutput;
};

// The elements of a value as doubles (bool as 0 or 1), in the order the library lays them out.
std::vector<double> elementsOf(const tav::navlib::Value &value);
// Same type, and every element within a relative tolerance (infinities must match exactly).
void expectValueNear(const tav::navlib::Value &actual, const tav::navlib::Value &expected, double tolerance = 1e-5);
// The library got exactly these properties in this order, each with a value of the expected type
// near the expected one.
using ExpectedWrites = std::vector<std::pair<std::string, tav::navlib::Value>>;
void expectWrites(const std::vector<FakeNavigationLibrary::Write> &actual, const ExpectedWrites &expected,
                  double tolerance = 1e-5);

tav::navlib::Point pointOf(const glm::vec3 &v);
tav::navlib::Box boxOf(const glm::vec3 &min, const glm::vec3 &max);

} // namespace OkrelTest
