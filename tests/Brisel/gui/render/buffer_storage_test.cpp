// The buffer storage on a lavapipe renderer: what its GPU buffers hold, when they are made again and
// when only an upload is queued, deferred destruction of replaced buffers, the two lists the render
// algorithm works through, exported memory, and buffers of size 0 or with data longer than size.
#include "storage_test_fixture.h"

#include <log_capture.h>
#include <wait_until.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/render/buffer_storage.h>
#include <Brisel/gui/render/one_shot_submission.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/buffer_options.h>
#include <VelGpu/command_recorder.h>
#include <VelGpuUtils/resource_deleter.h>

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace OkrelTest {
namespace {

using Brisel::BufferStorage;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr auto TransferBits = VelGpu::BufferUsageFlagBits::TransferSrcBit | VelGpu::BufferUsageFlagBits::TransferDstBit;

std::vector<uint8_t> bytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> result(size);
    for (size_t i = 0; i < size; ++i)
        result[i] = static_cast<uint8_t>(i * 13 + seed * 7 + 1);
    return result;
}

std::vector<uint8_t> concatenated(std::vector<uint8_t> first, const std::vector<uint8_t> &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class BufferStorageTest : public StorageTest
{
protected:
    BufferStorage &storage() { return m_renderer->bufferStorage(); }

    // The first size bytes of a GPU buffer made with the transfer-source usage.
    std::vector<uint8_t> readBack(const BufferHandle &source, uint64_t size)
    {
        VelGpu::Device &device = *m_renderer->device();
        VelGpu::Buffer readable = device.createBuffer({ .label = "readback",
                                                        .size = size,
                                                        .usage = VelGpu::BufferUsageFlagBits::TransferDstBit,
                                                        .memoryUsage = VelGpu::MemoryUsage::GpuToCpu });
        Brisel::Render::Private::submitOnce(device, *m_renderer->queue(), [&](VelGpu::CommandRecorder &recorder) {
            recorder.copyBuffer({ .src = source, .srcOffset = 0, .dst = readable, .dstOffset = 0, .byteSize = size });
        });
        std::vector<uint8_t> result(size);
        const void *mapped = readable.map();
        if (!mapped) {
            ADD_FAILURE() << "readback buffer cannot be mapped";
            return result;
        }
        std::memcpy(result.data(), mapped, size);
        readable.unmap();
        return result;
    }

    // What the algorithm does with pendingUploads at the start of a frame, submitted on its own.
    void recordPendingUploads()
    {
        Brisel::Render::Private::submitOnce(*m_renderer->device(), *m_renderer->queue(),
                                            [&](VelGpu::CommandRecorder &recorder) {
                                                storage().recordPendingUploads(recorder,
                                                                               *m_renderer->threadUploadResources());
                                            });
    }
};

TEST_F(BufferStorageTest, AHostVisibleBufferHoldsItsDataInBothHalves)
{
    const std::vector<uint8_t> data = bytes(256, 1);
    auto buffer = makeBuffer(data, true);
    ASSERT_TRUE(buffer->hostVisible.get());
    storage().add(buffer.get());

    const BufferStorage::BufferResources *record = storage().resources(buffer.get());
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->buffer.isValid());
    EXPECT_EQ(record->options.size, 512u);
    EXPECT_EQ(record->options.label, "test buffer");
    EXPECT_EQ(readBack(record->buffer, 512), concatenated(data, data));
    EXPECT_THAT(storage().pendingUploads, IsEmpty());
    EXPECT_THAT(storage().mappedBuffers, IsEmpty());
}

// A buffer in CPU-visible memory counts as host visible with either transfer bit; without the
// transfer-destination one no copy may write it, so its data goes in through its mapping: both
// halves when it is made, and after a change each half in the frame of its own slot, when no frame
// in flight reads that half.
TEST_F(BufferStorageTest, AHostVisibleBufferWithoutTransferDestinationIsWrittenThroughItsMapping)
{
    const std::vector<uint8_t> data = bytes(64, 1);
    auto buffer = std::make_unique<Brisel::Buffer>(data);
    buffer->usage.set(VelGpu::BufferUsageFlagBits::TransferSrcBit | VelGpu::BufferUsageFlagBits::VertexBufferBit);
    buffer->memoryUsage.set(VelGpu::MemoryUsage::CpuToGpu);
    ASSERT_TRUE(buffer->hostVisible.get());
    storage().add(buffer.get());
    const BufferHandle created = gpuBuffer(buffer.get());
    ASSERT_TRUE(created.isValid());
    EXPECT_EQ(readBack(created, 128), concatenated(data, data));

    const std::vector<uint8_t> changed = bytes(64, 2);
    buffer->data.set(changed);
    storage().update(buffer.get());
    EXPECT_EQ(gpuBuffer(buffer.get()), created);
    EXPECT_THAT(storage().pendingUploads, IsEmpty());
    const auto frame = [this](uint32_t slot) {
        Brisel::Render::Private::submitOnce(*m_renderer->device(), *m_renderer->queue(),
                                            [&](VelGpu::CommandRecorder &recorder) {
                                                m_algorithm->recordBufferUploads(recorder, slot);
                                            });
    };
    frame(1);
    EXPECT_EQ(readBack(created, 128), concatenated(data, changed));
    frame(0);
    EXPECT_EQ(readBack(created, 128), concatenated(changed, changed));
    // Written once per slot: a later frame leaves a half the application wrote otherwise alone.
    frame(1);
    EXPECT_EQ(readBack(created, 128), concatenated(changed, changed));
    storage().remove(buffer.get());
}

TEST_F(BufferStorageTest, ADataChangeQueuesOneUploadPerUpdateIntoTheSameGpuBuffer)
{
    for (const bool hostVisible : { false, true }) {
        SCOPED_TRACE(hostVisible ? "host-visible" : "GPU only");
        auto buffer = makeBuffer(bytes(64, 1), hostVisible);
        storage().add(buffer.get());
        const BufferHandle created = gpuBuffer(buffer.get());

        const std::vector<uint8_t> changed = bytes(64, 2);
        buffer->data.set(changed);
        storage().update(buffer.get());
        storage().update(buffer.get());
        EXPECT_EQ(gpuBuffer(buffer.get()), created);
        BufferStorage::BufferResources *record = storage().resources(buffer.get());
        EXPECT_THAT(storage().pendingUploads,
                    ElementsAre(BufferStorage::Entry{ buffer.get(), record }, BufferStorage::Entry{ buffer.get(), record }));

        // Still the creation's contents until the algorithm records the copies.
        EXPECT_EQ(readBack(created, 64), bytes(64, 1));
        recordPendingUploads();
        EXPECT_THAT(storage().pendingUploads, IsEmpty());
        const uint64_t total = hostVisible ? 128 : 64;
        EXPECT_EQ(readBack(created, total), hostVisible ? concatenated(changed, changed) : changed);
        storage().remove(buffer.get());
    }
}

struct RecreationCase {
    std::string name;
    std::function<void(Brisel::Buffer &)> change;
    uint64_t allocationSize;
};

TEST_F(BufferStorageTest, AChangeOfSizeUsageOrMemoryUsageMakesANewBufferAndDefersTheOldOne)
{
    const std::vector<RecreationCase> cases = {
        { "size", [](Brisel::Buffer &b) { b.size.set(96); }, 96 },
        { "usage",
          [](Brisel::Buffer &b) { b.usage.set(TransferBits | VelGpu::BufferUsageFlagBits::IndexBufferBit); }, 64 },
        { "memory usage", [](Brisel::Buffer &b) { b.memoryUsage.set(VelGpu::MemoryUsage::GpuToCpu); }, 128 },
    };
    for (const RecreationCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::vector<uint8_t> data = bytes(64, 3);
        auto buffer = makeBuffer(data, false);
        storage().add(buffer.get());
        const BufferHandle old = gpuBuffer(buffer.get());

        entry.change(*buffer);
        storage().update(buffer.get());
        const BufferStorage::BufferResources *record = storage().resources(buffer.get());
        ASSERT_TRUE(record->buffer.isValid());
        EXPECT_NE(record->buffer.handle(), old);
        EXPECT_EQ(record->options.size, entry.allocationSize);
        EXPECT_EQ(record->options.usage, buffer->usage.get());
        EXPECT_EQ(record->options.memoryUsage, buffer->memoryUsage.get());
        EXPECT_THAT(storage().pendingUploads, IsEmpty());
        EXPECT_EQ(readBack(record->buffer, data.size()), data);

        // The old buffer waits in the deleter until both frame slots have completed after it.
        EXPECT_TRUE(inDeleter(old));
        runFrame();
        EXPECT_TRUE(exists(old));
        runFrame();
        runFrame();
        EXPECT_FALSE(exists(old));
        EXPECT_FALSE(inDeleter(old));
        storage().remove(buffer.get());
    }
}

TEST_F(BufferStorageTest, AMappedBufferIsListedOnceAndNeverQueued)
{
    auto buffer = makeBuffer(bytes(32, 1), true);
    buffer->mapper.set({ [](uint8_t *) {} });
    storage().add(buffer.get());
    for (uint32_t seed = 2; seed < 5; ++seed) {
        buffer->data.set(bytes(32, seed));
        storage().update(buffer.get());
    }
    buffer->size.set(48); // made again: still listed once
    storage().update(buffer.get());
    storage().add(buffer.get());

    BufferStorage::BufferResources *record = storage().resources(buffer.get());
    EXPECT_THAT(storage().mappedBuffers, ElementsAre(BufferStorage::Entry{ buffer.get(), record }));
    EXPECT_THAT(storage().pendingUploads, IsEmpty());

    // A mapper on a buffer that is not host-visible is neither called nor registered.
    auto gpuOnly = makeBuffer(bytes(32, 1), false);
    gpuOnly->mapper.set({ [](uint8_t *) {} });
    storage().add(gpuOnly.get());
    storage().update(gpuOnly.get());
    EXPECT_THAT(storage().mappedBuffers, ElementsAre(BufferStorage::Entry{ buffer.get(), record }));
    EXPECT_THAT(storage().pendingUploads, IsEmpty());
}

TEST_F(BufferStorageTest, AnOptionChangeAfterDataOnlyUpdatesIsStillSeen)
{
    auto buffer = makeBuffer(bytes(32, 1), true);
    storage().add(buffer.get());
    const BufferHandle first = gpuBuffer(buffer.get());
    buffer->data.set(bytes(32, 2));
    storage().update(buffer.get());
    ASSERT_EQ(storage().pendingUploads.size(), 1u);

    // A new size makes a new GPU buffer with the data in it: the queued upload of the old one goes.
    buffer->size.set(48);
    storage().update(buffer.get());
    const BufferHandle second = gpuBuffer(buffer.get());
    EXPECT_NE(second, first);
    EXPECT_THAT(storage().pendingUploads, IsEmpty());
    buffer->data.set(bytes(32, 3));
    storage().update(buffer.get());
    EXPECT_EQ(storage().pendingUploads.size(), 1u);
    storage().pendingUploads.clear();

    // With a mapper, new data is the mapper's to write; without it again, uploads are queued again.
    buffer->mapper.set({ [](uint8_t *) {} });
    storage().update(buffer.get());
    buffer->data.set(bytes(32, 4));
    storage().update(buffer.get());
    EXPECT_THAT(storage().pendingUploads, IsEmpty());
    BufferStorage::BufferResources *record = storage().resources(buffer.get());
    EXPECT_THAT(storage().mappedBuffers, ElementsAre(BufferStorage::Entry{ buffer.get(), record }));
    buffer->mapper.set({});
    storage().update(buffer.get());
    EXPECT_THAT(storage().pendingUploads, ElementsAre(BufferStorage::Entry{ buffer.get(), record }));
    EXPECT_EQ(gpuBuffer(buffer.get()), second);
}

TEST_F(BufferStorageTest, RemovalTakesABufferOutOfBothListsAndDefersItsGpuBuffer)
{
    auto queued = makeBuffer(bytes(32, 1), false);
    auto mapped = makeBuffer(bytes(32, 1), true);
    auto other = makeBuffer(bytes(32, 1), false);
    mapped->mapper.set({ [](uint8_t *) {} });
    for (Brisel::Buffer *buffer : { queued.get(), mapped.get(), other.get() })
        storage().add(buffer);
    storage().update(queued.get());
    storage().update(other.get());
    storage().update(queued.get());
    const BufferHandle queuedBuffer = gpuBuffer(queued.get());
    const BufferHandle mappedBuffer = gpuBuffer(mapped.get());

    // The scene objects may be gone by the time their removal arrives.
    Brisel::Buffer *queuedKey = queued.get();
    Brisel::Buffer *mappedKey = mapped.get();
    queued.reset();
    mapped.reset();
    storage().remove(queuedKey);
    storage().remove(mappedKey);

    EXPECT_EQ(storage().resources(queuedKey), nullptr);
    EXPECT_EQ(storage().resources(mappedKey), nullptr);
    EXPECT_THAT(storage().pendingUploads,
                ElementsAre(BufferStorage::Entry{ other.get(), storage().resources(other.get()) }));
    EXPECT_THAT(storage().mappedBuffers, IsEmpty());
    EXPECT_TRUE(inDeleter(queuedBuffer));
    EXPECT_TRUE(inDeleter(mappedBuffer));

    storage().releaseResources();
    EXPECT_EQ(storage().resources(other.get()), nullptr);
    EXPECT_THAT(storage().pendingUploads, IsEmpty());
}

TEST_F(BufferStorageTest, UnknownBuffersChangeNothingAndLogNothing)
{
    LogCapture log({ "renderer" });
    auto known = makeBuffer(bytes(16, 1), false);
    storage().add(known.get());
    auto unknown = makeBuffer(bytes(16, 1), false);
    storage().update(unknown.get());
    storage().remove(unknown.get());
    EXPECT_EQ(storage().resources(unknown.get()), nullptr);
    EXPECT_NE(storage().resources(known.get()), nullptr);
    EXPECT_THAT(storage().pendingUploads, IsEmpty());
    EXPECT_EQ(log.text(), "");
}

TEST_F(BufferStorageTest, AnExportableBufferPublishesTheMemoryOfEveryNewGpuBuffer)
{
    auto buffer = makeBuffer(bytes(256, 1), false);
    buffer->exportable.set(true);
    storage().add(buffer.get());
    const BufferStorage::BufferResources *record = storage().resources(buffer.get());
    ASSERT_TRUE(record->buffer.isValid());
    EXPECT_NE(record->options.externalMemoryHandleType, 0u);
    const VelGpu::MemoryHandle first = buffer->externalMemoryHandle.get();
    EXPECT_EQ(first, record->buffer.externalMemoryHandle());
    EXPECT_GE(first.allocationSize, 256u);

    buffer->size.set(1 << 20);
    storage().update(buffer.get());
    EXPECT_EQ(buffer->externalMemoryHandle.get(), record->buffer.externalMemoryHandle());
    EXPECT_NE(buffer->externalMemoryHandle.get(), first);

    // Export switched off: a new buffer without export, and the published handle is left alone.
    const VelGpu::MemoryHandle published = buffer->externalMemoryHandle.get();
    buffer->exportable.set(false);
    storage().update(buffer.get());
    EXPECT_EQ(record->options.externalMemoryHandleType, 0u);
    EXPECT_EQ(buffer->externalMemoryHandle.get(), published);

    auto plain = makeBuffer(bytes(16, 1), false);
    const VelGpu::MemoryHandle sentinel{ .handle = int32_t(7), .allocationSize = 3, .allocationOffset = 1 };
    plain->externalMemoryHandle.set(sentinel);
    storage().add(plain.get());
    EXPECT_EQ(plain->externalMemoryHandle.get(), sentinel);
}

TEST_F(BufferStorageTest, ABufferOfSizeZeroHasNoGpuBufferUntilItGrows)
{
    LogCapture log({ "renderer" });
    for (const bool hostVisible : { false, true }) {
        SCOPED_TRACE(hostVisible ? "host-visible" : "GPU only");
        auto buffer = makeBuffer({}, hostVisible);
        if (hostVisible)
            buffer->mapper.set({ [](uint8_t *) {} });
        storage().add(buffer.get());
        storage().update(buffer.get());
        storage().update(buffer.get());
        const BufferStorage::BufferResources *record = storage().resources(buffer.get());
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(record->buffer.isValid());
        EXPECT_THAT(storage().pendingUploads, IsEmpty());
        EXPECT_THAT(storage().mappedBuffers, IsEmpty());

        const std::vector<uint8_t> data = bytes(40, 5);
        buffer->data.set(data);
        storage().update(buffer.get());
        ASSERT_TRUE(record->buffer.isValid());
        EXPECT_EQ(readBack(record->buffer, data.size()), data);
        EXPECT_EQ(storage().mappedBuffers.size(), hostVisible ? 1u : 0u);

        // Back to size 0: the GPU buffer goes, and so does the listing.
        const BufferHandle grown = record->buffer.handle();
        buffer->size.set(0);
        storage().update(buffer.get());
        EXPECT_FALSE(record->buffer.isValid());
        EXPECT_TRUE(inDeleter(grown));
        EXPECT_THAT(storage().mappedBuffers, IsEmpty());
        storage().remove(buffer.get());
    }
    EXPECT_EQ(log.text(), "");
}

TEST_F(BufferStorageTest, DataLongerThanSizeIsCutToSizeInEveryCopy)
{
    LogCapture log({ "renderer" });
    for (const bool hostVisible : { false, true }) {
        SCOPED_TRACE(hostVisible ? "host-visible" : "GPU only");
        log.clear();
        const std::vector<uint8_t> data = bytes(64, 6);
        auto buffer = makeBuffer(data, hostVisible);
        buffer->size.set(32);
        storage().add(buffer.get());
        const BufferStorage::BufferResources *record = storage().resources(buffer.get());
        ASSERT_TRUE(record->buffer.isValid());
        const std::vector<uint8_t> cut(data.begin(), data.begin() + 32);
        EXPECT_EQ(readBack(record->buffer, hostVisible ? 64 : 32), hostVisible ? concatenated(cut, cut) : cut);
        EXPECT_EQ(log.count("Buffer test buffer holds 64 bytes of data but has a size of 32"), 1);

        // An update that keeps the GPU buffer queues the data; the frame's copy is cut the same way.
        storage().update(buffer.get());
        ASSERT_EQ(storage().pendingUploads.size(), 1u);
        recordPendingUploads();
        EXPECT_EQ(readBack(record->buffer, hostVisible ? 64 : 32), hostVisible ? concatenated(cut, cut) : cut);
        EXPECT_EQ(log.count("has a size of 32"), 2);
        storage().remove(buffer.get());
    }
}

TEST_F(BufferStorageTest, ReleasingEverythingEmptiesTheStorageAndDefersEveryGpuBuffer)
{
    auto first = makeBuffer(bytes(16, 1), false);
    auto second = makeBuffer(bytes(16, 1), true);
    second->mapper.set({ [](uint8_t *) {} });
    storage().add(first.get());
    storage().add(second.get());
    storage().update(first.get());
    const BufferHandle firstBuffer = gpuBuffer(first.get());
    const BufferHandle secondBuffer = gpuBuffer(second.get());

    m_renderer->releaseResources();
    EXPECT_EQ(storage().resources(first.get()), nullptr);
    EXPECT_EQ(storage().resources(second.get()), nullptr);
    EXPECT_THAT(storage().pendingUploads, IsEmpty());
    EXPECT_THAT(storage().mappedBuffers, IsEmpty());
    EXPECT_TRUE(inDeleter(firstBuffer));
    EXPECT_TRUE(inDeleter(secondBuffer));

    // Added again after a scene change, the buffer gets a GPU buffer of its own once more.
    storage().add(first.get());
    EXPECT_TRUE(storage().resources(first.get())->buffer.isValid());
}

// Holds the prefaults of a storage before each band until opened; opened when it goes, and shared
// with the prefaults' threads, so that a test that stops early leaves none of them waiting.
class PrefaultGate
{
public:
    ~PrefaultGate() { open(); }

    std::function<void()> hook()
    {
        return [state = m_state] {
            std::unique_lock lock(state->mutex);
            ++state->waiting;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->open; });
            --state->waiting;
        };
    }
    bool waitForHeldBand()
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_state->waiting > 0; });
    }
    void open()
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int waiting = 0;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A large new buffer takes its data once a thread of its own has faulted its memory in: the caller
// gets control back at once, and the data is in the GPU buffer (in both halves of a host-visible
// one) after finishFills has seen the prefault end. A small buffer takes its data at once.
TEST_F(BufferStorageTest, ALargeBufferTakesItsDataOnceItsMemoryIsFaultedInBesideTheCaller)
{
    struct Case {
        const char *name;
        size_t size;
        bool hostVisible;
        bool waits;
    };
    const size_t large = BufferStorage::prefaultBytes + 4096 * 3 + 5;
    for (const Case &entry : { Case{ "large, GPU only", large, false, true }, Case{ "large, host-visible", large, true, true },
                               Case{ "small", 4096, false, false } }) {
        SCOPED_TRACE(entry.name);
        PrefaultGate gate;
        storage().beforePrefaultBand = gate.hook();
        const std::vector<uint8_t> data = bytes(entry.size, 5);
        auto buffer = makeBuffer(data, entry.hostVisible);
        storage().add(buffer.get());
        const BufferHandle created = gpuBuffer(buffer.get());
        ASSERT_TRUE(created.isValid());
        const uint64_t total = entry.hostVisible ? 2 * data.size() : data.size();
        const std::vector<uint8_t> expected = entry.hostVisible ? concatenated(data, data) : data;
        if (entry.waits) {
            ASSERT_TRUE(gate.waitForHeldBand());
            EXPECT_FALSE(storage().finishFills());
        }
        gate.open();
        EXPECT_TRUE(waitUntil([&] { return storage().finishFills(); }, std::chrono::seconds(30)));
        EXPECT_EQ(readBack(created, total), expected);
        storage().remove(buffer.get());
        storage().beforePrefaultBand = {};
    }
}

