/*
 * Translates between Vulkan's device structures and the adapter types, field by field. The
 * functions that begin with "to" return a new value built from limits or properties. The read
 * functions fill just their own part of an AdapterFeatures, so several can write to the same
 * object in turn, and the write functions carry those flags back into Vulkan structures. VkBool32
 * becomes bool by comparison with VK_TRUE, and bool becomes VK_TRUE or VK_FALSE. Nothing here
 * calls the driver or keeps state, and a new field must be added by hand in both directions.
 */
#include "vulkan_adapter_conversions.h"

#include <algorithm>
#include <iterator>

namespace VelGpu::Private {

// Copies each member of the Vulkan structure under the same name, with no clamping or change of
// unit. The notes below give the units and the kind of limit where the name alone may mislead.
AdapterLimits toAdapterLimits(const VkPhysicalDeviceLimits &in)
{
    AdapterLimits out;
    // The image dimensions count texels along one axis, not bytes, and maxImageArrayLayers counts
    // layers.
    out.maxImageDimension1D = in.maxImageDimension1D;
    out.maxImageDimension2D = in.maxImageDimension2D;
    out.maxImageDimension3D = in.maxImageDimension3D;
    out.maxImageDimensionCube = in.maxImageDimensionCube;
    out.maxImageArrayLayers = in.maxImageArrayLayers;
    // Counts texels, so the size in bytes depends on the format: 65536 elements of a 4-byte format
    // cover 262144 bytes.
    out.maxTexelBufferElements = in.maxTexelBufferElements;
    // This and the storage limit are in bytes and bound the range one descriptor can see, not the
    // size of the buffer behind it.
    out.maxUniformBufferRange = in.maxUniformBufferRange;
    out.maxStorageBufferRange = in.maxStorageBufferRange;
    // In bytes, for all shader stages together. With a limit of 128, a 64-byte matrix leaves 64
    // bytes for everything else.
    out.maxPushConstantsSize = in.maxPushConstantsSize;
    // A number of live allocations, not a size. It is the reason to place many resources in one
    // large allocation instead of giving each its own.
    out.maxMemoryAllocationCount = in.maxMemoryAllocationCount;
    out.maxSamplerAllocationCount = in.maxSamplerAllocationCount;
    // The distance in bytes to keep between linear and optimally tiled resources in the same
    // memory. With 1024, an optimal image placed after a buffer that ends at byte 1500 must start
    // at 2048.
    out.bufferImageGranularity = in.bufferImageGranularity;
    out.sparseAddressSpaceSize = in.sparseAddressSpaceSize;
    // A count, so with a limit of 4 the valid set numbers are 0 to 3.
    out.maxBoundDescriptorSets = in.maxBoundDescriptorSets;
    // The per-stage limits apply to what a single shader stage can access, added up over the sets
    // of a pipeline layout.
    out.maxPerStageDescriptorSamplers = in.maxPerStageDescriptorSamplers;
    out.maxPerStageDescriptorUniformBuffers = in.maxPerStageDescriptorUniformBuffers;
    out.maxPerStageDescriptorStorageBuffers = in.maxPerStageDescriptorStorageBuffers;
    out.maxPerStageDescriptorSampledImages = in.maxPerStageDescriptorSampledImages;
    out.maxPerStageDescriptorStorageImages = in.maxPerStageDescriptorStorageImages;
    out.maxPerStageDescriptorInputAttachments = in.maxPerStageDescriptorInputAttachments;
    // Caps the sum of the resources a stage uses, so a layout can respect each per-stage limit
    // above and still exceed this one.
    out.maxPerStageResources = in.maxPerStageResources;
    // In spite of the name, the maxDescriptorSet values bound the whole pipeline layout, over its
    // sets and stages together, and not one set.
    out.maxDescriptorSetSamplers = in.maxDescriptorSetSamplers;
    out.maxDescriptorSetUniformBuffers = in.maxDescriptorSetUniformBuffers;
    // Buffers with dynamic offsets have their own limit, usually much smaller than that for plain
    // uniform buffers.
    out.maxDescriptorSetUniformBuffersDynamic = in.maxDescriptorSetUniformBuffersDynamic;
    out.maxDescriptorSetStorageBuffers = in.maxDescriptorSetStorageBuffers;
    out.maxDescriptorSetStorageBuffersDynamic = in.maxDescriptorSetStorageBuffersDynamic;
    out.maxDescriptorSetSampledImages = in.maxDescriptorSetSampledImages;
    out.maxDescriptorSetStorageImages = in.maxDescriptorSetStorageImages;
    out.maxDescriptorSetInputAttachments = in.maxDescriptorSetInputAttachments;
    out.maxVertexInputAttributes = in.maxVertexInputAttributes;
    out.maxVertexInputBindings = in.maxVertexInputBindings;
    // The highest offset allowed, in bytes: with 2047, an attribute may start at byte 2047 but not
    // at 2048.
    out.maxVertexInputAttributeOffset = in.maxVertexInputAttributeOffset;
    out.maxVertexInputBindingStride = in.maxVertexInputBindingStride;
    // Component limits count scalars, not vectors: 64 components are room for 16 four-component
    // outputs.
    out.maxVertexOutputComponents = in.maxVertexOutputComponents;
    out.maxTessellationGenerationLevel = in.maxTessellationGenerationLevel;
    // Control points per patch, while the component limits below apply to the data passed between
    // the tessellation stages.
    out.maxTessellationPatchSize = in.maxTessellationPatchSize;
    out.maxTessellationControlPerVertexInputComponents = in.maxTessellationControlPerVertexInputComponents;
    out.maxTessellationControlPerVertexOutputComponents = in.maxTessellationControlPerVertexOutputComponents;
    out.maxTessellationControlPerPatchOutputComponents = in.maxTessellationControlPerPatchOutputComponents;
    out.maxTessellationControlTotalOutputComponents = in.maxTessellationControlTotalOutputComponents;
    out.maxTessellationEvaluationInputComponents = in.maxTessellationEvaluationInputComponents;
    out.maxTessellationEvaluationOutputComponents = in.maxTessellationEvaluationOutputComponents;
    out.maxGeometryShaderInvocations = in.maxGeometryShaderInvocations;
    out.maxGeometryInputComponents = in.maxGeometryInputComponents;
    out.maxGeometryOutputComponents = in.maxGeometryOutputComponents;
    out.maxGeometryOutputVertices = in.maxGeometryOutputVertices;
    // Limits vertices times components, so it can bite before maxGeometryOutputVertices does. With
    // a total of 1024 and 16 components per vertex, a shader can emit 64 vertices even if 256 are
    // allowed.
    out.maxGeometryTotalOutputComponents = in.maxGeometryTotalOutputComponents;
    out.maxFragmentInputComponents = in.maxFragmentInputComponents;
    out.maxFragmentOutputAttachments = in.maxFragmentOutputAttachments;
    out.maxFragmentDualSrcAttachments = in.maxFragmentDualSrcAttachments;
    // Storage buffers, storage images and color outputs of the fragment stage share this one
    // budget.
    out.maxFragmentCombinedOutputResources = in.maxFragmentCombinedOutputResources;
    out.maxComputeSharedMemorySize = in.maxComputeSharedMemorySize;
    // The Vulkan side is a C array, which can't be assigned to a container, hence std::copy. It
    // writes three values, for x, y and z, and does not check the target's size, so the target
    // needs at least three elements.
    std::copy(std::begin(in.maxComputeWorkGroupCount), std::end(in.maxComputeWorkGroupCount), out.maxComputeWorkGroupCount.begin());
    // Bounds the product of the local sizes, besides the limit for each axis below. With 128, a
    // group of 8 x 8 x 2 just fits, while 8 x 8 x 4 = 256 does not.
    out.maxComputeWorkGroupInvocations = in.maxComputeWorkGroupInvocations;
    std::copy(std::begin(in.maxComputeWorkGroupSize), std::end(in.maxComputeWorkGroupSize), out.maxComputeWorkGroupSize.begin());
    // These precisions are numbers of fractional bits: 4 bits divide a pixel into 16 steps.
    out.subPixelPrecisionBits = in.subPixelPrecisionBits;
    out.subTexelPrecisionBits = in.subTexelPrecisionBits;
    out.mipmapPrecisionBits = in.mipmapPrecisionBits;
    // The highest index value a draw may use, not a count of indices. It is tied to the
    // fullDrawIndexUint32 feature, which raises it to the full 32-bit range.
    out.maxDrawIndexedIndexValue = in.maxDrawIndexedIndexValue;
    out.maxDrawIndirectCount = in.maxDrawIndirectCount;
    out.maxSamplerLodBias = in.maxSamplerLodBias;
    out.maxSamplerAnisotropy = in.maxSamplerAnisotropy;
    out.maxViewports = in.maxViewports;
    // Two values, width then height. The bounds range below is also a pair, lowest then highest
    // coordinate.
    std::copy(std::begin(in.maxViewportDimensions), std::end(in.maxViewportDimensions), out.maxViewportDimensions.begin());
    std::copy(std::begin(in.viewportBoundsRange), std::end(in.viewportBoundsRange), out.viewportBoundsRange.begin());
    out.viewportSubPixelBits = in.viewportSubPixelBits;
    // Concerns the pointers that mapping memory returns, whereas the next three values constrain
    // offsets chosen by the caller.
    out.minMemoryMapAlignment = in.minMemoryMapAlignment;
    // Offsets bound to a descriptor must be multiples of these values. With a uniform alignment of
    // 256, 80-byte blocks packed into one buffer start at 0, 256 and 512, not at 0, 80 and 160.
    out.minTexelBufferOffsetAlignment = in.minTexelBufferOffsetAlignment;
    out.minUniformBufferOffsetAlignment = in.minUniformBufferOffsetAlignment;
    out.minStorageBufferOffsetAlignment = in.minStorageBufferOffsetAlignment;
    // The lower offset limits are signed and normally negative, so a range may read -8 to 7. The
    // targets must be able to hold negative values.
    out.minTexelOffset = in.minTexelOffset;
    out.maxTexelOffset = in.maxTexelOffset;
    out.minTexelGatherOffset = in.minTexelGatherOffset;
    out.maxTexelGatherOffset = in.maxTexelGatherOffset;
    // The interpolation offsets are fractions of a pixel in floating point, unlike the whole texel
    // offsets above.
    out.minInterpolationOffset = in.minInterpolationOffset;
    out.maxInterpolationOffset = in.maxInterpolationOffset;
    out.subPixelInterpolationOffsetBits = in.subPixelInterpolationOffsetBits;
    out.maxFramebufferWidth = in.maxFramebufferWidth;
    out.maxFramebufferHeight = in.maxFramebufferHeight;
    out.maxFramebufferLayers = in.maxFramebufferLayers;
    // The sample count fields are bit masks in which the bit's value is the number of samples: 7 =
    // 1 + 2 + 4 allows 1, 2 or 4 samples. For a pass with color and depth, combine both masks with
    // a bitwise and: 15 and 7 give 7, so 8 samples are ruled out.
    out.framebufferColorSampleCounts = in.framebufferColorSampleCounts;
    out.framebufferDepthSampleCounts = in.framebufferDepthSampleCounts;
    out.framebufferStencilSampleCounts = in.framebufferStencilSampleCounts;
    out.framebufferNoAttachmentsSampleCounts = in.framebufferNoAttachmentsSampleCounts;
    out.maxColorAttachments = in.maxColorAttachments;
    // The masks for sampled images are separate from the framebuffer ones, so a count that can be
    // rendered to still needs checking here before the result is sampled in a shader.
    out.sampledImageColorSampleCounts = in.sampledImageColorSampleCounts;
    out.sampledImageIntegerSampleCounts = in.sampledImageIntegerSampleCounts;
    out.sampledImageDepthSampleCounts = in.sampledImageDepthSampleCounts;
    out.sampledImageStencilSampleCounts = in.sampledImageStencilSampleCounts;
    out.storageImageSampleCounts = in.storageImageSampleCounts;
    // Counts 32-bit words, each covering 32 samples, so one word is enough for up to 32 samples.
    out.maxSampleMaskWords = in.maxSampleMaskWords;
    // When true, timestamps work on all graphics and compute queues. When false, check
    // timestampValidBits of the queue family.
    out.timestampComputeAndGraphics = in.timestampComputeAndGraphics == VK_TRUE;
    // Nanoseconds per timestamp tick, as a float. Two timestamps 1000 ticks apart with a period of
    // 40 lie 40000 ns, or 40 microseconds, apart.
    out.timestampPeriod = in.timestampPeriod;
    out.maxClipDistances = in.maxClipDistances;
    out.maxCullDistances = in.maxCullDistances;
    // Limits the sum of both kinds: with 8, a shader using 6 clip distances has 2 left for
    // culling, whatever the separate limits say.
    out.maxCombinedClipAndCullDistances = in.maxCombinedClipAndCullDistances;
    // Copied as a number and not compared with VK_TRUE, because it counts the distinct priority
    // levels.
    out.discreteQueuePriorities = in.discreteQueuePriorities;
    // Both ranges hold the smallest and then the largest value.
    std::copy(std::begin(in.pointSizeRange), std::end(in.pointSizeRange), out.pointSizeRange.begin());
    std::copy(std::begin(in.lineWidthRange), std::end(in.lineWidthRange), out.lineWidthRange.begin());
    // The step between supported sizes within the range: starting at 1.0 with a granularity of
    // 0.125, the next point size is 1.125.
    out.pointSizeGranularity = in.pointSizeGranularity;
    out.lineWidthGranularity = in.lineWidthGranularity;
    out.strictLines = in.strictLines == VK_TRUE;
    out.standardSampleLocations = in.standardSampleLocations == VK_TRUE;
    // The two optimal values are advice for faster copies, not rules; a copy that ignores them is
    // still valid.
    out.optimalBufferCopyOffsetAlignment = in.optimalBufferCopyOffsetAlignment;
    out.optimalBufferCopyRowPitchAlignment = in.optimalBufferCopyRowPitchAlignment;
    // Flushes and invalidations of non-coherent memory must cover whole atoms. With 64, a write to
    // bytes 100 to 149 needs a flush from offset 64 with size 128, which ends at 192.
    out.nonCoherentAtomSize = in.nonCoherentAtomSize;
    return out;
}

// Describes how sparse images behave, not whether they are supported; that is told by the sparse
// flags in readCoreFeatures().
AdapterSparseProperties toAdapterSparseProperties(const VkPhysicalDeviceSparseProperties &in)
{
    AdapterSparseProperties out;
    out.residencyStandard2DBlockShape = in.residencyStandard2DBlockShape == VK_TRUE;
    out.residencyStandard2DMultisampleBlockShape = in.residencyStandard2DMultisampleBlockShape == VK_TRUE;
    out.residencyStandard3DBlockShape = in.residencyStandard3DBlockShape == VK_TRUE;
    out.residencyAlignedMipSize = in.residencyAlignedMipSize == VK_TRUE;
    // When true, reads from unbound regions of a sparse resource give zero; when false, their
    // content is undefined.
    out.residencyNonResidentStrict = in.residencyNonResidentStrict == VK_TRUE;
    return out;
}

// Carries the limits that apply to descriptors which may be updated after being bound, along with
// hints about the cost of non-uniform indexing. Whether such use is allowed at all is told by
// readDescriptorIndexingFeatures().
AdapterDescriptorIndexingProperties toAdapterDescriptorIndexingProperties(const VkPhysicalDeviceDescriptorIndexingProperties &in)
{
    AdapterDescriptorIndexingProperties out;
    // A total over all pools created for update after bind, so separate parts of a program draw on
    // the same budget.
    out.maxUpdateAfterBindDescriptorsInAllPools = in.maxUpdateAfterBindDescriptorsInAllPools;
    // The Native flags speak of speed, not support. When false, the device may run a non-uniform
    // access as several instructions, but the access is still valid if the matching feature is
    // enabled.
    out.shaderUniformBufferArrayNonUniformIndexingNative = in.shaderUniformBufferArrayNonUniformIndexingNative == VK_TRUE;
    out.shaderSampledImageArrayNonUniformIndexingNative = in.shaderSampledImageArrayNonUniformIndexingNative == VK_TRUE;
    out.shaderStorageBufferArrayNonUniformIndexingNative = in.shaderStorageBufferArrayNonUniformIndexingNative == VK_TRUE;
    out.shaderStorageImageArrayNonUniformIndexingNative = in.shaderStorageImageArrayNonUniformIndexingNative == VK_TRUE;
    out.shaderInputAttachmentArrayNonUniformIndexingNative = in.shaderInputAttachmentArrayNonUniformIndexingNative == VK_TRUE;
    out.robustBufferAccessUpdateAfterBind = in.robustBufferAccessUpdateAfterBind == VK_TRUE;
    out.quadDivergentImplicitLod = in.quadDivergentImplicitLod == VK_TRUE;
    // Counterparts of the per-stage limits in toAdapterLimits(). They count descriptors from every
    // kind of set, with or without update after bind, so the two groups must not be added
    // together.
    out.maxPerStageDescriptorUpdateAfterBindSamplers = in.maxPerStageDescriptorUpdateAfterBindSamplers;
    out.maxPerStageDescriptorUpdateAfterBindUniformBuffers = in.maxPerStageDescriptorUpdateAfterBindUniformBuffers;
    out.maxPerStageDescriptorUpdateAfterBindStorageBuffers = in.maxPerStageDescriptorUpdateAfterBindStorageBuffers;
    out.maxPerStageDescriptorUpdateAfterBindSampledImages = in.maxPerStageDescriptorUpdateAfterBindSampledImages;
    out.maxPerStageDescriptorUpdateAfterBindStorageImages = in.maxPerStageDescriptorUpdateAfterBindStorageImages;
    out.maxPerStageDescriptorUpdateAfterBindInputAttachments = in.maxPerStageDescriptorUpdateAfterBindInputAttachments;
    out.maxPerStageUpdateAfterBindResources = in.maxPerStageUpdateAfterBindResources;
    // As in toAdapterLimits(), these bound a whole pipeline layout in spite of the name.
    out.maxDescriptorSetUpdateAfterBindSamplers = in.maxDescriptorSetUpdateAfterBindSamplers;
    out.maxDescriptorSetUpdateAfterBindUniformBuffers = in.maxDescriptorSetUpdateAfterBindUniformBuffers;
    out.maxDescriptorSetUpdateAfterBindUniformBuffersDynamic = in.maxDescriptorSetUpdateAfterBindUniformBuffersDynamic;
    out.maxDescriptorSetUpdateAfterBindStorageBuffers = in.maxDescriptorSetUpdateAfterBindStorageBuffers;
    out.maxDescriptorSetUpdateAfterBindStorageBuffersDynamic = in.maxDescriptorSetUpdateAfterBindStorageBuffersDynamic;
    out.maxDescriptorSetUpdateAfterBindSampledImages = in.maxDescriptorSetUpdateAfterBindSampledImages;
    out.maxDescriptorSetUpdateAfterBindStorageImages = in.maxDescriptorSetUpdateAfterBindStorageImages;
    out.maxDescriptorSetUpdateAfterBindInputAttachments = in.maxDescriptorSetUpdateAfterBindInputAttachments;
    return out;
}

// Supplies the numbers needed to lay out a shader binding table; sizes, strides and alignments are
// in bytes.
AdapterRayTracingProperties toAdapterRayTracingProperties(const VkPhysicalDeviceRayTracingPipelinePropertiesKHR &in)
{
    AdapterRayTracingProperties out;
    // The bytes one group handle takes. With a handle size and alignment of 32, a record of handle
    // plus 8 bytes of data is 40 bytes and needs a stride of 64.
    out.shaderGroupHandleSize = in.shaderGroupHandleSize;
    // With a depth of 1, the ray generation shader can trace, but a hit shader can't trace further
    // rays.
    out.maxRayRecursionDepth = in.maxRayRecursionDepth;
    out.maxShaderGroupStride = in.maxShaderGroupStride;
    // Applies to the start of each table region, while shaderGroupHandleAlignment applies to the
    // stride inside it. With a base alignment of 64, a region that follows 96 bytes of records
    // starts at 128.
    out.shaderGroupBaseAlignment = in.shaderGroupBaseAlignment;
    // The size of the handles used for capture and replay, which is separate from
    // shaderGroupHandleSize.
    out.shaderGroupHandleCaptureReplaySize = in.shaderGroupHandleCaptureReplaySize;
    // Bounds width times height times depth of one trace call: 1920 x 1080 x 1 needs 2073600
    // invocations.
    out.maxRayDispatchInvocationCount = in.maxRayDispatchInvocationCount;
    out.shaderGroupHandleAlignment = in.shaderGroupHandleAlignment;
    out.maxRayHitAttributeSize = in.maxRayHitAttributeSize;
    return out;
}

// The values form a task group followed by a similar mesh group, then output limits and finally
// preferences. The count and size arrays have three elements each, so their targets need room for
// three.
AdapterMeshShaderProperties toAdapterMeshShaderProperties(const VkPhysicalDeviceMeshShaderPropertiesEXT &in)
{
    AdapterMeshShaderProperties out;
    // Bounds the product of the three counts, which can be the tighter limit: 1024 x 1024 x 1
    // groups are 1048576 in total, even when each axis alone is within its own limit.
    out.maxTaskWorkGroupTotalCount = in.maxTaskWorkGroupTotalCount;
    std::copy(std::begin(in.maxTaskWorkGroupCount), std::end(in.maxTaskWorkGroupCount), out.maxTaskWorkGroupCount.begin());
    out.maxTaskWorkGroupInvocations = in.maxTaskWorkGroupInvocations;
    std::copy(std::begin(in.maxTaskWorkGroupSize), std::end(in.maxTaskWorkGroupSize), out.maxTaskWorkGroupSize.begin());
    out.maxTaskPayloadSize = in.maxTaskPayloadSize;
    out.maxTaskSharedMemorySize = in.maxTaskSharedMemorySize;
    // Payload and shared memory also have a joint budget, so two sizes that pass their own limits
    // can still fail together.
    out.maxTaskPayloadAndSharedMemorySize = in.maxTaskPayloadAndSharedMemorySize;
    out.maxMeshWorkGroupTotalCount = in.maxMeshWorkGroupTotalCount;
    std::copy(std::begin(in.maxMeshWorkGroupCount), std::end(in.maxMeshWorkGroupCount), out.maxMeshWorkGroupCount.begin());
    out.maxMeshWorkGroupInvocations = in.maxMeshWorkGroupInvocations;
    std::copy(std::begin(in.maxMeshWorkGroupSize), std::end(in.maxMeshWorkGroupSize), out.maxMeshWorkGroupSize.begin());
    out.maxMeshSharedMemorySize = in.maxMeshSharedMemorySize;
    out.maxMeshPayloadAndSharedMemorySize = in.maxMeshPayloadAndSharedMemorySize;
    out.maxMeshOutputMemorySize = in.maxMeshOutputMemorySize;
    // Like the task stage's joint limit, but for the payload a mesh shader reads plus the output
    // it writes.
    out.maxMeshPayloadAndOutputMemorySize = in.maxMeshPayloadAndOutputMemorySize;
    out.maxMeshOutputComponents = in.maxMeshOutputComponents;
    // Limits for one mesh workgroup, so a larger mesh has to be cut into pieces that fit both the
    // vertex and the primitive count.
    out.maxMeshOutputVertices = in.maxMeshOutputVertices;
    out.maxMeshOutputPrimitives = in.maxMeshOutputPrimitives;
    out.maxMeshOutputLayers = in.maxMeshOutputLayers;
    out.maxMeshMultiviewViewCount = in.maxMeshMultiviewViewCount;
    // Output memory is counted in steps of this many vertices: with a granularity of 32, 70
    // vertices are charged as 96. The next field does the same for primitives.
    out.meshOutputPerVertexGranularity = in.meshOutputPerVertexGranularity;
    out.meshOutputPerPrimitiveGranularity = in.meshOutputPerPrimitiveGranularity;
    // The two preferred sizes are tuning hints that lie within the hard invocation limits above.
    out.maxPreferredTaskWorkGroupInvocations = in.maxPreferredTaskWorkGroupInvocations;
    out.maxPreferredMeshWorkGroupInvocations = in.maxPreferredMeshWorkGroupInvocations;
    // These four flags are also hints: they say which way of writing output suits the device, and
    // ignoring them affects speed, not correctness.
    out.prefersLocalInvocationVertexOutput = in.prefersLocalInvocationVertexOutput == VK_TRUE;
    out.prefersLocalInvocationPrimitiveOutput = in.prefersLocalInvocationPrimitiveOutput == VK_TRUE;
    out.prefersCompactVertexOutput = in.prefersCompactVertexOutput == VK_TRUE;
    out.prefersCompactPrimitiveOutput = in.prefersCompactPrimitiveOutput == VK_TRUE;
    return out;
}

// Overwrites the core flags and leaves the rest of out alone, so the extension flags can be set
// before or after this call. writeCoreFeatures() mirrors it line by line; keep the two lists in
// step, or a flag that is reported could not be requested.
void readCoreFeatures(const VkPhysicalDeviceFeatures &in, AdapterFeatures &out)
{
    out.robustBufferAccess = in.robustBufferAccess == VK_TRUE;
    // Without this feature, index values are limited by maxDrawIndexedIndexValue from
    // toAdapterLimits().
    out.fullDrawIndexUint32 = in.fullDrawIndexUint32 == VK_TRUE;
    out.imageCubeArray = in.imageCubeArray == VK_TRUE;
    out.independentBlend = in.independentBlend == VK_TRUE;
    out.geometryShader = in.geometryShader == VK_TRUE;
    out.tessellationShader = in.tessellationShader == VK_TRUE;
    out.sampleRateShading = in.sampleRateShading == VK_TRUE;
    out.dualSrcBlend = in.dualSrcBlend == VK_TRUE;
    out.logicOp = in.logicOp == VK_TRUE;
    out.multiDrawIndirect = in.multiDrawIndirect == VK_TRUE;
    out.drawIndirectFirstInstance = in.drawIndirectFirstInstance == VK_TRUE;
    out.depthClamp = in.depthClamp == VK_TRUE;
    out.depthBiasClamp = in.depthBiasClamp == VK_TRUE;
    out.fillModeNonSolid = in.fillModeNonSolid == VK_TRUE;
    out.depthBounds = in.depthBounds == VK_TRUE;
    // Several flags gate a limit from toAdapterLimits(): without wideLines, for example, the line
    // width must be 1.0 whatever lineWidthRange holds. largePoints, multiViewport and
    // samplerAnisotropy work in the same way.
    out.wideLines = in.wideLines == VK_TRUE;
    out.largePoints = in.largePoints == VK_TRUE;
    out.alphaToOne = in.alphaToOne == VK_TRUE;
    out.multiViewport = in.multiViewport == VK_TRUE;
    out.samplerAnisotropy = in.samplerAnisotropy == VK_TRUE;
    out.textureCompressionETC2 = in.textureCompressionETC2 == VK_TRUE;
    out.textureCompressionASTC_LDR = in.textureCompressionASTC_LDR == VK_TRUE;
    out.textureCompressionBC = in.textureCompressionBC == VK_TRUE;
    out.occlusionQueryPrecise = in.occlusionQueryPrecise == VK_TRUE;
    out.pipelineStatisticsQuery = in.pipelineStatisticsQuery == VK_TRUE;
    out.vertexPipelineStoresAndAtomics = in.vertexPipelineStoresAndAtomics == VK_TRUE;
    out.fragmentStoresAndAtomics = in.fragmentStoresAndAtomics == VK_TRUE;
    out.shaderTessellationAndGeometryPointSize = in.shaderTessellationAndGeometryPointSize == VK_TRUE;
    out.shaderImageGatherExtended = in.shaderImageGatherExtended == VK_TRUE;
    out.shaderStorageImageExtendedFormats = in.shaderStorageImageExtendedFormats == VK_TRUE;
    out.shaderStorageImageMultisample = in.shaderStorageImageMultisample == VK_TRUE;
    out.shaderStorageImageReadWithoutFormat = in.shaderStorageImageReadWithoutFormat == VK_TRUE;
    out.shaderStorageImageWriteWithoutFormat = in.shaderStorageImageWriteWithoutFormat == VK_TRUE;
    // Dynamic indexing means an index that is the same for the whole draw or dispatch. Indices
    // that differ between invocations need the NonUniform flags from
    // readDescriptorIndexingFeatures().
    out.shaderUniformBufferArrayDynamicIndexing = in.shaderUniformBufferArrayDynamicIndexing == VK_TRUE;
    out.shaderSampledImageArrayDynamicIndexing = in.shaderSampledImageArrayDynamicIndexing == VK_TRUE;
    out.shaderStorageBufferArrayDynamicIndexing = in.shaderStorageBufferArrayDynamicIndexing == VK_TRUE;
    out.shaderStorageImageArrayDynamicIndexing = in.shaderStorageImageArrayDynamicIndexing == VK_TRUE;
    out.shaderClipDistance = in.shaderClipDistance == VK_TRUE;
    out.shaderCullDistance = in.shaderCullDistance == VK_TRUE;
    out.shaderFloat64 = in.shaderFloat64 == VK_TRUE;
    out.shaderInt64 = in.shaderInt64 == VK_TRUE;
    out.shaderInt16 = in.shaderInt16 == VK_TRUE;
    out.shaderResourceResidency = in.shaderResourceResidency == VK_TRUE;
    out.shaderResourceMinLod = in.shaderResourceMinLod == VK_TRUE;
    // The base for the sparse flags that follow: the residency features build on it and then say
    // which resource kinds and sample counts may be partly bound.
    out.sparseBinding = in.sparseBinding == VK_TRUE;
    out.sparseResidencyBuffer = in.sparseResidencyBuffer == VK_TRUE;
    out.sparseResidencyImage2D = in.sparseResidencyImage2D == VK_TRUE;
    out.sparseResidencyImage3D = in.sparseResidencyImage3D == VK_TRUE;
    out.sparseResidency2Samples = in.sparseResidency2Samples == VK_TRUE;
    out.sparseResidency4Samples = in.sparseResidency4Samples == VK_TRUE;
    out.sparseResidency8Samples = in.sparseResidency8Samples == VK_TRUE;
    out.sparseResidency16Samples = in.sparseResidency16Samples == VK_TRUE;
    out.sparseResidencyAliased = in.sparseResidencyAliased == VK_TRUE;
    out.variableMultisampleRate = in.variableMultisampleRate == VK_TRUE;
    out.inheritedQueries = in.inheritedQueries == VK_TRUE;
}

// The reverse of readCoreFeatures(), for a structure used to request features. It sets each
// member, so out needs no clearing first. Vulkan refuses to create a device when an unsupported
// feature is requested, so in should hold no flag that the adapter did not report.
void writeCoreFeatures(const AdapterFeatures &in, VkPhysicalDeviceFeatures &out)
{
    // A plain bool becomes one of the two values Vulkan accepts for a VkBool32; other numbers are
    // not valid there.
    out.robustBufferAccess = in.robustBufferAccess ? VK_TRUE : VK_FALSE;
    out.fullDrawIndexUint32 = in.fullDrawIndexUint32 ? VK_TRUE : VK_FALSE;
    out.imageCubeArray = in.imageCubeArray ? VK_TRUE : VK_FALSE;
    out.independentBlend = in.independentBlend ? VK_TRUE : VK_FALSE;
    out.geometryShader = in.geometryShader ? VK_TRUE : VK_FALSE;
    out.tessellationShader = in.tessellationShader ? VK_TRUE : VK_FALSE;
    out.sampleRateShading = in.sampleRateShading ? VK_TRUE : VK_FALSE;
    out.dualSrcBlend = in.dualSrcBlend ? VK_TRUE : VK_FALSE;
    out.logicOp = in.logicOp ? VK_TRUE : VK_FALSE;
    out.multiDrawIndirect = in.multiDrawIndirect ? VK_TRUE : VK_FALSE;
    out.drawIndirectFirstInstance = in.drawIndirectFirstInstance ? VK_TRUE : VK_FALSE;
    out.depthClamp = in.depthClamp ? VK_TRUE : VK_FALSE;
    out.depthBiasClamp = in.depthBiasClamp ? VK_TRUE : VK_FALSE;
    out.fillModeNonSolid = in.fillModeNonSolid ? VK_TRUE : VK_FALSE;
    out.depthBounds = in.depthBounds ? VK_TRUE : VK_FALSE;
    out.wideLines = in.wideLines ? VK_TRUE : VK_FALSE;
    out.largePoints = in.largePoints ? VK_TRUE : VK_FALSE;
    out.alphaToOne = in.alphaToOne ? VK_TRUE : VK_FALSE;
    out.multiViewport = in.multiViewport ? VK_TRUE : VK_FALSE;
    out.samplerAnisotropy = in.samplerAnisotropy ? VK_TRUE : VK_FALSE;
    out.textureCompressionETC2 = in.textureCompressionETC2 ? VK_TRUE : VK_FALSE;
    out.textureCompressionASTC_LDR = in.textureCompressionASTC_LDR ? VK_TRUE : VK_FALSE;
    out.textureCompressionBC = in.textureCompressionBC ? VK_TRUE : VK_FALSE;
    out.occlusionQueryPrecise = in.occlusionQueryPrecise ? VK_TRUE : VK_FALSE;
    out.pipelineStatisticsQuery = in.pipelineStatisticsQuery ? VK_TRUE : VK_FALSE;
    out.vertexPipelineStoresAndAtomics = in.vertexPipelineStoresAndAtomics ? VK_TRUE : VK_FALSE;
    out.fragmentStoresAndAtomics = in.fragmentStoresAndAtomics ? VK_TRUE : VK_FALSE;
    out.shaderTessellationAndGeometryPointSize = in.shaderTessellationAndGeometryPointSize ? VK_TRUE : VK_FALSE;
    out.shaderImageGatherExtended = in.shaderImageGatherExtended ? VK_TRUE : VK_FALSE;
    out.shaderStorageImageExtendedFormats = in.shaderStorageImageExtendedFormats ? VK_TRUE : VK_FALSE;
    out.shaderStorageImageMultisample = in.shaderStorageImageMultisample ? VK_TRUE : VK_FALSE;
    out.shaderStorageImageReadWithoutFormat = in.shaderStorageImageReadWithoutFormat ? VK_TRUE : VK_FALSE;
    out.shaderStorageImageWriteWithoutFormat = in.shaderStorageImageWriteWithoutFormat ? VK_TRUE : VK_FALSE;
    out.shaderUniformBufferArrayDynamicIndexing = in.shaderUniformBufferArrayDynamicIndexing ? VK_TRUE : VK_FALSE;
    out.shaderSampledImageArrayDynamicIndexing = in.shaderSampledImageArrayDynamicIndexing ? VK_TRUE : VK_FALSE;
    out.shaderStorageBufferArrayDynamicIndexing = in.shaderStorageBufferArrayDynamicIndexing ? VK_TRUE : VK_FALSE;
    out.shaderStorageImageArrayDynamicIndexing = in.shaderStorageImageArrayDynamicIndexing ? VK_TRUE : VK_FALSE;
    out.shaderClipDistance = in.shaderClipDistance ? VK_TRUE : VK_FALSE;
    out.shaderCullDistance = in.shaderCullDistance ? VK_TRUE : VK_FALSE;
    out.shaderFloat64 = in.shaderFloat64 ? VK_TRUE : VK_FALSE;
    out.shaderInt64 = in.shaderInt64 ? VK_TRUE : VK_FALSE;
    out.shaderInt16 = in.shaderInt16 ? VK_TRUE : VK_FALSE;
    out.shaderResourceResidency = in.shaderResourceResidency ? VK_TRUE : VK_FALSE;
    out.shaderResourceMinLod = in.shaderResourceMinLod ? VK_TRUE : VK_FALSE;
    out.sparseBinding = in.sparseBinding ? VK_TRUE : VK_FALSE;
    out.sparseResidencyBuffer = in.sparseResidencyBuffer ? VK_TRUE : VK_FALSE;
    out.sparseResidencyImage2D = in.sparseResidencyImage2D ? VK_TRUE : VK_FALSE;
    out.sparseResidencyImage3D = in.sparseResidencyImage3D ? VK_TRUE : VK_FALSE;
    out.sparseResidency2Samples = in.sparseResidency2Samples ? VK_TRUE : VK_FALSE;
    out.sparseResidency4Samples = in.sparseResidency4Samples ? VK_TRUE : VK_FALSE;
    out.sparseResidency8Samples = in.sparseResidency8Samples ? VK_TRUE : VK_FALSE;
    out.sparseResidency16Samples = in.sparseResidency16Samples ? VK_TRUE : VK_FALSE;
    out.sparseResidencyAliased = in.sparseResidencyAliased ? VK_TRUE : VK_FALSE;
    out.variableMultisampleRate = in.variableMultisampleRate ? VK_TRUE : VK_FALSE;
    out.inheritedQueries = in.inheritedQueries ? VK_TRUE : VK_FALSE;
}

// Reads the flags for indexing and updating descriptor arrays into the shared features object
// without touching its other flags. The structure must have been filled by the driver first, as
// queryAdapterFeatures() does.
void readDescriptorIndexingFeatures(const VkPhysicalDeviceDescriptorIndexingFeatures &in, AdapterFeatures &out)
{
    out.shaderInputAttachmentArrayDynamicIndexing = in.shaderInputAttachmentArrayDynamicIndexing == VK_TRUE;
    out.shaderUniformTexelBufferArrayDynamicIndexing = in.shaderUniformTexelBufferArrayDynamicIndexing == VK_TRUE;
    out.shaderStorageTexelBufferArrayDynamicIndexing = in.shaderStorageTexelBufferArrayDynamicIndexing == VK_TRUE;
    // The NonUniform flags are given per resource type, so support for sampled images says nothing
    // about storage buffers.
    out.shaderUniformBufferArrayNonUniformIndexing = in.shaderUniformBufferArrayNonUniformIndexing == VK_TRUE;
    out.shaderSampledImageArrayNonUniformIndexing = in.shaderSampledImageArrayNonUniformIndexing == VK_TRUE;
    out.shaderStorageBufferArrayNonUniformIndexing = in.shaderStorageBufferArrayNonUniformIndexing == VK_TRUE;
    out.shaderStorageImageArrayNonUniformIndexing = in.shaderStorageImageArrayNonUniformIndexing == VK_TRUE;
    out.shaderInputAttachmentArrayNonUniformIndexing = in.shaderInputAttachmentArrayNonUniformIndexing == VK_TRUE;
    out.shaderUniformTexelBufferArrayNonUniformIndexing = in.shaderUniformTexelBufferArrayNonUniformIndexing == VK_TRUE;
    out.shaderStorageTexelBufferArrayNonUniformIndexing = in.shaderStorageTexelBufferArrayNonUniformIndexing == VK_TRUE;
    // Lets descriptors of this type be written after their set has been bound, as long as this
    // happens before the command buffer is submitted. Such sets fall under the update-after-bind
    // limits in toAdapterDescriptorIndexingProperties().
    out.descriptorBindingUniformBufferUpdateAfterBind = in.descriptorBindingUniformBufferUpdateAfterBind == VK_TRUE;
    out.descriptorBindingSampledImageUpdateAfterBind = in.descriptorBindingSampledImageUpdateAfterBind == VK_TRUE;
    out.descriptorBindingStorageImageUpdateAfterBind = in.descriptorBindingStorageImageUpdateAfterBind == VK_TRUE;
    out.descriptorBindingStorageBufferUpdateAfterBind = in.descriptorBindingStorageBufferUpdateAfterBind == VK_TRUE;
    out.descriptorBindingUniformTexelBufferUpdateAfterBind = in.descriptorBindingUniformTexelBufferUpdateAfterBind == VK_TRUE;
    out.descriptorBindingStorageTexelBufferUpdateAfterBind = in.descriptorBindingStorageTexelBufferUpdateAfterBind == VK_TRUE;
    out.descriptorBindingUpdateUnusedWhilePending = in.descriptorBindingUpdateUnusedWhilePending == VK_TRUE;
    // Allows descriptors in a binding to stay unwritten as long as no shader really uses them,
    // which suits large tables that fill up over time.
    out.descriptorBindingPartiallyBound = in.descriptorBindingPartiallyBound == VK_TRUE;
    out.descriptorBindingVariableDescriptorCount = in.descriptorBindingVariableDescriptorCount == VK_TRUE;
    out.runtimeDescriptorArray = in.runtimeDescriptorArray == VK_TRUE;
}

// The reverse of readDescriptorIndexingFeatures(). It writes the feature flags but neither sType
// nor pNext, so the caller must set the type and link the structure into its chain. As with the
// core flags, an unsupported one makes device creation fail.
void writeDescriptorIndexingFeatures(const AdapterFeatures &in, VkPhysicalDeviceDescriptorIndexingFeatures &out)
{
    out.shaderInputAttachmentArrayDynamicIndexing = in.shaderInputAttachmentArrayDynamicIndexing ? VK_TRUE : VK_FALSE;
    out.shaderUniformTexelBufferArrayDynamicIndexing = in.shaderUniformTexelBufferArrayDynamicIndexing ? VK_TRUE : VK_FALSE;
    out.shaderStorageTexelBufferArrayDynamicIndexing = in.shaderStorageTexelBufferArrayDynamicIndexing ? VK_TRUE : VK_FALSE;
    out.shaderUniformBufferArrayNonUniformIndexing = in.shaderUniformBufferArrayNonUniformIndexing ? VK_TRUE : VK_FALSE;
    out.shaderSampledImageArrayNonUniformIndexing = in.shaderSampledImageArrayNonUniformIndexing ? VK_TRUE : VK_FALSE;
    out.shaderStorageBufferArrayNonUniformIndexing = in.shaderStorageBufferArrayNonUniformIndexing ? VK_TRUE : VK_FALSE;
    out.shaderStorageImageArrayNonUniformIndexing = in.shaderStorageImageArrayNonUniformIndexing ? VK_TRUE : VK_FALSE;
    out.shaderInputAttachmentArrayNonUniformIndexing = in.shaderInputAttachmentArrayNonUniformIndexing ? VK_TRUE : VK_FALSE;
    out.shaderUniformTexelBufferArrayNonUniformIndexing = in.shaderUniformTexelBufferArrayNonUniformIndexing ? VK_TRUE : VK_FALSE;
    out.shaderStorageTexelBufferArrayNonUniformIndexing = in.shaderStorageTexelBufferArrayNonUniformIndexing ? VK_TRUE : VK_FALSE;
    out.descriptorBindingUniformBufferUpdateAfterBind = in.descriptorBindingUniformBufferUpdateAfterBind ? VK_TRUE : VK_FALSE;
    out.descriptorBindingSampledImageUpdateAfterBind = in.descriptorBindingSampledImageUpdateAfterBind ? VK_TRUE : VK_FALSE;
    out.descriptorBindingStorageImageUpdateAfterBind = in.descriptorBindingStorageImageUpdateAfterBind ? VK_TRUE : VK_FALSE;
    out.descriptorBindingStorageBufferUpdateAfterBind = in.descriptorBindingStorageBufferUpdateAfterBind ? VK_TRUE : VK_FALSE;
    out.descriptorBindingUniformTexelBufferUpdateAfterBind = in.descriptorBindingUniformTexelBufferUpdateAfterBind ? VK_TRUE : VK_FALSE;
    out.descriptorBindingStorageTexelBufferUpdateAfterBind = in.descriptorBindingStorageTexelBufferUpdateAfterBind ? VK_TRUE : VK_FALSE;
    out.descriptorBindingUpdateUnusedWhilePending = in.descriptorBindingUpdateUnusedWhilePending ? VK_TRUE : VK_FALSE;
    out.descriptorBindingPartiallyBound = in.descriptorBindingPartiallyBound ? VK_TRUE : VK_FALSE;
    // Lets the size of a set's last binding be chosen when the set is allocated, up to the count
    // in its layout.
    out.descriptorBindingVariableDescriptorCount = in.descriptorBindingVariableDescriptorCount ? VK_TRUE : VK_FALSE;
    // Lets shaders declare descriptor arrays without a fixed size. It is a separate flag from the
    // variable count above, so a design that relies on both must request both.
    out.runtimeDescriptorArray = in.runtimeDescriptorArray ? VK_TRUE : VK_FALSE;
}

} // namespace VelGpu::Private
