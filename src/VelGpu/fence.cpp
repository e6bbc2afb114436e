#include <VelGpu/fence.h>

#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_sync.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <utility>

namespace VelGpu {

Fence::Fence(VulkanGraphicsApi *api, const Handle<Device_t> &device, const FenceOptions &options)
    : m_api(api)
    , m_device(device)
    , m_fence(api->resourceManager()->createFence(device, options))
{
}

Fence::~Fence()
{
    release();
}

Fence::Fence(Fence &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_fence(std::exchange(other.m_fence, {}))
{
}

Fence &Fence::operator=(Fence &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_fence = std::exchange(other.m_fence, {});
    }
    return *this;
}

void Fence::release()
{
    if (m_fence.isValid())
        m_api->resourceManager()->deleteFence(m_fence);
    m_fence = {};
}

void Fence::reset()
{
    if (!m_fence.isValid())
        return;
    VulkanResourceManager *manager = m_api->resourceManager();
    const VulkanFence *fence = manager->getFence(m_fence);
    const VulkanDevice *device = fence ? manager->getDevice(fence->deviceHandle) : nullptr;
    if (device)
        vkResetFences(device->device, 1, &fence->fence);
}

void Fence::wait()
{
    if (!m_fence.isValid())
        return;
    VulkanResourceManager *manager = m_api->resourceManager();
    const VulkanFence *fence = manager->getFence(m_fence);
    const VulkanDevice *device = fence ? manager->getDevice(fence->deviceHandle) : nullptr;
    if (device)
        vkWaitForFences(device->device, 1, &fence->fence, VK_TRUE, UINT64_MAX);
}

} // namespace VelGpu
