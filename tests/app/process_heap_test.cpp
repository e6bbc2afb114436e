// The heap the program runs with: the process keeps its freed heap, and says so; a warmed heap
// serves the next large block from pages already in memory, on any thread, the warming's own being
// gone; a warming whose thread cannot start is logged and ends at once. Built without the
// sanitizers, whose allocator would take the C library's place (tests/app/CMakeLists.txt).
#include "qt_message_capture.h"

#include <app/process_heap.h>

#include <wait_until.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <system_error>
#include <thread>

#include <sched.h>
#include <sys/resource.h>

namespace {

TEST(ProcessHeapTest, KeepsItsFreedHeapAndSaysSo)
{
    OkrelTest::QtMessageCapture messages;
    EXPECT_TRUE(tav::qt::keepFreedHeap());
    const auto all = messages.messages();
    ASSERT_EQ(all.size(), 1u) << messages.text();
    EXPECT_EQ(all[0].type, QtInfoMsg);
    EXPECT_EQ(all[0].text, "Keeping freed heap memory: trim threshold 1024 MiB, top pad 256 MiB, every block from "
                           "the one heap of all threads");
}

// The page faults this thread has taken so far: the minor ones, which bring in fresh memory.
long threadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Writes a large block of the heap a byte a page; returns the page faults it took, or -1 when the
// heap had no such block.
long faultsWritingABlock(std::size_t bytes)
{
    const long before = threadPageFaults();
    auto *memory = static_cast<volatile char *>(std::malloc(bytes));
    if (!memory)
        return -1;
    for (std::size_t at = 0; at < bytes; at += 4096)
        memory[at] = 1;
    const long faults = threadPageFaults() - before;
    std::free(const_cast<char *>(memory));
    return faults;
}

// The next large block comes from the warmed pages on the thread that warmed nothing, as on an
// import's thread that starts later: with a heap of its own, that thread would fault them in afresh.
TEST(ProcessHeapTest, AWarmedHeapServesTheNextLargeBlockOnAnyThreadWithoutFaultingItsPagesIn)
{
    ASSERT_TRUE(tav::qt::keepFreedHeap());
    constexpr std::size_t warmed = std::size_t(64) * 1024 * 1024;
    constexpr std::size_t block = warmed / 2;
    constexpr long pages = long(block / 4096);
    {
        const tav::qt::HeapWarming warming(warmed);
        ASSERT_TRUE(OkrelTest::waitUntil([&] { return warming.finished(); }, std::chrono::seconds(60)))
                << "the warming did not end within a minute";
    }
    // Fresh heap would fault once a page, or once every 2 MiB with huge pages (16 here).
    const long onThisThread = faultsWritingABlock(block);
    EXPECT_GE(onThisThread, 0);
    EXPECT_LT(onThisThread, 8) << onThisThread << " faults for " << pages << " pages";
    long onAnotherThread = -1;
    std::thread([&] { onAnotherThread = faultsWritingABlock(block); }).join();
    EXPECT_GE(onAnotherThread, 0);
    EXPECT_LT(onAnotherThread, 8) << onAnotherThread << " faults for " << pages << " pages";
}

// The warming works for the first model's import and frame: on a busy core it would take the
// processor from them, so it runs only where no other thread wants a core.
TEST(ProcessHeapTest, TheWarmingRunsOnlyWhereNoOtherThreadWantsACore)
{
    ASSERT_TRUE(tav::qt::keepFreedHeap());
    int policy = -1;
    {
        const tav::qt::HeapWarming warming(std::size_t(4) * 1024 * 1024, [&policy](std::function<void()> warm) {
            return std::thread([&policy, warm = std::move(warm)] {
                warm();
                policy = sched_getscheduler(0);
            });
        });
        ASSERT_TRUE(OkrelTest::waitUntil([&] { return warming.finished(); }, std::chrono::seconds(60)))
                << "the warming did not end within a minute";
    }
    EXPECT_EQ(policy, SCHED_IDLE);
}

// The system will not start another thread: the program starts without a warmed heap.
TEST(ProcessHeapTest, AWarmingWhoseThreadCannotStartIsLoggedAndEndsAtOnce)
{
    OkrelTest::QtMessageCapture messages;
    int starts = 0;
    const tav::qt::HeapWarming warming(std::size_t(64) * 1024 * 1024, [&starts](std::function<void()>) -> std::thread {
        ++starts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(warming.finished());
    EXPECT_EQ(messages.count(QtWarningMsg, "The heap is not warmed: its thread could not start ("), 1)
            << messages.text();
}

} // namespace
