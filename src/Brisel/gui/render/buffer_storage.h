#pragma once

#include <VelGpu/buffer.h>
#include <VelGpu/buffer_options.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace VelGpu {
class CommandRecorder;
}

namespace Brisel {

class Renderer;
class Buffer;

namespace Render {
class MemoryPrefault;
class UploadResources;
}

// Keeps the GPU buffer of every tracked scene buffer, on behalf of the renderer, which routes the
// render aspect's add, remove and update calls of that kind here, before the meshes, materials and
// mesh renderers of the same frame. A GPU buffer is made again only when its size, usage, memory
// usage or export changes; new contents of a buffer that keeps its GPU buffer wait in
// pendingUploads for the next frame's recording. A host-visible buffer has one half per frame in
// flight. Replaced and removed GPU buffers go to the calling thread's deferred release, so a frame
// in flight never loses a buffer it reads. An update of a buffer whose options version is the one
// its last update saw only queues the upload: it reads none of the options again.
//
// A buffer of size 0 has no GPU buffer (Vulkan has no empty buffers) and is in neither list until
// it gets a size. Copies never run past the GPU buffer: data longer than size is cut to size.
//
// A new GPU buffer of at least prefaultBytes in memory the host writes coherently (a CPU device's)
// takes its data only once a thread of its own has faulted its memory in: finishFills writes it
// then, and until it has, no frame may read the buffer (the renderer draws no frame meanwhile).
//
// GUI thread only. update and remove may receive destroyed objects: remove uses the pointer as a
// key only, and neither touches an object the storage does not know.
class BufferStorage
{
public:
    struct BufferResources {
        // Null while the buffer has size 0 or its creation failed.
        VelGpu::Buffer buffer;
        // What the GPU buffer was made with; its label views `label`.
        VelGpu::BufferOptions options;
        std::string label;
    };
    using Entry = std::pair<Buffer *, BufferResources *>;

    explicit BufferStorage(Renderer *renderer);
    ~BufferStorage();
    BufferStorage(const BufferStorage &) = delete;
    BufferStorage &operator=(const BufferStorage &) = delete;

    void add(Buffer *buffer);
    void remove(Buffer *buffer);
    void update(Buffer *buffer);
    // Lets go of everything the storage holds.
    void releaseResources();

    // The record of a buffer, or null when the storage does not know it.
    BufferResources *resources(Buffer *buffer) const;

    // The size of each half of a record's GPU buffer: the buffer's size when it was made.
    static uint64_t regionSize(const BufferResources &record);
    // The bytes of data that fit into one half of the record's GPU buffer; logs a warning when
    // data is longer.
    static std::span<const uint8_t> bytesToCopy(const Buffer &buffer, const BufferResources &record);

    // Takes pendingUploads over (leaving it empty) and records, through the thread's staging
    // uploader, the copy of each buffer's data into its GPU buffer, into both halves of a
    // host-visible one. Buffers without data are skipped.
    void recordPendingUploads(VelGpu::CommandRecorder &recorder, Render::UploadResources &uploadResources);

    // Writes the data of each new buffer whose memory has been faulted in; true once no buffer
    // waits for its data.
    bool finishFills();
    // Whether some buffer still waits for its data: the frames not drawn meanwhile are its.
    bool fillsPending() const { return !m_pendingFills.empty(); }
    static constexpr uint64_t prefaultBytes = uint64_t(4) << 20;
    // Called on each prefault's thread before each of its bands; tests hold the fills with it.
    std::function<void()> beforePrefaultBand;

    // Writes, through the mapping, the half of frame slot frame of every buffer in pendingHostWrites
    // that still waits for it; a buffer leaves the list once both halves are written.
    void writePendingHostData(uint32_t frame);

    // Buffers whose data must be copied into their GPU buffer during the next frame's recording, in
    // the order of their updates.
    std::vector<Entry> pendingUploads;
    // Host-visible buffers without the transfer-destination usage, which no copy may write, with new
    // data: bit i of halves is set while the half of frame slot i waits for it.
    struct HostWrite {
        Entry entry;
        uint32_t halves = 0;
    };
    std::vector<HostWrite> pendingHostWrites;
    // Host-visible buffers whose mapper writes the half of the current frame slot; each once.
    std::vector<Entry> mappedBuffers;

private:
    // What a data-only update needs sits beside the key in the hash map's node.
    struct Slot {
        std::unique_ptr<BufferResources> record;
        // The buffer's options version at the last full update, and whether that update found a
        // GPU buffer that takes queued uploads (not through a mapper).
        uint64_t optionsVersion = 0;
        bool queuesUploads = false;
    };

    // A new buffer whose data waits for its memory to be faulted in, mapped meanwhile.
    struct PendingFill {
        Entry entry;
        uint8_t *mapped = nullptr;
        std::unique_ptr<Render::MemoryPrefault> prefault;
    };

    void updateBufferResources(Buffer *buffer, Slot &slot);
    // Starts the prefault of a record's new GPU buffer when its data is large and the host writes
    // its memory coherently; false when the data is to be written at once.
    bool startFill(Buffer *buffer, BufferResources *record, std::span<const uint8_t> bytes);
    // Stops the record's prefault, if any, and unmaps its buffer.
    void dropFill(const BufferResources *record);
    // Hands the buffer's data to the next frame's copies, or to the host writes when no copy may
    // write its GPU buffer.
    void queueData(Buffer *buffer, BufferResources *record);
    void releaseBufferResources(BufferResources *record);

    Renderer *m_renderer = nullptr;
    // The map's nodes come from a pool of their own, so the nodes of buffers added together lie
    // together, and not between the allocations each addition makes.
    std::pmr::unsynchronized_pool_resource m_nodes;
    std::pmr::unordered_map<Buffer *, Slot> m_resources{ &m_nodes };
    // After the records: the prefaults end before the memory they touch goes.
    std::vector<PendingFill> m_pendingFills;
};

} // namespace Brisel
