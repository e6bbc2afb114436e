/*
 * Moves CPU bytes into GPU buffers by one of three routes: straight through a mapping, through a
 * temporary staging buffer with its own submission, or through staging memory shared by a frame's
 * uploads. New buffers prefer the mapping where it is coherent, then the one-shot copy, then a
 * mapping of CPU-visible memory. Both staged routes end in the same helper, which repeats the copy
 * for each extra offset. Data lengths are not checked against the destination, so callers must
 * pass bytes that fit at offset 0 and at every extra offset.
 */
#include <Brisel/gui/render/buffer_upload.h>

#include <Brisel/gui/render/one_shot_submission.h>
#include <Brisel/gui/render/upload_resources.h>

#include <VelGpu/buffer_options.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <cstring>

namespace Brisel::Render {

namespace {

// One staged range feeds all the copies: 100 bytes with an extra offset of 256 give two commands
// with the same source, writing 0 to 99 and 256 to 355.
void recordCopies(VelGpu::CommandRecorder &recorder, const VelGpu::Handle<VelGpu::Buffer_t> &source,
                  uint64_t sourceOffset, const VelGpu::Handle<VelGpu::Buffer_t> &destination, uint64_t size,
                  std::span<const uint64_t> extraOffsets)
{
    recorder.copyBuffer({ .src = source, .srcOffset = sourceOffset, .dst = destination, .dstOffset = 0, .byteSize = size });
    for (const uint64_t offset : extraOffsets) {
        recorder.copyBuffer(
                { .src = source, .srcOffset = sourceOffset, .dst = destination, .dstOffset = offset, .byteSize = size });
    }
}

} // namespace

bool isCpuVisible(VelGpu::MemoryUsage memoryUsage)
{
    return memoryUsage == VelGpu::MemoryUsage::CpuOnly || memoryUsage == VelGpu::MemoryUsage::CpuToGpu
            || memoryUsage == VelGpu::MemoryUsage::GpuToCpu;
}

VelGpu::Buffer createBufferWithData(VelGpu::Device &device, VelGpu::Queue &queue, std::span<const uint8_t> data,
                                    const VelGpu::BufferOptions &options, std::span<const uint64_t> extraOffsets)
{
    // Returns before the driver is asked, since Vulkan allows no buffer of size 0.
    if (options.size == 0)
        return {};
    VelGpu::Buffer buffer = device.createBuffer(options);
    writeNewBufferData(device, queue, buffer, data, options, extraOffsets);
    return buffer;
}

void writeNewBufferData(VelGpu::Device &device, VelGpu::Queue &queue, VelGpu::Buffer &buffer,
                        std::span<const uint8_t> data, const VelGpu::BufferOptions &options,
                        std::span<const uint64_t> extraOffsets)
{
    if (data.empty())
        return;
    // A new buffer is in no frame yet: memory the host writes coherently (all of a CPU device's,
    // some of a GPU's) takes the data at once, without a staging copy and a wait for the queue.
    const bool direct = buffer.isHostCoherent();
    // Coherent memory skips this branch even when copies are allowed. Otherwise the transfer usage
    // decides before CPU visibility does, so a mappable but non-coherent buffer with that usage is
    // still filled by a staged copy.
    if (!direct && (options.usage & VelGpu::BufferUsageFlagBits::TransferDstBit)) {
        uploadBufferData(device, queue, buffer.handle(), data, extraOffsets);
        return;
    }
    // No copy may write a buffer without the transfer-destination usage: CPU-visible memory is
    // written through its mapping, other memory cannot take the data at all.
    auto *mapped = static_cast<uint8_t *>(direct || isCpuVisible(options.memoryUsage) ? buffer.map() : nullptr);
    // Reached with null either because the memory is not CPU-visible or because mapping failed; in
    // both cases the buffer exists but keeps undefined contents.
    if (!mapped) {
        const auto logger = VelUtils::Logger::logger("renderer", spdlog::level::debug);
        VEL_LOG_WARN(logger, "Buffer {} lacks the transfer-destination usage and cannot be mapped: its {} bytes of "
                             "data are not written",
                     options.label, data.size());
        return;
    }
    // The source is the caller's data each time, so the mapping is only written and never read
    // back, which can be slow on some memory.
    std::memcpy(mapped, data.data(), data.size());
    for (const uint64_t offset : extraOffsets)
        std::memcpy(mapped + offset, data.data(), data.size());
    buffer.unmap();
}

void uploadBufferData(VelGpu::Device &device, VelGpu::Queue &queue, const VelGpu::Handle<VelGpu::Buffer_t> &destination,
                      std::span<const uint8_t> data, std::span<const uint64_t> extraOffsets)
{
    if (data.empty())
        return;
    // Sized to the data exactly, which is why empty data has to return earlier.
    VelGpu::Buffer staging = device.createBuffer({ .size = data.size(),
                                                   .usage = VelGpu::BufferUsageFlagBits::TransferSrcBit,
                                                   .memoryUsage = VelGpu::MemoryUsage::CpuOnly });
    void *mapped = staging.map();
    // The destination is left as it was, because nothing has been submitted yet.
    if (!mapped) {
        const auto logger = VelUtils::Logger::logger("renderer", spdlog::level::debug);
        VEL_LOG_ERROR(logger, "Cannot map a staging buffer of {} bytes; the upload is skipped", data.size());
        return;
    }
    std::memcpy(mapped, data.data(), data.size());
    staging.unmap();
    // The staging buffer is a local that dies on return, and the lambda captures by reference.
    // Both work only because the submission has finished on the queue by the time this call
    // returns.
    Private::submitOnce(device, queue, [&](VelGpu::CommandRecorder &recorder) {
        recordCopies(recorder, staging.handle(), 0, destination, data.size(), extraOffsets);
    });
}

VelGpu::Buffer createUniformBuffer(VelGpu::Device &device, VelGpu::Queue &queue, std::span<const uint8_t> data)
{
    if (data.empty())
        return {};
    // GPU-only memory is not mapped here, so the transfer-destination usage is needed beside the
    // uniform one for the staged copy that follows.
    VelGpu::Buffer buffer = device.createBuffer(
            { .size = data.size(),
              .usage = VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::UniformBufferBit,
              .memoryUsage = VelGpu::MemoryUsage::GpuOnly });
    uploadBufferData(device, queue, buffer.handle(), data);
    return buffer;
}

void recordBufferUpload(VelGpu::CommandRecorder &recorder, UploadResources &uploadResources,
                        const VelGpu::Handle<VelGpu::Buffer_t> &destination, std::span<const uint8_t> data,
                        std::span<const uint64_t> extraOffsets)
{
    if (data.empty())
        return; // a copy of no bytes is not a valid command
    // The bytes are copied into staging memory now, while the GPU copy runs later with the frame,
    // so the caller need not keep its data until then.
    const UploadResources::StagedData staged = uploadResources.stage(data.data(), data.size());
    if (!staged.buffer.isValid())
        return;
    // The staged data may lie anywhere in a shared block, so its offset goes along as the source
    // offset; the one-shot route passes 0 because its staging buffer holds nothing else.
    recordCopies(recorder, staged.buffer, staged.offset, destination, data.size(), extraOffsets);
}

} // namespace Brisel::Render
