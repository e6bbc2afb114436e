// The render-algorithm base's per-frame buffer uploads on a lavapipe renderer, read back from the
// GPU buffers: pending data in both regions of a host-visible buffer, empty data dropped, each
// frame's mapper call into its own region, a mapper cleared after its buffer was listed.
#include "storage_test_fixture.h"

#include <Brisel/gui/buffer.h>
#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/buffer_storage.h>
#include <Brisel/gui/render/one_shot_submission.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/upload_resources.h>

#include <VelGpu/buffer_options.h>
#include <VelGpu/command_recorder.h>

#include <gmock/gmock.h>

#include <cstring>

namespace OkrelTest {
namespace {

using Brisel::BufferStorage;
using testing::ElementsAre;
using testing::IsEmpty;

std::vector<uint8_t> bytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> result(size);
    for (size_t i = 0; i < size; ++i)
        result[i] = static_cast<uint8_t>(i * 5 + seed * 11 + 3);
    return result;
}

std::vector<uint8_t> twice(const std::vector<uint8_t> &half)
{
    std::vector<uint8_t> result = half;
    result.insert(result.end(), half.begin(), half.end());
    return result;
}

class BufferUploadsTest : public StorageTest
{
protected:
    BufferStorage &storage() { return m_renderer->bufferStorage(); }

    // The frame's uploads as the algorithm records them at the start of its command buffer,
    // submitted on their own.
    void recordUploads(uint32_t frame)
    {
        Brisel::Render::Private::submitOnce(*m_renderer->device(), *m_renderer->queue(),
                                            [&](VelGpu::CommandRecorder &recorder) {
                                                m_algorithm->recordBufferUploads(recorder, frame);
                                            });
    }

    // The whole GPU buffer of a scene buffer, copied into host memory.
    std::vector<uint8_t> readBack(Brisel::Buffer *buffer)
    {
        const BufferStorage::BufferResources *record = storage().resources(buffer);
        if (!record || !record->buffer.isValid()) {
            ADD_FAILURE() << "no GPU buffer";
            return {};
        }
        const uint64_t size = record->options.size;
        VelGpu::Device &device = *m_renderer->device();
        VelGpu::Buffer readable = device.createBuffer({ .label = "readback",
                                                        .size = size,
                                                        .usage = VelGpu::BufferUsageFlagBits::TransferDstBit,
                                                        .memoryUsage = VelGpu::MemoryUsage::GpuToCpu });
        Brisel::Render::Private::submitOnce(device, *m_renderer->queue(), [&](VelGpu::CommandRecorder &recorder) {
            recorder.copyBuffer(
                    { .src = record->buffer, .srcOffset = 0, .dst = readable, .dstOffset = 0, .byteSize = size });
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
};

TEST_F(BufferUploadsTest, PendingDataLandsAtZeroAndInTheSecondRegionOfAHostVisibleBufferAndEmptyDataIsDropped)
{
    auto gpuOnly = makeBuffer(bytes(64, 1), false);
    auto hostVisible = makeBuffer(bytes(48, 1), true);
    auto emptied = makeBuffer(bytes(32, 1), false);
    for (Brisel::Buffer *buffer : { gpuOnly.get(), hostVisible.get(), emptied.get() })
        storage().add(buffer);

    gpuOnly->data.set(bytes(64, 2));
    hostVisible->data.set(bytes(48, 3));
    emptied->data.set({});
    for (Brisel::Buffer *buffer : { gpuOnly.get(), hostVisible.get(), emptied.get() })
        storage().update(buffer);
    ASSERT_EQ(storage().pendingUploads.size(), 3u);

    recordUploads(1); // pending data ignores the frame: it lands in every region
    EXPECT_THAT(storage().pendingUploads, IsEmpty());
    EXPECT_EQ(readBack(gpuOnly.get()), bytes(64, 2));
    EXPECT_EQ(readBack(hostVisible.get()), twice(bytes(48, 3)));
    EXPECT_EQ(readBack(emptied.get()), bytes(32, 1));
    // The staging block the copies went through is closed for the next frame.
    const Brisel::Render::UploadResources *uploads = m_renderer->threadUploadResources();
    EXPECT_EQ(uploads->currentBlock(), nullptr);
    EXPECT_THAT(uploads->blocks(), testing::Not(IsEmpty()));

    // Nothing pending: the frame records the barriers and no copy.
    recordUploads(0);
    EXPECT_EQ(readBack(gpuOnly.get()), bytes(64, 2));
}

TEST_F(BufferUploadsTest, EachFrameTheMapperWritesItsOwnRegionAndAClearedMapperIsSkipped)
{
    auto buffer = makeBuffer(bytes(64, 1), true);
    int calls = 0;
    buffer->mapper.set({ [&calls](uint8_t *region) {
        const std::vector<uint8_t> contents = bytes(64, 10 + static_cast<uint32_t>(calls++));
        std::memcpy(region, contents.data(), contents.size());
    } });
    storage().add(buffer.get());
    const BufferStorage::Entry listed{ buffer.get(), storage().resources(buffer.get()) };
    ASSERT_THAT(storage().mappedBuffers, ElementsAre(listed));

    recordUploads(0);
    EXPECT_EQ(calls, 1);
    std::vector<uint8_t> expected = bytes(64, 10);
    const std::vector<uint8_t> untouched = bytes(64, 1);
    expected.insert(expected.end(), untouched.begin(), untouched.end());
    EXPECT_EQ(readBack(buffer.get()), expected);

    recordUploads(1);
    EXPECT_EQ(calls, 2);
    expected = bytes(64, 10);
    const std::vector<uint8_t> second = bytes(64, 11);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(readBack(buffer.get()), expected);
    EXPECT_THAT(storage().mappedBuffers, ElementsAre(listed)); // the list stays

    // Cleared after it was listed, before the storage hears of it.
    buffer->mapper.set({});
    ASSERT_THAT(storage().mappedBuffers, ElementsAre(listed));
    recordUploads(0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(readBack(buffer.get()), expected);
}

} // namespace
} // namespace OkrelTest