// The data a fill writes is the buffer's when the prefault ends, and a buffer removed while its
// prefault is held lets go of its GPU buffer through the deferred release, with nothing left to fill.
TEST_F(BufferStorageTest, AFillWritesTheLatestDataAndARemovalStopsIt)
{
    PrefaultGate gate;
    storage().beforePrefaultBand = gate.hook();
    const size_t size = BufferStorage::prefaultBytes + 100;
    auto changedLater = makeBuffer(bytes(size, 1), false);
    auto removed = makeBuffer(bytes(size, 2), false);
    storage().add(changedLater.get());
    storage().add(removed.get());
    const BufferHandle kept = gpuBuffer(changedLater.get());
    const BufferHandle gone = gpuBuffer(removed.get());
    ASSERT_TRUE(gate.waitForHeldBand());

    const std::vector<uint8_t> changed = bytes(size, 3);
    changedLater->data.set(changed);
    storage().update(changedLater.get());
    EXPECT_EQ(gpuBuffer(changedLater.get()), kept);
    gate.open();
    storage().remove(removed.get());
    EXPECT_TRUE(inDeleter(gone));
    EXPECT_TRUE(waitUntil([&] { return storage().finishFills(); }, std::chrono::seconds(30)));
    recordPendingUploads();
    EXPECT_EQ(readBack(kept, size), changed);
    storage().remove(changedLater.get());
    storage().beforePrefaultBand = {};
}

} // namespace
} // namespace OkrelTest
