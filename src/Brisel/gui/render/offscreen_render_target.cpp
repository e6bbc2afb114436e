/*
 * Backs a render target with a single GPU-only colour texture and a view of it. The create method
 * makes the texture and then the view from it, and both accessors return that same pair. Calling
 * release moves the pair into the deleter's current bin, whereas create and the destructor drop
 * whatever the target still holds at once. A target that frames in flight may still read must
 * therefore be released before it is created again or destroyed.
 */
#include <Brisel/gui/render/offscreen_render_target.h>

#include <Brisel/gui/render/render_target_choices.h>

#include <VelGpu/adapter.h>
#include <VelGpu/device.h>
#include <VelGpuUtils/resource_deleter.h>
#include <VelUtils/logger.h>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace Brisel {

namespace {

constexpr uint32_t DepthStencilAttachmentFeature = 0x200;
constexpr uint32_t SampledFlag = 0x4;

} // namespace

OffscreenRenderTarget::OffscreenRenderTarget(VelGpu::Device *device, VelGpuUtils::ResourceDeleter *resourceDeleter,
                                             int id)
    : RenderTarget(OffscreenKind, device)
    , m_resourceDeleter(resourceDeleter)
    , m_id(id)
{
    logger = VelUtils::Logger::logger("offscreen_render_target", spdlog::level::warn);
}

OffscreenRenderTarget::~OffscreenRenderTarget()
{
    m_colorView = {};
    m_colorTexture = {};
}

void OffscreenRenderTarget::release()
{
    if (!m_resourceDeleter) {
        m_colorView = {};
        m_colorTexture = {};
        return;
    }
    VelGpuUtils::ResourceDeleter::Bin &bin = m_resourceDeleter->currentBin();
    if (m_colorView.isValid())
        bin.textureViews.push_back(std::move(m_colorView));
    if (m_colorTexture.isValid())
        bin.textures.push_back(std::move(m_colorTexture));
    // Leaves both members empty after the moves, so a second release finds nothing valid and
    // queues nothing.
    m_colorView = {};
    m_colorTexture = {};
}

void OffscreenRenderTarget::create(uint32_t width, uint32_t height, float scaleFactor, uint32_t layers,
                                   uint32_t flags)
{
    extent = { width, height };
    rotatedExtent = extent;
    this->scaleFactor = scaleFactor;
    this->layers = layers;
    // Only the member gains the sampled bit: 0x1 is stored as 0x5, while the tests below read the
    // parameter as the caller passed it.
    this->flags = flags | SampledFlag;

    VelGpu::TextureOptions options;
    options.type = VelGpu::TextureType::TextureType2D;
    options.format = colorFormat();
    // A request for 0 x 720 allocates 1 x 720, while extent above still says 0 x 720.
    options.extent = { std::max(width, 1u), std::max(height, 1u), 1 };
    options.mipLevels = 1;
    options.arrayLayers = layers;
    options.samples = 1;
    options.tiling = VelGpu::TextureTiling::Optimal;
    // Transfers may write it: a video picture that falls one to one onto it is copied there.
    options.usage = VelGpu::TextureUsageFlagBits::ColorAttachmentBit | VelGpu::TextureUsageFlagBits::SampledBit
            | VelGpu::TextureUsageFlagBits::TransferDstBit;
    if (flags & 0x1)
        options.usage |= VelGpu::TextureUsageFlagBits::TransferSrcBit;
    if (flags & 0x2)
        options.usage |= VelGpu::TextureUsageFlagBits::StorageBit;
    options.memoryUsage = VelGpu::MemoryUsage::GpuOnly;
    // The view goes first: it names the texture it replaces.
    m_colorView = {};
    m_colorTexture = device->createTexture(options);

    VelGpu::TextureViewOptions viewOptions;
    // Two layers give an array view, so a shader or pass can reach both through one handle; a
    // single layer gives a plain 2D view.
    viewOptions.viewType = layers < 2 ? VelGpu::ViewType::ViewType2D : VelGpu::ViewType::ViewType2DArray;
    viewOptions.format = colorFormat();
    m_colorView = m_colorTexture.createView(viewOptions);
}

VelGpu::Format OffscreenRenderTarget::depthFormat() const
{
    const VelGpu::Adapter *adapter = device->adapter();
    return Private::chooseDepthFormat(Private::OffscreenDepthFormats, [adapter](VelGpu::Format format) {
        // The optimal tiling features are the ones that count, for an attachment that is tiled
        // that way.
        return (adapter->formatProperties(format).optimalTilingFeatures & DepthStencilAttachmentFeature) != 0;
    });
}

VelGpu::Handle<VelGpu::TextureView_t> OffscreenRenderTarget::imageView(uint32_t) const
{
    return m_colorView.handle();
}

const VelGpu::Texture &OffscreenRenderTarget::image(uint32_t) const
{
    return m_colorTexture;
}

} // namespace Brisel
