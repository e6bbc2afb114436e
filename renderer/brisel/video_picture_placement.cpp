#include "video_texture_internal.h"

#include <VelGpu/buffer_options.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>

#include <algorithm>
#include <array>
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

// The filter's taps at a picture coordinate (0 to 1 over texels): the texels beyond the edges are
// the edge's own, or, wrapping, those of the other edge.
Tap tapAt(float coordinate, uint32_t texels, bool wrap)
{
    const float position = coordinate * static_cast<float>(texels) - 0.5f;
    const float floor = std::floor(position);
    uint32_t weight = static_cast<uint32_t>(std::lround((position - floor) * static_cast<float>(weightOne)));
    int first = static_cast<int>(floor);
    if (weight == weightOne) {
        ++first;
        weight = 0;
    }
    const int count = static_cast<int>(texels);
    const auto texel = [count, wrap](int index) {
        return static_cast<uint32_t>(wrap ? ((index % count) + count) % count : std::clamp(index, 0, count - 1));
    };
    return { texel(first), texel(first + 1), weight };
}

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
    for (uint32_t pixel = axis.begin; pixel < axis.end; ++pixel) {
        float coordinate = (static_cast<float>(pixel) + 0.5f - low) / (high - low);
        if (half)
            coordinate = 0.5f * (coordinate + static_cast<float>(eye));
        axis.taps.push_back(tapAt(coordinate, texels, false));
    }
    return axis;
}

