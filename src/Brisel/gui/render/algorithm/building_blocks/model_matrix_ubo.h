#pragma once

#include <VelGpu/buffer.h>

#include <bitset>
#include <cstdint>
#include <vector>

namespace Brisel {

// A pool of model-matrix slots shared by many renderables: one uniform buffer whose slots each hold
// one world matrix, selected per draw by a dynamic offset, so that a moving entity needs no
// descriptor update and the whole pool is uploaded with one copy.
struct ModelMatrixUBO {
    static constexpr uint64_t Size = 16000;
    static constexpr uint64_t MatrixSize = 64;
    static constexpr uint64_t MaxSlots = Size / MatrixSize;

    // One matrix rounded up to the device's minimum uniform-buffer offset alignment, which every
    // dynamic offset must be a multiple of.
    static constexpr uint64_t strideFor(uint64_t minUniformBufferOffsetAlignment)
    {
        const uint64_t alignment = minUniformBufferOffsetAlignment == 0 ? 1 : minUniformBufferOffsetAlignment;
        return (MatrixSize + alignment - 1) / alignment * alignment;
    }
    // Slots that fit into the pool with this stride.
    uint64_t slotCount() const { return stride == 0 ? 0 : Size / stride; }

    // Uniform buffer of Size bytes; null until first needed.
    VelGpu::Buffer buffer;
    std::bitset<MaxSlots> usedSlots;
    // The CPU copy of the buffer, uploaded whole every frame.
    std::vector<uint8_t> data = std::vector<uint8_t>(Size, 0);
    uint64_t stride = MatrixSize;
};

} // namespace Brisel
