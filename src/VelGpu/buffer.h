#pragma once

#include <VelGpu/buffer_options.h>
#include <VelGpu/handle.h>
#include <VelGpu/memory_handle.h>
#include <VelGpu/owned_handle.h>

namespace VelGpu {

class VulkanGraphicsApi;

// A buffer with its device memory. Holds at most one mapping of that memory, released on unmap or
// destruction.
class Buffer
{
public:
    Buffer() = default;
    // initialData, when not null, holds options.size bytes copied into the new buffer.
    Buffer(VulkanGraphicsApi *api, const Handle<Device_t> &device, const BufferOptions &options,
           const void *initialData = nullptr);

    const Handle<Buffer_t> &handle() const { return m_buffer.handle(); }
    bool isValid() const { return m_buffer.isValid(); }
    operator Handle<Buffer_t>() const { return m_buffer.handle(); }

    // Maps once and returns the same pointer until unmap; null for an invalid buffer or a failed
    // mapping.
    void *map();
    void unmap();
    // Whether the host writes the buffer's memory through a mapping without flushes: then data
    // written before the buffer's first use needs no staging copy.
    bool isHostCoherent() const;
    // The exported memory; the none alternative for a buffer made without export or not resolving.
    MemoryHandle externalMemoryHandle() const;
    // The buffer's GPU address; 0 unless made with the shader-device-address usage.
    uint64_t deviceAddress() const;

private:
    OwnedHandle<Buffer_t> m_buffer;
};

} // namespace VelGpu
