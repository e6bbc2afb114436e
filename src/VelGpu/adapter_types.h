/*
 * Holds the plain value types that describe a physical device: identity, limits, optional
 * features, queue families, and format and surface support. Nothing here queries the driver.
 * Adapter copies properties, features and queue types once from its record, and fetches format and
 * swapchain data per call. Scalar members have initializers, so a struct that was never filled
 * still holds defined values, and Adapter returns such structs when it has no record. Flags are
 * bool where Vulkan uses the 32-bit VkBool32, so values must be converted member by member, not
 * copied as raw bytes.
 */
#pragma once

#include <VelGpu/format.h>
#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VelGpu {

// An instance or device extension: its name and the version the driver reports for it.
struct Extension {
    std::string name;
    uint32_t version = 0;
    // Compares name and version, so the same extension at another version is unequal. To test
    // whether an extension is present, compare the name alone.
    friend bool operator==(const Extension &, const Extension &) = default;
};

// One Vulkan physical-device group.
struct AdapterGroup {
    std::vector<Handle<Adapter_t>> adapters;
    // When true, a logical device spanning the group can place an allocation on some of its
    // devices instead of on all of them.
    bool subsetAllocation = false;
};

// One Vulkan queue family; its position in the adapter's list is the queue type index.
struct AdapterQueueType {
    uint32_t flags = 0; // 1 graphics, 2 compute, 4 transfer, 8 sparse binding ...
    // Upper bound on the queues a device may request from this family.
    uint32_t availableQueues = 0;
    // Zero means queues of this family cannot write timestamps. Otherwise mask results to this
    // many low bits before subtracting; with 36 bits the counter wraps at 2^36.
    uint32_t timestampValidBits = 0;
    // Vulkan uses (0, 0, 0) to say that image transfers on this family must cover whole mip
    // levels, so do not divide by these values unchecked.
    Extent3D minImageTransferGranularity;
};

