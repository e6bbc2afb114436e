#pragma once

#include <Brisel/gui/render/render_target.h>

#include <VelGpu/device.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_view.h>

#include <cstdint>

namespace OkrelTest {

// A render target whose every field the test sets, rotation included (X11 surfaces are never
// rotated). create makes one colour texture of the target's rotated size and layers, usable as an
// attachment and read back by transfer; without create, or with a zero side, the target has no image.
class TestRenderTarget : public Brisel::RenderTarget
{
public:
    TestRenderTarget(VelGpu::Device *device, VelGpu::Format color, VelGpu::Format depth)
        : RenderTarget(OffscreenKind, device)
        , m_colorFormat(color)
        , m_depthFormat(depth)
    {
    }

    void release() override
    {
        m_view = {};
        m_texture = {};
    }
    void create(uint32_t width, uint32_t height, float, uint32_t layerCount, uint32_t usageFlags) override
    {
        extent = { width, height };
        if (rotation % 2 == 1)
            rotatedExtent = { height, width };
        else
            rotatedExtent = extent;
        layers = layerCount;
        flags = usageFlags;
        release();
        // No image can be empty; a target of a minimised window has none.
        if (rotatedExtent.width == 0 || rotatedExtent.height == 0)
            return;
        using Usage = VelGpu::TextureUsageFlagBits;
        m_texture = device->createTexture({ .format = m_colorFormat,
                                            .extent = { rotatedExtent.width, rotatedExtent.height, 1 },
                                            .arrayLayers = layers,
                                            .usage = Usage::ColorAttachmentBit | Usage::TransferSrcBit });
        m_view = m_texture.createView({ .viewType = layers > 1 ? VelGpu::ViewType::ViewType2DArray
                                                               : VelGpu::ViewType::ViewType2D });
    }
    VelGpu::Format colorFormat() const override { return m_colorFormat; }
    VelGpu::Format depthFormat() const override { return m_depthFormat; }
    uint32_t imageCount() const override { return 1; }
    VelGpu::Handle<VelGpu::TextureView_t> imageView(uint32_t) const override { return m_view; }
    const VelGpu::Texture &image(uint32_t) const override { return m_texture; }

private:
    VelGpu::Format m_colorFormat;
    VelGpu::Format m_depthFormat;
    VelGpu::Texture m_texture;
    VelGpu::TextureView m_view;
};

} // namespace OkrelTest
