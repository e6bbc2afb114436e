#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>

namespace VelGpu {

class VulkanGraphicsApi;

// A window surface known to the GPU layer. Destroying it destroys the Vulkan surface only when
// the layer owns it, which an adopted surface never is.
class Surface
{
public:
    Surface() = default;
    Surface(VulkanGraphicsApi *api, const Handle<Surface_t> &handle);

    Handle<Surface_t> handle() const { return m_handle.handle(); }
    bool isValid() const { return m_handle.isValid(); }

private:
    OwnedHandle<Surface_t> m_handle;
};

} // namespace VelGpu