// The members below mirror Vulkan's structures of the same purpose, in Vulkan's order.
struct AdapterLimits {
    uint32_t maxImageDimension1D = 0;
    uint32_t maxImageDimension2D = 0;
    uint32_t maxImageDimension3D = 0;
    uint32_t maxImageDimensionCube = 0;
    uint32_t maxImageArrayLayers = 0;
    uint32_t maxTexelBufferElements = 0;
    uint32_t maxUniformBufferRange = 0;
    uint32_t maxStorageBufferRange = 0;
    // In bytes, shared by the push constant ranges of all stages in a pipeline layout.
    uint32_t maxPushConstantsSize = 0;
    // Limits how many allocations exist at once, not their size, which is why buffers and images
    // are usually placed inside larger shared blocks.
    uint32_t maxMemoryAllocationCount = 0;
    uint32_t maxSamplerAllocationCount = 0;
    // In bytes. Linear and optimally tiled resources that are neighbours in one allocation must
    // not share a block of this size. With 1024, a buffer ending at byte 1500 pushes an optimal
    // image to offset 2048.
    uint64_t bufferImageGranularity = 0;
    uint64_t sparseAddressSpaceSize = 0;
    uint32_t maxBoundDescriptorSets = 0;
    uint32_t maxPerStageDescriptorSamplers = 0;
    uint32_t maxPerStageDescriptorUniformBuffers = 0;
    uint32_t maxPerStageDescriptorStorageBuffers = 0;
    uint32_t maxPerStageDescriptorSampledImages = 0;
    uint32_t maxPerStageDescriptorStorageImages = 0;
    uint32_t maxPerStageDescriptorInputAttachments = 0;
    // A combined cap over the resource kinds visible to one stage, so a layout can stay within
    // each per-kind limit above and still break this one.
    uint32_t maxPerStageResources = 0;
    uint32_t maxDescriptorSetSamplers = 0;
    uint32_t maxDescriptorSetUniformBuffers = 0;
    uint32_t maxDescriptorSetUniformBuffersDynamic = 0;
    uint32_t maxDescriptorSetStorageBuffers = 0;
    uint32_t maxDescriptorSetStorageBuffersDynamic = 0;
    uint32_t maxDescriptorSetSampledImages = 0;
    uint32_t maxDescriptorSetStorageImages = 0;
    uint32_t maxDescriptorSetInputAttachments = 0;
    uint32_t maxVertexInputAttributes = 0;
    uint32_t maxVertexInputBindings = 0;
    uint32_t maxVertexInputAttributeOffset = 0;
    uint32_t maxVertexInputBindingStride = 0;
    uint32_t maxVertexOutputComponents = 0;
    uint32_t maxTessellationGenerationLevel = 0;
    uint32_t maxTessellationPatchSize = 0;
    uint32_t maxTessellationControlPerVertexInputComponents = 0;
    uint32_t maxTessellationControlPerVertexOutputComponents = 0;
    uint32_t maxTessellationControlPerPatchOutputComponents = 0;
    uint32_t maxTessellationControlTotalOutputComponents = 0;
    uint32_t maxTessellationEvaluationInputComponents = 0;
    uint32_t maxTessellationEvaluationOutputComponents = 0;
    uint32_t maxGeometryShaderInvocations = 0;
    uint32_t maxGeometryInputComponents = 0;
    uint32_t maxGeometryOutputComponents = 0;
    uint32_t maxGeometryOutputVertices = 0;
    uint32_t maxGeometryTotalOutputComponents = 0;
    uint32_t maxFragmentInputComponents = 0;
    uint32_t maxFragmentOutputAttachments = 0;
    uint32_t maxFragmentDualSrcAttachments = 0;
    uint32_t maxFragmentCombinedOutputResources = 0;
    uint32_t maxComputeSharedMemorySize = 0;
    std::array<uint32_t, 3> maxComputeWorkGroupCount{};
    // Caps the product of the three local sizes, separately from the per-axis limits. A 16 x 16 x
    // 4 group has 1024 invocations and needs a value of at least 1024.
    uint32_t maxComputeWorkGroupInvocations = 0;
    std::array<uint32_t, 3> maxComputeWorkGroupSize{};
    // Number of fractional bits in framebuffer coordinates; 4 bits give steps of 1/16 pixel.
    uint32_t subPixelPrecisionBits = 0;
    uint32_t subTexelPrecisionBits = 0;
    uint32_t mipmapPrecisionBits = 0;
    // The highest index usable with 32-bit indices; it is below 2^32 - 1 only on devices without
    // fullDrawIndexUint32.
    uint32_t maxDrawIndexedIndexValue = 0;
    // Stays at 1 on devices without the multiDrawIndirect feature.
    uint32_t maxDrawIndirectCount = 0;
    float maxSamplerLodBias = 0;
    float maxSamplerAnisotropy = 0;
    uint32_t maxViewports = 0;
    std::array<uint32_t, 2> maxViewportDimensions{};
    // Lowest and highest coordinate a viewport edge may have, in that order.
    std::array<float, 2> viewportBoundsRange{};
    uint32_t viewportSubPixelBits = 0;
    size_t minMemoryMapAlignment = 0;
    uint64_t minTexelBufferOffsetAlignment = 0;
    // Buffer offsets written into descriptors must be multiples of this, dynamic offsets included.
    // With 256, per-object blocks of 80 bytes have to be placed 256 bytes apart.
    uint64_t minUniformBufferOffsetAlignment = 0;
    uint64_t minStorageBufferOffsetAlignment = 0;
    // The lower offset bounds are signed because they are zero or negative, while the upper bounds
    // are unsigned. Cast before comparing the two, or a negative bound turns into a huge number.
    int32_t minTexelOffset = 0;
    uint32_t maxTexelOffset = 0;
    int32_t minTexelGatherOffset = 0;
    uint32_t maxTexelGatherOffset = 0;
    float minInterpolationOffset = 0;
    float maxInterpolationOffset = 0;
    uint32_t subPixelInterpolationOffsetBits = 0;
    uint32_t maxFramebufferWidth = 0;
    uint32_t maxFramebufferHeight = 0;
    uint32_t maxFramebufferLayers = 0;
    // This and the other sample count members are bit masks in which each bit's value equals the
    // sample count. A mask of 5 means 1 and 4 samples; test a count with mask & count. For an
    // attachment set with colour and depth, intersect both masks.
    uint32_t framebufferColorSampleCounts = 0;
    uint32_t framebufferDepthSampleCounts = 0;
    uint32_t framebufferStencilSampleCounts = 0;
    uint32_t framebufferNoAttachmentsSampleCounts = 0;
    uint32_t maxColorAttachments = 0;
    uint32_t sampledImageColorSampleCounts = 0;
    uint32_t sampledImageIntegerSampleCounts = 0;
    uint32_t sampledImageDepthSampleCounts = 0;
    uint32_t sampledImageStencilSampleCounts = 0;
    uint32_t storageImageSampleCounts = 0;
    // Each mask word covers 32 samples.
    uint32_t maxSampleMaskWords = 0;
    bool timestampComputeAndGraphics = false;
    // Nanoseconds per timestamp tick. A difference of 1000 ticks at a period of 52.08 is 52080 ns,
    // so multiply before reading the result as time.
    float timestampPeriod = 0;
    uint32_t maxClipDistances = 0;
    uint32_t maxCullDistances = 0;
    uint32_t maxCombinedClipAndCullDistances = 0;
    // Number of distinct queue priorities the device tells apart between 0.0 and 1.0; nearby
    // priorities may be treated as the same.
    uint32_t discreteQueuePriorities = 0;
    // Minimum then maximum, as in lineWidthRange. Sizes other than 1.0 need the largePoints
    // feature, and widths other than 1.0 need wideLines.
    std::array<float, 2> pointSizeRange{};
    std::array<float, 2> lineWidthRange{};
    float pointSizeGranularity = 0;
    float lineWidthGranularity = 0;
    bool strictLines = false;
    bool standardSampleLocations = false;
    // The two optimal copy alignments are speed hints; a copy that ignores them is still valid.
    uint64_t optimalBufferCopyOffsetAlignment = 0;
    uint64_t optimalBufferCopyRowPitchAlignment = 0;
    // Flush and invalidate ranges on non-coherent memory must be widened to multiples of this.
    // With 64, a write to bytes 100 to 149 is flushed as offset 64, size 128.
    uint64_t nonCoherentAtomSize = 0;
};

