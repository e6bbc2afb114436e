#pragma once

#include <VelGpu/buffer.h>
#include <VelGpu/buffer_options.h>
#include <VelGpu/handle.h>

#include <cstdint>
#include <span>

namespace VelGpu {
class CommandRecorder;
class Device;
class Queue;
struct BufferOptions;
} // namespace VelGpu

namespace Brisel::Render {

class UploadResources;

// Copies of CPU bytes into GPU buffers. The one-shot functions make their own staging buffer,
// submit one command buffer on the given queue and return once the queue is idle; they are for
// creating GPU objects, not for per-frame data. Every copy writes the whole data at offset 0 of
// the destination and once more at each extra offset.

// Whether memory of that usage can be mapped: CPU only, CPU to GPU and GPU to CPU.
bool isCpuVisible(VelGpu::MemoryUsage memoryUsage);

// Creates the buffer and, when data is not empty, uploads it; a buffer without the
// transfer-destination usage takes the data through its mapping instead (a warning when its memory
// cannot be mapped). A size of 0 gives a null buffer.
VelGpu::Buffer createBufferWithData(VelGpu::Device &device, VelGpu::Queue &queue, std::span<const uint8_t> data,
                                    const VelGpu::BufferOptions &options, std::span<const uint64_t> extraOffsets = {});
// The data step of createBufferWithData, for a buffer just made with options and in no frame yet.
void writeNewBufferData(VelGpu::Device &device, VelGpu::Queue &queue, VelGpu::Buffer &buffer,
                        std::span<const uint8_t> data, const VelGpu::BufferOptions &options,
                        std::span<const uint64_t> extraOffsets = {});

// One-shot copy into an existing buffer made with the transfer-destination usage. Empty data
// copies nothing.
void uploadBufferData(VelGpu::Device &device, VelGpu::Queue &queue, const VelGpu::Handle<VelGpu::Buffer_t> &destination,
                      std::span<const uint8_t> data, std::span<const uint64_t> extraOffsets = {});

// A GPU-only uniform buffer of the data's size holding the data. Vulkan has no empty buffers:
// empty data gives a null buffer, without a driver call.
VelGpu::Buffer createUniformBuffer(VelGpu::Device &device, VelGpu::Queue &queue, std::span<const uint8_t> data);

// Per-frame upload: stages the data in the thread's staging blocks and records the copies into the
// frame's command buffer; nothing waits. Records nothing for empty data or when no staging memory
// could be had.
void recordBufferUpload(VelGpu::CommandRecorder &recorder, UploadResources &uploadResources,
                        const VelGpu::Handle<VelGpu::Buffer_t> &destination, std::span<const uint8_t> data,
                        std::span<const uint64_t> extraOffsets = {});

} // namespace Brisel::Render
