// The process keeps its freed heap, and says so; a C library that refuses the settings is reported.
#include "qt_message_capture.h"

#include <app/process_heap.h>

#include <gtest/gtest.h>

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

} // namespace
