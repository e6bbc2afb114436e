#include "video_texture_internal.h"

#include <VelGpu/command_recorder.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tav::brisel::Private {

namespace {

using namespace VelGpu;

constexpr uint32_t texelBytes = 4;
constexpr uint32_t colorAspect = 0x1;
// The filter's weights in 256ths, as a device filtering 8-bit texels takes them.
constexpr uint32_t weightBits = 8;
constexpr uint32_t weightOne = 1u << weightBits;
// Quad corners are snapped to 256ths of a pixel before the pixels they cover are found.
constexpr float subpixels = 256.0f;

// The two texels the filter reads along one axis for one pixel, and the second's weight.
struct Tap {
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t weight = 0;
};

// Along one axis of a layer: the pixels the quad covers, [begin, end), and the taps of each.
struct AxisTaps {
    uint32_t begin = 0;
    uint32_t end = 0;
    std::vector<Tap> taps; // for begin to end
};

// half: the eye reads half of the picture along this axis, the second half for eye 1.
AxisTaps axisTaps(uint32_t pixels, float scale, float translation, bool half, uint32_t eye, uint32_t texels)
{
    const float size = static_cast<float>(pixels);
    const auto snapped = [size](float ndc) { return std::round((ndc + 1.0f) * 0.5f * size * subpixels) / subpixels; };
    const float low = snapped(translation - scale);
    const float high = snapped(translation + scale);
    AxisTaps axis;
    if (!(high > low))
        return axis;
    // A pixel is covered when its centre lies on the quad's first edge or within it, before its last.
    const auto firstCentreFrom = [pixels](float edge) {
        return static_cast<uint32_t>(std::clamp(std::ceil(edge - 0.5f), 0.0f, static_cast<float>(pixels)));
    };
    axis.begin = firstCentreFrom(low);
    axis.end = std::max(axis.begin, firstCentreFrom(high));
    axis.taps.reserve(axis.end - axis.begin);
    const float count = static_cast<float>(texels);
    for (uint32_t pixel = axis.begin; pixel < axis.end; ++pixel) {
        float coordinate = (static_cast<float>(pixel) + 0.5f - low) / (high - low);
        if (half)
            coordinate = 0.5f * (coordinate + static_cast<float>(eye));
        const float position = coordinate * count - 0.5f;
        const float floor = std::floor(position);
        uint32_t weight = static_cast<uint32_t>(std::lround((position - floor) * static_cast<float>(weightOne)));
        int first = static_cast<int>(floor);
        if (weight == weightOne) {
            ++first;
            weight = 0;
        }
        const int last = static_cast<int>(texels) - 1;
        Tap tap;
        tap.first = static_cast<uint32_t>(std::clamp(first, 0, last));
        tap.second = static_cast<uint32_t>(std::clamp(first + 1, 0, last));
        tap.weight = weight;
        axis.taps.push_back(tap);
    }
    return axis;
}

void fillBlack(uint8_t *pixels, std::size_t count)
{
    for (std::size_t index = 0; index < count; ++index) {
        uint8_t *pixel = pixels + index * texelBytes;
        pixel[0] = pixel[1] = pixel[2] = 0;
        pixel[3] = 255;
    }
}

} // namespace

