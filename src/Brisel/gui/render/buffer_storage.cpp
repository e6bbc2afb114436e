/*
 * Decides when a scene buffer needs a new GPU buffer and how its bytes get there. The add and full
 * update calls compare the buffer's options with those its record was made with; a mismatch
 * releases and recreates, a match queues the data. Queued data leaves by one of two lists, one
 * emptied by recorded copies and the other by writes through a mapping, while large new buffers
 * wait in a list of fills. Every list points at the heap-allocated records, so a record must be
 * struck from all of them before it is replaced or destroyed, which releaseBufferResources does.
 */
#include <Brisel/gui/render/buffer_storage.h>

#include <Brisel/gui/buffer.h>
#include <Brisel/gui/render/buffer_upload.h>
#include <Brisel/gui/render/memory_prefault.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpuUtils/resource_deleter.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace Brisel {

namespace {

// Exported memory is handed on as the platform's opaque handle: a Win32 handle there, a file
// descriptor elsewhere (Vulkan's external memory handle type bits).
#if defined(_WIN32)
constexpr uint32_t ExportHandleType = 0x2;
#else
constexpr uint32_t ExportHandleType = 0x1;
#endif

bool acceptsCopies(const BufferStorage::BufferResources &record)
{
    return static_cast<bool>(record.options.usage & VelGpu::BufferUsageFlagBits::TransferDstBit);
}

// A mapper without a callback counts as none, so such a buffer still takes its contents from its
// data.
bool hasMapper(const Buffer &buffer)
{
    return static_cast<bool>(buffer.mapper.get().callback);
}

// Matches by record and not by buffer, and removes every match, since a record can stand in
// pendingUploads more than once.
void eraseRecord(std::vector<BufferStorage::Entry> &entries, const BufferStorage::BufferResources *record)
{
    std::erase_if(entries, [record](const BufferStorage::Entry &entry) { return entry.second == record; });
}

} // namespace

BufferStorage::BufferStorage(Renderer *renderer)
    : m_renderer(renderer)
{
}

BufferStorage::~BufferStorage()
{
    // Each pass erases the entry it names, so the loop ends. It relies on a record having at most
    // one fill, which holds because a fill starts only for a fresh GPU buffer, after the release
    // dropped the earlier one.
    while (!m_pendingFills.empty())
        dropFill(m_pendingFills.back().entry.second);
}

void BufferStorage::add(Buffer *buffer)
{
    // Adding a known buffer again finds its slot and keeps the record, so pointers already held in
    // the lists stay good.
    Slot &slot = m_resources[buffer];
    if (!slot.record)
        slot.record = std::make_unique<BufferResources>();
    updateBufferResources(buffer, slot);
}

void BufferStorage::remove(Buffer *buffer)
{
    const auto found = m_resources.find(buffer);
    if (found == m_resources.end())
        return;
    // The record is moved out so that it outlives the map entry: the lists still hold its address
    // until the release below has erased them. The buffer pointer is never followed here.
    std::unique_ptr<BufferResources> record = std::move(found->second.record);
    m_resources.erase(found);
    releaseBufferResources(record.get());
}

void BufferStorage::update(Buffer *buffer)
{
    const auto found = m_resources.find(buffer);
    if (found == m_resources.end())
        return;
    Slot &slot = found->second;
    // Only the data changed: what the full update decides for options it saw before.
    if (slot.queuesUploads && slot.optionsVersion == buffer->optionsVersion()) {
        // No check of the GPU buffer is needed, because queuesUploads is set only when one exists.
        // After a failed creation it stays false, so each later update takes the full path and
        // tries again.
        pendingUploads.emplace_back(buffer, slot.record.get());
        return;
    }
    updateBufferResources(buffer, slot);
}

void BufferStorage::releaseResources()
{
    // The records are released before the map is cleared, since clearing destroys them while lists
    // and fills would still point at them.
    for (auto &[buffer, slot] : m_resources)
        releaseBufferResources(slot.record.get());
    m_resources.clear();
}

BufferStorage::BufferResources *BufferStorage::resources(Buffer *buffer) const
{
    const auto found = m_resources.find(buffer);
    return found == m_resources.end() ? nullptr : found->second.record.get();
}

// Works from the options recorded at creation, not the scene buffer's current ones, so it fits the
// GPU buffer that really exists. A host-visible record of 512 bytes gives 256; any other gives
// 512.
uint64_t BufferStorage::regionSize(const BufferResources &record)
{
    const bool halves = Buffer::computeHostVisible(record.options.memoryUsage, record.options.usage);
    return halves ? record.options.size / 2 : record.options.size;
}

// The result is a view and not a copy, so it is to be used before the data can change. The
// record's options must be set first, as they give the limit: 300 bytes of data against a region
// of 256 yield the first 256.
std::span<const uint8_t> BufferStorage::bytesToCopy(const Buffer &buffer, const BufferResources &record)
{
    const std::vector<uint8_t> &data = buffer.data.get();
    const uint64_t region = regionSize(record);
    if (data.size() <= region)
        return data;
    const auto logger = VelUtils::Logger::logger("renderer", spdlog::level::debug);
    VEL_LOG_WARN(logger, "Buffer {} holds {} bytes of data but has a size of {}; only {} bytes are copied",
                 buffer.objectName, data.size(), region, region);
    return std::span<const uint8_t>(data).first(region);
}

