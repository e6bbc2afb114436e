#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>

namespace VelGpu {

class VulkanGraphicsApi;

// A view of a texture, made by Texture::createView. Deleting it also drops every cached framebuffer
// that uses it.
class TextureView
{
public:
    TextureView() = default;
    TextureView(VulkanGraphicsApi *api, const Handle<TextureView_t> &view);

    const Handle<TextureView_t> &handle() const { return m_view.handle(); }
    bool isValid() const { return m_view.isValid(); }
    operator Handle<TextureView_t>() const { return m_view.handle(); }

private:
    OwnedHandle<TextureView_t> m_view;
};

} // namespace VelGpu
