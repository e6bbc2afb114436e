/*
 * Keeps the latest samples in a ring and republishes their means when one of them has changed.
 */
#include "frame_timing_averager.h"

namespace Brisel::Forward::BuildingBlocks {

void FrameTimingAverager::addSample(const FrameTimings &sample)
{
    m_ring[m_nextIndex] = sample;
    m_nextIndex = (m_nextIndex + 1) % ringSize;

    FrameTimings means{};
    for (std::size_t k = 0; k < 4; ++k) {
        int64_t sum = 0;
        for (const FrameTimings &entry : m_ring)
            sum += entry[k];
        // Integer division drops the remainder: one sample of 95 ticks among nine zeros gives 9.
        means[k] = sum / static_cast<int64_t>(ringSize);
    }
    const FrameTimings &current = averages.get();
    if (means[0] == current[0] && means[1] == current[1] && means[2] == current[2] && means[3] == current[3])
        return;
    averages.set(means);
}

} // namespace Brisel::Forward::BuildingBlocks
