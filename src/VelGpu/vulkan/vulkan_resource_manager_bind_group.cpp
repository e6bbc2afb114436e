#include "vulkan_resource_manager.h"

#include "vulkan_bind_group.h"
#include "vulkan_device.h"

#include <algorithm>

namespace VelGpu {

void VulkanResourceManager::deleteBindGroupLayout(const Handle<BindGroupLayout_t> &handle)
{
    VulkanBindGroupLayout *layout = m_bindGroupLayouts.get(handle);
    if (!layout)
        return;
    if (VulkanDevice *device = m_devices.get(layout->deviceHandle))
        vkDestroyDescriptorSetLayout(device->device, layout->descriptorSetLayout, nullptr);
    m_bindGroupLayouts.remove(handle);
}

void VulkanResourceManager::deleteBindGroup(const Handle<BindGroup_t> &handle)
{
    VulkanBindGroup *bindGroup = m_bindGroups.get(handle);
    if (!bindGroup)
        return;
    if (bindGroup->descriptorSet != VK_NULL_HANDLE && bindGroup->implicitFree) {
        VulkanBindGroupPool *pool = m_bindGroupPools.get(bindGroup->bindGroupPoolHandle);
        VulkanDevice *device = m_devices.get(bindGroup->deviceHandle);
        if (pool && device) {
            vkFreeDescriptorSets(device->device, pool->descriptorPool, 1, &bindGroup->descriptorSet);
            auto &groups = pool->bindGroups;
            groups.erase(std::remove(groups.begin(), groups.end(), handle), groups.end());
        }
    }
    m_bindGroups.remove(handle);
}

void VulkanResourceManager::deleteBindGroupPool(const Handle<BindGroupPool_t> &handle)
{
    VulkanBindGroupPool *pool = m_bindGroupPools.get(handle);
    if (!pool)
        return;
    if (VulkanDevice *device = m_devices.get(pool->deviceHandle))
        vkDestroyDescriptorPool(device->device, pool->descriptorPool, nullptr);
    // Its sets went with the pool; the bind groups stay live with no set to free.
    for (const auto &groupHandle : pool->bindGroups) {
        if (VulkanBindGroup *group = m_bindGroups.get(groupHandle))
            group->descriptorSet = VK_NULL_HANDLE;
    }
    m_bindGroupPools.remove(handle);
}

} // namespace VelGpu
