#pragma once

#include <VelGpu/handle.h>

namespace VelGpu {

class VulkanGraphicsApi;

// A view of a texture, made by Texture::createView. Deleting it also drops every cached framebuffer
// that uses it.
class TextureView
{
public:
    TextureView() = default;
    TextureView(VulkanGraphicsApi *api, const Handle<TextureView_t> &view);
    ~TextureView();
    TextureView(TextureView &&other) noexcept;
    TextureView &operator=(TextureView &&other) noexcept;
    TextureView(const TextureView &) = delete;
    TextureView &operator=(const TextureView &) = delete;

    const Handle<TextureView_t> &handle() const { return m_view; }
    bool isValid() const { return m_view.isValid(); }
    operator Handle<TextureView_t>() const { return m_view; }

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<TextureView_t> m_view;
};

} // namespace VelGpu