// The same for the full-view quad: the coordinate of each pixel's centre as the photo's fragment
// stage computes it from the view point it is given.
AxisTaps viewTaps(uint32_t pixels, float fit, float zoom, float translation, bool half, uint32_t eye, uint32_t texels,
                  bool fetch)
{
    AxisTaps axis;
    if (fetch) {
        // Each eye's part starts at its half; the pixels beyond the picture read its last texel.
        const uint32_t part = half ? eye * (texels / 2) : 0;
        axis.end = pixels;
        for (uint32_t pixel = 0; pixel < pixels; ++pixel) {
            const uint32_t texel = std::min(pixel + part, texels - 1);
            axis.taps.push_back({ texel, texel, 0 });
        }
        return axis;
    }
    const float step = 2.0f / static_cast<float>(pixels);
    const float scale = std::max(fit, 1e-6f);
    for (uint32_t pixel = 0; pixel < pixels; ++pixel) {
        const float viewPoint = -1.0f + step * (static_cast<float>(pixel) + 0.5f);
        const float coordinate = (viewPoint - translation) / zoom / scale * 0.5f + 0.5f;
        if (!(coordinate >= 0.0f && coordinate <= 1.0f)) {
            if (axis.taps.empty())
                continue;
            break;
        }
        if (axis.taps.empty())
            axis.begin = pixel;
        axis.end = pixel + 1;
        float clamped = std::clamp(coordinate, 0.0f, 1.0f);
        if (half)
            clamped = 0.5f * (clamped + static_cast<float>(eye));
        axis.taps.push_back(tapAt(clamped, texels, true));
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

// One row of a layer from the rows blended for it: each pixel the quad covers filtered from two
// blended columns, mapped when Mapped.
template<bool Mapped>
void filterRow(uint8_t *line, const AxisTaps &columns, const uint16_t *blended, uint32_t firstColumn,
               const PixelMapping *mapping)
{
    for (uint32_t column = columns.begin; column < columns.end; ++column) {
        const Tap &horizontal = columns.taps[column - columns.begin];
        const uint16_t *left = blended + std::size_t(horizontal.first - firstColumn) * texelBytes;
        const uint16_t *right = blended + std::size_t(horizontal.second - firstColumn) * texelBytes;
        const uint32_t rightWeight = horizontal.weight;
        const uint32_t leftWeight = weightOne - rightWeight;
        uint8_t *pixel = line + std::size_t(column) * texelBytes;
        // Written straight into the pixel where nothing maps it: the video's placement runs every
        // frame on the window's thread.
        if constexpr (Mapped) {
            uint8_t channels[3];
            for (uint32_t channel = 0; channel < 3; ++channel)
                channels[channel] = static_cast<uint8_t>(
                        (left[channel] * leftWeight + right[channel] * rightWeight + (1u << (2 * weightBits - 1)))
                        >> (2 * weightBits));
            const uint32_t red = mapping->swapRedBlue ? 2 : 0;
            pixel[red] = mapping->levels[channels[0]];
            pixel[1] = mapping->levels[channels[1]];
            pixel[2 - red] = mapping->levels[channels[2]];
        } else {
            for (uint32_t channel = 0; channel < 3; ++channel)
                pixel[channel] = static_cast<uint8_t>(
                        (left[channel] * leftWeight + right[channel] * rightWeight + (1u << (2 * weightBits - 1)))
                        >> (2 * weightBits));
        }
        pixel[3] = 255;
    }
}

// A row of opaque texels, red and blue swapped where asked (the bytes of each texel read as one
// little-endian word).
void reorderRow(uint8_t *pixels, const uint8_t *texels, uint32_t count, bool swapRedBlue)
{
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t word;
        std::memcpy(&word, texels + std::size_t(index) * texelBytes, sizeof word);
        if (swapRedBlue)
            word = (word & 0x0000ff00u) | ((word >> 16) & 0xffu) | ((word & 0xffu) << 16);
        word |= 0xff000000u;
        std::memcpy(pixels + std::size_t(index) * texelBytes, &word, sizeof word);
    }
}

// Full view, one to one, mapped: each layer's rows are the eye's texel rows, mapped as they go.
// False when a layer reaches beyond its eye's part of the picture.
bool fetchLayers(uint8_t *layers, Extent2D extent, const PictureTexels &picture, const PicturePlacement &placement,
                 const PixelMapping &mapping)
{
    const uint32_t partWidth = placement.sideBySide ? picture.width / 2 : 0;
    const uint32_t partHeight = placement.topBottom ? picture.height / 2 : 0;
    if (extent.width + partWidth > picture.width || extent.height + partHeight > picture.height)
        return false;
    const uint32_t red = mapping.swapRedBlue ? 2 : 0;
    // The picture controls at rest leave each value: the texels are then only reordered, four
    // bytes at once.
    bool unchanged = true;
    for (uint32_t value = 0; value < 256; ++value)
        unchanged = unchanged && mapping.levels[value] == value;
    for (uint32_t layer = 0; layer < 2; ++layer) {
        const uint32_t eye = layer ^ (placement.flipped ? 1u : 0u);
        uint8_t *out = layers + std::size_t(layer) * extent.width * extent.height * texelBytes;
        for (uint32_t row = 0; row < extent.height; ++row) {
            const uint8_t *texel = picture.texels + std::size_t(row + eye * partHeight) * picture.rowBytes
                    + std::size_t(eye * partWidth) * texelBytes;
            uint8_t *pixel = out + std::size_t(row) * extent.width * texelBytes;
            if (unchanged) {
                reorderRow(pixel, texel, extent.width, mapping.swapRedBlue);
                continue;
            }
            for (uint32_t column = 0; column < extent.width; ++column, texel += texelBytes, pixel += texelBytes) {
                pixel[red] = mapping.levels[texel[0]];
                pixel[1] = mapping.levels[texel[1]];
                pixel[2 - red] = mapping.levels[texel[2]];
                pixel[3] = 255;
            }
        }
    }
    return true;
}

} // namespace

std::array<uint8_t, 256> pictureControlLevels(float evGain, float contrast)
{
    std::array<uint8_t, 256> levels{};
    const float gain = std::exp2(evGain);
    for (uint32_t value = 0; value < 256; ++value) {
        const float exposed = (static_cast<float>(value) / 255.0f) * gain;
        const float shown = std::clamp((exposed - 0.5f) * (2.0f * contrast) + 0.5f, 0.0f, 1.0f);
        levels[value] = static_cast<uint8_t>(std::lround(shown * 255.0f));
    }
    return levels;
}

