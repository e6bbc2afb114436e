// The process keeps its freed heap, and says so; a C library that refuses the settings is reported.
// A warmed heap serves the next large block from pages already in memory.
#include "qt_message_capture.h"

#include <app/process_heap.h>

#include <wait_until.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <sys/resource.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif

TEST(ProcessHeapTest, LogsWhatItSetOrWarnsWhenRefused)
{
    OkrelTest::QtMessageCapture messages;
    const bool kept = tav::qt::keepFreedHeap();
    // AddressSanitizer's allocator refuses every setting; the C library's takes them.
    EXPECT_EQ(kept, !UnderAddressSanitizer);
    const auto all = messages.messages();
    ASSERT_EQ(all.size(), 1u) << messages.text();
    if (kept) {
        EXPECT_EQ(all[0].type, QtInfoMsg);
        EXPECT_EQ(all[0].text, "Keeping freed heap memory: trim threshold 1024 MiB, top pad 256 MiB, every block from "
                               "the one heap of all threads");
    } else {
        EXPECT_EQ(all[0].type, QtWarningMsg);
        EXPECT_EQ(all[0].text,
                  "The C library refused the heap settings; freed memory goes back to the system as usual");
    }
}

// The page faults this thread has taken so far: the minor ones, which bring in fresh memory.
long threadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

TEST(ProcessHeapTest, AWarmedHeapServesTheNextLargeBlockWithoutFaultingItsPagesIn)
{
    if (!tav::qt::keepFreedHeap())
        GTEST_SKIP() << "this C library's heap cannot be kept, so a warmed block would go back to the system";
    constexpr std::size_t warmed = std::size_t(64) * 1024 * 1024;
    constexpr std::size_t block = warmed / 2;
    constexpr long pages = long(block / 4096);
    {
        const tav::qt::HeapWarming warming(warmed);
        ASSERT_TRUE(OkrelTest::waitUntil([&] { return warming.finished(); }, std::chrono::seconds(60)))
                << "the warming did not end within a minute";
    }
    const long before = threadPageFaults();
    auto *memory = static_cast<volatile char *>(std::malloc(block));
    ASSERT_NE(memory, nullptr);
    for (std::size_t at = 0; at < block; at += 4096)
        memory[at] = 1;
    const long faults = threadPageFaults() - before;
    std::free(const_cast<char *>(memory));
    // Fresh heap would fault once a page, or once every 2 MiB with huge pages (16 here).
    EXPECT_LT(faults, 8) << faults << " faults for " << pages << " pages";
}

} // namespace