void placePicture(uint8_t *layers, Extent2D extent, const uint8_t *picture, uint32_t width, uint32_t height,
                  const PicturePlacement &placement)
{
    const std::size_t rowBytes = std::size_t(extent.width) * texelBytes;
    // Per texel of the columns read: the two rows' channels blended, in 256ths.
    std::vector<uint16_t> blended;
    for (uint32_t layer = 0; layer < 2; ++layer) {
        const uint32_t eye = layer ^ (placement.flipped ? 1u : 0u);
        uint8_t *out = layers + std::size_t(layer) * rowBytes * extent.height;
        const AxisTaps columns = axisTaps(extent.width, placement.scale.x, placement.translation.x,
                                          placement.sideBySide, eye, width);
        const AxisTaps rows = axisTaps(extent.height, placement.scale.y, placement.translation.y,
                                       placement.topBottom, eye, height);
        if (columns.taps.empty() || rows.taps.empty()) {
            fillBlack(out, std::size_t(extent.width) * extent.height);
            continue;
        }
        fillBlack(out, std::size_t(extent.width) * rows.begin);
        fillBlack(out + std::size_t(rows.end) * rowBytes, std::size_t(extent.width) * (extent.height - rows.end));
        const uint32_t firstColumn = std::min(columns.taps.front().first, columns.taps.back().first);
        const uint32_t lastColumn = std::max(columns.taps.front().second, columns.taps.back().second);
        const std::size_t readBytes = std::size_t(lastColumn - firstColumn + 1) * texelBytes;
        blended.resize(readBytes);
        for (uint32_t row = rows.begin; row < rows.end; ++row) {
            const Tap &vertical = rows.taps[row - rows.begin];
            const uint8_t *upper = picture + (std::size_t(vertical.first) * width + firstColumn) * texelBytes;
            const uint8_t *lower = picture + (std::size_t(vertical.second) * width + firstColumn) * texelBytes;
            const uint16_t lowerWeight = static_cast<uint16_t>(vertical.weight);
            const uint16_t upperWeight = static_cast<uint16_t>(weightOne - vertical.weight);
            for (std::size_t byte = 0; byte < readBytes; ++byte)
                blended[byte] = static_cast<uint16_t>(upper[byte] * upperWeight + lower[byte] * lowerWeight);
            uint8_t *line = out + std::size_t(row) * rowBytes;
            fillBlack(line, columns.begin);
            fillBlack(line + std::size_t(columns.end) * texelBytes, extent.width - columns.end);
            for (uint32_t column = columns.begin; column < columns.end; ++column) {
                const Tap &horizontal = columns.taps[column - columns.begin];
                const uint16_t *left = blended.data() + std::size_t(horizontal.first - firstColumn) * texelBytes;
                const uint16_t *right = blended.data() + std::size_t(horizontal.second - firstColumn) * texelBytes;
                const uint32_t rightWeight = horizontal.weight;
                const uint32_t leftWeight = weightOne - rightWeight;
                uint8_t *pixel = line + std::size_t(column) * texelBytes;
                for (uint32_t channel = 0; channel < 3; ++channel)
                    pixel[channel] = static_cast<uint8_t>(
                            (left[channel] * leftWeight + right[channel] * rightWeight + (1u << (2 * weightBits - 1)))
                            >> (2 * weightBits));
                pixel[3] = 255;
            }
        }
    }
}

void VideoTexture::recordTargetForTransfer(CommandRecorder &recorder, const Handle<Texture_t> &target)
{
    // Every pixel of both layers is written: what they held goes.
    recorder.textureMemoryBarrier({ .srcStages = PipelineStage::ColorAttachmentOutput | PipelineStage::FragmentShader,
                                    .dstStages = PipelineStage::Transfer,
                                    .dstMask = Access::TransferWrite,
                                    .oldLayout = TextureLayout::Undefined,
                                    .newLayout = TextureLayout::TransferDstOptimal,
                                    .texture = target,
                                    .range = { .aspectMask = colorAspect, .layerCount = 2 } });
}

void VideoTexture::recordTargetForDrawing(CommandRecorder &recorder, const Handle<Texture_t> &target)
{
    recorder.textureMemoryBarrier({ .srcStages = PipelineStage::Transfer,
                                    .srcMask = Access::TransferWrite,
                                    .dstStages = PipelineStage::ColorAttachmentOutput | PipelineStage::FragmentShader,
                                    .dstMask = Access::ColorAttachmentRead | Access::ColorAttachmentWrite
                                            | Access::ShaderRead,
                                    .oldLayout = TextureLayout::TransferDstOptimal,
                                    .newLayout = TextureLayout::ColorAttachmentOptimal,
                                    .texture = target,
                                    .range = { .aspectMask = colorAspect, .layerCount = 2 } });
}

void VideoTexture::recordLayerCopy(CommandRecorder &recorder, const Handle<Buffer_t> &staging, const Handle<Texture_t> &target,
                                   Extent2D extent)
{
    recordTargetForTransfer(recorder, target);
    std::vector<BufferTextureCopyRegion> regions;
    for (uint32_t layer = 0; layer < 2; ++layer) {
        BufferTextureCopyRegion region;
        region.bufferOffset = uint64_t(layer) * extent.width * extent.height * texelBytes;
        region.textureSubResource.baseArrayLayer = layer;
        region.textureExtent = { extent.width, extent.height, 1 };
        regions.push_back(region);
    }
    recorder.copyBufferToTexture({ .srcBuffer = staging, .dstTexture = target, .regions = regions });
    recordTargetForDrawing(recorder, target);
}

} // namespace tav::brisel::Private
