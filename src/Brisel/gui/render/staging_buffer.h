#pragma once

#include <VelGpu/buffer.h>

#include <cstddef>
#include <cstdint>

namespace VelGpu {
class Device;
}

namespace Brisel::Render {

// The host-visible buffer that one-shot uploads copy through, one after the other: each waits for
// its submission before it returns, so the next may write the same memory. The buffer stays mapped
// and keeps the largest size asked of it, so uploads of a size seen before create no buffer and
// write into pages that are already there instead of faulting in fresh ones. The memory is held
// until release or destruction. One owner thread.
class StagingBuffer
{
public:
    explicit StagingBuffer(VelGpu::Device &device);
    ~StagingBuffer();
    StagingBuffer(const StagingBuffer &) = delete;
    StagingBuffer &operator=(const StagingBuffer &) = delete;

    // Mapped memory for size bytes at the start of the buffer; null when none can be had (logged).
    // A larger size replaces the buffer, which no submission reads any more: it goes at once.
    std::byte *reserve(uint64_t size);
    // Lets go of the buffer. After a submission whose completion could not be confirmed the next
    // upload must not write into memory the GPU may still read: it gets a new buffer.
    void release();

    const VelGpu::Handle<VelGpu::Buffer_t> &handle() const { return m_buffer.handle(); }
    uint64_t capacity() const { return m_capacity; }

private:
    VelGpu::Device *m_device = nullptr;
    VelGpu::Buffer m_buffer;
    std::byte *m_mapped = nullptr;
    uint64_t m_capacity = 0;
};

} // namespace Brisel::Render
