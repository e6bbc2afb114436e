#include <VelGpu/gpu_semaphore.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <utility>

namespace VelGpu {

GpuSemaphore::GpuSemaphore(VulkanGraphicsApi *api, const Handle<Device_t> &device, const GpuSemaphoreOptions &options)
    : m_api(api)
    , m_device(device)
    , m_semaphore(api->resourceManager()->createGpuSemaphore(device, options))
{
}

GpuSemaphore::~GpuSemaphore()
{
    release();
}

GpuSemaphore::GpuSemaphore(GpuSemaphore &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_semaphore(std::exchange(other.m_semaphore, {}))
{
}

GpuSemaphore &GpuSemaphore::operator=(GpuSemaphore &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_semaphore = std::exchange(other.m_semaphore, {});
    }
    return *this;
}

void GpuSemaphore::release()
{
    if (m_semaphore.isValid())
        m_api->resourceManager()->deleteGpuSemaphore(m_semaphore);
    m_semaphore = {};
}

} // namespace VelGpu
