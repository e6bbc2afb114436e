#pragma once

#include <VelBindings/property.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace Brisel::Forward::BuildingBlocks {

// One frame's durations in steady-clock ticks: 0 the whole frame update, 3 the overlays' recording;
// the others as the algorithm fills them.
using FrameTimings = std::array<int64_t, 5>;

// The means of the last ten frames' first four timings, for a statistics display to follow. The
// ring starts zeroed and counts all ten entries from the start, so the means rise towards the true
// ones over the first frames.
class FrameTimingAverager
{
public:
    // The fifth value is always 0.
    VelBindings::Property<FrameTimings> averages{ FrameTimings{} };

    // Stores the frame's timings and publishes the new means, unless they equal the current ones.
    void addSample(const FrameTimings &sample);

private:
    static constexpr std::size_t ringSize = 10;

    std::array<FrameTimings, ringSize> m_ring{};
    std::size_t m_nextIndex = 0;
};

} // namespace Brisel::Forward::BuildingBlocks
