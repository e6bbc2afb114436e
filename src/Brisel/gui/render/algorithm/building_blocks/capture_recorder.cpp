/*
 * Reads back the color image of a render target and passes its pixels to a callback. A request
 * waits in a queue until recordCaptures turns it into transfer commands and an entry tagged with
 * the frame index. deliverCaptures later maps the host images of that index, runs the callbacks
 * and keeps the images for captures of the same size and format. Nothing here waits for the GPU,
 * so deliverCaptures may be called for a frame only after that frame's fence was waited on.
 */
#include <Brisel/gui/render/algorithm/building_blocks/capture_recorder.h>

#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/adapter.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/command_recorder_options.h>
#include <VelGpu/device.h>
#include <VelGpu/pipeline_stage_flags.h>
#include <VelUtils/logging.h>

#include <algorithm>
#include <array>
#include <utility>

namespace Brisel::Render::BuildingBlocks::Algorithm {

namespace {

using VelGpu::Format;
using VelGpu::TextureLayout;
namespace Stage = VelGpu::PipelineStage;
namespace Access = VelGpu::Access;

constexpr uint32_t ColorAspect = 0x1;
constexpr uint32_t NearestFilter = 0;

// The host image is passed as one layer, because the layers of the target lie side by side in it.
VelGpu::TextureSubresourceRange allLayers(uint32_t layers)
{
    return { .aspectMask = ColorAspect, .levelCount = VelGpu::RemainingMipLevels, .layerCount = layers };
}

// Blits every layer of image (in transfer-source layout) into blitTexture, converting its format,
// and leaves blitTexture ready to be copied from.
void recordConversion(VelGpu::CommandRecorder &recorder, const VelGpu::Texture &image, const VelGpu::Texture &blitTexture,
                      uint32_t width, uint32_t height, uint32_t layers)
{
    // An undefined old layout discards the previous contents. The blit overwrites the whole image,
    // so nothing is lost, and a kept image can be used again whatever layout its last capture left
    // it in.
    recorder.textureMemoryBarrier({ .srcStages = Stage::Transfer,
                                    .srcMask = Access::None,
                                    .dstStages = Stage::Transfer,
                                    .dstMask = Access::TransferWrite,
                                    .oldLayout = TextureLayout::Undefined,
                                    .newLayout = TextureLayout::TransferDstOptimal,
                                    .texture = blitTexture,
                                    .range = allLayers(layers) });
    const VelGpu::TextureSubresourceLayers everyLayer{ .aspectMask = ColorAspect, .layerCount = layers };
    // A blit region is given by two opposite corners, not by an offset and a size, so z runs from
    // 0 to 1 for a flat image. Both sides use the same corners: nothing is scaled, and the nearest
    // filter takes each pixel from exactly one source pixel.
    const std::array<VelGpu::Offset3D, 2> corners{ VelGpu::Offset3D{ 0, 0, 0 },
                                                   VelGpu::Offset3D{ static_cast<int32_t>(width),
                                                                     static_cast<int32_t>(height), 1 } };
    recorder.blitTexture({ .srcTexture = image,
                           .dstTexture = blitTexture,
                           .regions = { { .srcSubresource = everyLayer,
                                          .srcOffset = corners,
                                          .dstSubresource = everyLayer,
                                          .dstOffset = corners } },
                           .scalingFilter = NearestFilter });
    // Without this barrier the copy that follows could read the image before the blit has written
    // it.
    recorder.textureMemoryBarrier({ .srcStages = Stage::Transfer,
                                    .srcMask = Access::TransferWrite,
                                    .dstStages = Stage::Transfer,
                                    .dstMask = Access::TransferRead,
                                    .oldLayout = TextureLayout::TransferDstOptimal,
                                    .newLayout = TextureLayout::TransferSrcOptimal,
                                    .texture = blitTexture,
                                    .range = allLayers(layers) });
}

// Takes kept images of that size and format, and frees those of any other: a target that changed
// size will not be captured at its old size again. Invalid textures when none fit.
CaptureRecorder::KeptImages takeKeptImages(std::vector<CaptureRecorder::KeptImages> &kept, Format format,
                                           uint32_t width, uint32_t height, uint32_t layers)
{
    // What survives fits the request, so the last set can be taken without another check. Targets
    // of different sizes captured in turn free each other's sets: a request for 400 x 300 drops a
    // kept 800 x 600 one.
    std::erase_if(kept, [&](const CaptureRecorder::KeptImages &images) {
        return images.format != format || images.width != width || images.height != height || images.layers != layers;
    });
    if (kept.empty())
        return {};
    // Moved out of the list, so two requests of one frame cannot be given the same images.
    CaptureRecorder::KeptImages images = std::move(kept.back());
    kept.pop_back();
    return images;
}

} // namespace

CaptureRecorder::CaptureRecorder(RenderAlgorithm *algorithm_)
    : algorithm(algorithm_)
{
}

CaptureRecorder::~CaptureRecorder() = default;

// Drops waiting requests and undelivered captures too, and their callbacks are then not called.
// The images are not handed to deferred destruction, so the GPU must have finished with them
// before this call.
void CaptureRecorder::releaseImages()
{
    requests.clear();
    captures.clear();
    keptImages.clear();
}

// The target index is checked only when the capture is recorded. A request that fails there is
// logged and dropped, without a call to its callback.
void CaptureRecorder::requestCapture(const CaptureRequest &request)
{
    requests.push_back(request);
}

Format CaptureRecorder::captureFormat(const VelGpu::Adapter &adapter, Format colorFormat)
{
    // Callbacks thus receive four 8-bit channels in the order R, G, B, A, whatever the target
    // uses. A B8G8R8A8_UNORM target has its channels reordered by the blit, and the 10-bit format
    // is reduced to 8 bits, so that 1023 becomes 255.
    Format capture = Format::UNDEFINED;
    switch (colorFormat) {
    case Format::R8G8B8A8_UNORM:
    case Format::B8G8R8A8_UNORM:
    case Format::A2B10G10R10_UNORM_PACK32:
        capture = Format::R8G8B8A8_UNORM;
        break;
    case Format::R8G8B8A8_SNORM:
    case Format::B8G8R8A8_SNORM:
        capture = Format::R8G8B8A8_SNORM;
        break;
    default:
        return Format::UNDEFINED;
    }
    // Asked even when both formats are equal, although recordCaptures then copies without a blit.
    if (!adapter.supportsBlitting(colorFormat, VelGpu::TextureTiling::Optimal, capture, VelGpu::TextureTiling::Optimal))
        return Format::UNDEFINED;
    return capture;
}

void CaptureRecorder::recordCaptures(VelGpu::CommandRecorder *recorder, uint32_t frameIndex)
{
    // Taken first: a callback copied below may queue a new request, which then waits for the next frame.
    std::vector<CaptureRequest> pending = std::exchange(requests, {});
    VelGpu::Device *device = algorithm->renderer->device();
    // A request that cannot be served is skipped on its own; the ones after it are still recorded.
    for (CaptureRequest &request : pending) {
        RenderTarget *target = algorithm->renderTarget(request.renderTargetIndex);
        if (!target) {
            VEL_DEFAULT_LOG_WARN("Capture request dropped: the algorithm has no render target at list index {}",
                                 request.renderTargetIndex);
            continue;
        }
        const uint32_t width = target->extent.width;
        const uint32_t height = target->extent.height;
        const uint32_t layers = target->layers;
        if (width == 0 || height == 0) {
            VEL_DEFAULT_LOG_WARN("Capture request dropped: render target {} has no pixels", request.renderTargetIndex);
            continue;
        }
        // Blitting from an image made without transfer-source usage is invalid on every driver.
        if (!(target->flags & RenderTargetRef::TransferSource)) {
            VEL_DEFAULT_LOG_WARN("Capture request dropped: render target {} was not made with the transfer-source flag",
                                 request.renderTargetIndex);
            continue;
        }
        const Format format = captureFormat(*device->adapter(), target->colorFormat());
        if (format == Format::UNDEFINED) {
            VEL_DEFAULT_LOG_ERROR("Couldn't find a suitable format to blit color attachment to");
            continue;
        }
        const VelGpu::Texture &image = target->image(target->currentImageIndex);
        // The layout the image must already be in when these commands run, so they belong after
        // the pass that draws the target. The last barrier of the loop body returns the image to
        // this same layout.
        const TextureLayout attachmentLayout = target->kind == RenderTarget::SwapchainKind
                ? TextureLayout::PresentSrc
                : TextureLayout::ColorAttachmentOptimal;

        // A target already in the capture format is copied as it is; any other is converted by a
        // blit first, which a copy could not do.
        const bool converts = target->colorFormat() != format;
        KeptImages images = takeKeptImages(keptImages, format, width, height, layers);
        // Kept sets are matched by the capture format, not by the target's. A set left by a
        // B8G8R8A8_UNORM target can therefore go to an R8G8B8A8_UNORM target of the same size,
        // which has no use for the blit image. The other way round, the host image is there and
        // only the blit image has to be made.
        if (!converts)
            images.blitTexture = {};
        else if (!images.blitTexture.isValid())
            images.blitTexture = device->createTexture({ .label = "Capture blit",
                                                         .format = format,
                                                         .extent = { width, height, 1 },
                                                         .arrayLayers = layers,
                                                         .tiling = VelGpu::TextureTiling::Optimal,
                                                         .usage = VelGpu::TextureUsageFlagBits::TransferSrcBit
                                                                 | VelGpu::TextureUsageFlagBits::TransferDstBit,
                                                         .memoryUsage = VelGpu::MemoryUsage::GpuOnly });
        // Linear tiling gives the CPU plain rows to read. All layers share one wide image: two
        // layers of 800 x 600 need 1600 x 600.
        if (!images.hostTexture.isValid())
            images.hostTexture = device->createTexture({ .label = "Capture host",
                                                         .format = format,
                                                         .extent = { layers * width, height, 1 },
                                                         .tiling = VelGpu::TextureTiling::Linear,
                                                         .usage = VelGpu::TextureUsageFlagBits::TransferDstBit,
                                                         .memoryUsage = VelGpu::MemoryUsage::CpuOnly });
        // From here the two locals own the images; they move into the capture entry below, which
        // keeps them alive until delivery.
        VelGpu::Texture blitTexture = std::move(images.blitTexture);
        VelGpu::Texture hostTexture = std::move(images.hostTexture);

        // Waits for the drawing to finish writing the color image before a blit or copy reads it.
        recorder->textureMemoryBarrier({ .srcStages = Stage::AllGraphics,
                                         .srcMask = Access::ColorAttachmentWrite,
                                         .dstStages = Stage::Transfer,
                                         .dstMask = Access::TransferRead,
                                         .oldLayout = attachmentLayout,
                                         .newLayout = TextureLayout::TransferSrcOptimal,
                                         .texture = image,
                                         .range = allLayers(layers) });
        if (converts)
            recordConversion(*recorder, image, blitTexture, width, height, layers);
        // No earlier access has to be made visible, since the old contents of the host image are
        // discarded.
        recorder->textureMemoryBarrier({ .srcStages = Stage::Transfer,
                                         .srcMask = Access::None,
                                         .dstStages = Stage::Transfer,
                                         .dstMask = Access::TransferWrite,
                                         .oldLayout = TextureLayout::Undefined,
                                         .newLayout = TextureLayout::TransferDstOptimal,
                                         .texture = hostTexture,
                                         .range = allLayers(1) });
        // Either source is in the transfer-source layout by now: the target's image through the
        // barrier above, the blit image through the last barrier of recordConversion.
        VelGpu::TextureToTextureCopy copy{ .srcTexture = converts ? blitTexture : image, .dstTexture = hostTexture };
        copy.regions.reserve(layers);
        // Layer n lands n * width pixels to the right: with a width of 800, layer 0 covers x 0 to
        // 799 and layer 1 covers 800 to 1599.
        for (uint32_t layer = 0; layer < layers; ++layer)
            copy.regions.push_back({ .srcSubresource = { .aspectMask = ColorAspect, .baseArrayLayer = layer },
                                     .dstSubresource = { .aspectMask = ColorAspect },
                                     .dstOffset = { static_cast<int32_t>(layer * width), 0, 0 },
                                     .extent = { width, height, 1 } });
        recorder->copyTextureToTexture(copy);
        // Also makes the copies visible to the host, which maps the image once the frame's fence
        // was waited on; a fence alone does not, on memory that is not host-coherent.
        recorder->textureMemoryBarrier({ .srcStages = Stage::Transfer,
                                         .srcMask = Access::TransferWrite,
                                         .dstStages = Stage::Transfer | Stage::Host,
                                         .dstMask = Access::MemoryRead | Access::HostRead,
                                         .oldLayout = TextureLayout::TransferDstOptimal,
                                         .newLayout = TextureLayout::General,
                                         .texture = hostTexture,
                                         .range = allLayers(1) });
        // Puts the target's image back into the layout it came in, which whatever uses it next,
        // such as presentation, expects.
        recorder->textureMemoryBarrier({ .srcStages = Stage::Transfer,
                                         .srcMask = Access::TransferRead,
                                         .dstStages = Stage::TopOfPipe,
                                         .dstMask = Access::MemoryRead | Access::MemoryWrite,
                                         .oldLayout = TextureLayout::TransferSrcOptimal,
                                         .newLayout = attachmentLayout,
                                         .texture = image,
                                         .range = allLayers(layers) });

        // The width stored is that of one layer, while the host image is layers times as wide. The
        // frame index is what deliverCaptures matches later, so both calls must use the same
        // numbering.
        captures.push_back({ .renderTargetIndex = request.renderTargetIndex,
                             .callback = std::move(request.callback),
                             .format = format,
                             .blitTexture = std::move(blitTexture),
                             .hostTexture = std::move(hostTexture),
                             .width = width,
                             .height = height,
                             .layers = layers,
                             .frameIndex = frameIndex });
    }
}

// Delivers the captures of one frame index in the order they were recorded and leaves those of
// other frames in the list.
void CaptureRecorder::deliverCaptures(uint32_t frameIndex)
{
    // The search starts over each round because a callback may change the list, for example
    // through releaseImages, which would make a kept iterator invalid.
    for (;;) {
        const auto found = std::find_if(captures.begin(), captures.end(),
                                        [frameIndex](const Capture &capture) { return capture.frameIndex == frameIndex; });
        if (found == captures.end())
            return;
        // Out of the list before the callback runs: a callback that throws is not called again,
        // and its images go with it.
        Capture capture = std::move(*found);
        captures.erase(found);
        // Rows of a linear image may be padded, so the callback needs this layout to step from one
        // row to the next instead of assuming width * 4 bytes.
        const VelGpu::SubresourceLayout layout = capture.hostTexture.getSubresourceLayout({ .aspectMask = ColorAspect });
        const auto *pixels = static_cast<const uint8_t *>(capture.hostTexture.map());
        // On this path the callback is not called, and both images are freed with the local
        // capture instead of being kept.
        if (!pixels) {
            VEL_DEFAULT_LOG_ERROR("Capture of render target {} lost: its host image cannot be mapped",
                                  capture.renderTargetIndex);
            continue;
        }
        // The pixels are mapped only during the call, so a callback that needs them longer must
        // copy them. It is given the width of one layer and no layer count: for two layers of
        // width 800, each row holds 1600 pixels and the second layer starts 800 pixels, or 3200
        // bytes, into it.
        if (capture.callback)
            capture.callback(pixels + layout.offset, capture.width, capture.height, capture.format, layout);
        capture.hostTexture.unmap();
        // Only delivered images are kept, so a set taken from the list no longer belongs to a
        // pending capture. Once the list is full, the images are freed at the end of this round.
        // The blit image may be an empty one here; recordCaptures makes it when a later target
        // needs it.
        if (keptImages.size() < MaximumKeptImages)
            keptImages.push_back({ .format = capture.format,
                                   .width = capture.width,
                                   .height = capture.height,
                                   .layers = capture.layers,
                                   .blitTexture = std::move(capture.blitTexture),
                                   .hostTexture = std::move(capture.hostTexture) });
    }
}

} // namespace Brisel::Render::BuildingBlocks::Algorithm
