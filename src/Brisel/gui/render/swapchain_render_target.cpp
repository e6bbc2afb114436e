/*
 * Builds and rebuilds the swapchain of one surface, with a view for each of its images. create
 * collects what the surface and the queues support, has chooseSwapchain decide, then swaps the old
 * swapchain for a new one and records the outcome in the fields the accessors read. Errors in that
 * path go through fail, which empties the target and throws. The acquire semaphores stay out of
 * this cycle and live as long as the target.
 */
#include <Brisel/gui/render/swapchain_render_target.h>

#include <Brisel/gui/render/render_target_choices.h>

#include <VelGpu/adapter.h>
#include <VelGpu/device.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <algorithm>
#include <stdexcept>

namespace Brisel {

namespace {

constexpr uint32_t DepthStencilAttachmentFeature = 0x200;
constexpr uint32_t CompositeAlphaOpaque = 0x1;

// The order of the loop's list decides, not the order of modes: { Fifo, Immediate, Mailbox } gives
// Mailbox and { Fifo, Immediate } gives Immediate. Fifo is returned without a search because
// Vulkan requires every presentable surface to support it.
VelGpu::PresentMode preferLowLatency(const std::vector<VelGpu::PresentMode> &modes)
{
    for (const VelGpu::PresentMode mode : { VelGpu::PresentMode::Mailbox, VelGpu::PresentMode::Immediate })
        if (std::find(modes.begin(), modes.end(), mode) != modes.end())
            return mode;
    return VelGpu::PresentMode::Fifo;
}

} // namespace

PresentModeSelector swapchainPresentModeSelector = preferLowLatency;

SwapchainRenderTarget::SwapchainRenderTarget(VelGpu::Device *device)
    : RenderTarget(SwapchainKind, device)
{
    logger = VelUtils::Logger::logger("swapchain", spdlog::level::trace);
    for (VelGpu::GpuSemaphore &semaphore : m_imageAvailableSemaphores)
        semaphore = device->createGpuSemaphore({});
}

SwapchainRenderTarget::~SwapchainRenderTarget()
{
    for (VelGpu::GpuSemaphore &semaphore : m_imageAvailableSemaphores)
        semaphore = {};
    m_imageViews.clear();
    m_swapchain = {};
}

void SwapchainRenderTarget::release()
{
    // The views refer to images the swapchain owns, so they go before it.
    m_imageViews.clear();
    m_swapchain = {};
}

void SwapchainRenderTarget::fail(const std::string &reason)
{
    // Whatever failed, the target is left without a swapchain, as when the driver refuses one.
    release();
    // An empty reason comes from create when the device returned an invalid swapchain; there is no
    // detail to log then, only the critical record.
    if (!reason.empty())
        VEL_LOG_ERROR(logger, "Cannot create a swapchain: {}", reason);
    VEL_LOG_CRITICAL(logger, "Failed to create Vulkan swapchain! Aborting");
    throw std::runtime_error("Failed to create Vulkan swapchain!");
}

void SwapchainRenderTarget::create(uint32_t width, uint32_t height, float scaleFactor, uint32_t layers,
                                   uint32_t flags)
{
    VelGpu::Adapter *adapter = device->adapter();
    const VelGpu::SwapchainProperties properties = adapter->swapchainProperties(surface);
    std::vector<Private::QueueCandidate> queues;
    // The candidates keep the order of device->queues(), because choice.presentingQueue is used
    // below as an index into that list.
    for (const VelGpu::Queue &queue : device->queues())
        queues.push_back({ queue.flags(), queue.queueTypeIndex(),
                           adapter->supportsPresentation(surface, queue.queueTypeIndex()) });
    const Private::SwapchainChoice choice = Private::chooseSwapchain(properties, width, height, layers, flags,
                                                                     queues, swapchainPresentModeSelector);
    if (!choice.refusal.empty())
        fail(choice.refusal);

    // The surface may carry one swapchain only; the old one goes before the new one is asked for.
    release();
    VelGpu::SwapchainOptions options;
    options.surface = surface;
    options.format = choice.surfaceFormat.format;
    options.colorSpace = choice.surfaceFormat.colorSpace;
    options.minImageCount = choice.imageCount;
    options.imageExtent = choice.extent;
    options.imageLayers = layers;
    options.imageUsageFlags = choice.imageUsage;
    options.imageSharingMode = choice.sharingMode;
    options.queueTypeIndices = choice.queueTypeIndices;
    options.transform = properties.capabilities.currentTransform;
    options.compositeAlpha = CompositeAlphaOpaque;
    options.presentMode = choice.presentMode;
    // Lets the driver skip pixels of the surface that are hidden, so their contents cannot be
    // relied on.
    options.clipped = 1;
    m_swapchain = device->createSwapchain(options);
    if (!m_swapchain.isValid())
        fail({});

    // The fields change only once the new swapchain is valid, so that a refusal leaves the
    // previous values in place. The extent is the chosen one, which can differ from the requested
    // width and height.
    extent = choice.extent;
    m_colorFormat = choice.surfaceFormat.format;
    this->layers = layers;
    this->flags = flags;
    rotation = choice.rotation;
    rotatedExtent = choice.rotatedExtent;
    this->scaleFactor = scaleFactor;
    m_presentingQueue = device->queues()[choice.presentingQueue];

    VelGpu::TextureViewOptions viewOptions;
    // Layer counts 0 and 1 give a plain 2D view; 2 or more give an array view, which can reach
    // every layer.
    viewOptions.viewType = layers < 2 ? VelGpu::ViewType::ViewType2D : VelGpu::ViewType::ViewType2DArray;
    viewOptions.format = m_colorFormat;
    // Views are added in texture order, so imageView(i) and image(i) speak of the same swapchain
    // image. The list is empty at this point because release cleared it.
    for (const VelGpu::Texture &texture : m_swapchain.textures())
        m_imageViews.push_back(texture.createView(viewOptions));
    m_presentSucceeded = true;

    VEL_LOG_DEBUG(logger, "Swapchain of {} images, {} x {} x {} layers, format {}, present mode {}",
                  m_imageViews.size(), extent.width, extent.height, layers, static_cast<uint32_t>(m_colorFormat),
                  static_cast<uint32_t>(choice.presentMode));
}

VelGpu::Format SwapchainRenderTarget::depthFormat() const
{
    const VelGpu::Adapter *adapter = device->adapter();
    // Tests each candidate format for the attachment bit under optimal tiling; support under
    // linear tiling alone does not count.
    return Private::chooseDepthFormat(Private::SwapchainDepthFormats, [adapter](VelGpu::Format format) {
        return (adapter->formatProperties(format).optimalTilingFeatures & DepthStencilAttachmentFeature) != 0;
    });
}

VelGpu::Handle<VelGpu::TextureView_t> SwapchainRenderTarget::imageView(uint32_t index) const
{
    // The index is not checked: it must be below imageCount(), and there is no valid index after
    // release or a failed create.
    return m_imageViews[index].handle();
}

const VelGpu::Texture &SwapchainRenderTarget::image(uint32_t index) const
{
    return m_swapchain.textures()[index];
}

VelGpu::Handle<VelGpu::GpuSemaphore_t> SwapchainRenderTarget::imageAvailableSemaphore(uint32_t frameIndex) const
{
    // frameIndex counts frames in flight, not swapchain images, and must be below FramesInFlight.
    return m_imageAvailableSemaphores[frameIndex].handle();
}

VelGpu::AcquireImageResult SwapchainRenderTarget::getNextImageIndex(
        uint32_t &imageIndex, const VelGpu::Handle<VelGpu::GpuSemaphore_t> &semaphore)
{
    return m_swapchain.getNextImageIndex(imageIndex, semaphore);
}

} // namespace Brisel
