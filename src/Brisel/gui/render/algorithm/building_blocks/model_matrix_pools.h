#pragma once

#include <cstdint>
#include <vector>

namespace VelGpuUtils {
class ResourceDeleter;
}

namespace Brisel {
struct ModelMatrixUBO;
}

namespace Brisel::Forward::BuildingBlocks {

// Where one renderable's model matrix lives: a pool of the list and a slot in it.
struct ModelMatrixSlot {
    uint64_t pool = 0;
    uint64_t slot = 0;
    friend bool operator==(const ModelMatrixSlot &, const ModelMatrixSlot &) = default;
};

// The lowest free slot of the first pool that has one; when every pool is full, slot 0 of a new pool
// appended with the stride for the device's minimum uniform-buffer offset alignment (its buffer is
// made later, when the frame needs it).
ModelMatrixSlot takeModelMatrixSlot(std::vector<ModelMatrixUBO> &pools, uint64_t minUniformBufferOffsetAlignment);

// Gives the slot back; a slot of a pool that no longer exists is ignored.
void freeModelMatrixSlot(std::vector<ModelMatrixUBO> &pools, ModelMatrixSlot slot);

// Removes the trailing pools without a used slot, keeping at least one; their buffers go to the
// deleter (at once without one). Pools before a used one stay, even when empty: renderables address
// their pool by index, and removing a middle pool would move the pools after it under them.
void compactModelMatrixPools(std::vector<ModelMatrixUBO> &pools, VelGpuUtils::ResourceDeleter *deleter);

} // namespace Brisel::Forward::BuildingBlocks
