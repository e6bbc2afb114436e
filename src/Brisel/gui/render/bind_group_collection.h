#pragma once

#include <VelGpu/bind_group.h>

#include <cstdint>
#include <vector>

namespace Brisel::Render {

// The bind groups made for one bind group layout of a set: one per frame in flight, indexed by
// frame slot, so a frame never rewrites a bind group the other frame may still read.
struct BindGroupCollection {
    uint32_t set = 0;
    std::vector<VelGpu::BindGroup> bindGroups;
};

} // namespace Brisel::Render
