#pragma once

#include <VelGpu/handle.h>

#include <vulkan/vulkan.h>

#include <vector>

namespace VelGpu {

struct VulkanBindGroupLayout {
    VkDescriptorSetLayout descriptorSetLayout = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
};

struct VulkanBindGroup {
    VkDescriptorSet descriptorSet = VK_NULL_HANDLE; // null once its pool is destroyed
    Handle<BindGroupPool_t> bindGroupPoolHandle;
    Handle<Device_t> deviceHandle;
    bool implicitFree = false; // the set is freed on its own when the bind group is deleted
};

struct VulkanBindGroupPool {
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
    std::vector<Handle<BindGroup_t>> bindGroups; // allocated from this pool
};

} // namespace VelGpu
