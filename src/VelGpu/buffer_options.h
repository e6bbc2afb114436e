/*
 * Describes a buffer to be created: its size, what the GPU may use it for, where its memory lives
 * and which queue families may share it. Usage bits are combined into a Flags set.
 */
#pragma once

#include <VelGpu/gpu_core.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace VelGpu {

// Vulkan's VkBufferUsageFlagBits values.
enum class BufferUsageFlagBits : uint32_t {
    TransferSrcBit = 0x1,
    TransferDstBit = 0x2,
    UniformTexelBufferBit = 0x4,
    StorageTexelBufferBit = 0x8,
    UniformBufferBit = 0x10,
    StorageBufferBit = 0x20,
    IndexBufferBit = 0x40,
    VertexBufferBit = 0x80,
    IndirectBufferBit = 0x100,
    ShaderBindingTableBit = 0x400,
    ShaderDeviceAddressBit = 0x20000,
    AccelerationStructureBuildInputReadOnlyBit = 0x80000,
    AccelerationStructureStorageBit = 0x100000,
    MaxEnum = 0x7FFFFFFF,
};

using BufferUsageFlags = Flags<BufferUsageFlagBits>;

// A scoped enum has no built-in |, so the first bit is turned into a set and the second converts
// implicitly. TransferDstBit | VertexBufferBit, for example, gives the mask 0x82.
constexpr BufferUsageFlags operator|(BufferUsageFlagBits a, BufferUsageFlagBits b)
{
    return BufferUsageFlags(a) | b;
}

struct BufferOptions {
    std::string_view label;
    // In bytes; initial data, when given, must be at least this long.
    uint64_t size = 0;
    BufferUsageFlags usage;
    MemoryUsage memoryUsage = MemoryUsage::Unknown;
    uint32_t sharingMode = 0; // VkSharingMode: 0 exclusive, 1 concurrent
    std::vector<uint32_t> queueTypeIndices; // used with concurrent sharing
    uint32_t externalMemoryHandleType = 0; // VkExternalMemoryHandleTypeFlagBits; 0 = no export
};

} // namespace VelGpu
