#pragma once

#include <cstdint>

namespace Brisel {

// The frame recorder the renderer drives. Only what the render states need of it is here so far.
class RenderAlgorithm
{
public:
    // Sample counts with the values of Vulkan's sample-count bits, so that a count can be tested
    // directly against an adapter's sample-count mask.
    enum class SamplesCount : uint32_t {
        Samples1 = 1,
        Samples2 = 2,
        Samples4 = 4,
        Samples8 = 8,
        Samples16 = 16,
        Samples32 = 32,
        Samples64 = 64,
    };
};

} // namespace Brisel
