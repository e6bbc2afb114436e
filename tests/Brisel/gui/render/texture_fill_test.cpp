// The fill through which another thread writes a texture's texels into mapped memory: rows placed
// at their destination pitch, and a cancel from the owner's thread after which nothing is written.
#include <Brisel/gui/render/texture_fill.h>

#include <wait_until.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Brisel::Render::TextureFill;

std::vector<uint8_t> counting(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 8) + 1);
    return bytes;
}

TEST(TextureFillTest, RowsGoToTheirDestinationPitchAndTheGapsStayUntouched)
{
    struct Case {
        const char *name;
        uint64_t rowSize, rowCount, pitch;
    };
    const Case cases[] = {
        { "packed rows", 12, 5, 12 },
        { "rows padded as in a linear image", 12, 5, 16 },
        { "rows longer than a piece", TextureFill::PieceSize + 40, 3, TextureFill::PieceSize + 64 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> source = counting(c.rowSize * c.rowCount + 7);
        std::vector<std::byte> memory(c.pitch * c.rowCount, std::byte{ 0xee });
        // Two runs, as two levels would be: the first row, then the others, 7 bytes into the source.
        std::vector<TextureFill::Rows> rows{
            { .sourceOffset = 0, .destination = memory.data(), .rowSize = c.rowSize, .rowCount = 1, .destinationPitch = c.pitch },
            { .sourceOffset = c.rowSize + 7,
              .destination = memory.data() + c.pitch,
              .rowSize = c.rowSize,
              .rowCount = c.rowCount - 1,
              .destinationPitch = c.pitch },
        };
        TextureFill fill(std::move(rows), source.size());
        EXPECT_FALSE(fill.complete());
        EXPECT_TRUE(std::async(std::launch::async, [&] { return fill.write(source.data()); }).get());
        EXPECT_TRUE(fill.complete());
        for (uint64_t row = 0; row < c.rowCount; ++row) {
            const uint64_t from = row == 0 ? 0 : row * c.rowSize + 7;
            for (uint64_t i = 0; i < c.pitch; ++i) {
                const std::byte expected = i < c.rowSize ? std::byte{ source[from + i] } : std::byte{ 0xee };
                if (memory[row * c.pitch + i] != expected) {
                    ADD_FAILURE() << "row " << row << " byte " << i;
                    break;
                }
            }
        }
    }
}

TEST(TextureFillTest, ACancelWhileTheWriterIsHeldStopsItBeforeItsNextPiece)
{
    constexpr uint64_t Size = 3 * TextureFill::PieceSize;
    const std::vector<uint8_t> source = counting(Size);
    std::vector<std::byte> memory(Size, std::byte{ 0 });
    TextureFill fill({ { .sourceOffset = 0, .destination = memory.data(), .rowSize = 4096, .rowCount = Size / 4096,
                         .destinationPitch = 4096 } },
                     Size);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> pieces = 0;
    std::atomic<std::thread::id> writer;
    fill.setPieceHook([&] {
        writer = std::this_thread::get_id();
        // Held before its second piece: one piece is written.
        if (++pieces == 2)
            released.wait();
    });
    std::future<bool> written = std::async(std::launch::async, [&] { return fill.write(source.data()); });
    ASSERT_TRUE(OkrelTest::waitUntil([&] { return pieces.load() == 2; }, std::chrono::seconds(30)))
            << "the writer never reached its second piece";
    // The owner's thread goes on while the writer is held.
    EXPECT_NE(writer.load(), std::this_thread::get_id());
    EXPECT_FALSE(fill.complete());
    fill.cancel();
    EXPECT_TRUE(fill.cancelled());
    release.set_value();
    ASSERT_EQ(written.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the writer did not stop";
    EXPECT_FALSE(written.get());
    EXPECT_FALSE(fill.complete());
    EXPECT_TRUE(std::equal(memory.begin(), memory.begin() + TextureFill::PieceSize,
                           reinterpret_cast<const std::byte *>(source.data())));
    EXPECT_TRUE(std::all_of(memory.begin() + TextureFill::PieceSize, memory.end(),
                            [](std::byte value) { return value == std::byte{ 0 }; }));
}

// The owner's thread cancels while the writer copies piece after piece without pause, as a photo's
// texels are written: the cancel must not queue for the lock behind every piece that follows, which
// held the window's thread for half a second while a 12000 x 4000 picture was written.
TEST(TextureFillTest, ACancelDuringAFillWaitsForThePieceInProgressOnly)
{
    constexpr uint64_t Pieces = 48;
    constexpr uint64_t Size = Pieces * TextureFill::PieceSize;
    const std::vector<uint8_t> source = counting(Size);
    std::vector<std::byte> memory(Size, std::byte{ 0 });
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        TextureFill fill({ { .sourceOffset = 0, .destination = memory.data(), .rowSize = 4096,
                             .rowCount = Size / 4096, .destinationPitch = 4096 } },
                         Size);
        std::atomic<uint64_t> pieces = 0;
        fill.setPieceHook([&] { ++pieces; });
        std::future<bool> written = std::async(std::launch::async, [&] { return fill.write(source.data()); });
        ASSERT_TRUE(OkrelTest::waitUntil([&] { return pieces.load() >= 2; }, std::chrono::seconds(30)));
        const uint64_t before = pieces.load();
        fill.cancel();
        const uint64_t after = pieces.load();
        written.wait();
        if (before + 2 >= Pieces)
            continue; // the writer was nearly done before the cancel came: nothing to tell
        EXPECT_LE(after, before + 2) << "the cancel waited for " << after - before << " pieces";
        EXPECT_FALSE(written.get());
    }
}

TEST(TextureFillTest, ACancelAfterTheLastPieceMakesTheFillIncomplete)
{
    const std::vector<uint8_t> source = counting(64);
    std::vector<std::byte> memory(64);
    TextureFill fill({ { .sourceOffset = 0, .destination = memory.data(), .rowSize = 64, .rowCount = 1, .destinationPitch = 64 } },
                     64);
    EXPECT_TRUE(fill.write(source.data()));
    EXPECT_TRUE(fill.complete());
    // An abandoned picture's image is never taken, however far its fill went.
    fill.cancel();
    EXPECT_FALSE(fill.complete());
    EXPECT_TRUE(fill.cancelled());
}

} // namespace
