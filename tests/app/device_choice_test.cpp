// The adapter type the render window asks for, over made-up adapter lists, with its log lines.
#include "qt_message_capture.h"

#include <app/device_choice.h>

#include <gtest/gtest.h>

namespace {

using Type = VelGpu::AdapterDeviceType;

// When infoLine is set, it must be the whole text of the only message logged.
struct Case {
    const char *name;
    std::vector<tav::qt::AdapterSummary> adapters;
    Type expected;
    const char *infoLine; // null: none
};

// A CPU device is expected only where the list has one and no discrete or integrated GPU. A
// virtual GPU does not count as a GPU here: virgl beside two CPU devices still gives Cpu, and the
// line names the CPU device that stands first in the list.
const Case Cases[] = {
    { "discrete GPU beside a CPU device", { { Type::Cpu, "llvmpipe" }, { Type::DiscreteGpu, "Radeon" } }, Type::Default,
      nullptr },
    { "integrated GPU only", { { Type::IntegratedGpu, "Iris" } }, Type::Default, nullptr },
    { "CPU device only", { { Type::Cpu, "llvmpipe (LLVM 15.0.6, 256 bits)" } }, Type::Cpu,
      "No discrete or integrated GPU found; using the CPU device \"llvmpipe (LLVM 15.0.6, 256 bits)\"" },
    { "virtual GPU and two CPU devices", { { Type::VirtualGpu, "virgl" }, { Type::Cpu, "first" }, { Type::Cpu, "second" } },
      Type::Cpu, "No discrete or integrated GPU found; using the CPU device \"first\"" },
    { "no adapter", {}, Type::Default, nullptr },
    { "other kinds only", { { Type::Other, "unknown" }, { Type::VirtualGpu, "virgl" } }, Type::Default, nullptr },
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class DeviceChoiceTest : public testing::TestWithParam<Case>
{
};

TEST_P(DeviceChoiceTest, AsksForTheDefaultChoiceOrACpuDevice)
{
    const Case &c = GetParam();
    // Has to exist before the call below, so that the line logged there is caught.
    OkrelTest::QtMessageCapture messages;
    EXPECT_EQ(tav::qt::chooseAdapterType(c.adapters), c.expected);
    const auto all = messages.messages();
    if (c.infoLine) {
        // Stops the test here on an empty list, before all[0] is read.
        ASSERT_EQ(all.size(), 1u) << messages.text();
        EXPECT_EQ(all[0].type, QtInfoMsg);
        EXPECT_EQ(all[0].text, c.infoLine);
    } else {
        EXPECT_TRUE(all.empty()) << messages.text();
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// "no adapter" becomes no_adapter.
INSTANTIATE_TEST_SUITE_P(Table, DeviceChoiceTest, testing::ValuesIn(Cases), [](const testing::TestParamInfo<Case> &info) {
    std::string name;
    for (const char *c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

} // namespace
