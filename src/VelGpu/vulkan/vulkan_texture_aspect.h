#pragma once

#include <cstdint>

namespace VelGpu::Private {

// The aspect of a view made without one, from its texture's usage: depth for a depth-stencil
// attachment, else colour for a colour attachment or a sampled texture, else none.
constexpr uint32_t aspectMaskForUsage(uint32_t usage)
{
    constexpr uint32_t colorAttachment = 0x10;
    constexpr uint32_t depthStencilAttachment = 0x20;
    constexpr uint32_t sampled = 0x04;
    if (usage & depthStencilAttachment)
        return 0x2; // depth
    if (usage & (colorAttachment | sampled))
        return 0x1; // colour
    return 0;
}

} // namespace VelGpu::Private