// Tells whether sparse images use Vulkan's standard block shapes and how unbound regions behave.
struct AdapterSparseProperties {
    bool residencyStandard2DBlockShape = false;
    bool residencyStandard2DMultisampleBlockShape = false;
    bool residencyStandard3DBlockShape = false;
    bool residencyAlignedMipSize = false;
    // When true, reads from unbound sparse regions give zero; when false, their values are
    // undefined.
    bool residencyNonResidentStrict = false;
};

// Limits for descriptors updated after binding, counted apart from the ordinary ones in
// AdapterLimits. The Native flags tell whether non-uniform indexing runs directly in hardware
// instead of being split into several passes by the driver.
struct AdapterDescriptorIndexingProperties {
    uint32_t maxUpdateAfterBindDescriptorsInAllPools = 0;
    bool shaderUniformBufferArrayNonUniformIndexingNative = false;
    bool shaderSampledImageArrayNonUniformIndexingNative = false;
    bool shaderStorageBufferArrayNonUniformIndexingNative = false;
    bool shaderStorageImageArrayNonUniformIndexingNative = false;
    bool shaderInputAttachmentArrayNonUniformIndexingNative = false;
    bool robustBufferAccessUpdateAfterBind = false;
    bool quadDivergentImplicitLod = false;
    uint32_t maxPerStageDescriptorUpdateAfterBindSamplers = 0;
    uint32_t maxPerStageDescriptorUpdateAfterBindUniformBuffers = 0;
    uint32_t maxPerStageDescriptorUpdateAfterBindStorageBuffers = 0;
    uint32_t maxPerStageDescriptorUpdateAfterBindSampledImages = 0;
    uint32_t maxPerStageDescriptorUpdateAfterBindStorageImages = 0;
    uint32_t maxPerStageDescriptorUpdateAfterBindInputAttachments = 0;
    uint32_t maxPerStageUpdateAfterBindResources = 0;
    uint32_t maxDescriptorSetUpdateAfterBindSamplers = 0;
    uint32_t maxDescriptorSetUpdateAfterBindUniformBuffers = 0;
    uint32_t maxDescriptorSetUpdateAfterBindUniformBuffersDynamic = 0;
    uint32_t maxDescriptorSetUpdateAfterBindStorageBuffers = 0;
    uint32_t maxDescriptorSetUpdateAfterBindStorageBuffersDynamic = 0;
    uint32_t maxDescriptorSetUpdateAfterBindSampledImages = 0;
    uint32_t maxDescriptorSetUpdateAfterBindStorageImages = 0;
    uint32_t maxDescriptorSetUpdateAfterBindInputAttachments = 0;
};

