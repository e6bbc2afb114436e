// Staging blocks: copies back to back, block changes when a block is full or of another frame tag,
// blocks of their own for long copies, and the end-of-frame trimming to one block per frame tag.
#include "upload_test_device.h"

#include <Brisel/gui/render/upload_resources.h>

#include <VelGpuUtils/resource_deleter.h>

#include <cstring>

namespace {

using Brisel::Render::UploadResources;
using VelGpuUtils::ResourceDeleter;

class UploadResourcesTest : public OkrelTest::UploadTest
{
protected:
    void TearDown() override
    {
        m_uploader.reset();
        m_deleter.reset();
        UploadTest::TearDown();
    }

    void SetUp() override
    {
        UploadTest::SetUp();
        if (HasFatalFailure())
            return;
        m_deleter = std::make_unique<ResourceDeleter>(&m_device, 2);
        m_uploader = std::make_unique<UploadResources>(&m_device, m_deleter.get());
    }

    UploadResources::StagedData stage(uint64_t size, uint32_t seed = 0)
    {
        const std::vector<uint8_t> bytes = OkrelTest::patternBytes(size, seed);
        return m_uploader->stage(bytes.data(), size);
    }

    size_t binnedBuffers() const
    {
        size_t count = 0;
        for (const auto &bin : m_deleter->bins())
            count += bin.buffers.size();
        return count;
    }

    std::unique_ptr<ResourceDeleter> m_deleter;
    std::unique_ptr<UploadResources> m_uploader;
};

TEST_F(UploadResourcesTest, CopiesGoBackToBackIntoOneMappedBlock)
{
    const std::vector<uint8_t> first = OkrelTest::patternBytes(1000, 1);
    const std::vector<uint8_t> second = OkrelTest::patternBytes(3000, 2);
    const auto a = m_uploader->stage(first.data(), first.size());
    const auto b = m_uploader->stage(second.data(), second.size());
    EXPECT_EQ(a.offset, 0u);
    EXPECT_EQ(b.offset, 1000u);
    EXPECT_EQ(a.buffer, b.buffer);
    ASSERT_EQ(m_uploader->blocks().size(), 1u);

    const UploadResources::StagingBlock *block = m_uploader->currentBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->mapped);
    EXPECT_EQ(block->capacity, UploadResources::BlockSize);
    ASSERT_EQ(block->regions.size(), 2u);
    EXPECT_EQ(block->regions[1].offset, 1000u);
    EXPECT_EQ(block->regions[1].size, 3000u);
    EXPECT_EQ(std::memcmp(block->mappedPointer, first.data(), first.size()), 0);
    EXPECT_EQ(std::memcmp(block->mappedPointer + 1000, second.data(), second.size()), 0);
}

TEST_F(UploadResourcesTest, AFullBlockIsClosedAndTheCopyMovesOn)
{
    const auto first = stage(0x1FFF00);
    const auto second = stage(0x200);
    EXPECT_NE(second.buffer, first.buffer);
    EXPECT_EQ(second.offset, 0u);
    ASSERT_EQ(m_uploader->blocks().size(), 2u);
    EXPECT_FALSE(m_uploader->blocks()[0].mapped);
    EXPECT_EQ(m_uploader->blocks()[0].mappedPointer, nullptr);
    EXPECT_EQ(m_uploader->currentBlock(), &m_uploader->blocks()[1]);

    // A block filled exactly to its end takes no more bytes; the next copy goes back to the first
    // block of the tag with room, and only when none has room to a new block.
    const auto rest = stage(UploadResources::BlockSize - 0x200);
    EXPECT_EQ(rest.buffer, second.buffer);
    EXPECT_EQ(rest.offset, 0x200u);
    const auto third = stage(0x100);
    EXPECT_EQ(third.buffer, first.buffer);
    EXPECT_EQ(third.offset, 0x1FFF00u);
    EXPECT_FALSE(m_uploader->blocks()[1].mapped);
    const auto fourth = stage(1);
    EXPECT_EQ(m_uploader->blocks().size(), 3u);
    EXPECT_EQ(fourth.offset, 0u);
    EXPECT_EQ(m_uploader->currentBlock(), &m_uploader->blocks()[2]);
}