void placePicture(uint8_t *layers, Extent2D extent, const PictureTexels &picture, const PicturePlacement &placement,
                  const PixelMapping *mapping)
{
    if (placement.fullView && placement.fetch && mapping && fetchLayers(layers, extent, picture, placement, *mapping))
        return;
    const std::size_t rowBytes = std::size_t(extent.width) * texelBytes;
    // Per texel of the columns read: the two rows' channels blended, in 256ths.
    std::vector<uint16_t> blended;
    for (uint32_t layer = 0; layer < 2; ++layer) {
        const uint32_t eye = layer ^ (placement.flipped ? 1u : 0u);
        uint8_t *out = layers + std::size_t(layer) * rowBytes * extent.height;
        const AxisTaps columns = placement.fullView
                ? viewTaps(extent.width, placement.scale.x, placement.zoom, placement.translation.x,
                           placement.sideBySide, eye, picture.width, placement.fetch)
                : axisTaps(extent.width, placement.scale.x, placement.translation.x, placement.sideBySide, eye,
                           picture.width);
        const AxisTaps rows = placement.fullView
                ? viewTaps(extent.height, placement.scale.y, placement.zoom, placement.translation.y,
                           placement.topBottom, eye, picture.height, placement.fetch)
                : axisTaps(extent.height, placement.scale.y, placement.translation.y, placement.topBottom, eye,
                           picture.height);
        if (columns.taps.empty() || rows.taps.empty()) {
            fillBlack(out, std::size_t(extent.width) * extent.height);
            continue;
        }
        fillBlack(out, std::size_t(extent.width) * rows.begin);
        fillBlack(out + std::size_t(rows.end) * rowBytes, std::size_t(extent.width) * (extent.height - rows.end));
        // Taps run forwards, but wrapped ones may reach the other edge.
        uint32_t firstColumn = std::min(columns.taps.front().first, columns.taps.back().first);
        uint32_t lastColumn = std::max(columns.taps.front().second, columns.taps.back().second);
        if (placement.fullView) {
            for (const Tap &tap : columns.taps) {
                firstColumn = std::min({ firstColumn, tap.first, tap.second });
                lastColumn = std::max({ lastColumn, tap.first, tap.second });
            }
        }
        const std::size_t readBytes = std::size_t(lastColumn - firstColumn + 1) * texelBytes;
        blended.resize(readBytes);
        for (uint32_t row = rows.begin; row < rows.end; ++row) {
            const Tap &vertical = rows.taps[row - rows.begin];
            const uint8_t *upper = picture.texels + std::size_t(vertical.first) * picture.rowBytes
                    + std::size_t(firstColumn) * texelBytes;
            const uint8_t *lower = picture.texels + std::size_t(vertical.second) * picture.rowBytes
                    + std::size_t(firstColumn) * texelBytes;
            const uint16_t lowerWeight = static_cast<uint16_t>(vertical.weight);
            const uint16_t upperWeight = static_cast<uint16_t>(weightOne - vertical.weight);
            for (std::size_t byte = 0; byte < readBytes; ++byte)
                blended[byte] = static_cast<uint16_t>(upper[byte] * upperWeight + lower[byte] * lowerWeight);
            uint8_t *line = out + std::size_t(row) * rowBytes;
            fillBlack(line, columns.begin);
            fillBlack(line + std::size_t(columns.end) * texelBytes, extent.width - columns.end);
            if (mapping)
                filterRow<true>(line, columns, blended.data(), firstColumn, mapping);
            else
                filterRow<false>(line, columns, blended.data(), firstColumn, mapping);
        }
    }
}

Buffer &sizedTransferBuffer(Device &device, Buffer &buffer, std::size_t &bufferSize, std::size_t size, const char *label)
{
    if (!buffer.isValid() || bufferSize != size) {
        buffer = device.createBuffer({ .label = label,
                                       .size = size,
                                       .usage = BufferUsageFlagBits::TransferSrcBit,
                                       .memoryUsage = MemoryUsage::CpuOnly });
        bufferSize = size;
    }
    return buffer;
}

bool recordPlacedPicture(CommandRecorder &recorder, Device &device, Buffer &layers, std::size_t &layersSize,
                         Extent2D extent, const PictureTexels &picture, const PicturePlacement &placement,
                         const PixelMapping *mapping, const Handle<Texture_t> &target)
{
    const std::size_t size = std::size_t(extent.width) * extent.height * texelBytes * 2;
    Buffer &buffer = sizedTransferBuffer(device, layers, layersSize, size, "Placed Layers");
    auto *pixels = static_cast<uint8_t *>(buffer.map());
    if (!pixels)
        return false;
    placePicture(pixels, extent, picture, placement, mapping);
    buffer.unmap();
    VideoTexture::recordLayerCopy(recorder, buffer.handle(), target, extent);
    return true;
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
