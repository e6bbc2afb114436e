#pragma once

#include <VelGpu/command_recorder_options.h>
#include <VelGpu/format.h>
#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>

namespace VelGpu {
class CommandRecorder;
class Device;
class Queue;
} // namespace VelGpu

namespace Brisel::Render {

// The barrier that moves every mip level and array layer of a texture from one layout to another,
// with the stages and accesses each supported pair needs; queue ownership stays. Throws
// std::invalid_argument ("unsupported layout transition!") for any other pair.
VelGpu::TextureMemoryBarrierOptions textureLayoutTransitionBarrier(const VelGpu::Handle<VelGpu::Texture_t> &texture,
                                                                   VelGpu::Format format,
                                                                   VelGpu::TextureLayout oldLayout,
                                                                   VelGpu::TextureLayout newLayout);

// Records that barrier; throws as textureLayoutTransitionBarrier does, before recording anything.
void recordTextureLayoutTransition(VelGpu::CommandRecorder &recorder, const VelGpu::Handle<VelGpu::Texture_t> &texture,
                                   VelGpu::Format format, VelGpu::TextureLayout oldLayout,
                                   VelGpu::TextureLayout newLayout);

// Changes a texture's layout in a submission of its own and returns once the queue is idle.
// Throws std::invalid_argument for an unsupported pair, before anything is submitted.
void transitionTextureLayout(VelGpu::Device &device, VelGpu::Queue &queue,
                             const VelGpu::Handle<VelGpu::Texture_t> &texture, VelGpu::Format format,
                             VelGpu::TextureLayout oldLayout, VelGpu::TextureLayout newLayout);

} // namespace Brisel::Render