void BufferStorage::recordPendingUploads(VelGpu::CommandRecorder &recorder, Render::UploadResources &uploadResources)
{
    // Taking the list over first means each queued entry is recorded once. The data is read only
    // now, so a buffer updated twice since the last recording is copied twice with the same,
    // latest bytes.
    const std::vector<Entry> uploads = std::exchange(pendingUploads, {});
    for (const auto &[buffer, record] : uploads) {
        if (buffer->data.get().empty() || !record->buffer.isValid())
            continue;
        const std::span<const uint8_t> bytes = bytesToCopy(*buffer, *record);
        const uint64_t region = regionSize(*record);
        const bool halves = region != record->options.size;
        // The array has to outlive the call, as the span only views it. With 512 bytes allocated
        // and a region of 256, the data goes to offsets 0 and 256.
        const std::array<uint64_t, 1> secondHalf = { region };
        Render::recordBufferUpload(recorder, uploadResources, record->buffer.handle(), bytes,
                                   halves ? std::span<const uint64_t>(secondHalf) : std::span<const uint64_t>());
    }
}

void BufferStorage::updateBufferResources(Buffer *buffer, Slot &slot)
{
    BufferResources *record = slot.record.get();
    // Stored whether or not anything is recreated, so that the next update with the same version
    // may take the short path.
    slot.optionsVersion = buffer->optionsVersion();
    const bool hostVisible = buffer->hostVisible.get();
    const uint64_t size = buffer->size.get();
    const uint64_t allocationSize = hostVisible ? 2 * size : size;
    const uint32_t handleType = buffer->exportable.get() ? ExportHandleType : 0;
    const bool mapped = hasMapper(*buffer);

    // A failed creation is tried again; a buffer of size 0 simply has no GPU buffer until it grows.
    const bool recreate = (!record->buffer.isValid() && allocationSize != 0) || allocationSize != record->options.size
            || buffer->usage.get() != record->options.usage || buffer->memoryUsage.get() != record->options.memoryUsage
            || handleType != record->options.externalMemoryHandleType;

    // Growing from 0 to 100 bytes with hostVisible set makes allocationSize 200, which differs
    // from the recorded 0. Shrinking back to 0 also enters here: the old GPU buffer is released, a
    // size of 0 is recorded, and later updates see no difference.
    if (recreate) {
        // Goes first so that no queued upload, host write or fill meant for the old GPU buffer is
        // applied to the new one through the same record.
        releaseBufferResources(record);
        // The label is copied before the options are built because they view the record's string;
        // the record's fixed heap address keeps that view good.
        record->label = buffer->objectName;
        record->options = VelGpu::BufferOptions{ .label = record->label,
                                                 .size = allocationSize,
                                                 .usage = buffer->usage.get(),
                                                 .memoryUsage = buffer->memoryUsage.get(),
                                                 .sharingMode = 0,
                                                 .queueTypeIndices = {},
                                                 .externalMemoryHandleType = handleType };
        if (allocationSize != 0) {
            const std::array<uint64_t, 1> secondHalf = { size };
            // Must follow the assignment of the options, from which the region is computed: a size
            // of 100 recorded as 200 gives halves of 100 bytes.
            const std::span<const uint8_t> bytes = bytesToCopy(*buffer, *record);
            record->buffer = m_renderer->device()->createBuffer(record->options);
            // Both halves of a host-visible buffer start with the same contents.
            if (!startFill(buffer, record, bytes))
                Render::writeNewBufferData(*m_renderer->device(), *m_renderer->queue(), record->buffer, bytes,
                                           record->options,
                                           hostVisible ? std::span<const uint64_t>(secondHalf)
                                                       : std::span<const uint64_t>());
        }
        // The handle belongs to the GPU buffer just made, so it is read again after every
        // recreation and published only where it differs from the one the scene buffer holds.
        if (handleType != 0 && record->buffer.isValid()) {
            const VelGpu::MemoryHandle exported = record->buffer.externalMemoryHandle();
            if (buffer->externalMemoryHandle.get() != exported)
                buffer->externalMemoryHandle.set(exported);
        }
    } else if (!mapped && record->buffer.isValid()) {
        // Only a kept GPU buffer queues its data; a recreated one has already been written or has
        // a fill waiting. Buffers with a mapper are left to it.
        queueData(buffer, record);
    }

    // Copies cannot write a buffer without the transfer-destination usage: its data takes the
    // full update, which hands it to the host writes.
    slot.queuesUploads = !mapped && record->buffer.isValid() && acceptsCopies(*record);
    // The search keeps the entry single, as a buffer with a mapper comes through here on every
    // update. After a recreation the release has removed the entry, and this puts it back.
    if (hostVisible && mapped && record->buffer.isValid()
        && std::ranges::find(mappedBuffers, Entry{ buffer, record }) == mappedBuffers.end())
        mappedBuffers.emplace_back(buffer, record);
}

