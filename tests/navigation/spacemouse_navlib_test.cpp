// The 3D mouse's connection to the navigation library: opening, running on without one, closing.
#include "navigation_fixture.h"

#include <navigation/spacemouse.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace OkrelTest {
namespace {

const std::string failureLine = "Could not enable Spacemouse, are the drivers installed? :";

using SpacemouseNavlibTest = NavigationTest;

// Everything the shell calls on its 3D mouse, with values that differ from the model's own.
void callEveryOperation(tav::Spacemouse &spacemouse)
{
    spacemouse.setUserPivot(true);
    spacemouse.setSensitivity(8.0f);
    spacemouse.setTracking(true);
    spacemouse.viewChanged();
    spacemouse.modelChanged();
}

TEST_F(SpacemouseNavlibTest, ConnectsUnderTheProgramsProfileOnTheCallingThread)
{
    connect();
    EXPECT_EQ(errorOutput, "");
    EXPECT_TRUE(library->isOpen());
    EXPECT_EQ(library->opens, 1);
    EXPECT_EQ(library->profileName, "Tavenmoore");
    EXPECT_FALSE(library->openOptions.multiThreaded);
    EXPECT_EQ(library->openOptions.options, 0);
    EXPECT_EQ(spacemouse->model.sensitivity, 5.0f);
    EXPECT_FALSE(spacemouse->model.tracking);
    EXPECT_EQ(spacemouse->model.motion, 0);
    EXPECT_TRUE(spacemouse->model.commandTable.empty());
    EXPECT_TRUE(library->writes.empty());

    spacemouse.reset();
    EXPECT_EQ(library->closes, 1);
    EXPECT_FALSE(library->isOpen());
}

TEST_F(SpacemouseNavlibTest, WithoutALibraryTheFailureIsReportedAndEveryOperationRunsWithoutEffect)
{
    const glm::vec3 position(1.0f, 2.0f, 3.0f);
    camera.position.set(position);
    const struct {
        const char *name;
        std::function<tav::Spacemouse &(NavigationTest &)> make;
        std::string reason;
    } cases[] = {
        { "the library refuses",
          [](NavigationTest &test) -> tav::Spacemouse & {
              test.library->openFailure = std::make_exception_ptr(
                      std::system_error(std::make_error_code(std::errc::no_such_device), "no 3D mouse"));
              return test.connect();
          },
          std::system_error(std::make_error_code(std::errc::no_such_device), "no 3D mouse").what() },
        { "no library on this platform",
          [](NavigationTest &test) -> tav::Spacemouse & {
              const StandardErrorCapture capture;
              test.spacemouse.emplace(&test.camera, test.parameters);
              test.errorOutput = capture.text();
              return *test.spacemouse;
          },
          std::system_error(std::make_error_code(std::errc::not_supported),
                            "no 3D-mouse navigation library on this platform")
                  .what() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tav::Spacemouse &mouse = c.make(*this);
        EXPECT_EQ(errorOutput, failureLine + c.reason);
        EXPECT_FALSE(spacemouse->model.isConnected());
        callEveryOperation(mouse);
        EXPECT_EQ(camera.position.get(), position);
        spacemouse.reset();
    }
    EXPECT_TRUE(library->writes.empty());
    EXPECT_EQ(library->closes, 0);
}

TEST_F(SpacemouseNavlibTest, AnotherFailureThanASystemErrorLeavesTheConstructor)
{
    library->openFailure = std::make_exception_ptr(std::runtime_error("broken library"));
    const StandardErrorCapture capture;
    EXPECT_THROW(spacemouse.emplace(&camera, parameters, library), std::runtime_error);
    EXPECT_FALSE(spacemouse.has_value());
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(library->closes, 0);
}

TEST_F(SpacemouseNavlibTest, TheInterfaceAloneStandsForNoSpacemouse)
{
    camera.position.set({ 1.0f, 2.0f, 3.0f });
    tav::Spacemouse none(&camera, parameters);
    CameraNotifications notifications(camera);
    callEveryOperation(none);
    EXPECT_EQ(camera.position.get(), glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(notifications.view, 0);
    EXPECT_EQ(parameters->pivot, glm::vec3(0.0f));
}

} // namespace
} // namespace OkrelTest