TEST_F(UploadResourcesTest, BlocksOfAnotherFrameTagAreNeverWritten)
{
    const auto tagZero = stage(100);
    m_uploader->setFrameTag(1);
    // The current block still has room, but the frame that uses it may be in flight.
    const auto tagOne = stage(100);
    EXPECT_NE(tagOne.buffer, tagZero.buffer);
    EXPECT_EQ(tagOne.offset, 0u);
    EXPECT_EQ(m_uploader->blocks()[1].frameTag, 1u);

    m_uploader->setFrameTag(0);
    const auto again = stage(100);
    EXPECT_EQ(again.buffer, tagZero.buffer);
    EXPECT_EQ(again.offset, 100u);
}

TEST_F(UploadResourcesTest, ACopyLongerThanABlockGetsABlockOfItsOwn)
{
    const uint64_t longSize = UploadResources::BlockSize + 12345;
    stage(10);
    const std::vector<uint8_t> bytes = OkrelTest::patternBytes(longSize, 5);
    const auto staged = m_uploader->stage(bytes.data(), bytes.size());
    EXPECT_EQ(staged.offset, 0u);
    ASSERT_EQ(m_uploader->blocks().size(), 2u);
    const UploadResources::StagingBlock &block = m_uploader->blocks()[1];
    EXPECT_EQ(block.capacity, longSize);
    EXPECT_EQ(block.frameTag, 0u);
    EXPECT_EQ(std::memcmp(block.mappedPointer, bytes.data(), bytes.size()), 0);

    // Full to its end: the next copy goes elsewhere. As the newest block of its tag the long block
    // is the one kept, and it is refilled like any other.
    EXPECT_NE(stage(1).buffer, staged.buffer);
    m_uploader->reclaimBlocks();
    ASSERT_EQ(m_uploader->blocks().size(), 1u);
    EXPECT_EQ(m_uploader->blocks()[0].buffer.handle(), staged.buffer);
    const auto reused = stage(100);
    EXPECT_EQ(reused.buffer, staged.buffer);
    EXPECT_EQ(reused.offset, 0u);
}

TEST_F(UploadResourcesTest, EndOfFrameKeepsTheNewestBlockOfEachTag)
{
    // Tag 0: three blocks, the last filled least; tag 1: one block, between them in creation order.
    const auto a = stage(0x180000, 1);
    m_uploader->setFrameTag(1);
    const auto b = stage(0x1000, 2);
    m_uploader->setFrameTag(0);
    const auto c = stage(0x180000, 3);
    const auto d = stage(0x100, 4);
    EXPECT_EQ(d.buffer, c.buffer); // the current block has room
    const auto e = stage(0x180000, 5);
    ASSERT_EQ(m_uploader->blocks().size(), 4u);

    m_uploader->reclaimBlocks();
    EXPECT_EQ(m_uploader->currentBlock(), nullptr);
    ASSERT_EQ(m_uploader->blocks().size(), 2u);
    EXPECT_EQ(m_uploader->blocks()[0].buffer.handle(), b.buffer);
    EXPECT_EQ(m_uploader->blocks()[1].buffer.handle(), e.buffer);
    for (const auto &block : m_uploader->blocks()) {
        EXPECT_TRUE(block.regions.empty());
        EXPECT_FALSE(block.mapped);
    }
    // The surplus blocks wait in the deleter, alive.
    EXPECT_EQ(binnedBuffers(), 2u);
    EXPECT_TRUE(isAlive(a.buffer));
    EXPECT_TRUE(isAlive(c.buffer));

    // The kept block of a tag is filled from its start again.
    const auto refill = stage(64, 6);
    EXPECT_EQ(refill.buffer, e.buffer);
    EXPECT_EQ(refill.offset, 0u);
}

TEST_F(UploadResourcesTest, ResetHandsEveryBlockToTheDeleter)
{
    const auto a = stage(0x1F0000);
    const auto b = stage(0x20000);
    m_uploader->reset();
    EXPECT_TRUE(m_uploader->blocks().empty());
    EXPECT_EQ(m_uploader->currentBlock(), nullptr);
    ASSERT_EQ(m_deleter->bins().size(), 1u);
    ASSERT_EQ(m_deleter->bins()[0].buffers.size(), 2u);
    EXPECT_EQ(m_deleter->bins()[0].buffers[0].handle(), a.buffer);
    EXPECT_EQ(m_deleter->bins()[0].buffers[1].handle(), b.buffer);
    m_deleter->deleteAll();
    EXPECT_FALSE(isAlive(a.buffer));
    EXPECT_FALSE(isAlive(b.buffer));
}

} // namespace
