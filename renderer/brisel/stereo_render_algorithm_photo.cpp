// A photo's frame on a device that shades on the processor: the processor places the picture in
// both eye layers as the photo's shaders would draw it, and transfers copy it there, as a video's
// picture goes.
#include <renderer/brisel/stereo_render_algorithm.h>
#include <renderer/brisel/stereo_render_algorithm_internal.h>
#include <renderer/brisel/video_texture_internal.h>

#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/texture_storage.h>
#include <Brisel/gui/texture.h>

#include <VelGpu/adapter.h>
#include <VelGpu/device.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tav::brisel {

namespace {

// What a photo's texels look like where the processor can place them, from its texture's record.
std::optional<Private::PictureTexels> readableTexels(Brisel::Texture &texture,
                                                      Brisel::TextureStorage::TextureResources &record)
{
    if (!record.hostReadable || !record.texture.isValid() || texture.status.get() != Brisel::Texture::Loaded
        || record.options.format != VelGpu::Format::R8G8B8A8_UNORM || record.options.mipLevels != 1
        || record.options.arrayLayers != 1)
        return std::nullopt;
    const auto *memory = static_cast<const uint8_t *>(record.texture.map());
    if (!memory)
        return std::nullopt;
    const VelGpu::SubresourceLayout layout = record.texture.getSubresourceLayout();
    return Private::PictureTexels{ .texels = memory + layout.offset,
                                   .width = record.options.extent.width,
                                   .height = record.options.extent.height,
                                   .rowBytes = std::size_t(layout.rowPitch) };
}

// Whether the draw filters the picture as placePicture does: an anisotropic sampler (lavapipe's
// weighs a footprint of texels, even one to one) agrees with it only where the picture is
// magnified, each pixel less than a texel across, with a margin for the device's estimate of it.
bool filtersBilinear(const Brisel::TextureStorage::TextureResources &record, const Private::PicturePlacement &placement,
                     const Private::PictureTexels &texels, VelGpu::Extent2D extent)
{
    if (placement.fetch || !record.samplerOptions.anisotropyEnabled)
        return true;
    const float eyeWidth = static_cast<float>(texels.width) * (placement.sideBySide ? 0.5f : 1.0f);
    const float eyeHeight = static_cast<float>(texels.height) * (placement.topBottom ? 0.5f : 1.0f);
    const float across = placement.zoom * static_cast<float>(extent.width) * placement.scale.x;
    const float down = placement.zoom * static_cast<float>(extent.height) * placement.scale.y;
    constexpr float margin = 1.0f + 1.0f / 64.0f;
    return eyeWidth * margin <= across && eyeHeight * margin <= down;
}

// The photo shaders' placement from their block.
Private::PicturePlacement photoPlacement(const StereoImageUniforms &uniforms)
{
    return { .scale = uniforms.fitScale,
             .translation = uniforms.translation,
             .sideBySide = uniforms.sideBySide != 0,
             .topBottom = uniforms.topBottom != 0,
             .flipped = (uniforms.flipped & 1u) != 0,
             .fullView = true,
             .zoom = uniforms.zoom > 0.0f ? uniforms.zoom : 1.0f,
             .fetch = uniforms.oneToOne != 0 };
}

} // namespace

bool StereoRenderAlgorithm::recordPlacedPhoto(VelGpu::CommandRecorder &recorder, uint32_t frameIndex,
                                              const TargetResources &stereo, const SceneViews &views)
{
    if (!placesPhotos || !photo || !views.transferableColor.isValid() || stereo.samples > 1
        || frameIndex >= FramesInFlight)
        return false;
    VelGpu::Device &device = *renderer->device();
    const VelGpu::Adapter *adapter = device.adapter();
    if (!adapter || adapter->properties().deviceType != VelGpu::AdapterDeviceType::Cpu)
        return false;
    const Brisel::RenderTarget &target = *stereo.target;
    const VelGpu::Format format = target.colorFormat();
    const VelGpu::Extent2D extent = target.rotatedExtent;
    if ((format != VelGpu::Format::B8G8R8A8_UNORM && format != VelGpu::Format::R8G8B8A8_UNORM)
        || extent.width == 0 || extent.height == 0)
        return false;
    const std::optional<Photo> shown = photo();
    if (!shown || !shown->texture)
        return false;
    Brisel::TextureStorage::TextureResources *record = renderer->textureStorage().textureResource(shown->texture);
    if (!record)
        return false;
    const std::optional<Private::PictureTexels> texels = readableTexels(*shown->texture, *record);
    if (!texels)
        return false;
    const Private::PicturePlacement placement = photoPlacement(shown->uniforms);
    // A one-to-one fetch beyond the picture reads what the device makes of it: left to the draw.
    const uint32_t eyeWidth = texels->width / (placement.sideBySide ? 2 : 1);
    const uint32_t eyeHeight = texels->height / (placement.topBottom ? 2 : 1);
    bool placed = false;
    if (placement.fetch ? extent.width <= eyeWidth && extent.height <= eyeHeight
                        : filtersBilinear(*record, placement, *texels, extent)) {
        Private::PixelMapping mapping;
        mapping.levels = Private::pictureControlLevels(shown->uniforms.evGain, shown->uniforms.contrast);
        mapping.swapRedBlue = format == VelGpu::Format::B8G8R8A8_UNORM;
        placed = Private::recordPlacedPicture(recorder, device, m_photoLayers[frameIndex], m_photoLayerSizes[frameIndex],
                                              extent, *texels, placement, &mapping, views.transferableColor);
    }
    record->texture.unmap();
    if (placed)
        ++m_photosPlaced;
    return placed;
}

} // namespace tav::brisel
