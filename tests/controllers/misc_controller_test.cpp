// The two frame packings exclude each other, and the flag that is cleared is announced first.
#include "controller_test_support.h"

#include <controllers/misc_controller.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace OkrelTest {
namespace {

// Both signals write to one list, which shows their order relative to each other; a separate spy
// for each could only count them.
class MiscControllerTest : public testing::Test
{
protected:
    MiscControllerTest()
    {
        QObject::connect(&misc, &MiscController::sideBySideChanged,
                         [this](bool value) { announced.push_back(std::string("sideBySide=") + (value ? "1" : "0")); });
        QObject::connect(&misc, &MiscController::topBottomChanged,
                         [this](bool value) { announced.push_back(std::string("topBottom=") + (value ? "1" : "0")); });
    }

    // Declared before the controller, so that the settings path is redirected by the time the
    // controller is constructed.
    SettingsSandbox sandbox;
    MiscController misc;
    std::vector<std::string> announced;
};

TEST_F(MiscControllerTest, SideBySideClearsTopBottomFirst)
{
    misc.setTopBottom(true);
    // Drops the announcement of the setup step, so that the list holds just what the second setter
    // caused.
    announced.clear();
    misc.setSideBySide(true);
    // The clearing comes first, so a listener that tracks both signals never sees the two packings
    // on together.
    EXPECT_EQ(announced, (std::vector<std::string>{ "topBottom=0", "sideBySide=1" }));
    EXPECT_TRUE(misc.sideBySide());
    EXPECT_FALSE(misc.topBottom());
}

TEST_F(MiscControllerTest, TopBottomClearsSideBySideFirst)
{
    misc.setSideBySide(true);
    announced.clear();
    misc.setTopBottom(true);
    EXPECT_EQ(announced, (std::vector<std::string>{ "sideBySide=0", "topBottom=1" }));
    EXPECT_FALSE(misc.sideBySide());
    EXPECT_TRUE(misc.topBottom());
}

TEST_F(MiscControllerTest, ClearingOnePackingLeavesTheOther)
{
    misc.setTopBottom(true);
    announced.clear();
    // Side by side is already off, so this must stay silent and leave the other flag on.
    misc.setSideBySide(false);
    EXPECT_TRUE(misc.topBottom());
    EXPECT_TRUE(announced.empty());
    // The packing belongs to the file on show, not to the user's settings.
    EXPECT_FALSE(sandbox.fileExists());
}

} // namespace
} // namespace OkrelTest
