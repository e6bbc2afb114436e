#pragma once

#include <Brisel/gui/render/render_target.h>

#include <VelGpu/texture.h>
#include <VelGpu/texture_view.h>

namespace VelGpuUtils {
class ResourceDeleter;
}

namespace Brisel {

// A render target whose one colour image is an ordinary RGBA8 texture (kind OffscreenKind), sampled,
// with as many array layers as its entry asks for: the stereo scene draws both eyes into a
// two-layer one when the window's swapchain cannot have two layers, then composes it into the
// swapchain. It has no depth image; depthFormat only names the format for the attachment the
// algorithm makes. Made by the OffscreenRenderAreaManager, which knows it by id.
class OffscreenRenderTarget : public RenderTarget
{
public:
    // resourceDeleter, when given, keeps released images alive until the frames in flight that may
    // use them have completed; it must outlive the target.
    OffscreenRenderTarget(VelGpu::Device *device, VelGpuUtils::ResourceDeleter *resourceDeleter, int id);
    // Destroys the image and its view at once unless they were released.
    ~OffscreenRenderTarget() override;

    // Hands the view and the texture to the deferred deleter's current bin; without a deleter,
    // destroys them at once.
    void release() override;
    // The size is kept as given, even 0, so a later size can be compared with it; the texture is at
    // least one pixel wide and high. The flags gain the sampled bit.
    void create(uint32_t width, uint32_t height, float scaleFactor, uint32_t layers, uint32_t flags) override;
    VelGpu::Format colorFormat() const override { return VelGpu::Format::R8G8B8A8_UNORM; }
    // D24_UNORM_S8_UINT where the adapter can attach it, else the first of D32_SFLOAT and
    // D32_SFLOAT_S8_UINT it can.
    VelGpu::Format depthFormat() const override;
    uint32_t imageCount() const override { return 1; }
    // The one view, for any index.
    VelGpu::Handle<VelGpu::TextureView_t> imageView(uint32_t index) const override;
    // The one texture, for any index.
    const VelGpu::Texture &image(uint32_t index) const override;

    int id() const { return m_id; }

private:
    VelGpuUtils::ResourceDeleter *m_resourceDeleter = nullptr;
    VelGpu::Texture m_colorTexture;
    VelGpu::TextureView m_colorView;
    int m_id = 0;
};

} // namespace Brisel