// Sizes and alignments needed to lay out a shader binding table. Handles are spaced by the handle
// size rounded up to shaderGroupHandleAlignment, while the start of each table region follows
// shaderGroupBaseAlignment. A 32-byte handle with alignment 64 gives a stride of 64.
struct AdapterRayTracingProperties {
    uint32_t shaderGroupHandleSize = 0;
    // A value of 1 allows rays from the ray generation shader but none from hit or miss shaders.
    uint32_t maxRayRecursionDepth = 0;
    uint32_t maxShaderGroupStride = 0;
    uint32_t shaderGroupBaseAlignment = 0;
    uint32_t shaderGroupHandleCaptureReplaySize = 0;
    uint32_t maxRayDispatchInvocationCount = 0;
    uint32_t shaderGroupHandleAlignment = 0;
    uint32_t maxRayHitAttributeSize = 0;
};

// Task and mesh stages have separate limits, and the combined payload members cap sums of sizes
// that may each be within their own limit.
struct AdapterMeshShaderProperties {
    uint32_t maxTaskWorkGroupTotalCount = 0;
    std::array<uint32_t, 3> maxTaskWorkGroupCount{};
    uint32_t maxTaskWorkGroupInvocations = 0;
    std::array<uint32_t, 3> maxTaskWorkGroupSize{};
    uint32_t maxTaskPayloadSize = 0;
    uint32_t maxTaskSharedMemorySize = 0;
    uint32_t maxTaskPayloadAndSharedMemorySize = 0;
    uint32_t maxMeshWorkGroupTotalCount = 0;
    std::array<uint32_t, 3> maxMeshWorkGroupCount{};
    uint32_t maxMeshWorkGroupInvocations = 0;
    std::array<uint32_t, 3> maxMeshWorkGroupSize{};
    uint32_t maxMeshSharedMemorySize = 0;
    uint32_t maxMeshPayloadAndSharedMemorySize = 0;
    uint32_t maxMeshOutputMemorySize = 0;
    uint32_t maxMeshPayloadAndOutputMemorySize = 0;
    uint32_t maxMeshOutputComponents = 0;
    uint32_t maxMeshOutputVertices = 0;
    uint32_t maxMeshOutputPrimitives = 0;
    uint32_t maxMeshOutputLayers = 0;
    uint32_t maxMeshMultiviewViewCount = 0;
    // Vertex and primitive counts are rounded up to these granularities when output memory is
    // worked out. With 32, a mesh of 40 vertices counts as 64.
    uint32_t meshOutputPerVertexGranularity = 0;
    uint32_t meshOutputPerPrimitiveGranularity = 0;
    // From here on the members are performance preferences; exceeding or ignoring them is not an
    // error.
    uint32_t maxPreferredTaskWorkGroupInvocations = 0;
    uint32_t maxPreferredMeshWorkGroupInvocations = 0;
    bool prefersLocalInvocationVertexOutput = false;
    bool prefersLocalInvocationPrimitiveOutput = false;
    bool prefersCompactVertexOutput = false;
    bool prefersCompactPrimitiveOutput = false;
};

struct AdapterMultiViewProperties {
    uint32_t maxMultiviewViewCount = 0;
    uint32_t maxMultiviewInstanceIndex = 0;
};

struct AdapterDepthResolveProperties {
    // Bit masks of Vulkan resolve modes; a mode must be present here before a render pass uses it.
    uint32_t supportedDepthResolveModes = 0;
    uint32_t supportedStencilResolveModes = 0;
    // This allows depth and stencil to differ when one of them is not resolved at all;
    // independentResolve allows two different active modes.
    bool independentResolveNone = false;
    bool independentResolve = false;
};

// Image layouts accepted when the host, not a queue, copies from or into an image.
struct AdapterHostImageCopyProperties {
    std::vector<TextureLayout> copySrcLayouts;
    std::vector<TextureLayout> copyDstLayouts;
};

struct AdapterPushDescriptorProperties {
    uint32_t maxPushDescriptors = 0;
};

// How much memory the device holds: its largest device-local heap, and the largest single
// allocation it makes (Vulkan's maintenance3 limit).
struct AdapterMemoryProperties {
    uint64_t largestDeviceLocalHeapSize = 0;
    // A request above this may fail even when the heap has room, so large data may need splitting.
    uint64_t maxMemoryAllocationSize = 0;
};

struct AdapterProperties {
    // Packed as Vulkan packs versions: major from bit 22, minor from bit 12, patch below. Version
    // 1.3.0 is (1 << 22) | (3 << 12) = 4206592.
    uint32_t apiVersion = 0;
    // The packing is chosen by the vendor, so it does not always decode like apiVersion.
    uint32_t driverVersion = 0;
    uint32_t vendorID = 0;
    uint32_t deviceID = 0;
    AdapterDeviceType deviceType = AdapterDeviceType::Other;
    std::string deviceName;
    // Identifies which pipeline cache data this device and driver can load; saved data with
    // another UUID does not fit.
    std::array<uint8_t, 16> pipelineCacheUUID{};
    AdapterLimits limits;
    AdapterSparseProperties sparseProperties;
    AdapterMultiViewProperties multiViewProperties;
    AdapterDepthResolveProperties depthResolveProperties;
    AdapterDescriptorIndexingProperties descriptorIndexingProperties;
    AdapterRayTracingProperties rayTracingProperties;
    AdapterMeshShaderProperties meshShaderProperties;
    AdapterHostImageCopyProperties hostImageCopyProperties;
    AdapterPushDescriptorProperties pushDescriptorProperties;
    AdapterMemoryProperties memoryProperties;
};

// Order matters: it is the order of the requested features of a device too.
struct AdapterFeatures {
    bool robustBufferAccess = false;
    bool fullDrawIndexUint32 = false;
    bool imageCubeArray = false;
    bool independentBlend = false;
    bool geometryShader = false;
    bool tessellationShader = false;
    bool sampleRateShading = false;
    bool dualSrcBlend = false;
    bool logicOp = false;
    bool multiDrawIndirect = false;
    bool drawIndirectFirstInstance = false;
    bool depthClamp = false;
    bool depthBiasClamp = false;
    bool fillModeNonSolid = false;
    bool depthBounds = false;
    bool wideLines = false;
    bool largePoints = false;
    bool alphaToOne = false;
    bool multiViewport = false;
    bool samplerAnisotropy = false;
    bool textureCompressionETC2 = false;
    bool textureCompressionASTC_LDR = false;
    bool textureCompressionBC = false;
    bool occlusionQueryPrecise = false;
    bool pipelineStatisticsQuery = false;
    bool vertexPipelineStoresAndAtomics = false;
    bool fragmentStoresAndAtomics = false;
    bool shaderTessellationAndGeometryPointSize = false;
    bool shaderImageGatherExtended = false;
    bool shaderStorageImageExtendedFormats = false;
    bool shaderStorageImageMultisample = false;
    bool shaderStorageImageReadWithoutFormat = false;
    bool shaderStorageImageWriteWithoutFormat = false;
    bool shaderUniformBufferArrayDynamicIndexing = false;
    bool shaderSampledImageArrayDynamicIndexing = false;
    bool shaderStorageBufferArrayDynamicIndexing = false;
    bool shaderStorageImageArrayDynamicIndexing = false;
    bool shaderClipDistance = false;
    bool shaderCullDistance = false;
    bool shaderFloat64 = false;
    bool shaderInt64 = false;
    bool shaderInt16 = false;
    bool shaderResourceResidency = false;
    bool shaderResourceMinLod = false;
    // The sparse residency features below build on this one.
    bool sparseBinding = false;
    bool sparseResidencyBuffer = false;
    bool sparseResidencyImage2D = false;
    bool sparseResidencyImage3D = false;
    bool sparseResidency2Samples = false;
    bool sparseResidency4Samples = false;
    bool sparseResidency8Samples = false;
    bool sparseResidency16Samples = false;
    bool sparseResidencyAliased = false;
    bool variableMultisampleRate = false;
    bool inheritedQueries = false;
    bool uniformBufferStandardLayout = false;
    // Must be enabled along with the geometry, tessellation or mesh variants of multiview.
    bool multiView = false;
    bool multiViewGeometryShader = false;
    bool multiViewTessellationShader = false;
    bool shaderInputAttachmentArrayDynamicIndexing = false;
    bool shaderUniformTexelBufferArrayDynamicIndexing = false;
    bool shaderStorageTexelBufferArrayDynamicIndexing = false;
    bool shaderUniformBufferArrayNonUniformIndexing = false;
    bool shaderSampledImageArrayNonUniformIndexing = false;
    bool shaderStorageBufferArrayNonUniformIndexing = false;
    bool shaderStorageImageArrayNonUniformIndexing = false;
    bool shaderInputAttachmentArrayNonUniformIndexing = false;
    bool shaderUniformTexelBufferArrayNonUniformIndexing = false;
    bool shaderStorageTexelBufferArrayNonUniformIndexing = false;
    bool descriptorBindingUniformBufferUpdateAfterBind = false;
    bool descriptorBindingSampledImageUpdateAfterBind = false;
    bool descriptorBindingStorageImageUpdateAfterBind = false;
    bool descriptorBindingStorageBufferUpdateAfterBind = false;
    bool descriptorBindingUniformTexelBufferUpdateAfterBind = false;
    bool descriptorBindingStorageTexelBufferUpdateAfterBind = false;
    bool descriptorBindingUpdateUnusedWhilePending = false;
    bool descriptorBindingPartiallyBound = false;
    bool descriptorBindingVariableDescriptorCount = false;
    bool runtimeDescriptorArray = false;
    bool bufferDeviceAddress = false;
    bool accelerationStructure = false;
    bool rayTracingPipeline = false;
    // The Mixed variant below requires this feature as well.
    bool rayTracingPipelineShaderGroupHandleCaptureReplay = false;
    bool rayTracingPipelineShaderGroupHandleCaptureReplayMixed = false;
    bool rayTracingPipelineTraceRaysIndirect = false;
    bool rayTraversalPrimitiveCulling = false;
    bool taskShader = false;
    bool meshShader = false;
    bool multiviewMeshShader = false;
    bool primitiveFragmentShadingRateMeshShader = false;
    bool meshShaderQueries = false;
    bool hostImageCopy = false;
    bool samplerYCbCrConversion = false;
};

// Masks of Vulkan format feature bits, kept apart because a format may be usable with one tiling
// and not the other. Adapter::supportsBlitting picks one of the two tiling masks; zero means no
// support.
struct FormatProperties {
    uint32_t linearTilingFeatures = 0;
    uint32_t optimalTilingFeatures = 0;
    uint32_t bufferFeatures = 0;
};

struct SurfaceCapabilities {
    uint32_t minImageCount = 0;
    // Zero means no upper limit, so clamp only when it is nonzero: with minimum 2 and maximum 0, a
    // request for 3 images stays 3.
    uint32_t maxImageCount = 0;
    // Vulkan reports 0xFFFFFFFF in both dimensions when the swapchain decides the size; then
    // choose one between the minimum and maximum extents.
    Extent2D currentExtent;
    Extent2D minImageExtent;
    Extent2D maxImageExtent;
    uint32_t maxImageArrayLayers = 0;
    uint32_t supportedTransforms = 0;
    // A single bit, unlike the mask in supportedTransforms.
    uint32_t currentTransform = 0;
    uint32_t supportedCompositeAlpha = 0;
    uint32_t supportedUsageFlags = 0;
};

// A supported pair: the format and colour space must be chosen together, not mixed from two
// entries.
struct SurfaceFormat {
    Format format = Format::UNDEFINED;
    uint32_t colorSpace = 0; // Vulkan colour-space value
};

// Both lists are empty when Adapter::swapchainProperties has no record to ask, so check before
// taking a first element.
struct SwapchainProperties {
    SurfaceCapabilities capabilities;
    std::vector<SurfaceFormat> formats;
    std::vector<PresentMode> presentModes;
};

} // namespace VelGpu