void BufferStorage::queueData(Buffer *buffer, BufferResources *record)
{
    if (acceptsCopies(*record)) {
        pendingUploads.emplace_back(buffer, record);
        return;
    }
    if (!Render::isCpuVisible(record->options.memoryUsage)) {
        const auto logger = VelUtils::Logger::logger("renderer", spdlog::level::debug);
        VEL_LOG_WARN(logger, "Buffer {} lacks the transfer-destination usage and cannot be mapped: its new data is "
                             "not written",
                     buffer->objectName);
        return;
    }
    const auto found = std::ranges::find_if(pendingHostWrites,
                                            [record](const HostWrite &write) { return write.entry.second == record; });
    // A new update sets all bits again, even for halves already written. If frame 0 has reduced
    // 0b11 to 0b10, fresh data brings back 0b11, so both halves receive it.
    const uint32_t allHalves = regionSize(*record) != record->options.size ? 0b11 : 0b01;
    if (found != pendingHostWrites.end())
        found->halves = allHalves;
    else
        pendingHostWrites.push_back({ Entry{ buffer, record }, allHalves });
}

// For a buffer with halves of 256 bytes, frame 0 writes at offset 0 and leaves 0b10; frame 1
// writes at offset 256 and leaves 0. Without halves, the single bit 0 is served by whichever frame
// comes first.
void BufferStorage::writePendingHostData(uint32_t frame)
{
    for (HostWrite &write : pendingHostWrites) {
        const auto &[buffer, record] = write.entry;
        // A buffer without halves has one copy, read by every frame: it is written in the first.
        const bool halves = regionSize(*record) != record->options.size;
        const uint32_t half = halves ? frame : 0;
        if (!(write.halves & (1u << half)))
            continue;
        write.halves &= ~(1u << half);
        auto *base = static_cast<uint8_t *>(record->buffer.map());
        if (!base)
            continue;
        const std::span<const uint8_t> bytes = bytesToCopy(*buffer, *record);
        std::memcpy(base + half * regionSize(*record), bytes.data(), bytes.size());
        record->buffer.unmap();
    }
    std::erase_if(pendingHostWrites, [](const HostWrite &write) { return write.halves == 0; });
}

// The threshold applies to the data, not the allocation: 3 MiB of data in a host-visible buffer of
// 6 MiB is written at once. Only the size of bytes counts here, since finishFills reads the data
// anew. On true the buffer stays mapped until finishFills or dropFill unmaps it.
bool BufferStorage::startFill(Buffer *buffer, BufferResources *record, std::span<const uint8_t> bytes)
{
    if (bytes.size() < prefaultBytes || hasMapper(*buffer) || !record->buffer.isValid()
        || !record->buffer.isHostCoherent())
        return false;
    auto *mapped = static_cast<uint8_t *>(record->buffer.map());
    if (!mapped)
        return false;
    m_pendingFills.push_back({ Entry{ buffer, record }, mapped,
                               std::make_unique<Render::MemoryPrefault>(mapped, record->options.size,
                                                                        beforePrefaultBand) });
    return true;
}

bool BufferStorage::finishFills()
{
    std::erase_if(m_pendingFills, [](PendingFill &fill) {
        if (!fill.prefault->done())
            return false;
        // The prefault is ended before the real contents go in, so nothing else touches the
        // mapping during the copies.
        fill.prefault.reset();
        const auto &[buffer, record] = fill.entry;
        // The data as it is now: an update meanwhile queued only what the fill writes anyway.
        const std::span<const uint8_t> bytes = bytesToCopy(*buffer, *record);
        const uint64_t region = regionSize(*record);
        std::memcpy(fill.mapped, bytes.data(), bytes.size());
        if (region != record->options.size)
            std::memcpy(fill.mapped + region, bytes.data(), bytes.size());
        record->buffer.unmap();
        return true;
    });
    return m_pendingFills.empty();
}

void BufferStorage::dropFill(const BufferResources *record)
{
    const auto found = std::ranges::find_if(m_pendingFills,
                                            [record](const PendingFill &fill) { return fill.entry.second == record; });
    if (found == m_pendingFills.end())
        return;
    // The prefault has to end before the unmap, because its thread touches the mapped range.
    found->prefault.reset();
    found->entry.second->buffer.unmap();
    m_pendingFills.erase(found);
}

void BufferStorage::releaseBufferResources(BufferResources *record)
{
    // Precedes the move below, since dropping a fill unmaps through record->buffer, which must
    // still hold the buffer.
    dropFill(record);
    std::erase_if(pendingHostWrites, [record](const HostWrite &write) { return write.entry.second == record; });
    eraseRecord(pendingUploads, record);
    eraseRecord(mappedBuffers, record);
    if (!record->buffer.isValid())
        return;
    // Without a deleter this thread never recorded a frame of the renderer: no frame can use it.
    if (VelGpuUtils::ResourceDeleter *deleter = m_renderer->threadResourceDeleter())
        deleter->currentBin().buffers.push_back(std::move(record->buffer));
    // Leaves the record null on either path, so a creation that fails afterwards is seen as
    // missing and retried.
    record->buffer = {};
}

} // namespace Brisel
