#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/memory_handle.h>
#include <VelGpu/owned_handle.h>
#include <VelGpu/texture_options.h>
#include <VelGpu/texture_view.h>

namespace VelGpu {

class VulkanGraphicsApi;

// An image with its device memory, or a swapchain image adopted without memory of its own. Holds
// at most one mapping of its memory, released on unmap or destruction.
class Texture
{
public:
    Texture() = default;
    Texture(VulkanGraphicsApi *api, const Handle<Device_t> &device, const TextureOptions &options);
    // Adopts an existing texture record, for example a swapchain image.
    Texture(VulkanGraphicsApi *api, const Handle<Device_t> &device, const Handle<Texture_t> &texture);

    const Handle<Texture_t> &handle() const { return m_texture.handle(); }
    bool isValid() const { return m_texture.isValid(); }
    operator Handle<Texture_t>() const { return m_texture.handle(); }

    // An invalid view when the texture does not resolve or the view cannot be made.
    TextureView createView(const TextureViewOptions &options = {}) const;

    // Maps once and returns the same pointer until unmap; null for an invalid texture, a texture
    // without memory of its own or a failed mapping.
    void *map();
    void unmap();

    // Zeroed layout for a texture that does not resolve.
    SubresourceLayout getSubresourceLayout(const TextureSubresource &subresource = {}) const;
    // The none alternative for a texture made without export or not resolving.
    MemoryHandle externalMemoryHandle() const;
    // The DRM format modifier chosen by the driver; 0 unless made with DRM-format-modifier tiling.
    uint64_t drmFormatModifier() const;

private:
    OwnedHandle<Texture_t> m_texture;
};

} // namespace VelGpu
