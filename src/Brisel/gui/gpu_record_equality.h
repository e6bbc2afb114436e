#pragma once

#include <VelGpu/graphics_pipeline_options.h>

#include <concepts>

// Value equality of the GPU layer's plain records that scene properties hold: a property compares
// a new value with the stored one. Written as constrained templates, so that an equality the GPU
// layer declares for a record itself is preferred over the one here.
namespace VelGpu {

template<typename T>
    requires std::same_as<T, DepthBiasOptions>
bool operator==(const T &a, const T &b)
{
    return a.enabled == b.enabled && a.biasConstantFactor == b.biasConstantFactor && a.biasClamp == b.biasClamp
            && a.biasSlopeFactor == b.biasSlopeFactor;
}

template<typename T>
    requires std::same_as<T, StencilOperationOptions>
bool operator==(const T &a, const T &b)
{
    return a.failOp == b.failOp && a.passOp == b.passOp && a.depthFailOp == b.depthFailOp && a.compareOp == b.compareOp
            && a.compareMask == b.compareMask && a.writeMask == b.writeMask && a.reference == b.reference;
}

template<typename T>
    requires std::same_as<T, RenderTargetOptions>
bool operator==(const T &a, const T &b)
{
    return a.format == b.format && a.writeMask == b.writeMask && a.blending.blendingEnabled == b.blending.blendingEnabled
            && a.blending.color.operation == b.blending.color.operation
            && a.blending.color.srcFactor == b.blending.color.srcFactor
            && a.blending.color.dstFactor == b.blending.color.dstFactor
            && a.blending.alpha.operation == b.blending.alpha.operation
            && a.blending.alpha.srcFactor == b.blending.alpha.srcFactor
            && a.blending.alpha.dstFactor == b.blending.alpha.dstFactor;
}

template<typename T>
    requires std::same_as<T, VertexBufferLayout>
bool operator==(const T &a, const T &b)
{
    return a.binding == b.binding && a.stride == b.stride && a.inputRate == b.inputRate;
}

template<typename T>
    requires std::same_as<T, VertexAttribute>
bool operator==(const T &a, const T &b)
{
    return a.location == b.location && a.binding == b.binding && a.format == b.format && a.offset == b.offset;
}

template<typename T>
    requires std::same_as<T, VertexOptions>
bool operator==(const T &a, const T &b)
{
    return a.buffers == b.buffers && a.attributes == b.attributes;
}

} // namespace VelGpu
