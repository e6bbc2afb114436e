#include "picture_files.h"

#include <renderer/brisel/picture_decoding.h>

#include <Brisel/gui/texture.h>

#include <gmock/gmock.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace OkrelTest;
using tav::brisel::Private::decodePicture;
using tav::brisel::Private::devicePictureLimit;
using tav::brisel::Private::PictureHeader;
using tav::brisel::Private::PictureLimit;
using tav::brisel::Private::pictureTooLarge;
using tav::brisel::Private::readPictureHeader;
using testing::HasSubstr;

namespace {

constexpr uint8_t untouchedByte = 0xA5;

// A picture of every kind the decoder reads, with the largest difference per channel allowed from
// the framework's decoder: JPEG decoders each upsample the halved colour planes their own way.
struct DecodingCase {
    std::string name;
    std::vector<uint8_t> bytes;
    int tolerance = 0;
};

class PictureDecodingTest : public testing::Test
{
protected:
    std::filesystem::path file(const std::string &name) const { return m_folder / name; }

    std::vector<DecodingCase> pictures(uint32_t width, uint32_t height) const
    {
        return {
            { "png rgb", pngPicture(width, height, { PNG_COLOR_TYPE_RGB, 8, false }) },
            { "png rgba", pngPicture(width, height, { PNG_COLOR_TYPE_RGBA, 8, false }) },
            { "png grey", pngPicture(width, height, { PNG_COLOR_TYPE_GRAY, 8, false }) },
            { "png grey alpha", pngPicture(width, height, { PNG_COLOR_TYPE_GRAY_ALPHA, 8, false }) },
            { "png palette", pngPicture(width, height, { PNG_COLOR_TYPE_PALETTE, 8, false }) },
            { "png 16 bits", pngPicture(width, height, { PNG_COLOR_TYPE_RGBA, 16, false }) },
            { "png interlaced", pngPicture(width, height, { PNG_COLOR_TYPE_RGB, 8, true }) },
            { "jpeg colour", jpegPicture(width, height, 3), 48 },
            { "jpeg grey", jpegPicture(width, height, 1), 2 },
            { "tiff strips", tiffPicture(file("strips.tif"), width, height, {}) },
            { "tiff tiles rgba lzw", tiffPicture(file("tiles.tif"), width, height, { 4, 32, ORIENTATION_TOPLEFT, COMPRESSION_LZW }) },
            { "tiff bottom up", tiffPicture(file("bottom.tif"), width, height, { 3, 0, ORIENTATION_BOTLEFT }) },
        };
    }

private:
    std::filesystem::path m_folder = [] {
        auto folder = std::filesystem::temp_directory_path() / ("picture_decoding_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        return folder;
    }();

public:
    ~PictureDecodingTest() override { std::filesystem::remove_all(m_folder); }
};

// Today's framework decoder over the same bytes: stb_image, or libtiff's whole-image read.
std::vector<uint8_t> frameworkDecoderTexels(const std::vector<uint8_t> &bytes, const std::filesystem::path &file)
{
    Brisel::Texture2D texture;
    if (bytes.size() > 2 && (bytes[0] == 'I' || bytes[0] == 'M')) {
        std::FILE *out = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        EXPECT_TRUE(texture.loadTiffTexture(file.string()));
    } else {
        EXPECT_TRUE(texture.decodeImage(bytes));
    }
    const uint8_t *texels = texture.data.get();
    if (!texels)
        return {};
    return { texels, texels + size_t(texture.width.get()) * texture.height.get() * 4 };
}

TEST_F(PictureDecodingTest, EveryKindDecodesAsTheFrameworkDecodesItIntoRowsOfTheCallersPitch)
{
    // Two bands and some rows, a width no tile divides.
    constexpr uint32_t width = 150, height = 97;
    constexpr size_t pitch = width * 4 + 12;
    for (const DecodingCase &picture : pictures(width, height)) {
        SCOPED_TRACE(picture.name);
        std::string problem;
        const std::optional<PictureHeader> header = readPictureHeader(picture.bytes, problem);
        ASSERT_TRUE(header) << problem;
        EXPECT_EQ(header->width, width);
        EXPECT_EQ(header->height, height);

        std::vector<uint8_t> rows(pitch * height, untouchedByte);
        ASSERT_TRUE(decodePicture(picture.bytes, *header, rows, pitch, nullptr, problem)) << problem;
        EXPECT_EQ(problem, "");
        const std::vector<uint8_t> expected = frameworkDecoderTexels(picture.bytes, file("reference.tif"));
        ASSERT_EQ(expected.size(), size_t(width) * height * 4);
        int largest = 0;
        for (uint32_t y = 0; y < height; ++y) {
            for (size_t i = 0; i < width * 4; ++i)
                largest = std::max(largest, std::abs(int(rows[y * pitch + i]) - int(expected[y * width * 4 + i])));
            // Beyond its width a row is the caller's.
            EXPECT_TRUE(std::all_of(rows.begin() + y * pitch + width * 4, rows.begin() + (y + 1) * pitch,
                                    [](uint8_t byte) { return byte == untouchedByte; }))
                    << "row " << y;
        }
        EXPECT_LE(largest, picture.tolerance);
    }
}

TEST_F(PictureDecodingTest, DamagedOrCutShortDataGivesAProblem)
{
    constexpr uint32_t width = 64, height = 48;
    for (const DecodingCase &picture : pictures(width, height)) {
        SCOPED_TRACE(picture.name);
        std::string problem;
        // Cut within the header.
        EXPECT_FALSE(readPictureHeader(std::span(picture.bytes).first(12), problem));
        EXPECT_NE(problem, "");

        const std::optional<PictureHeader> header = readPictureHeader(picture.bytes, problem);
        ASSERT_TRUE(header);
        std::vector<uint8_t> rows(size_t(width) * height * 4);
        // Cut within the texels: the header is whole, the rows are not.
        const std::span<const uint8_t> cut = std::span(picture.bytes).first(picture.bytes.size() * 2 / 3);
        if (readPictureHeader(cut, problem)) {
            EXPECT_FALSE(decodePicture(cut, *header, rows, width * 4, nullptr, problem));
            EXPECT_NE(problem, "");
        }
        // A header of another size than the picture's.
        EXPECT_FALSE(decodePicture(picture.bytes, { width, height - 1 }, rows, width * 4, nullptr, problem));
        EXPECT_THAT(problem, HasSubstr("64 x 48"));
        // Rows that cannot hold it.
        EXPECT_FALSE(decodePicture(picture.bytes, *header, std::span(rows).first(rows.size() - 1), width * 4,
                                   nullptr, problem));
        EXPECT_NE(problem, "");
    }
    std::string problem;
    EXPECT_FALSE(readPictureHeader(std::vector<uint8_t>{ 'G', 'I', 'F', '8', '9', 'a' }, problem));
    EXPECT_NE(problem, "");
    EXPECT_FALSE(readPictureHeader({}, problem));
    EXPECT_NE(problem, "");

    // A flipped bit within the compressed rows of a PNG fails its checksum.
    std::vector<uint8_t> png = pngPicture(width, height, {});
    png[png.size() - 40] ^= 0x10;
    const std::optional<PictureHeader> header = readPictureHeader(png, problem);
    ASSERT_TRUE(header);
    std::vector<uint8_t> rows(size_t(width) * height * 4);
    EXPECT_FALSE(decodePicture(png, *header, rows, width * 4, nullptr, problem));
    EXPECT_NE(problem, "");
}

// A cancel set while the rows come stops the decode at its next band: the picture's last rows are
// never written, and the decode says nothing is wrong with it. The pictures take a good part of a
// second to decode, far longer than the watcher takes to see the first row on a busy machine.
TEST_F(PictureDecodingTest, ACancelStopsALargeDecodeAtItsNextBand)
{
    constexpr uint32_t width = 2048, height = 4096;
    const std::vector<DecodingCase> pictures{
        { "png", pngPicture(width, height, { PNG_COLOR_TYPE_RGB, 8, false }) },
        { "png interlaced", pngPicture(width, height, { PNG_COLOR_TYPE_RGB, 8, true }) },
        { "jpeg", jpegPicture(width, height, 3) },
        { "tiff strips", tiffPicture(file("strips.tif"), width, height, {}) },
        { "tiff tiles", tiffPicture(file("tiles.tif"), width, height, { 4, 64, ORIENTATION_TOPLEFT, COMPRESSION_LZW }) },
    };
    for (const DecodingCase &picture : pictures) {
        SCOPED_TRACE(picture.name);
        std::string problem;
        const std::optional<PictureHeader> header = readPictureHeader(picture.bytes, problem);
        ASSERT_TRUE(header);
        std::vector<uint8_t> rows(size_t(width) * height * 4, untouchedByte);
        std::atomic<bool> cancelled{ false };
        std::atomic<bool> watching{ false };
        // The watcher sets the cancel once the first row's first or last texel is written: reads of
        // bytes that the decode writes, which only ThreadSanitizer would mind, and it does not run
        // these.
        std::thread watcher([&] {
            std::atomic_ref<uint8_t> firstRowStart(rows[0]);
            std::atomic_ref<uint8_t> firstRowEnd(rows[width * 4 - 1]);
            watching = true;
            while (firstRowEnd.load(std::memory_order_relaxed) == untouchedByte
                   && firstRowStart.load(std::memory_order_relaxed) == untouchedByte && !cancelled)
                ;
            cancelled = true;
        });
        while (!watching)
            std::this_thread::yield();
        const bool decoded = decodePicture(picture.bytes, *header, rows, width * 4, &cancelled, problem);
        cancelled = true;
        watcher.join();
        EXPECT_FALSE(decoded);
        EXPECT_EQ(problem, "");
        const auto lastRow = rows.end() - width * 4;
        EXPECT_TRUE(std::all_of(lastRow, rows.end(), [](uint8_t byte) { return byte == untouchedByte; }))
                << "the decode went on to its last row";
    }
}

// How large a picture is comes from its header alone: a picture too large to show is known before
// a byte is decoded, and a few hundred bytes of a file tell it.
TEST_F(PictureDecodingTest, AHeaderGivesTheSizeOfAPictureTooLargeToShow)
{
    const std::vector<DecodingCase> claims{ { "png", pngClaiming(30000, 30000) },
                                           { "jpeg", jpegClaiming(30000, 30000) },
                                           { "tiff", tiffClaiming(file("claim.tif"), 30000, 30000) } };
    const PictureLimit limit{ 16384, uint64_t(2) << 30 };
    for (const DecodingCase &claim : claims) {
        SCOPED_TRACE(claim.name);
        EXPECT_LT(claim.bytes.size(), 4096u);
        std::string problem;
        const std::optional<PictureHeader> header = readPictureHeader(claim.bytes, problem);
        ASSERT_TRUE(header) << problem;
        EXPECT_EQ(header->width, 30000u);
        EXPECT_EQ(header->height, 30000u);
        const std::string refusal = pictureTooLarge(*header, limit);
        EXPECT_THAT(refusal, HasSubstr("too large"));
        EXPECT_THAT(refusal, HasSubstr("30000 x 30000"));
        EXPECT_THAT(refusal, HasSubstr("16384"));
    }
    EXPECT_EQ(pictureTooLarge({ 16384, 8192 }, limit), "");
    EXPECT_NE(pictureTooLarge({ 16385, 8 }, limit), "");
    EXPECT_NE(pictureTooLarge({ 16384, 16384 }, { 16384, (uint64_t(1) << 30) - 1 }), "");
}

// The limit is the device's: its largest 2D image side, and its memory, where a picture's texels
// are one allocation and the picture shown and the next one are held together.
TEST(DevicePictureLimitTest, FollowsTheLargestImageSideAndTheMemoryOfTheDevice)
{
    constexpr uint64_t gibibyte = uint64_t(1) << 30;
    struct LimitCase {
        uint32_t maxImageDimension2D;
        uint64_t maxAllocation;
        uint64_t heap;
        PictureLimit expected;
    };
    const LimitCase cases[] = {
        { 16384, 2 * gibibyte, 16 * gibibyte, { 16384, 2 * gibibyte } },
        { 8192, 4 * gibibyte, 2 * gibibyte, { 8192, gibibyte } },
        { 16384, 0, 6 * gibibyte, { 16384, 3 * gibibyte } },
        { 32768, 3 * gibibyte, 0, { 32768, 3 * gibibyte } },
    };
    for (const LimitCase &c : cases) {
        const PictureLimit limit = devicePictureLimit(c.maxImageDimension2D, c.maxAllocation, c.heap);
        EXPECT_EQ(limit.maxDimension, c.expected.maxDimension);
        EXPECT_EQ(limit.maxBytes, c.expected.maxBytes) << c.maxAllocation << " " << c.heap;
    }
}

} // namespace
