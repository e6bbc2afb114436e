#pragma once

#include <VelGpu/buffer.h>
#include <VelGpu/handle.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VelGpu {
class Device;
}

namespace VelGpuUtils {
class ResourceDeleter;
}

namespace Brisel::Render {

// Host-visible staging memory for the uploads recorded into a frame's command buffer. Copies go
// back to back into 2 MiB blocks; every block carries the frame tag (the frame slot whose fence was
// waited on last) it is filled under, and is refilled only under that same tag, once the GPU has
// finished the frame that read it. At the end of a frame each tag keeps its newest block, so a
// steady stream of uploads creates no GPU buffer after the first two frames.
//
// One per thread, never shared: PerThreadResources gives each registered thread its own and tells
// it when a frame slot completed (setFrameTag) and when a frame ended (reclaimBlocks). The deleter
// receives the buffers of released blocks and must outlive the uploader.
class UploadResources
{
public:
    static constexpr uint64_t BlockSize = 0x200000;

    struct Region {
        uint64_t offset = 0;
        uint64_t size = 0;
    };

    struct StagingBlock {
        uint64_t frameTag = 0;
        VelGpu::Buffer buffer;
        uint64_t capacity = BlockSize; // a copy longer than BlockSize gets a block of its own length
        bool mapped = false;
        std::byte *mappedPointer = nullptr;
        std::vector<Region> regions; // handed out in the current use, back to back

        uint64_t used() const { return regions.empty() ? 0 : regions.back().offset + regions.back().size; }
    };

    // Where stage put the bytes; a null buffer when no staging memory could be had (logged).
    struct StagedData {
        uint64_t offset = 0;
        VelGpu::Handle<VelGpu::Buffer_t> buffer;
    };

    // A null deleter destroys released buffers at once (only where no frame can still read them).
    UploadResources(VelGpu::Device *device, VelGpuUtils::ResourceDeleter *deleter);
    // Hands every block to the deleter, as reset does.
    ~UploadResources();
    UploadResources(const UploadResources &) = delete;
    UploadResources &operator=(const UploadResources &) = delete;

    // Copies length bytes into staging memory of the current frame tag. The bytes stay untouched
    // until the frame slot of this tag has completed again.
    StagedData stage(const void *data, uint64_t length);

    // Unmaps the block being filled and forgets it, so the next stage looks for a block again.
    // The render algorithm calls this after its uploads of a frame.
    void closeCurrentBlock();
    // End of frame: closes the current block, keeps per frame tag only the newest block, hands the
    // others' buffers to the deleter and empties the kept blocks' regions.
    void reclaimBlocks();
    // Closes the current block and hands every block's buffer to the deleter.
    void reset();

    uint64_t frameTag() const { return m_frameTag; }
    void setFrameTag(uint64_t frameTag) { m_frameTag = frameTag; }

    const std::vector<StagingBlock> &blocks() const { return m_blocks; }
    // The block being filled, or null between uses.
    const StagingBlock *currentBlock() const { return m_current == NoBlock ? nullptr : &m_blocks[m_current]; }
    VelGpuUtils::ResourceDeleter *deleter() const { return m_deleter; }

private:
    static constexpr std::size_t NoBlock = static_cast<std::size_t>(-1);

    bool fits(const StagingBlock &block, uint64_t length) const;
    // Finds or creates a block of the current tag with room for length bytes and maps it; false
    // when none can be had.
    bool openBlock(uint64_t length);
    void release(StagingBlock &block);

    std::vector<StagingBlock> m_blocks; // in creation order
    std::size_t m_current = NoBlock; // index into m_blocks: an index survives blocks being appended
    VelGpu::Device *m_device = nullptr;
    VelGpuUtils::ResourceDeleter *m_deleter = nullptr;
    uint64_t m_frameTag = 0;
};

} // namespace Brisel::Render
