#pragma once

// What the frame recorder's source files share: the names of the barriers' stages and accesses,
// the attachments' aspects and the stereo pair's two layers.
#include <VelGpu/gpu_core.h>
#include <VelGpu/pipeline_stage_flags.h>
#include <VelGpu/texture_options.h>

#include <cstdint>

namespace tav::brisel::Private {

using VelGpu::TextureLayout;
namespace Stage = VelGpu::PipelineStage;
namespace Access = VelGpu::Access;
using Usage = VelGpu::TextureUsageFlagBits;

inline constexpr uint32_t ColorAspect = 0x1;
inline constexpr uint32_t DepthAspect = 0x2;
inline constexpr uint32_t StencilAspect = 0x4;
inline constexpr uint32_t EyeLayers = 2;

} // namespace tav::brisel::Private
