#include "surface.h"

#include "vulkan/vulkan_graphics_api.h"

#include <utility>

namespace VelGpu {

Surface::Surface(VulkanGraphicsApi *api, const Handle<Surface_t> &handle)
    : m_api(api)
    , m_handle(handle)
{
}

Surface::~Surface()
{
    release();
}

Surface::Surface(Surface &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_handle(std::exchange(other.m_handle, {}))
{
}

Surface &Surface::operator=(Surface &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_handle = std::exchange(other.m_handle, {});
    }
    return *this;
}

void Surface::release()
{
    if (m_handle.isValid())
        m_api->resourceManager()->deleteSurface(m_handle);
    m_handle = {};
}

} // namespace VelGpu
