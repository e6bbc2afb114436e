#pragma once

#include <VelGpu/handle.h>

namespace VelGpu {

class VulkanGraphicsApi;

// A window surface known to the GPU layer. Destroying it destroys the Vulkan surface only when
// the layer owns it, which an adopted surface never is.
class Surface
{
public:
    Surface() = default;
    Surface(VulkanGraphicsApi *api, const Handle<Surface_t> &handle);
    ~Surface();
    Surface(Surface &&other) noexcept;
    Surface &operator=(Surface &&other) noexcept;
    Surface(const Surface &) = delete;
    Surface &operator=(const Surface &) = delete;

    Handle<Surface_t> handle() const { return m_handle; }
    bool isValid() const { return m_handle.isValid(); }

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<Surface_t> m_handle;
};

} // namespace VelGpu
