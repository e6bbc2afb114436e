#pragma once

#include <Brisel/gui/render/algorithm/building_blocks/bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/camera_data.h>
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>

#include <VelGpu/buffer.h>
#include <VelGpu/handle.h>

#include <array>
#include <cstdint>

namespace Brisel {

// The camera block of set 1: the left and right eyes' records, or the centre record twice in mono
// mode, one after the other in one uniform buffer that every frame's upload overwrites. update makes
// the buffer, recordUploads records the frame's copy, release hands the buffer to deferred deletion.
class StereoForwardAlgorithm::StereoCameraBindGroup : public Render::BuildingBlocks::BindGroups::BindGroup
{
public:
    static constexpr uint32_t BufferSize = 2 * Forward::BuildingBlocks::CameraBlockSize;

    StereoCameraBindGroup();

    // The bytes the frame uploads.
    std::array<uint8_t, BufferSize> uniformBytes() const;

    VelGpu::Buffer buffer;
    bool mono = false;
    Forward::BuildingBlocks::CameraData left;
    Forward::BuildingBlocks::CameraData right;
    Forward::BuildingBlocks::CameraData center;

private:
    void createBuffer(Renderer *renderer);
    Render::BindGroupCollection makeBindGroups(Renderer *renderer, const Material *material);
    void recordCameraUploads(VelGpu::CommandRecorder *recorder, Renderer *renderer);
    void releaseBuffer(VelGpuUtils::ResourceDeleter *deleter);
};

// The stereo image for the compositing shaders at set 0, binding 0: one bind group per frame slot,
// each rewritten by updateFrame when its slot's stereo image view changed.
class StereoForwardAlgorithm::CompositingPassBindGroup : public Render::BuildingBlocks::BindGroups::BindGroup
{
public:
    CompositingPassBindGroup();

    std::array<VelGpu::Handle<VelGpu::TextureView_t>, FramesInFlight> stereoViews{};
    VelGpu::Handle<VelGpu::Sampler_t> sampler;

private:
    Render::BindGroupCollection makeBindGroups(Renderer *renderer,
                                               Render::BuildingBlocks::BindGroups::BindGroupLayoutHandle layout);
    void writeFrame(uint32_t frame);
};

} // namespace Brisel
