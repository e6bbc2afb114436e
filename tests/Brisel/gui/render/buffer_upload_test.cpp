// Copies of CPU bytes into GPU buffers: one-shot uploads and per-frame uploads through staging
// blocks, read back from the GPU.
#include "upload_test_device.h"

#include <Brisel/gui/render/buffer_upload.h>
#include <Brisel/gui/render/upload_resources.h>

#include <VelGpuUtils/resource_deleter.h>

namespace {

using namespace Brisel::Render;
using OkrelTest::patternBytes;

class BufferUploadTest : public OkrelTest::UploadTest
{
};

TEST_F(BufferUploadTest, OneShotUploadWritesTheDataAtOffsetZeroAndAtEveryExtraOffset)
{
    const std::vector<uint8_t> data = patternBytes(300, 1);
    const std::vector<uint64_t> extraOffsets = { 300, 1000 };
    VelGpu::Buffer buffer = createBufferWithData(m_device, m_queue, data,
                                                 { .label = "with data",
                                                   .size = 1300,
                                                   .usage = VelGpu::BufferUsageFlagBits::TransferDstBit,
                                                   .memoryUsage = VelGpu::MemoryUsage::GpuToCpu },
                                                 extraOffsets);
    ASSERT_TRUE(buffer.isValid());
    const std::vector<uint8_t> bytes = contents(buffer, 1300);
    for (uint64_t offset : { 0, 300, 1000 })
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + 300), data) << offset;

    // A second upload into the same buffer overwrites only its ranges.
    const std::vector<uint8_t> more = patternBytes(100, 2);
    const std::vector<uint64_t> oneOffset = { 1200 };
    uploadBufferData(m_device, m_queue, buffer, more, oneOffset);
    const std::vector<uint8_t> after = contents(buffer, 1300);
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 100), more);
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 100, after.begin() + 300),
              std::vector<uint8_t>(data.begin() + 100, data.end()));
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 1200, after.end()), more);
}

TEST_F(BufferUploadTest, BuffersAreMadeOnlyForBytes)
{
    // A uniform buffer is not a transfer source, so its bytes cannot be read back here; its upload
    // is the one-shot upload above.
    EXPECT_TRUE(createUniformBuffer(m_device, m_queue, patternBytes(256, 3)).isValid());

    // Vulkan has no buffer of size 0; the validation layer would report the attempt.
    EXPECT_FALSE(createUniformBuffer(m_device, m_queue, {}).isValid());
    EXPECT_FALSE(createBufferWithData(m_device, m_queue, {}, { .size = 0, .usage = VelGpu::BufferUsageFlagBits::TransferDstBit })
                         .isValid());
    // A buffer without data is made but nothing is uploaded.
    EXPECT_TRUE(createBufferWithData(m_device, m_queue, {},
                                     { .size = 64,
                                       .usage = VelGpu::BufferUsageFlagBits::TransferDstBit,
                                       .memoryUsage = VelGpu::MemoryUsage::GpuOnly })
                        .isValid());
}

TEST_F(BufferUploadTest, RecordedUploadsOfOneFrameArriveIntact)
{
    VelGpuUtils::ResourceDeleter deleter(&m_device, 2);
    UploadResources uploader(&m_device, &deleter);
    // One small copy with extra offsets, then one longer than a staging block.
    const std::vector<uint8_t> small = patternBytes(4000, 4);
    const uint64_t longSize = UploadResources::BlockSize + 4096 + 3;
    const std::vector<uint8_t> large = patternBytes(longSize, 5);
    VelGpu::Buffer smallDestination = createReadableBuffer(12000);
    VelGpu::Buffer largeDestination = createReadableBuffer(longSize);

    VelGpu::CommandRecorder recorder = m_device.createCommandRecorder({});
    const std::vector<uint64_t> extraOffsets = { 4000, 8000 };
    recordBufferUpload(recorder, uploader, smallDestination, small, extraOffsets);
    recordBufferUpload(recorder, uploader, largeDestination, large);
    recordBufferUpload(recorder, uploader, largeDestination, {}); // nothing to copy, nothing recorded
    uploader.closeCurrentBlock();
    submitAndWait(recorder.finish());

    const std::vector<uint8_t> smallBytes = contents(smallDestination, 12000);
    for (uint64_t offset : { 0, 4000, 8000 })
        EXPECT_EQ(std::vector<uint8_t>(smallBytes.begin() + offset, smallBytes.begin() + offset + 4000), small) << offset;
    EXPECT_EQ(contents(largeDestination, longSize), large);
    ASSERT_EQ(uploader.blocks().size(), 2u);
    EXPECT_EQ(uploader.blocks()[1].capacity, longSize);
    uploader.reset();
    deleter.deleteAll();
}

} // namespace
