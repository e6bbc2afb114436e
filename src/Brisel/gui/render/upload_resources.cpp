/*
 * Packs data for upload into mapped staging blocks and hands back the buffer and offset where each
 * piece landed. Staging appends to the current block, the only one mapped, and opens another when
 * the data does not fit or the frame tag has changed. Reclaiming keeps the newest block of each
 * tag and empties it for reuse; resetting gives all blocks up.
 */
#include <Brisel/gui/render/upload_resources.h>

#include <VelGpu/device.h>
#include <VelGpuUtils/resource_deleter.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <algorithm>
#include <cstring>

namespace Brisel::Render {

UploadResources::UploadResources(VelGpu::Device *device, VelGpuUtils::ResourceDeleter *deleter)
    : m_device(device)
    , m_deleter(deleter)
{
}

UploadResources::~UploadResources()
{
    // Buffers may be handed to the deleter here, so it has to outlive this object.
    reset();
}

bool UploadResources::fits(const StagingBlock &block, uint64_t length) const
{
    // The tag test keeps data out of blocks that belong to another frame tag. The subtraction
    // cannot wrap, as a block only takes data that fits.
    return block.frameTag == m_frameTag && block.capacity - block.used() >= length;
}

UploadResources::StagedData UploadResources::stage(const void *data, uint64_t length)
{
    if (m_current == NoBlock || !fits(m_blocks[m_current], length)) {
        closeCurrentBlock();
        if (!openBlock(length))
            return {};
    }
    StagingBlock &block = m_blocks[m_current];
    const uint64_t offset = block.used();
    // The region is recorded even for a length of 0; only the memcpy is skipped, so data may then
    // be null.
    block.regions.push_back({ offset, length });
    if (length > 0)
        std::memcpy(block.mappedPointer + offset, data, length);
    return { offset, block.buffer.handle() };
}

bool UploadResources::openBlock(uint64_t length)
{
    auto found = std::find_if(m_blocks.begin(), m_blocks.end(),
                              [&](const StagingBlock &block) { return fits(block, length); });
    if (found == m_blocks.end()) {
        StagingBlock block;
        block.frameTag = m_frameTag;
        // Data larger than BlockSize gets a block of exactly its own length.
        block.capacity = std::max(BlockSize, length);
        if (m_device) {
            block.buffer = m_device->createBuffer({ .size = block.capacity,
                                                    .usage = VelGpu::BufferUsageFlagBits::TransferSrcBit,
                                                    .memoryUsage = VelGpu::MemoryUsage::CpuOnly });
        }
        if (!block.buffer.isValid()) {
            const auto logger = VelUtils::Logger::logger("renderer", spdlog::level::debug);
            VEL_LOG_ERROR(logger, "Cannot create a staging buffer of {} bytes", block.capacity);
            return false;
        }
        m_blocks.push_back(std::move(block));
        found = m_blocks.end() - 1;
    }
    auto *pointer = static_cast<std::byte *>(found->buffer.map());
    if (!pointer) {
        const auto logger = VelUtils::Logger::logger("renderer", spdlog::level::debug);
        VEL_LOG_ERROR(logger, "Cannot map a staging buffer");
        return false;
    }
    found->mapped = true;
    found->mappedPointer = pointer;
    // An index, since a later push_back may move the blocks. When mapping fails it stays NoBlock,
    // and the block remains in the list for another try.
    m_current = static_cast<std::size_t>(found - m_blocks.begin());
    return true;
}

void UploadResources::closeCurrentBlock()
{
    if (m_current == NoBlock)
        return;
    StagingBlock &block = m_blocks[m_current];
    block.buffer.unmap();
    block.mapped = false;
    block.mappedPointer = nullptr;
    m_current = NoBlock;
}

void UploadResources::release(StagingBlock &block)
{
    // With a deleter the buffer goes into its current bin instead of being dropped here. The
    // emptied entry stays in m_blocks for the caller to erase.
    if (m_deleter)
        m_deleter->currentBin().buffers.push_back(std::move(block.buffer));
    else
        block.buffer = {};
}

void UploadResources::reclaimBlocks()
{
    // Unmaps first, because erasing blocks shifts the index m_current holds. Blocks tagged 0, 1,
    // 0, 1 shrink to the last two.
    closeCurrentBlock();
    // From the newest block back: every block after index i is kept and of a tag of its own, so a
    // block whose tag appears there is an older one of that tag and goes.
    for (std::size_t i = m_blocks.size(); i-- > 0;) {
        const auto newer = m_blocks.begin() + static_cast<std::ptrdiff_t>(i) + 1;
        const uint64_t tag = m_blocks[i].frameTag;
        if (std::any_of(newer, m_blocks.end(), [tag](const StagingBlock &block) { return block.frameTag == tag; })) {
            release(m_blocks[i]);
            m_blocks.erase(newer - 1);
        } else {
            m_blocks[i].regions.clear();
        }
    }
}

void UploadResources::reset()
{
    closeCurrentBlock();
    for (StagingBlock &block : m_blocks)
        release(block);
    m_blocks.clear();
}

} // namespace Brisel::Render
