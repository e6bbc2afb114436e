/*
 * Plain parameter structs for the draw, viewport and scissor calls of RenderPassCommandRecorder. A
 * default draw has one instance but a count of zero, so it draws nothing until the count is set.
 */
#pragma once

#include <cstdint>

namespace VelGpu {

struct DrawCommand {
    uint32_t vertexCount = 0;
    uint32_t instanceCount = 1;
    uint32_t firstVertex = 0;
    uint32_t firstInstance = 0;
};

struct DrawIndexedCommand {
    uint32_t indexCount = 0;
    uint32_t instanceCount = 1;
    uint32_t firstIndex = 0;
    // Added to each index before the vertex is fetched, hence signed: index 5 with offset -2 reads
    // vertex 3.
    int32_t vertexOffset = 0;
    uint32_t firstInstance = 0;
};

struct Viewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

struct Rect2D {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Vulkan's VkIndexType values.
enum class IndexType : uint32_t {
    Uint16 = 0,
    Uint32 = 1,
};

} // namespace VelGpu
