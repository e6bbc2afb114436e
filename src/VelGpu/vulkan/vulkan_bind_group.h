#pragma once

#include <VelGpu/bind_group_options.h>
#include <VelGpu/handle.h>

#include <vulkan/vulkan.h>

#include <vector>

namespace VelGpu {

class VulkanResourceManager;

struct VulkanBindGroupLayout {
    VkDescriptorSetLayout descriptorSetLayout = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
    std::vector<ResourceBindingLayout> bindings; // sorted by binding number
};

struct VulkanBindGroup {
    VkDescriptorSet descriptorSet = VK_NULL_HANDLE; // null once its pool is destroyed
    Handle<BindGroupPool_t> bindGroupPoolHandle;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;
    bool implicitFree = false; // the set is freed on its own when the bind group is deleted

    // Writes one binding; a set whose pool is gone refuses with an error.
    void update(const BindGroupEntry &entry);
};

struct VulkanBindGroupPool {
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;
    uint32_t maxBindGroups = 0;
    uint32_t flags = 0; // VkDescriptorPoolCreateFlags
    std::vector<Handle<BindGroup_t>> bindGroups; // allocated from this pool
};

} // namespace VelGpu
