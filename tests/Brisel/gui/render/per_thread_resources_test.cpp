// Per-thread deleters and staging uploaders: registration per thread, frame notifications through
// a real fence-and-frame cycle, teardown, and either side going first.
#include "frame_loop.h"
#include "upload_test_device.h"

#include <Brisel/core/task_executor.h>
#include <Brisel/gui/render/buffer_upload.h>
#include <Brisel/gui/render/per_thread_resources.h>
#include <Brisel/gui/render/upload_resources.h>

#include <VelGpuUtils/resource_deleter.h>

#include <map>
#include <set>
#include <thread>

namespace {

using namespace Brisel::Render;
using OkrelTest::patternBytes;

class PerThreadResourcesTest : public OkrelTest::UploadTest
{
protected:
    // Staging bytes on the calling thread through its registered uploader.
    static UploadResources::StagedData stage(PerThreadResources &resources, uint64_t size)
    {
        const std::vector<uint8_t> bytes = patternBytes(size, 9);
        return resources.uploadResources()->stage(bytes.data(), size);
    }

    Brisel::TaskExecutor m_executor{ 1 };
};

TEST_F(PerThreadResourcesTest, AThreadThatNeverRegisteredGetsNull)
{
    PerThreadResources resources(&m_device, &m_executor);
    EXPECT_EQ(resources.resourceDeleter(), nullptr);
    EXPECT_EQ(resources.uploadResources(), nullptr);
    // Nothing registered: the notifications find nothing to tell.
    resources.frameCompleted(0);
    resources.endFrame();

    resources.registerCurrentThread();
    EXPECT_NE(resources.resourceDeleter(), nullptr);
    EXPECT_EQ(resources.uploadResources()->deleter(), resources.resourceDeleter());
    std::thread other([&] {
        EXPECT_EQ(resources.resourceDeleter(), nullptr);
        EXPECT_EQ(resources.uploadResources(), nullptr);
    });
    other.join();
    // A thread registered elsewhere is not registered here.
    PerThreadResources elsewhere(&m_device, &m_executor);
    EXPECT_EQ(elsewhere.resourceDeleter(), nullptr);
}

TEST_F(PerThreadResourcesTest, EveryThreadHasItsOwnEntryUntilItExits)
{
    auto resources = std::make_unique<PerThreadResources>(&m_device, &m_executor);
    {
        Brisel::TaskExecutor executor(1);
        PerThreadResources *registry = resources.get();
        const VelGpuUtils::ResourceDeleter *workerDeleter =
                executor.async([registry] {
                            registry->registerCurrentThread();
                            return registry->resourceDeleter();
                        })
                        .get();
        resources->registerCurrentThread();
        EXPECT_EQ(resources->registeredThreadCount(), 2u);
        EXPECT_NE(resources->resourceDeleter(), workerDeleter);
        // The worker leaves when its executor joins it.
    }
    EXPECT_EQ(resources->registeredThreadCount(), 1u);

    // The registry may go first: the thread's exit then leaves it alone.
    std::thread outliving([&resources] {
        resources->registerCurrentThread();
        resources.reset();
    });
    outliving.join();
}

TEST_F(PerThreadResourcesTest, ASecondRegistrationReplacesTheThreadsObjects)
{
    PerThreadResources resources(&m_device, &m_executor);
    resources.registerCurrentThread();
    UploadResources *firstUploader = resources.uploadResources();
    VelGpuUtils::ResourceDeleter *firstDeleter = resources.resourceDeleter();
    const auto staged = stage(resources, 4096);
    firstUploader->closeCurrentBlock();

    resources.registerCurrentThread();
    EXPECT_NE(resources.uploadResources(), firstUploader);
    EXPECT_NE(resources.resourceDeleter(), firstDeleter);
    EXPECT_EQ(resources.registeredThreadCount(), 1u);
    const auto again = stage(resources, 16);
    EXPECT_NE(again.buffer, staged.buffer);
    EXPECT_EQ(resources.uploadResources()->blocks().size(), 1u);

    // The first uploader's block may still be read by a frame in flight: it goes only after both
    // frame slots completed.
    resources.endFrame();
    resources.frameCompleted(1);
    resources.endFrame();
    EXPECT_TRUE(isAlive(staged.buffer));
    resources.frameCompleted(0);
    EXPECT_FALSE(isAlive(staged.buffer));
    EXPECT_TRUE(isAlive(again.buffer));
}

// Two renderers on one thread, each with its own registry: the second's registration must not take
// the first's objects away, or the first renderer's released objects would have no deleter.
TEST_F(PerThreadResourcesTest, TwoRegistriesOnOneThreadEachKeepTheirOwnObjects)
{
    PerThreadResources first(&m_device, &m_executor);
    first.registerCurrentThread();
    VelGpuUtils::ResourceDeleter *firstDeleter = first.resourceDeleter();
    UploadResources *firstUploader = first.uploadResources();
    const auto staged = stage(first, 4096);
    firstUploader->closeCurrentBlock();
    {
        PerThreadResources second(&m_device, &m_executor);
        second.registerCurrentThread();
        EXPECT_NE(second.resourceDeleter(), nullptr);
        EXPECT_NE(second.resourceDeleter(), firstDeleter);
        EXPECT_EQ(second.uploadResources()->deleter(), second.resourceDeleter());
        EXPECT_EQ(first.resourceDeleter(), firstDeleter);
        EXPECT_EQ(first.uploadResources(), firstUploader);
        EXPECT_EQ(first.registeredThreadCount(), 1u);
        // Registering again replaces only that registry's objects.
        second.registerCurrentThread();
        EXPECT_EQ(first.resourceDeleter(), firstDeleter);
        second.endFrame();
    }
    // The second registry went first; the first goes on with its objects and its staged block.
    EXPECT_EQ(first.resourceDeleter(), firstDeleter);
    EXPECT_TRUE(isAlive(staged.buffer));
    const auto again = stage(first, 16);
    EXPECT_EQ(again.buffer, staged.buffer);
    firstUploader->closeCurrentBlock();
}

TEST_F(PerThreadResourcesTest, DeleteAllDestroysEverythingAndLaterFramesFindNothing)
{
    PerThreadResources resources(&m_device, &m_executor);
    resources.registerCurrentThread();
    const auto kept = stage(resources, 100);
    VelGpu::Buffer released = createReadableBuffer(16);
    const VelGpu::Handle<VelGpu::Buffer_t> releasedHandle = released.handle();
    resources.resourceDeleter()->currentBin().buffers.push_back(std::move(released));

    resources.deleteAll();
    EXPECT_FALSE(isAlive(kept.buffer));
    EXPECT_FALSE(isAlive(releasedHandle));
    EXPECT_EQ(resources.registeredThreadCount(), 0u);
    EXPECT_TRUE(resources.uploadResources()->blocks().empty());

    resources.endFrame();
    resources.frameCompleted(0);
    resources.endFrame();
}

TEST_F(PerThreadResourcesTest, AStreamOfFrameUploadsSettlesOnOneBlockPerFrameTag)
{
    constexpr uint32_t Frames = 12;
    constexpr uint64_t SlotBytes = 3 * 0xC0000;
    PerThreadResources resources(&m_device, &m_executor);
    resources.registerCurrentThread();
    UploadResources &uploader = *resources.uploadResources();
    VelGpu::Buffer destination = createReadableBuffer(2 * SlotBytes);
    OkrelTest::FrameLoop loop(m_device, m_queue, resources);

    // The first two frames need two blocks each (three copies of 768 KiB); the later ones fit in one.
    const auto copySize = [](uint32_t frame) -> uint64_t { return frame < 2 ? 0xC0000 : 0x4000; };
    const auto copyData = [&](uint32_t frame, uint32_t copy) { return patternBytes(copySize(frame), frame * 3 + copy); };
    std::set<uint64_t> createdBuffers; // handles are never reused: each new one is a new GPU buffer
    std::map<uint64_t, uint32_t> releaseFrames; // surplus block -> frame whose end released it
    const auto key = [](const VelGpu::Handle<VelGpu::Buffer_t> &handle) {
        return (uint64_t(handle.index) << 32) | handle.generation;
    };
    std::map<uint64_t, VelGpu::Handle<VelGpu::Buffer_t>> handles;

    for (uint32_t frame = 0; frame < Frames; ++frame) {
        loop.run(
                [&](uint32_t slot) {
                    // What the frame two back wrote into this slot's range has arrived whole.
                    if (frame >= 2) {
                        const std::vector<uint8_t> bytes = contents(destination, 2 * SlotBytes);
                        for (uint32_t copy = 0; copy < 3; ++copy) {
                            const std::vector<uint8_t> expected = copyData(frame - 2, copy);
                            const auto begin = bytes.begin() + slot * SlotBytes + copy * copySize(frame - 2);
                            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), begin))
                                    << "frame " << frame - 2 << " copy " << copy;
                        }
                    }
                    // A surplus block is destroyed once both frame slots completed after its release.
                    for (const auto &[handleKey, released] : releaseFrames)
                        EXPECT_EQ(isAlive(handles[handleKey]), frame < released + 3) << "at frame " << frame;
                },
                [&](VelGpu::CommandRecorder &recorder, uint32_t slot) {
                    for (uint32_t copy = 0; copy < 3; ++copy) {
                        const std::vector<uint8_t> data = copyData(frame, copy);
                        const UploadResources::StagedData staged = uploader.stage(data.data(), data.size());
                        recorder.copyBuffer({ .src = staged.buffer,
                                              .srcOffset = staged.offset,
                                              .dst = destination,
                                              .dstOffset = slot * SlotBytes + copy * data.size(),
                                              .byteSize = data.size() });
                    }
                    uploader.closeCurrentBlock();
                    for (const auto &block : uploader.blocks()) {
                        createdBuffers.insert(key(block.buffer.handle()));
                        handles[key(block.buffer.handle())] = block.buffer.handle();
                    }
                });
        // Each frame tag keeps one block; the others wait in the deleter.
        std::set<uint64_t> kept;
        std::map<uint64_t, int> blocksPerTag;
        for (const auto &block : uploader.blocks()) {
            kept.insert(key(block.buffer.handle()));
            ++blocksPerTag[block.frameTag];
        }
        for (const auto &[tag, count] : blocksPerTag)
            EXPECT_EQ(count, 1) << "tag " << tag << " after frame " << frame;
        for (uint64_t created : createdBuffers) {
            if (!kept.count(created))
                releaseFrames.emplace(created, frame);
        }
        if (frame == 1) {
            EXPECT_EQ(createdBuffers.size(), 4u);
        }
    }
    EXPECT_EQ(createdBuffers.size(), 4u) << "staging buffers created after the first two frames";
    EXPECT_EQ(releaseFrames.size(), 2u);
}

} // namespace
