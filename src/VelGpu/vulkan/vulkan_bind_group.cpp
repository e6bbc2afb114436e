/*
 * Writes resources into descriptor sets, one array element of one binding per call. An entry holds
 * a variant of binding kinds; update visits it, resolves the handles through the resource manager
 * to raw Vulkan objects, and points a single VkWriteDescriptorSet at the info structure that suits
 * the kind. The write reaches Vulkan only after the visit has reported that the needed resources
 * exist, so a stale handle leaves the descriptor as it was.
 */
#include <VelGpu/vulkan/vulkan_bind_group.h>

#include <VelGpu/vulkan/vulkan_acceleration_structure.h>
#include <VelGpu/vulkan/vulkan_buffer.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_logging.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_sampler.h>
#include <VelGpu/vulkan/vulkan_texture.h>

#include <type_traits>
#include <variant>

namespace VelGpu {

namespace {

// WholeSize is a 32-bit marker while VK_WHOLE_SIZE is a 64-bit one, so plain widening would turn
// "to the end of the buffer" into an ordinary byte count. Other sizes pass through: 256 stays 256.
VkDeviceSize bufferRange(uint32_t size)
{
    return size == WholeSize ? VK_WHOLE_SIZE : VkDeviceSize(size);
}

} // namespace

void VulkanBindGroup::update(const BindGroupEntry &entry)
{
    if (descriptorSet == VK_NULL_HANDLE) {
        VELGPU_LOG_ERROR("BindGroup Vulkan Handle is NULL, unable to update. This can happen if the BindGroupPool has been reset.");
        return;
    }
    // The manager pointer is used without a check, so it must be set on any bind group that has a
    // live set.
    const VulkanDevice *device = resourceManager->getDevice(deviceHandle);
    if (!device)
        return;

    VkWriteDescriptorSet write{ VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET };
    write.dstSet = descriptorSet;
    write.dstBinding = entry.binding;
    // One call covers one element: filling an array of four descriptors takes four updates, with
    // arrayElement running from 0 to 3.
    write.dstArrayElement = entry.arrayElement;
    write.descriptorCount = 1;
    // The cast does no mapping, so ResourceBindingType has to keep the numeric values of
    // VkDescriptorType.
    write.descriptorType = static_cast<VkDescriptorType>(entry.resource.type());

    // The write keeps pointers to these locals, and the acceleration structure info points on to
    // the handle beside it. They are declared outside the visitor so that they still exist when
    // vkUpdateDescriptorSets reads them.
    VkDescriptorImageInfo imageInfo{};
    VkDescriptorBufferInfo bufferInfo{};
    VkAccelerationStructureKHR accelerationStructure = VK_NULL_HANDLE;
    VkWriteDescriptorSetAccelerationStructureKHR accelerationStructureInfo{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR
    };

    VulkanResourceManager *manager = resourceManager;
    // These lookups turn a handle that no longer resolves into VK_NULL_HANDLE, which the visitor
    // then tests to decide whether the entry is complete.
    const auto viewOf = [manager](const Handle<TextureView_t> &handle) -> VkImageView {
        const VulkanTextureView *view = manager->getTextureView(handle);
        return view ? view->imageView : VK_NULL_HANDLE;
    };
    const auto samplerOf = [manager](const Handle<Sampler_t> &handle) -> VkSampler {
        const VulkanSampler *sampler = manager->getSampler(handle);
        return sampler ? sampler->sampler : VK_NULL_HANDLE;
    };
    const auto bufferOf = [manager](const Handle<Buffer_t> &handle) -> VkBuffer {
        const VulkanBuffer *buffer = manager->getBuffer(handle);
        return buffer ? buffer->buffer : VK_NULL_HANDLE;
    };

    // Whether the entry names everything a descriptor of its kind needs; a missing resource is
    // reported, never written.
    const bool complete = std::visit(
            [&](const auto &resource) -> bool {
                using T = std::decay_t<decltype(resource)>;
                if constexpr (std::is_same_v<T, SamplerBinding>) {
                    // View and layout keep their zero values here, since Vulkan reads only the
                    // sampler for this descriptor type.
                    imageInfo.sampler = samplerOf(resource.sampler);
                    write.pImageInfo = &imageInfo;
                    return imageInfo.sampler != VK_NULL_HANDLE;
                } else if constexpr (std::is_same_v<T, TextureViewSamplerBinding>) {
                    imageInfo.imageView = viewOf(resource.textureView);
                    imageInfo.imageLayout = static_cast<VkImageLayout>(resource.layout);
                    imageInfo.sampler = samplerOf(resource.sampler); // may stay empty: immutable samplers
                    write.pImageInfo = &imageInfo;
                    // Only the view decides. Testing the sampler as well would reject bindings
                    // whose layout supplies immutable samplers.
                    return imageInfo.imageView != VK_NULL_HANDLE;
                } else if constexpr (std::is_same_v<T, TextureViewBinding> || std::is_same_v<T, ImageBinding> ||
                                     std::is_same_v<T, InputAttachmentBinding>) {
                    imageInfo.imageView = viewOf(resource.textureView);
                    imageInfo.imageLayout = static_cast<VkImageLayout>(resource.layout);
                    write.pImageInfo = &imageInfo;
                    return imageInfo.imageView != VK_NULL_HANDLE;
                } else if constexpr (std::is_same_v<T, UniformBufferBinding> || std::is_same_v<T, StorageBufferBinding> ||
                                     std::is_same_v<T, DynamicUniformBufferBinding>) {
                    bufferInfo.buffer = bufferOf(resource.buffer);
                    // The offset is in bytes and the range counts from it: offset 256 with size 64
                    // exposes bytes 256 to 319.
                    bufferInfo.offset = resource.offset;
                    bufferInfo.range = bufferRange(resource.size);
                    write.pBufferInfo = &bufferInfo;
                    return bufferInfo.buffer != VK_NULL_HANDLE;
                } else if constexpr (std::is_same_v<T, AccelerationStructureBinding>) {
                    const VulkanAccelerationStructure *structure =
                            manager->getAccelerationStructure(resource.accelerationStructure);
                    accelerationStructure = structure ? structure->accelerationStructure : VK_NULL_HANDLE;
                    // Acceleration structures have no pointer field in the write itself and travel
                    // through pNext. This count has to equal write.descriptorCount, which is 1.
                    accelerationStructureInfo.accelerationStructureCount = 1;
                    accelerationStructureInfo.pAccelerationStructures = &accelerationStructure;
                    write.pNext = &accelerationStructureInfo;
                    return accelerationStructure != VK_NULL_HANDLE;
                } else {
                    return false; // texel buffers and dynamic storage buffers are not written
                }
            },
            entry.resource.resource());

    // These kinds also leave the visitor as false, so they return here, ahead of the completeness
    // test, without logging a missing resource.
    const ResourceBindingType type = entry.resource.type();
    if (type == ResourceBindingType::UniformTexelBuffer || type == ResourceBindingType::StorageTexelBuffer ||
        type == ResourceBindingType::DynamicStorageBuffer)
        return;
    if (!complete) {
        VELGPU_LOG_ERROR("BindGroup entry for binding {} refers to a resource that does not exist, binding left unchanged",
                         entry.binding);
        return;
    }
    // This changes the set at once instead of being recorded in a command buffer, so Vulkan's
    // rules on updating sets that pending work still uses apply to the caller.
    vkUpdateDescriptorSets(device->device, 1, &write, 0, nullptr);
}

} // namespace VelGpu
