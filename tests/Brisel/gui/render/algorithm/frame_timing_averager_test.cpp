// The means of the last ten frames' timings, and when they are published.
#include <Brisel/gui/render/algorithm/building_blocks/frame_timing_averager.h>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using Brisel::Forward::BuildingBlocks::FrameTimingAverager;
using Brisel::Forward::BuildingBlocks::FrameTimings;

struct AveragerCase {
    const char *name;
    std::vector<FrameTimings> samples;
    FrameTimings expected;
};

void PrintTo(const AveragerCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class FrameTimingAveragerTest : public testing::TestWithParam<AveragerCase>
{
};

TEST_P(FrameTimingAveragerTest, PublishesTheMeansOfTheLastTenFrames)
{
    FrameTimingAverager averager;
    for (const FrameTimings &sample : GetParam().samples)
        averager.addSample(sample);
    EXPECT_EQ(averager.averages.get(), GetParam().expected);
}

std::vector<FrameTimings> repeated(const FrameTimings &sample, int count)
{
    return std::vector<FrameTimings>(count, sample);
}

std::vector<FrameTimings> rampThenSteady()
{
    std::vector<FrameTimings> samples;
    for (int64_t i = 1; i <= 5; ++i)
        samples.push_back({ 1000 * i, 0, 0, 0, 0 });
    // Ten later frames push every earlier one out of the ring.
    for (int i = 0; i < 10; ++i)
        samples.push_back({ 30, 20, 10, 5, 99 });
    return samples;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameTimingAveragerTest,
    testing::Values(
        // The unwritten entries count as zeros, and the fifth value is never averaged.
        AveragerCase{ "OneSample", { { 100, 0, 0, 40, 7 } }, { 10, 0, 0, 4, 0 } },
        AveragerCase{ "TenEqualSamples", repeated({ 50, 60, 70, 80, 90 }, 10), { 50, 60, 70, 80, 0 } },
        AveragerCase{ "ElevenEqualSamples", repeated({ 50, 60, 70, 80, 90 }, 11), { 50, 60, 70, 80, 0 } },
        // Integer means truncate: 19 over ten frames is 1.
        AveragerCase{ "Truncated", { { 10, 0, 0, 0, 0 }, { 9, 0, 0, 0, 0 } }, { 1, 0, 0, 0, 0 } },
        AveragerCase{ "NegativeTruncatesTowardsZero", { { -19, 0, 0, 0, 0 } }, { -1, 0, 0, 0, 0 } },
        AveragerCase{ "OldFramesLeaveTheRing", rampThenSteady(), { 30, 20, 10, 5, 0 } }),
    [](const testing::TestParamInfo<AveragerCase> &info) { return info.param.name; });

TEST(FrameTimingAverager, EmitsOnlyWhenTheMeansChange)
{
    FrameTimingAverager averager;
    std::vector<FrameTimings> announced;
    averager.averages.valueChanged.connect([&](const FrameTimings &value) { announced.push_back(value); });

    for (int i = 0; i < 10; ++i)
        averager.addSample({ 100, 0, 0, 0, 0 });
    ASSERT_EQ(announced.size(), 10u);
    EXPECT_EQ(announced.back(), (FrameTimings{ 100, 0, 0, 0, 0 }));

    // Equal frames, and frames differing only in the fifth value or below the truncation, change
    // nothing.
    averager.addSample({ 100, 0, 0, 0, 0 });
    averager.addSample({ 100, 0, 0, 0, 12345 });
    averager.addSample({ 105, 0, 0, 0, 0 });
    EXPECT_EQ(announced.size(), 10u);

    averager.addSample({ 100, 0, 0, 30, 0 });
    ASSERT_EQ(announced.size(), 11u);
    EXPECT_EQ(announced.back(), (FrameTimings{ 100, 0, 0, 3, 0 }));
}

} // namespace
