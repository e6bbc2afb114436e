// The 3D mouse's connection to the navigation library: opening, running on without one, closing.
#include "navigation_fixture.h"

#include <navigation/spacemouse.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace OkrelTest {
namespace {

// Follows the mouse from construction to destruction against a fake library that can be told to
// fail on opening. Construction opens the library and destruction closes it if it was opened. A
// std::system_error is reported and leaves a mouse whose calls do nothing, while another exception
// passes to the caller. callEveryOperation goes through the base interface, so the same calls
// serve the refused mouse and the plain base object.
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

TEST_F(SpacemouseNavlibTest, WhenTheLibraryRefusesTheFailureIsReportedAndEveryOperationRunsWithoutEffect)
{
    const glm::vec3 position(1.0f, 2.0f, 3.0f);
    camera.position.set(position);
    const std::system_error refusal(std::make_error_code(std::errc::no_such_device), "no 3D mouse");
    library->openFailure = std::make_exception_ptr(refusal);
    tav::Spacemouse &mouse = connect();
    EXPECT_EQ(errorOutput, failureLine + refusal.what());
    EXPECT_FALSE(spacemouse->model.isConnected());
    callEveryOperation(mouse);
    EXPECT_EQ(camera.position.get(), position);
    spacemouse.reset();
    // Checked after destruction, so neither the calls nor the teardown may write, and a library
    // that was not opened must not be closed.
    EXPECT_TRUE(library->writes.empty());
    EXPECT_EQ(library->closes, 0);
}

TEST_F(SpacemouseNavlibTest, AnotherFailureThanASystemErrorLeavesTheConstructor)
{
    // std::system_error derives from std::runtime_error, so the constructor has to catch the
    // narrower type; catching std::runtime_error would swallow this failure too.
    library->openFailure = std::make_exception_ptr(std::runtime_error("broken library"));
    const StandardErrorCapture capture;
    // Constructed in place so that the exception can be examined; emplace leaves the optional
    // empty when the constructor throws.
    EXPECT_THROW(spacemouse.emplace(&camera, parameters, library), std::runtime_error);
    EXPECT_FALSE(spacemouse.has_value());
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(library->closes, 0);
}

TEST_F(SpacemouseNavlibTest, TheInterfaceAloneStandsForNoSpacemouse)
{
    camera.position.set({ 1.0f, 2.0f, 3.0f });
    tav::Spacemouse none(&camera, parameters);
    // Created after the position is set, so that change is not counted.
    CameraNotifications notifications(camera);
    callEveryOperation(none);
    EXPECT_EQ(camera.position.get(), glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(notifications.view, 0);
    EXPECT_EQ(parameters->pivot, glm::vec3(0.0f));
}

} // namespace
} // namespace OkrelTest
