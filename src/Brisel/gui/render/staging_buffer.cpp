/*
 * Keeps one mapped upload buffer and replaces it only when a request outgrows it. release, shared
 * by the destructor and reserve, restores the empty state that reserve builds from.
 */
#include <Brisel/gui/render/staging_buffer.h>

#include <VelGpu/buffer_options.h>
#include <VelGpu/device.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <algorithm>

namespace Brisel::Render {

StagingBuffer::StagingBuffer(VelGpu::Device &device)
    : m_device(&device)
{
}

StagingBuffer::~StagingBuffer()
{
    release();
}

std::byte *StagingBuffer::reserve(uint64_t size)
{
    // After reserve(4096), a request for 1000 gets the same pointer; one for 5000 goes on to
    // replace the buffer, and its old contents are not carried over.
    if (m_mapped && size <= m_capacity)
        return m_mapped;
    release();
    // Vulkan has no empty buffers.
    size = std::max<uint64_t>(size, 1);
    m_buffer = m_device->createBuffer({ .size = size,
                                        .usage = VelGpu::BufferUsageFlagBits::TransferSrcBit,
                                        .memoryUsage = VelGpu::MemoryUsage::CpuOnly });
    m_mapped = static_cast<std::byte *>(m_buffer.map());
    if (!m_mapped) {
        const auto logger = VelUtils::Logger::logger("renderer", spdlog::level::debug);
        VEL_LOG_ERROR(logger, "Cannot map a staging buffer of {} bytes", size);
        m_buffer = {};
        return nullptr;
    }
    m_capacity = size;
    return m_mapped;
}

void StagingBuffer::release()
{
    // A null m_mapped means there is nothing to unmap, so repeated calls do no harm.
    if (m_mapped)
        m_buffer.unmap();
    m_mapped = nullptr;
    m_buffer = {};
    m_capacity = 0;
}

} // namespace Brisel::Render
