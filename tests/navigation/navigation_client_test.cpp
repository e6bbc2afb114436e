// The program's side of the navigation library connection, before a navigation model overrides
// any accessor.
#include "fake_navigation_library.h"

#include <navigation/navigation_client.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace OkrelTest {
namespace {

using tav::navlib::Value;

// Overrides nothing, so the tests see the answers of the base class itself.
class BareClient : public tav::navlib::Client
{
public:
    using Client::Client;
};

TEST(NavigationClientTest, OnlyTheCoordinateSystemHasAnAnswerBeforeAModelOverridesTheAccessors)
{
    const auto library = std::make_shared<FakeNavigationLibrary>();
    BareClient client(true, 3, library);
    client.enableNavigation();
    ASSERT_TRUE(client.isConnected());
    EXPECT_TRUE(library->openOptions.multiThreaded);
    EXPECT_EQ(library->openOptions.options, 3);

    // The identity matrix, in sixteen elements: the one property read in this test that yields a
    // value.
    EXPECT_EQ(library->readProgram<tav::navlib::Matrix>("coordinateSystem"),
              (tav::navlib::Matrix{ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }));
    for (const char *property : { "model.floorPlane", "views.front", "view.affine", "view.target",
                                  "view.focusDistance", "view.fov", "view.frustum", "model.extents",
                                  "model.unitsToMeters", "pivot.position", "pivot.user" }) {
        // Text is put in first so that any value stored by the accessor would show: a read
        // answered with noData must leave the caller's value as it was.
        Value value = std::string("untouched");
        EXPECT_EQ(library->readProgram(property, value), tav::navlib::noData) << property;
        EXPECT_EQ(value, Value(std::string("untouched"))) << property;
    }
    // One write for each of four value types, matrix, point, text and bool, so that the refusal is
    // seen not to depend on the type.
    const std::pair<const char *, Value> writes[] = {
        { "view.affine", tav::navlib::Matrix{} },
        { "pivot.position", tav::navlib::Point{} },
        { "commands.activeCommand", std::string("x") },
        { "motion", true },
    };
    for (const auto &[property, value] : writes)
        EXPECT_EQ(library->writeProgram(property, value), tav::navlib::noData) << property;
}

TEST(NavigationClientTest, WritesReachTheLibraryOnlyWhileConnected)
{
    const auto library = std::make_shared<FakeNavigationLibrary>();
    {
        BareClient client(false, 0, library);
        // Both calls before the connection must be dropped, not queued: the list compared at the
        // end of this block holds nothing from them.
        client.setFrameTimingSource(1);
        client.write("selection.empty", true);
        EXPECT_TRUE(library->writes.empty());

        client.enableNavigation();
        // The second call must find the connection open and leave it alone, hence a single open.
        client.enableNavigation();
        EXPECT_EQ(library->opens, 1);
        client.setFrameTimingSource(1);
        // Of the two timing sources set while connected, only 2 appears in the expected list. The
        // 1 before it repeats the value set while disconnected and causes no write. The whole list
        // is compared, so an extra write or another order fails too.
        client.setFrameTimingSource(2);
        client.write("selection.empty", true);
        EXPECT_EQ(library->writes, (std::vector<FakeNavigationLibrary::Write>{
                                           { "frame.timingSource", tav::navlib::ValueType::Long, 2L },
                                           { "selection.empty", tav::navlib::ValueType::Bool, true },
                                   }));
    }
    // The client was destroyed at the end of the block, which must close the connection once. The
    // test's own shared pointer keeps the library alive so that the count can still be read.
    EXPECT_EQ(library->closes, 1);
}

} // namespace
} // namespace OkrelTest
