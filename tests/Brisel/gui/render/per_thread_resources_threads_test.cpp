// A second thread registers, stages and exits while the first runs frames; run under
// ThreadSanitizer too. The second thread stages while the first waits for it, as a worker records
// its part of a frame; its registration and exit meet the frames only through the registry.
#include "frame_loop.h"
#include "upload_test_device.h"

#include <Brisel/core/task_executor.h>
#include <Brisel/gui/render/per_thread_resources.h>
#include <Brisel/gui/render/upload_resources.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// The driver, its JIT and the validation layer synchronise in ways ThreadSanitizer does not see:
// lavapipe signals fences without an intercepted call, so its copies of mapped memory would look
// unordered with this test's reads and writes, and the libraries' own locks and threads raise
// reports inside them. Reports from our code stay.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libvulkan_lvp.so\n"
           "race:libVkLayer_khronos_validation.so\n"
           "deadlock:libVkLayer_khronos_validation.so\n"
           "deadlock:libLLVM\n"
           "deadlock:__register_frame_info_bases\n";
}

namespace {

using namespace Brisel::Render;
using OkrelTest::patternBytes;

// Hands one request at a time to the other thread and its answer back.
class Rendezvous
{
public:
    void ask(uint32_t seed)
    {
        std::unique_lock lock(m_mutex);
        m_request = seed;
        m_changed.notify_all();
    }
    std::optional<uint32_t> nextRequest() // nullopt when told to stop
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_request.has_value() || m_stop; });
        if (!m_request)
            return std::nullopt;
        const uint32_t seed = *m_request;
        m_request.reset();
        return seed;
    }
    void answer(UploadResources::StagedData staged)
    {
        std::unique_lock lock(m_mutex);
        m_answer = staged;
        m_changed.notify_all();
    }
    UploadResources::StagedData awaitAnswer()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_answer.has_value(); });
        const UploadResources::StagedData staged = *m_answer;
        m_answer.reset();
        return staged;
    }
    void stop()
    {
        std::unique_lock lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<uint32_t> m_request;
    std::optional<UploadResources::StagedData> m_answer;
    bool m_stop = false;
};

class PerThreadResourcesThreadsTest : public OkrelTest::UploadTest
{
};

TEST_F(PerThreadResourcesThreadsTest, ASecondThreadRegistersStagesAndExitsWhileFramesRun)
{
    constexpr uint64_t CopySize = 0x10000;
    constexpr uint32_t StagingFrames = 6;
    Brisel::TaskExecutor executor(1);
    PerThreadResources resources(&m_device, &executor);
    resources.registerCurrentThread();
    VelGpu::Buffer destination = createReadableBuffer(2 * CopySize);
    OkrelTest::FrameLoop loop(m_device, m_queue, resources);

    Rendezvous rendezvous;
    std::thread second([&] {
        resources.registerCurrentThread();
        while (const std::optional<uint32_t> seed = rendezvous.nextRequest()) {
            const std::vector<uint8_t> bytes = patternBytes(CopySize, *seed);
            const UploadResources::StagedData staged = resources.uploadResources()->stage(bytes.data(), CopySize);
            resources.uploadResources()->closeCurrentBlock();
            rendezvous.answer(staged);
        }
    });

    std::vector<VelGpu::Handle<VelGpu::Buffer_t>> secondThreadBuffers;
    const auto ownCopy = [&](VelGpu::CommandRecorder &recorder, uint32_t slot, uint32_t seed) {
        const std::vector<uint8_t> bytes = patternBytes(CopySize, seed);
        const auto staged = resources.uploadResources()->stage(bytes.data(), CopySize);
        recorder.copyBuffer({ .src = staged.buffer, .srcOffset = staged.offset, .dst = destination,
                              .dstOffset = slot * CopySize, .byteSize = CopySize });
    };
    uint32_t checked = 0;
    for (uint32_t frame = 0; frame < StagingFrames + 8; ++frame) {
        const bool secondStages = frame < StagingFrames;
        loop.run(
                [&](uint32_t slot) {
                    if (frame < 2)
                        return;
                    // Frame - 2 wrote this slot's range, with the second thread's bytes while it staged.
                    const std::vector<uint8_t> expected = patternBytes(CopySize, frame - 2);
                    const std::vector<uint8_t> bytes = contents(destination, 2 * CopySize);
                    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + slot * CopySize))
                            << "frame " << frame - 2;
                    ++checked;
                },
                [&](VelGpu::CommandRecorder &recorder, uint32_t slot) {
                    if (!secondStages) {
                        ownCopy(recorder, slot, frame);
                    } else {
                        rendezvous.ask(frame);
                        const UploadResources::StagedData staged = rendezvous.awaitAnswer();
                        ASSERT_TRUE(staged.buffer.isValid());
                        secondThreadBuffers.push_back(staged.buffer);
                        recorder.copyBuffer({ .src = staged.buffer, .srcOffset = staged.offset, .dst = destination,
                                              .dstOffset = slot * CopySize, .byteSize = CopySize });
                    }
                    resources.uploadResources()->closeCurrentBlock();
                });
        if (frame + 1 == StagingFrames) {
            rendezvous.stop(); // the second thread exits while the next frames run
        } else if (frame == StagingFrames + 3) {
            second.join();
            EXPECT_EQ(resources.registeredThreadCount(), 1u);
        }
    }
    EXPECT_EQ(checked, StagingFrames + 6);
    // The exited thread's blocks were destroyed by the frames once no frame could read them.
    for (const auto &buffer : secondThreadBuffers)
        EXPECT_FALSE(isAlive(buffer));
}

} // namespace
