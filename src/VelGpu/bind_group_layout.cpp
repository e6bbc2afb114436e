#include <VelGpu/bind_group_layout.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <utility>

namespace VelGpu {

BindGroupLayout::BindGroupLayout(VulkanGraphicsApi *api, const Handle<Device_t> &device, const BindGroupLayoutOptions &options)
    : m_api(api)
    , m_device(device)
    , m_bindGroupLayout(api->resourceManager()->createBindGroupLayout(device, options))
{
}

BindGroupLayout::~BindGroupLayout()
{
    release();
}

BindGroupLayout::BindGroupLayout(BindGroupLayout &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_bindGroupLayout(std::exchange(other.m_bindGroupLayout, {}))
{
}

BindGroupLayout &BindGroupLayout::operator=(BindGroupLayout &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_bindGroupLayout = std::exchange(other.m_bindGroupLayout, {});
    }
    return *this;
}

void BindGroupLayout::release()
{
    if (m_bindGroupLayout.isValid())
        m_api->resourceManager()->deleteBindGroupLayout(m_bindGroupLayout);
    m_bindGroupLayout = {};
}

} // namespace VelGpu
