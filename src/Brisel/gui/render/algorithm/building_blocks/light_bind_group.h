#pragma once

#include <Brisel/gui/render/algorithm/building_blocks/bind_group.h>

#include <VelGpu/buffer.h>

#include <array>
#include <cstdint>

namespace Brisel {
class LightStorage;
}

namespace Brisel::Forward::BuildingBlocks {

// The lights block: up to MaxLights light records in the light storage's order, then their count.
inline constexpr uint32_t MaxLights = 8;
inline constexpr uint32_t LightRecordSize = 80;
inline constexpr uint32_t LightsBlockSize = 656;
inline constexpr uint32_t LightCountOffset = MaxLights * LightRecordSize;

// The first MaxLights records of the storage, the rest zero, and their count at LightCountOffset.
std::array<uint8_t, LightsBlockSize> packLightsBlock(const LightStorage &storage);

} // namespace Brisel::Forward::BuildingBlocks

namespace Brisel::Forward::BuildingBlocks::BindGroups {

// The lights block at set 2, in one GPU-only buffer that every frame's copy overwrites: update
// makes the buffer, recordUploads records the frame's copy, release hands the buffer over.
class LightBindGroup : public Render::BuildingBlocks::BindGroups::BindGroup
{
public:
    LightBindGroup();

    VelGpu::Buffer buffer;

private:
    void createBuffer(Renderer *renderer);
    Render::BindGroupCollection makeBindGroups(Renderer *renderer, const Material *material);
    void recordLightUploads(VelGpu::CommandRecorder *recorder, Renderer *renderer);
    void releaseBuffer(VelGpuUtils::ResourceDeleter *deleter);
};

} // namespace Brisel::Forward::BuildingBlocks::BindGroups
