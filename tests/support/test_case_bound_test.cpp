// CTest runs this with a bound of one second per case (see CMakeLists.txt here) and expects the
// hanging case to be stopped and named, after the quick one passed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(TestCaseBound, AQuickCasePasses)
{
    SUCCEED();
}

TEST(TestCaseBound, AHangingCaseIsStoppedAndNamed)
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace
