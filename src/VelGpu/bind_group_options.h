/*
 * Describes descriptor layouts, pools and the resources written into bind groups. A
 * BindGroupLayoutOptions lists the binding slots; a BindGroupOptions names such a layout and fills
 * its slots with BindGroupEntry values matched by binding number. Each entry holds a
 * BindingResource, a variant whose active alternative decides the descriptor type. Labels are
 * string views, so their text must outlive the use of the options.
 */
#pragma once

#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

namespace VelGpu {

// Vulkan's VkDescriptorType values.
enum class ResourceBindingType : uint32_t {
    Sampler = 0,
    CombinedImageSampler = 1,
    SampledImage = 2,
    StorageImage = 3,
    UniformTexelBuffer = 4,
    StorageTexelBuffer = 5,
    UniformBuffer = 6,
    StorageBuffer = 7,
    DynamicUniformBuffer = 8,
    DynamicStorageBuffer = 9,
    InputAttachment = 10,
    // Extension value far outside the 0 to 10 range, so the enum cannot directly index a small
    // array.
    AccelerationStructure = 1000150000,
    MaxEnum = 0x7FFFFFFF,
};

struct ResourceBindingLayout {
    uint32_t binding = 0;
    // Array size of the binding; for a variable-count binding it is the upper bound.
    uint32_t count = 1;
    ResourceBindingType resourceType = ResourceBindingType::UniformBuffer;
    uint32_t shaderStages = 0; // VkShaderStageFlags
    uint32_t flags = 0; // VkDescriptorBindingFlags, for example partially bound or variable count
    // Vulkan reads one immutable sampler per array element, so a filled list needs count entries.
    std::vector<Handle<Sampler_t>> immutableSamplers;
};

struct BindGroupLayoutOptions {
    std::string_view label;
    std::vector<ResourceBindingLayout> bindings;
    uint32_t flags = 0; // VkDescriptorSetLayoutCreateFlags
};

// Descriptor counts are shared by the groups of a pool, and each is 16 bits wide, so 65535 is the
// largest value.
struct BindGroupPoolOptions {
    std::string_view label;
    uint16_t uniformBufferCount = 0;
    uint16_t dynamicUniformBufferCount = 0;
    uint16_t storageBufferCount = 0;
    uint16_t textureSamplerCount = 0;
    uint16_t textureCount = 0;
    uint16_t samplerCount = 0;
    uint16_t imageCount = 0;
    uint16_t inputAttachmentCount = 0;
    uint16_t accelerationStructureCount = 0;
    uint16_t maxBindGroups = 0;
    uint32_t flags = 0; // VkDescriptorPoolCreateFlags; 1 lets single bind groups be freed
};

// The options of the device's internal pools.
BindGroupPoolOptions defaultBindGroupPoolOptions();

// A 32-bit marker, unlike Vulkan's 64-bit VK_WHOLE_SIZE. It must be translated; plain widening
// would ask for 4294967295 bytes.
inline constexpr uint32_t WholeSize = 0xFFFFFFFF;

struct SamplerBinding {
    Handle<Sampler_t> sampler;
};

struct TextureViewSamplerBinding {
    Handle<TextureView_t> textureView;
    Handle<Sampler_t> sampler;
    // Must be the layout the image is in when a shader reads it, not its layout when the
    // descriptor is written.
    TextureLayout layout = TextureLayout::ShaderReadOnlyOptimal;
};

struct TextureViewBinding {
    Handle<TextureView_t> textureView;
    TextureLayout layout = TextureLayout::ShaderReadOnlyOptimal;
};

struct ImageBinding {
    Handle<TextureView_t> textureView;
    // Storage images are accessed in the general layout, hence a default different from the
    // sampled kinds.
    TextureLayout layout = TextureLayout::General;
};

struct UniformBufferBinding {
    Handle<Buffer_t> buffer;
    // Must be a multiple of AdapterLimits::minUniformBufferOffsetAlignment; storage buffers have
    // their own limit.
    uint32_t offset = 0;
    uint32_t size = WholeSize;
};

struct StorageBufferBinding {
    Handle<Buffer_t> buffer;
    uint32_t offset = 0;
    uint32_t size = WholeSize;
};

struct DynamicUniformBufferBinding {
    Handle<Buffer_t> buffer;
    uint32_t offset = 0;
    // The dynamic offset is added to offset at bind time. With offset 256, size 64 and dynamic
    // offset 512, the shader sees bytes 768 to 831.
    uint32_t size = WholeSize; // the range each dynamic offset selects
};

struct InputAttachmentBinding {
    Handle<TextureView_t> textureView;
    TextureLayout layout = TextureLayout::ShaderReadOnlyOptimal;
};

struct AccelerationStructureBinding {
    Handle<AccelerationStructure_t> accelerationStructure;
};

// Kinds that carry nothing here: writing them leaves the binding untouched.
struct UniformTexelBufferBinding {
};
struct StorageTexelBufferBinding {
};
struct DynamicStorageBufferBinding {
};

// One resource of a bind group entry; its kind is its ResourceBindingType.
class BindingResource
{
public:
    using Resource = std::variant<SamplerBinding, TextureViewSamplerBinding, TextureViewBinding, ImageBinding,
                                  UniformTexelBufferBinding, StorageTexelBufferBinding, UniformBufferBinding,
                                  StorageBufferBinding, DynamicUniformBufferBinding, DynamicStorageBufferBinding,
                                  InputAttachmentBinding, AccelerationStructureBinding>;

    // Holds the variant's first alternative, so a default resource reports itself as Sampler with
    // a default handle.
    BindingResource() = default;
    // These constructors are not explicit, so a binding struct can be put straight into a
    // BindGroupEntry.
    BindingResource(const SamplerBinding &r) : m_resource(r) { }
    BindingResource(const TextureViewSamplerBinding &r) : m_resource(r) { }
    BindingResource(const TextureViewBinding &r) : m_resource(r) { }
    BindingResource(const ImageBinding &r) : m_resource(r) { }
    BindingResource(const UniformTexelBufferBinding &r) : m_resource(r) { }
    BindingResource(const StorageTexelBufferBinding &r) : m_resource(r) { }
    BindingResource(const UniformBufferBinding &r) : m_resource(r) { }
    BindingResource(const StorageBufferBinding &r) : m_resource(r) { }
    BindingResource(const DynamicUniformBufferBinding &r) : m_resource(r) { }
    BindingResource(const DynamicStorageBufferBinding &r) : m_resource(r) { }
    BindingResource(const InputAttachmentBinding &r) : m_resource(r) { }
    BindingResource(const AccelerationStructureBinding &r) : m_resource(r) { }

    ResourceBindingType type() const;
    const Resource &resource() const { return m_resource; }

private:
    Resource m_resource;
};

struct BindGroupEntry {
    uint32_t binding = 0;
    BindingResource resource;
    // Index inside an arrayed binding; 0 for a binding with count 1.
    uint32_t arrayElement = 0;
};

struct BindGroupOptions {
    std::string_view label;
    Handle<BindGroupLayout_t> layout;
    std::vector<BindGroupEntry> resources;
    uint32_t maxVariableArrayLength = 0; // 0 = the layout has no variable-count binding
    Handle<BindGroupPool_t> bindGroupPool; // null = the device's internal pools
    bool implicitFree = true; // deleting the bind group frees its descriptor set; false leaves it to its pool
};

} // namespace VelGpu
