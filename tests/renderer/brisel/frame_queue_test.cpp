// The bounded, timestamp-ordered queue between the decoder's worker and the renderer.
#include <renderer/brisel/frame_queue.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <wait_until.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace OkrelTest {
namespace {

using tav::brisel::FrameQueue;
using namespace std::chrono_literals;

// A frame that tells which push it came from.
FrameQueue::Entry entry(double pts, int tag)
{
    AVFrame *frame = av_frame_alloc();
    frame->pts = tag;
    return { frame, {}, pts };
}

std::vector<int> popAll(FrameQueue &queue)
{
    std::vector<int> tags;
    std::lock_guard lock(queue.mutex());
    FrameQueue::Entry next;
    while (queue.peek(next)) {
        const auto popped = queue.pop();
        EXPECT_TRUE(popped.has_value());
        EXPECT_EQ(popped->frame, next.frame);
        tags.push_back(static_cast<int>(popped->frame->pts));
    }
    EXPECT_FALSE(queue.pop().has_value());
    return tags;
}

TEST(FrameQueueTest, FramesComeOutEarliestFirstAndEqualTimestampsInTheOrderPushed)
{
    struct Case {
        const char *name;
        std::vector<double> pts; // pushed in this order; the tag is the position
        std::vector<int> expectedTags;
    };
    const Case cases[] = {
        { "in order", { 0.0, 0.04, 0.08 }, { 0, 1, 2 } },
        { "reordered as decoders output them", { 0.08, 0.0, 0.04, 0.16, 0.12 }, { 1, 2, 0, 4, 3 } },
        { "equal timestamps", { 1.0, 0.0, 1.0, 2.0, 0.0 }, { 1, 4, 0, 2, 3 } },
        { "all equal, full", { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 }, { 0, 1, 2, 3, 4, 5, 6, 7 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameQueue queue;
        for (size_t i = 0; i < c.pts.size(); ++i)
            ASSERT_TRUE(queue.push(entry(c.pts[i], static_cast<int>(i))));
        EXPECT_EQ(queue.size(), c.pts.size());
        EXPECT_EQ(popAll(queue), c.expectedTags);
        EXPECT_EQ(queue.size(), 0u);
    }
}

TEST(FrameQueueTest, PoppedFrameStaysValidUntilTheNextPop)
{
    FrameQueue queue;
    queue.push(entry(0.0, 7));
    queue.push(entry(0.1, 8));
    std::lock_guard lock(queue.mutex());
    const auto first = queue.pop();
    ASSERT_TRUE(first.has_value());
    // Read after the pop: AddressSanitizer fails this if the frame was freed.
    EXPECT_EQ(first->frame->pts, 7);
    EXPECT_EQ(queue.size(false), 1u);
    FrameQueue::Entry next;
    ASSERT_TRUE(queue.peek(next));
    EXPECT_EQ(next.frame->pts, 8);
}

// A push into a full queue waits; each way of making room (or giving up) lets it go on.
TEST(FrameQueueTest, FullQueueHoldsThePushUntilPopClearOrAbort)
{
    enum class Release { Pop, Clear, Abort };
    const struct {
        const char *name;
        Release release;
        bool queued;
        size_t sizeAfter;
    } cases[] = {
        { "pop", Release::Pop, true, FrameQueue::capacity },
        { "clear", Release::Clear, true, 1 },
        { "abort", Release::Abort, false, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameQueue queue;
        for (size_t i = 0; i < FrameQueue::capacity; ++i)
            ASSERT_TRUE(queue.push(entry(double(i), int(i))));
        std::atomic<bool> returned = false;
        std::atomic<pid_t> producerId = 0;
        bool queued = false;
        std::thread producer([&] {
            producerId = gettid();
            queued = queue.push(entry(100.0, 100));
            returned = true;
        });
        // The producer asleep, twice in a row, is the producer waiting in its push.
        const auto waiting = [&] {
            if (returned || producerId == 0 || !OkrelTest::threadSleeps(producerId))
                return false;
            std::this_thread::sleep_for(5ms);
            return !returned && OkrelTest::threadSleeps(producerId);
        };
        EXPECT_TRUE(OkrelTest::waitUntil(waiting, 10s)) << "a push into a full queue returned at once";
        switch (c.release) {
        case Release::Pop: {
            std::lock_guard lock(queue.mutex());
            queue.pop();
            break;
        }
        case Release::Clear:
            queue.clear();
            break;
        case Release::Abort:
            queue.abort();
            break;
        }
        producer.join();
        EXPECT_EQ(queued, c.queued);
        if (c.release == Release::Abort) {
            EXPECT_TRUE(queue.isAborted());
            // Refused from now on; the refused frame is freed (LeakSanitizer checks).
            EXPECT_FALSE(queue.push(entry(200.0, 200)));
            EXPECT_EQ(queue.size(), FrameQueue::capacity);
        } else {
            EXPECT_EQ(queue.size(), c.sizeAfter);
        }
    }
}

// A producer and a consumer on two threads, as the decoder and the renderer run: every frame
// arrives once and in order, and the queue never holds more than its capacity.
TEST(FrameQueueTest, ProducerAndConsumerThreadsHandOverEveryFrameInOrder)
{
    constexpr size_t frameCount = 300;
    FrameQueue queue;
    std::thread producer([&] {
        for (size_t i = 0; i < frameCount; ++i)
            queue.push(entry(double(i) / 30.0, int(i)));
    });
    std::vector<int> received;
    while (received.size() < frameCount) {
        {
            std::lock_guard lock(queue.mutex());
            EXPECT_LE(queue.size(false), FrameQueue::capacity);
            FrameQueue::Entry next;
            if (queue.peek(next)) {
                received.push_back(static_cast<int>(next.frame->pts));
                queue.pop();
            }
        }
        if (received.size() % 7 == 0)
            std::this_thread::yield();
    }
    producer.join();
    for (size_t i = 0; i < frameCount; ++i)
        ASSERT_EQ(received[i], int(i));
}

TEST(FrameQueueTest, DestructionFreesQueuedAndHandedOutFrames)
{
    // LeakSanitizer fails the test for a frame left behind.
    FrameQueue queue;
    for (int i = 0; i < 5; ++i)
        queue.push(entry(i, i));
    {
        std::lock_guard lock(queue.mutex());
        queue.pop();
    }
    queue.clear();
    queue.push(entry(9.0, 9));
}

} // namespace
} // namespace OkrelTest
