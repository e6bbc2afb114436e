/*
 * Named stage and access masks for describing barriers, to be combined with bitwise or. A stage
 * mask says which work waits or is waited for, an access mask which kind of memory use is made
 * available or visible.
 */
#pragma once

#include <cstdint>

namespace VelGpu {

// 64-bit masks with the values of Vulkan's synchronization2 stage and access bits. Devices without
// synchronization2 receive the low 32 bits, which equal the classic values.
using PipelineStageFlags = uint64_t;
using AccessFlags = uint64_t;

namespace PipelineStage {
inline constexpr PipelineStageFlags None = 0;
inline constexpr PipelineStageFlags TopOfPipe = 0x1;
inline constexpr PipelineStageFlags VertexShader = 0x8;
inline constexpr PipelineStageFlags FragmentShader = 0x80;
// Depth attachments are loaded in the early tests and stored in the late ones, so depth barriers
// often name both.
inline constexpr PipelineStageFlags EarlyFragmentTests = 0x100;
inline constexpr PipelineStageFlags LateFragmentTests = 0x200;
inline constexpr PipelineStageFlags ColorAttachmentOutput = 0x400;
// Covers copies, blits, resolves and clears, and fits in the low 32 bits.
inline constexpr PipelineStageFlags Transfer = 0x1000;
inline constexpr PipelineStageFlags BottomOfPipe = 0x2000;
inline constexpr PipelineStageFlags Host = 0x4000;
inline constexpr PipelineStageFlags AllGraphics = 0x8000;
inline constexpr PipelineStageFlags AllCommands = 0x10000;
// Cut to 32 bits this becomes 0, naming no stage, whereas Transfer keeps its 0x1000.
inline constexpr PipelineStageFlags Copy = 0x100000000ull; // synchronization2 only
inline constexpr PipelineStageFlags Blit = 0x400000000ull; // synchronization2 only
} // namespace PipelineStage

namespace Access {
inline constexpr AccessFlags None = 0;
// Includes both sampled and storage reads.
inline constexpr AccessFlags ShaderRead = 0x20;
inline constexpr AccessFlags ShaderWrite = 0x40;
inline constexpr AccessFlags ColorAttachmentRead = 0x80;
inline constexpr AccessFlags ColorAttachmentWrite = 0x100;
inline constexpr AccessFlags DepthStencilAttachmentRead = 0x200;
inline constexpr AccessFlags DepthStencilAttachmentWrite = 0x400;
inline constexpr AccessFlags TransferRead = 0x800;
inline constexpr AccessFlags TransferWrite = 0x1000;
inline constexpr AccessFlags HostRead = 0x2000;
inline constexpr AccessFlags HostWrite = 0x4000;
inline constexpr AccessFlags MemoryRead = 0x8000;
inline constexpr AccessFlags MemoryWrite = 0x10000;
// Also becomes 0 in 32 bits; ShaderRead is the wider mask that survives.
inline constexpr AccessFlags ShaderSampledRead = 0x100000000ull; // synchronization2 only
} // namespace Access

} // namespace VelGpu
