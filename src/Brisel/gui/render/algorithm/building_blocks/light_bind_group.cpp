/*
 * Packs the renderer's lights into a fixed-size uniform block and owns the GPU buffer behind it.
 * The buffer is made by update, or by the creation of bind groups if that comes first. Each
 * recording then packs the lights afresh and records a staged copy into the buffer, and release
 * hands it to the deleter.
 */
#include <Brisel/gui/render/algorithm/building_blocks/light_bind_group.h>

#include <Brisel/gui/render/algorithm/building_blocks/reflection.h>
#include <Brisel/gui/render/buffer_upload.h>
#include <Brisel/gui/render/light_storage.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/buffer_options.h>
#include <VelGpu/device.h>
#include <VelGpuUtils/resource_deleter.h>

#include <algorithm>
#include <cstring>

namespace Brisel::Forward::BuildingBlocks {

// With three lights the records fill bytes 0 to 239, the count 3 stands at byte 640, and
// everything between and after stays zero.
std::array<uint8_t, LightsBlockSize> packLightsBlock(const LightStorage &storage)
{
    std::array<uint8_t, LightsBlockSize> block{};
    const std::vector<LightStorage::Entry> &lights = storage.lights();
    // The count is clamped together with the records: ten lights are stored as eight with a count
    // of 8, so a shader looping up to the count stays inside the array.
    const int32_t count = static_cast<int32_t>(std::min<size_t>(lights.size(), MaxLights));
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(block.data() + i * LightRecordSize, lights[i].data.get(), LightRecordSize);
    std::memcpy(block.data() + LightCountOffset, &count, sizeof(count));
    return block;
}

} // namespace Brisel::Forward::BuildingBlocks

namespace Brisel::Forward::BuildingBlocks::BindGroups {

using namespace Render::BuildingBlocks::BindGroups;

LightBindGroup::LightBindGroup()
    : BindGroup({ .set = LightsSet,
                  .createBindGroups = [this](BindGroupLayoutHandle, Renderer *renderer,
                                             const Material *material) { return makeBindGroups(renderer, material); },
                  .updateFrame = {},
                  .bind = {},
                  .update = [this](Renderer *renderer) { createBuffer(renderer); },
                  .recordUploads = [this](VelGpu::CommandRecorder *recorder, Renderer *renderer,
                                          uint32_t) { recordLightUploads(recorder, renderer); },
                  .release = [this](VelGpuUtils::ResourceDeleter *deleter) { releaseBuffer(deleter); } })
{
}

void LightBindGroup::createBuffer(Renderer *renderer)
{
    // GPU-only memory is filled by a recorded copy, which is why the buffer is a transfer
    // destination as well as a uniform buffer.
    buffer = renderer->device()->createBuffer(
            { .label = "lights",
              .size = LightsBlockSize,
              .usage = VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::UniformBufferBit,
              .memoryUsage = VelGpu::MemoryUsage::GpuOnly });
}

Render::BindGroupCollection LightBindGroup::makeBindGroups(Renderer *renderer, const Material *material)
{
    // Bind groups asked for before the first update still point at a real buffer.
    if (!buffer.isValid() && renderer)
        createBuffer(renderer);
    return createStandardBlockBindGroups(renderer, material, Render::StandardResourceType::Lights, buffer.handle());
}

void LightBindGroup::recordLightUploads(VelGpu::CommandRecorder *recorder, Renderer *renderer)
{
    Render::UploadResources *uploads = renderer->threadUploadResources();
    // Without a buffer or upload resources the copy is skipped and the block keeps its earlier
    // contents.
    if (!buffer.isValid() || !uploads)
        return;
    const std::array<uint8_t, LightsBlockSize> block = packLightsBlock(renderer->lightStorage());
    Render::recordBufferUpload(*recorder, *uploads, buffer.handle(), block);
}

void LightBindGroup::releaseBuffer(VelGpuUtils::ResourceDeleter *deleter)
{
    // Frames already submitted may still read the buffer, so it moves into the deleter's current
    // bin. Without a deleter the reset below destroys it at once.
    if (deleter && buffer.isValid())
        deleter->currentBin().buffers.push_back(std::move(buffer));
    // Leaves the member invalid, which lets makeBindGroups create a new buffer after a release.
    buffer = {};
}

} // namespace Brisel::Forward::BuildingBlocks::BindGroups
