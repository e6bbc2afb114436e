#pragma once

#include <renderer/brisel/stereo_camera.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace OkrelTest {

// Records the camera's two notifications in the order they arrive, as "view" and "projection".
class CameraEvents
{
public:
    explicit CameraEvents(tav::StereoCamera &camera)
    {
        camera.viewChanged.connect([this, &camera](tav::StereoCamera *sender) {
            EXPECT_EQ(sender, &camera);
            events.push_back("view");
        });
        camera.projectionChanged.connect([this, &camera](tav::StereoCamera *sender) {
            EXPECT_EQ(sender, &camera);
            events.push_back("projection");
        });
    }

    std::vector<std::string> events;
};

} // namespace OkrelTest
