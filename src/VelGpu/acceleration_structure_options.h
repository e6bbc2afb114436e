#pragma once

#include <VelGpu/format.h>

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

namespace VelGpu {

// Vulkan's VkAccelerationStructureTypeKHR values.
enum class AccelerationStructureType : uint32_t {
    TopLevel = 0,
    BottomLevel = 1,
    Generic = 2,
    MaxEnum = 0x7FFFFFFF,
};

// The data references are GPU addresses read by a build; creation reads only the formats, strides
// and counts.
struct AccelerationStructureGeometryTrianglesData {
    Format vertexFormat = Format::R32G32B32_SFLOAT;
    uint64_t vertexData = 0;
    uint64_t vertexStride = 0;
    uint32_t maxVertex = 0;
    uint32_t indexType = 1000165000; // VkIndexType; VK_INDEX_TYPE_NONE_KHR: no indices
    uint64_t indexData = 0;
};

struct AccelerationStructureGeometryAabbsData {
    uint64_t data = 0;
    uint64_t stride = 0;
};

struct AccelerationStructureGeometryInstancesData {
    uint64_t data = 0; // tightly packed VkAccelerationStructureInstanceKHR records
};

using AccelerationStructureGeometry = std::variant<AccelerationStructureGeometryTrianglesData,
                                                   AccelerationStructureGeometryAabbsData,
                                                   AccelerationStructureGeometryInstancesData>;

struct AccelerationStructureGeometryAndCount {
    AccelerationStructureGeometry geometry;
    uint32_t maxPrimitiveCount = 0;
};

struct AccelerationStructureOptions {
    std::string_view label;
    AccelerationStructureType type = AccelerationStructureType::BottomLevel;
    uint32_t flags = 0; // VkBuildAccelerationStructureFlagsKHR
    std::vector<AccelerationStructureGeometryAndCount> geometryTypesAndCount;
};

} // namespace VelGpu
