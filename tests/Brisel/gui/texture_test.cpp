/*
 * Tests how a texture takes its texels from PNG, JPEG, TIFF and DDS files, and which properties
 * and signals change as it does so. Most tests write small images into a directory of their own,
 * hand a path to setSourcePath and then read back status, extents, format, length, bytes and
 * logged warnings. A load runs inside that call, so the result can be checked on the next line.
 * Expected bytes come from one shared pattern or from the DDS writer's own byte function. The
 * later tests follow ownership of the texels through reloads, handover and data set from outside,
 * and rely on sanitizers to report wrong frees.
 */
#include <Brisel/gui/texture.h>
#include <Brisel/gui/texture_format.h>

#include "dds_writer.h"
#include "image_files.h"
#include "log_capture.h"

#include <VelBindings/binding.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>

using namespace Brisel;
using OkrelTest::DdsDescription;

namespace {

constexpr auto R8G8B8A8Unorm = VelGpu::Format::R8G8B8A8_UNORM;

// A 4 x 2 RGBA image whose byte i is i * 8 + 1, alpha forced opaque.
std::vector<uint8_t> rgbaPattern(uint32_t width, uint32_t height)
{
    // The widening to size_t comes before the multiplications, so the length is not computed in 32
    // bits.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    // The cast keeps the low eight bits, so the colour values repeat after 32 bytes. A 4 x 2 image
    // is exactly 32 bytes long, so no two of its colour bytes are equal and a swapped or shifted
    // texel shows up in a comparison.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = i % 4 == 3 ? 255 : uint8_t(i * 8 + 1);
    return rgba;
}

// Copies the first bytes of the texture's data into a vector, so the result stays valid after the
// texture reloads or goes away. The count is not checked here: the data must be set and at least
// that long.
std::vector<uint8_t> bytesAt(const Texture &texture, size_t count)
{
    return { texture.data.get(), texture.data.get() + count };
}

// Gives a test its own directory for the files it writes, plus helpers that write an image there
// and return its path. Textures are locals of the test bodies, so they are destroyed before the
// directory is removed.
class TextureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart, and the test name
        // does the same for tests within one process.
        m_dir = std::filesystem::temp_directory_path()
                / ("brisel_texture_test_" + std::to_string(::getpid()) + "_"
                   + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    // Removes the directory with whatever is left in it, so a test need not delete its own files.
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string path(const std::string &name) const { return (m_dir / name).string(); }

    // The default image is 4 x 2, or 32 bytes of texels. Calls in one test that should leave
    // separate files need different names.
    std::string png(const std::string &name = "image.png", uint32_t width = 4, uint32_t height = 2)
    {
        // EXPECT rather than ASSERT, because ASSERT returns from the function without a value and
        // so does not compile in one that returns a string.
        EXPECT_TRUE(OkrelTest::writePng(path(name), int(width), int(height), rgbaPattern(width, height)));
        return path(name);
    }

    // Writes a 3 x 2 image, 24 bytes of RGBA. Its first texel is replaced by 10, 20, 30 while the
    // rest keeps the pattern, so the second texel is 33, 41, 49, 255.
    std::string tiff(const std::string &name = "image.tiff")
    {
        std::vector<uint8_t> rgba = rgbaPattern(3, 2);
        rgba[0] = 10;
        rgba[1] = 20;
        rgba[2] = 30;
        EXPECT_TRUE(OkrelTest::writeTiff(path(name), 3, 2, rgba));
        return path(name);
    }

    // A BC1 texture of blocks of eight bytes.
    static DdsDescription bc1(uint32_t width, uint32_t height, uint32_t levels = 1)
    {
        // Block bytes and block size have to agree with the four-character code, since the
        // expected length is worked out from them: 8 x 8 texels are 2 x 2 blocks, or 32 bytes.
        DdsDescription description;
        description.fourCC = OkrelTest::ddsFourCC("DXT1");
        description.width = width;
        description.height = height;
        description.levels = levels;
        description.blockBytes = 8;
        description.blockSize = 4;
        return description;
    }

    std::string dds(const std::string &name, const DdsDescription &description)
    {
        OkrelTest::writeDds(path(name), description);
        return path(name);
    }

    // The lines the loggers wrote, without their level.
    static std::vector<std::string> warnings(const OkrelTest::LogCapture &log)
    {
        // One entry for each logged line, in the order written, so comparing whole vectors also
        // checks the order and that nothing else was logged.
        std::vector<std::string> lines;
        std::istringstream text(log.text());
        // Cuts at the first ": ", so a later colon in the message itself is kept. A line has to
        // contain that separator for the cut to land on the message.
        for (std::string line; std::getline(text, line);)
            lines.push_back(line.substr(line.find(": ") + 2));
        return lines;
    }

    std::filesystem::path m_dir;
};

// Needs no files, so it does without the fixture. The expected sizes are written as products to
// show how they arise: bytes per block, times the blocks of the levels added up, times the layers.
TEST(TextureFormat, DataSizeCountsWholeBlocksOfEveryLevelAndLayer)
{
    using VelGpu::Format;
    struct Case {
        Format format;
        uint32_t width, height, depth, levels, layers;
        uint64_t size;
    };
    // Extents halve from level to level but stay at least 1, and partial blocks count as whole
    // ones. BC1 at 16 x 8 has levels of 4 x 2, 2 x 1 and then three of one block, so 13 blocks of
    // 8 bytes. ASTC 10x8 at 20 x 20 needs 2 blocks across and 3 down, because 20 / 8 is rounded
    // up.
    const Case cases[] = {
        { Format::R8G8B8A8_UNORM, 4, 2, 1, 1, 1, 32 },
        { Format::R8G8B8A8_UNORM, 0, 0, 0, 0, 0, 4 }, // zeros count as 1
        { Format::R8G8B8A8_UNORM, 4, 4, 1, 3, 1, 4 * (16 + 4 + 1) },
        { Format::R16G16B16A16_SFLOAT, 2, 2, 1, 1, 6, 8 * 4 * 6 },
        { Format::R32G32B32A32_SFLOAT, 2, 2, 2, 2, 1, 16 * (8 + 1) },
        { Format::R8_UNORM, 3, 3, 1, 1, 1, 9 },
        { Format::BC1_RGBA_UNORM_BLOCK, 16, 8, 1, 5, 1, 8 * (8 + 2 + 1 + 1 + 1) },
        { Format::BC7_SRGB_BLOCK, 5, 5, 1, 1, 1, 16 * 4 },
        { Format::ASTC_10x8_UNORM_BLOCK, 20, 20, 1, 1, 1, 16 * 2 * 3 },
        { Format::D24_UNORM_S8_UINT, 4, 4, 1, 1, 1, 0 }, // copied one aspect at a time
        { Format::UNDEFINED, 4, 4, 1, 1, 1, 0 },
        // Levels past a 1 x 1 image count one texel each instead of being looped over.
        { Format::R8G8B8A8_UNORM, 1, 1, 1, 0xFFFFFFFF, 1, 4ull * 0xFFFFFFFF },
    };
    for (const Case &c : cases)
        EXPECT_EQ(textureDataSize(c.format, c.width, c.height, c.depth, c.levels, c.layers), c.size)
                << uint32_t(c.format) << " " << c.width << "x" << c.height;
}

// Extents start at 0 but levels and layers at 1, so a texture without an image already counts as
// having one level and one layer.
TEST_F(TextureTest, Defaults)
{
    const Texture2D texture;
    EXPECT_EQ(texture.type.get(), Texture::TextureType::TextureType2D);
    EXPECT_EQ(texture.sourcePath.get(), "");
    EXPECT_EQ(texture.status.get(), 0);
    EXPECT_EQ(texture.data.get(), nullptr);
    EXPECT_EQ(texture.dataSize.get(), 0u);
    EXPECT_EQ(texture.width.get(), 0u);
    EXPECT_EQ(texture.height.get(), 0u);
    EXPECT_EQ(texture.depth.get(), 0u);
    EXPECT_EQ(texture.mipLevels.get(), 1u);
    EXPECT_EQ(texture.arrayLayers.get(), 1u);
    EXPECT_EQ(texture.format.get(), VelGpu::Format::UNDEFINED);
    EXPECT_EQ(texture.usage.get().toInt(), 6u);
    EXPECT_FALSE(texture.exportable.get());
    for (const auto *mode : { &texture.addressModeU, &texture.addressModeV, &texture.addressModeW })
        EXPECT_EQ(mode->get(), Texture::AddressMode::Repeat);
    for (const auto *filter : { &texture.mipmapFilter, &texture.minFilter, &texture.magFilter })
        EXPECT_EQ(filter->get(), Texture::Linear);
    EXPECT_EQ(texture.imageDataOrigin, Texture::ImageDataOrigin::Unknown);
    EXPECT_EQ(texture.externalMemoryHandle.get(), VelGpu::MemoryHandle{});
}

// Counts how often the changed signal fires. The values set here differ from the defaults, because
// setting a property to the value it already has announces nothing.
TEST_F(TextureTest, AnnouncesWhatTheRendererMustSee)
{
    Texture2D texture;
    int changes = 0;
    texture.changed.connect([&](Texture *t) {
        EXPECT_EQ(t, &texture);
        ++changes;
    });
    texture.width.set(2);
    texture.height.set(2);
    texture.depth.set(1);
    texture.mipLevels.set(2);
    texture.arrayLayers.set(2);
    texture.format.set(VelGpu::Format::R8G8B8A8_SRGB);
    texture.addressModeU.set(Texture::AddressMode::ClampToEdge);
    texture.addressModeV.set(Texture::AddressMode::ClampToEdge);
    texture.addressModeW.set(Texture::AddressMode::ClampToEdge);
    texture.usage.set(VelGpu::TextureUsageFlagBits::SampledBit);
    texture.exportable.set(true);
    // These texels live on the stack and go out of scope before the texture does, so the texture
    // must neither free them nor read them when it is destroyed.
    uint8_t texel[4] = {};
    texture.data.set(texel);
    // Six settings of extent, levels, layers and format, three address modes, usage, exportable
    // and data: one announcement for each, 12 together.
    EXPECT_EQ(changes, 12);

    // Filters, status and the exported handle reach the renderer only with another change.
    texture.minFilter.set(Texture::Nearest);
    texture.magFilter.set(Texture::Nearest);
    texture.mipmapFilter.set(Texture::Nearest);
    texture.setStatus(Texture::Loaded);
    texture.externalMemoryHandle.set(VelGpu::MemoryHandle{ int32_t(3), 64, 0 });
    // Width is already 2, so this checks that an equal value stays silent even for a property that
    // is otherwise announced.
    texture.width.set(2);
    EXPECT_EQ(changes, 12);

    // Data set from outside has no known length and is never freed by the texture.
    EXPECT_EQ(texture.dataSize.get(), 0u);
    EXPECT_EQ(texture.imageDataOrigin, Texture::ImageDataOrigin::Unknown);
}

// The dot is part of the suffix, so a bare "tif" does not match, and nothing may follow it, so
// "a.tifx" does not match either.
TEST_F(TextureTest, TiffSuffixIgnoresCase)
{
    for (const char *tiffPath : { "a.tiff", "a.tif", "a.TIF", "b/c.TiFf" })
        EXPECT_TRUE(Texture::hasTiffSuffix(tiffPath)) << tiffPath;
    for (const char *otherPath : { "", "tif", "a.tifx", "a.png", "a.dds", "a.ti" })
        EXPECT_FALSE(Texture::hasTiffSuffix(otherPath)) << otherPath;
}

TEST_F(TextureTest, RoutesByTheFileSuffix)
{
    // The file's contents do not choose the loader; its suffix does. ".dds" is compared exactly,
    // the TIFF suffixes without case, and everything else goes to stb_image.
    const std::string pngBytesAsUpperDds = path("png.DDS");
    // The two PNG copies have names that differ only in case, and copy_file throws when its target
    // exists, so the temporary directory has to be on a case-sensitive file system.
    std::filesystem::copy_file(png(), pngBytesAsUpperDds);
    const std::string tiffAsUpperTif = tiff("image.TIF");
    const std::string pngBytesAsDds = path("png.dds");
    std::filesystem::copy_file(png(), pngBytesAsDds);
    const std::string ddsAsUpperDds = dds("image.DDS", {});

    struct Case {
        std::string path;
        int status;
        std::vector<std::string> warnings;
    };
    // A PNG named .DDS loads because it goes to stb_image, which recognises the contents. The same
    // bytes named .dds go to the DDS reader and fail, and a real DDS named .DDS fails in
    // stb_image.
    const Case cases[] = {
        { pngBytesAsUpperDds, Texture::Loaded, {} },
        { tiffAsUpperTif, Texture::Loaded, {} },
        { pngBytesAsDds, Texture::Failed,
          { "Failed to load gli texture " + pngBytesAsDds, "Failed to load dds texture " + pngBytesAsDds } },
        { ddsAsUpperDds, Texture::Failed, { "Failed to decode image file " + ddsAsUpperDds } },
    };
    for (const Case &c : cases) {
        // The capture is made anew before each load, so the comparison below sees the warnings of
        // this case alone.
        const OkrelTest::LogCapture log({ "texture" });
        Texture2D texture;
        texture.setSourcePath(c.path);
        EXPECT_EQ(texture.status.get(), c.status) << c.path;
        EXPECT_EQ(warnings(log), c.warnings) << c.path;
    }
}

// The numbers are the status values in the order they are announced: 0 is the state before any
// load, 1 loading, 2 loaded and 3 failed.
TEST_F(TextureTest, StatusGoesThroughLoadingToTheOutcome)
{
    Texture2D texture;
    std::vector<int> statuses;
    texture.status.valueChanged.connect([&](int s) { statuses.push_back(s); });

    texture.setSourcePath(png());
    // A new texture already has status 0, so the first load announces no reset.
    EXPECT_EQ(statuses, (std::vector<int>{ 1, 2 }));

    statuses.clear();
    texture.setSourcePath(path("missing.png"));
    // From the second load on, the status first returns to 0, whether the load before it succeeded
    // or failed. The third load, which follows this failure, shows the same reset.
    EXPECT_EQ(statuses, (std::vector<int>{ 0, 1, 3 }));

    statuses.clear();
    texture.setSourcePath(tiff());
    EXPECT_EQ(statuses, (std::vector<int>{ 0, 1, 2 }));
}

// Checks the exact warnings of each kind of failure. TIFF failures, and DDS files that cannot be
// read, log the cause first and then the loader's own line; the PNG cases log a single line.
TEST_F(TextureTest, FailuresWarnInOrderAndLeaveNoData)
{
    const std::string missingPng = path("missing.png");
    const std::string missingTiff = path("missing.tiff");
    const std::string missingDds = path("missing.dds");
    const std::string garbledPng = path("garbled.png");
    // Starts like a PNG file but ends inside the signature, so the file opens and the decoder is
    // what fails.
    OkrelTest::writeBytes(garbledPng, { 0x89, 'P', 'N', 'G', 1, 2, 3 });
    const std::string garbledDds = path("garbled.dds");
    OkrelTest::writeBytes(garbledDds, { 'D', 'D', 'S', ' ', 1, 2, 3 });
    DdsDescription cube;
    // This DDS is well formed and can be read. It is refused for its kind, which is why its case
    // expects the target warning and no "Failed to load" line.
    cube.cube = true;
    const std::string cubeDds = dds("cube.dds", cube);
    const std::string hugeTiff = tiff("huge.tiff");
    // The file still holds 3 x 2 texels, but its header now asks for 100000 x 100000. At four
    // bytes a texel that is 40 GB, so the load has to give up before it reads any image data.
    OkrelTest::setTiffExtent(hugeTiff, 100000, 100000);
    // libtiff reads every photometric interpretation but a few; a transparency mask is one of those.
    const std::string maskTiff = tiff("mask.tiff");
    OkrelTest::setTiffTag(maskTiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MASK);
    const std::string photometric = "Unsupported photometric interpretation in TIFF file " + maskTiff
            + ", visual rendering might be incorrect";

    struct Case {
        std::string path;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        { missingPng, { "Failed to open texture file " + missingPng } },
        { missingTiff, { "Failed to open TIFF file " + missingTiff, "Failed to load TIFF texture " + missingTiff } },
        { missingDds, { "Failed to open texture file " + missingDds, "Failed to load dds texture " + missingDds } },
        { garbledPng, { "Failed to decode image file " + garbledPng } },
        { garbledDds, { "Failed to load gli texture " + garbledDds, "Failed to load dds texture " + garbledDds } },
        { cubeDds, { "Wrong Texture Target from GLI Texture for Texture2D" } },
        { hugeTiff, { "Failed to allocate memory for TIFF image", "Failed to load TIFF texture " + hugeTiff } },
        { maskTiff, { photometric, "Failed to read TIFF image data", "Failed to load TIFF texture " + maskTiff } },
    };
    for (const Case &c : cases) {
        Texture2D texture;
        texture.setSourcePath(png("previous.png")); // a failure must free what was loaded before
        // Made after the first image has loaded, so only the failing load is recorded.
        const OkrelTest::LogCapture log({ "texture" });
        texture.setSourcePath(c.path);
        EXPECT_EQ(texture.status.get(), Texture::Failed) << c.path;
        // The previous image had set data and length, so null and 0 here show that the failed load
        // cleared them rather than leaving old texels under a new path.
        EXPECT_EQ(texture.data.get(), nullptr) << c.path;
        EXPECT_EQ(texture.dataSize.get(), 0u) << c.path;
        EXPECT_EQ(texture.imageDataOrigin == Texture::ImageDataOrigin::DdsImage, false) << c.path;
        EXPECT_EQ(warnings(log), c.warnings) << c.path;
    }
}

TEST_F(TextureTest, PngLoadDescribesItsTexels)
{
    Texture2D texture;
    texture.setSourcePath(png());
    EXPECT_EQ(texture.status.get(), Texture::Loaded);
    EXPECT_EQ(texture.width.get(), 4u);
    EXPECT_EQ(texture.height.get(), 2u);
    EXPECT_EQ(texture.depth.get(), 1u);
    EXPECT_EQ(texture.mipLevels.get(), 1u);
    EXPECT_EQ(texture.arrayLayers.get(), 1u);
    EXPECT_EQ(texture.format.get(), R8G8B8A8Unorm);
    // 4 x 2 texels of four bytes. The load has set the format too, since it was undefined before.
    EXPECT_EQ(texture.dataSize.get(), 32u);
    EXPECT_EQ(texture.imageDataOrigin, Texture::ImageDataOrigin::StbImage);
    EXPECT_EQ(bytesAt(texture, 32), rgbaPattern(4, 2));
}

// The file stores three components per texel while the texture holds four, so the length is 16 * 8
// * 4 = 512 bytes and alpha is filled in as 255.
TEST_F(TextureTest, JpegLoadIsExpandedToRgba)
{
    std::vector<uint8_t> rgb(16 * 8 * 3);
    // One colour for the whole image, so that the lossy compression has no edges to blur and the
    // first texel stays close to what was written.
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 100;
        rgb[i + 2] = 50;
    }
    ASSERT_TRUE(OkrelTest::writeJpeg(path("image.jpg"), 16, 8, rgb));
    Texture2D texture;
    texture.setSourcePath(path("image.jpg"));
    // ASSERT stops the test here, because reading the first texel below needs data that is set.
    ASSERT_EQ(texture.status.get(), Texture::Loaded);
    EXPECT_EQ(texture.width.get(), 16u);
    EXPECT_EQ(texture.height.get(), 8u);
    EXPECT_EQ(texture.dataSize.get(), 16u * 8 * 4);
    EXPECT_EQ(texture.format.get(), R8G8B8A8Unorm);
    const std::vector<uint8_t> first = bytesAt(texture, 4);
    // JPEG does not keep exact values, so each colour may be off by up to 3. Alpha is not stored
    // in the file and is compared exactly.
    EXPECT_NEAR(first[0], 200, 3);
    EXPECT_NEAR(first[1], 100, 3);
    EXPECT_NEAR(first[2], 50, 3);
    EXPECT_EQ(first[3], 255);
}

TEST_F(TextureTest, TiffLoadDescribesItsTexels)
{
    Texture2D texture;
    texture.mipLevels.set(4); // whatever was there before, the image has one level
    texture.setSourcePath(tiff());
    EXPECT_EQ(texture.status.get(), Texture::Loaded);
    EXPECT_EQ(texture.width.get(), 3u);
    EXPECT_EQ(texture.height.get(), 2u);
    EXPECT_EQ(texture.depth.get(), 1u);
    EXPECT_EQ(texture.mipLevels.get(), 1u);
    EXPECT_EQ(texture.arrayLayers.get(), 1u);
    EXPECT_EQ(texture.format.get(), R8G8B8A8Unorm);
    EXPECT_EQ(texture.dataSize.get(), 24u);
    EXPECT_EQ(texture.imageDataOrigin, Texture::ImageDataOrigin::PixelBytes);
    // The first two texels in memory are the first two of the file's top row. If the rows came out
    // bottom up, the data would start with byte 12 of the pattern, which is 97.
    EXPECT_EQ(bytesAt(texture, 8), (std::vector<uint8_t>{ 10, 20, 30, 255, 33, 41, 49, 255 }));
}

// One grey sample becomes three equal colour bytes and an opaque alpha. The warning about the
// photometric interpretation does not fail the load; the mask image in the failure test gets the
// same warning and then cannot be read.
TEST_F(TextureTest, GreyTiffLoadsWithAWarning)
{
    std::vector<uint8_t> grey = { 9, 80, 160, 240 };
    ASSERT_TRUE(OkrelTest::writeTiff(path("grey.tif"), 2, 2, grey, 1, PHOTOMETRIC_MINISBLACK));
    const OkrelTest::LogCapture log({ "texture" });
    Texture2D texture;
    texture.setSourcePath(path("grey.tif"));
    EXPECT_EQ(texture.status.get(), Texture::Loaded);
    EXPECT_EQ(bytesAt(texture, 8), (std::vector<uint8_t>{ 9, 9, 9, 255, 80, 80, 80, 255 }));
    EXPECT_EQ(warnings(log), (std::vector<std::string>{ "Unsupported photometric interpretation in TIFF file "
                                                        + path("grey.tif") + ", visual rendering might be incorrect" }));
}

// PNG and TIFF files are decoded to four bytes a texel, so a format of another texel size would
// not match the data. A 4 x 2 image in R16G16B16A16_SFLOAT would need 64 bytes where the decoder
// delivers 32.
TEST_F(TextureTest, FormatChosenBeforehandStaysOnlyForFourByteTexels)
{
    struct Case {
        VelGpu::Format chosen;
        VelGpu::Format expected;
    };
    const Case cases[] = {
        { VelGpu::Format::UNDEFINED, R8G8B8A8Unorm },
        { VelGpu::Format::R8G8B8A8_SRGB, VelGpu::Format::R8G8B8A8_SRGB },
        { VelGpu::Format::B8G8R8A8_UNORM, VelGpu::Format::B8G8R8A8_UNORM },
        { VelGpu::Format::BC1_RGBA_UNORM_BLOCK, R8G8B8A8Unorm },
        { VelGpu::Format::R16G16B16A16_SFLOAT, R8G8B8A8Unorm },
        { VelGpu::Format::R8_UNORM, R8G8B8A8Unorm },
    };
    const std::string pngPath = png();
    const std::string tiffPath = tiff();
    for (const Case &c : cases) {
        for (const std::string &file : { pngPath, tiffPath }) {
            Texture2D texture;
            // Has to come before the path, because setting the path runs the load that decides
            // whether this format is kept.
            texture.format.set(c.chosen);
            texture.setSourcePath(file);
            EXPECT_EQ(texture.status.get(), Texture::Loaded);
            EXPECT_EQ(texture.format.get(), c.expected) << file << " " << uint32_t(c.chosen);
        }
    }
}

// A DDS file states its own format, so the load takes format, extents and levels from the header
// and leaves the texels as they are, compressed blocks included.
TEST_F(TextureTest, DdsLoadsDescribeTheirTexels)
{
    struct Case {
        const char *name;
        DdsDescription dds;
        VelGpu::Format format;
    };
    // Starts from the default description, a single-level 4 x 4 image of four-byte texels, so a
    // case lists just what differs. Block bytes and block size are changed along with the format,
    // because the expected length depends on them.
    const auto description = [](auto change) {
        DdsDescription d;
        change(d);
        return d;
    };
    const Case cases[] = {
        { "rgba full chain", description([](DdsDescription &d) {
              d.width = 512;
              d.height = 512;
              // The full chain: 512 halves nine times to reach 1, which makes ten levels.
              d.levels = 10;
          }),
          R8G8B8A8Unorm },
        { "bgra", description([](DdsDescription &d) {
              // Red and blue trade places in the channel masks; this alone makes the reader report
              // BGRA instead of RGBA.
              d.masks[0] = 0xFF0000;
              d.masks[2] = 0xFF;
          }),
          VelGpu::Format::B8G8R8A8_UNORM },
        { "single channel", description([](DdsDescription &d) {
              d.pixelFlags = 0x40;
              d.bitCount = 8;
              d.masks[0] = 0xFF;
              d.masks[1] = d.masks[2] = d.masks[3] = 0;
              d.blockBytes = 1;
          }),
          VelGpu::Format::R8_UNORM },
        { "bc1 with levels", description([](DdsDescription &d) {
              d.fourCC = OkrelTest::ddsFourCC("DXT1");
              d.width = 16;
              d.height = 8;
              // 16 x 8 down to 1 x 1. The last levels are smaller than a block and still take a
              // whole one.
              d.levels = 5;
              d.blockBytes = 8;
              d.blockSize = 4;
          }),
          VelGpu::Format::BC1_RGBA_UNORM_BLOCK },
        { "dxt5", description([](DdsDescription &d) {
              d.fourCC = OkrelTest::ddsFourCC("DXT5");
              // 6 is not a multiple of the block size of 4, so the image takes 2 x 2 blocks, 64
              // bytes.
              d.width = 6;
              d.height = 6;
              d.blockBytes = 16;
              d.blockSize = 4;
          }),
          VelGpu::Format::BC3_UNORM_BLOCK },
        { "ati2", description([](DdsDescription &d) {
              d.fourCC = OkrelTest::ddsFourCC("ATI2");
              d.blockBytes = 16;
              d.blockSize = 4;
          }),
          VelGpu::Format::BC5_UNORM_BLOCK },
        { "dx10 srgb", description([](DdsDescription &d) {
              d.dx10 = true;
              d.dxgiFormat = 29;
              d.width = 8;
              d.height = 2;
              // The height reaches 1 before the width does: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
              d.levels = 4;
          }),
          VelGpu::Format::R8G8B8A8_SRGB },
        { "dx10 half float", description([](DdsDescription &d) {
              d.dx10 = true;
              d.dxgiFormat = 10;
              d.blockBytes = 8;
          }),
          VelGpu::Format::R16G16B16A16_SFLOAT },
        { "dx10 float", description([](DdsDescription &d) {
              d.dx10 = true;
              d.dxgiFormat = 2;
              d.blockBytes = 16;
          }),
          VelGpu::Format::R32G32B32A32_SFLOAT },
        { "dx10 bc7 srgb", description([](DdsDescription &d) {
              d.dx10 = true;
              d.dxgiFormat = 99;
              d.width = 20;
              d.height = 12;
              // The levels 20 x 12, 10 x 6 and 5 x 3 take 15, 6 and 2 blocks, so 23 blocks of 16
              // bytes, or 368 bytes.
              d.levels = 3;
              d.blockBytes = 16;
              d.blockSize = 4;
          }),
          VelGpu::Format::BC7_SRGB_BLOCK },
    };
    for (const Case &c : cases) {
        Texture2D texture;
        texture.setSourcePath(dds("image.dds", c.dds));
        EXPECT_EQ(texture.status.get(), Texture::Loaded) << c.name;
        EXPECT_EQ(texture.format.get(), c.format) << c.name;
        EXPECT_EQ(texture.width.get(), c.dds.width) << c.name;
        EXPECT_EQ(texture.height.get(), c.dds.height) << c.name;
        EXPECT_EQ(texture.depth.get(), 1u) << c.name;
        EXPECT_EQ(texture.mipLevels.get(), c.dds.levels) << c.name;
        EXPECT_EQ(texture.arrayLayers.get(), 1u) << c.name;
        EXPECT_EQ(texture.dataSize.get(), OkrelTest::ddsTexelSize(c.dds)) << c.name;
        EXPECT_EQ(texture.imageDataOrigin, Texture::ImageDataOrigin::DdsImage) << c.name;
        // Guards the reads of the first and last byte below, which would otherwise go through a
        // null pointer.
        ASSERT_NE(texture.data.get(), nullptr) << c.name;
        EXPECT_EQ(texture.data.get()[0], OkrelTest::ddsTexelByte(0)) << c.name;
        const uint64_t last = texture.dataSize.get() - 1;
        // Together with the first byte this pins both ends of the data, so texels that start at a
        // wrong offset or stop short are noticed without comparing the whole image.
        EXPECT_EQ(texture.data.get()[last], OkrelTest::ddsTexelByte(last)) << c.name;
        std::filesystem::remove(path("image.dds"));
    }
}

TEST_F(TextureTest, DdsThatIsNotTwoDimensionalIsRefused)
{
    const auto description = [](auto change) {
        DdsDescription d;
        change(d);
        return d;
    };
    // These descriptions stand for cubes, with and without the DX10 header, a volume, an array and
    // an image of another dimension. They differ in kind from what Texture2D accepts, and all of
    // them end in the same single warning.
    const DdsDescription refused[] = {
        description([](DdsDescription &d) { d.cube = true; }),
        description([](DdsDescription &d) {
            d.dx10 = true;
            d.cube = true;
            d.levels = 3;
        }),
        description([](DdsDescription &d) {
            d.volume = true;
            d.depth = 4;
        }),
        description([](DdsDescription &d) {
            d.dx10 = true;
            d.arraySize = 3;
        }),
        description([](DdsDescription &d) {
            d.dx10 = true;
            d.dimension = 2;
            d.height = 1;
        }),
    };
    for (const DdsDescription &d : refused) {
        Texture2D texture;
        const OkrelTest::LogCapture log({ "texture" });
        texture.setSourcePath(dds("image.dds", d));
        EXPECT_EQ(texture.status.get(), Texture::Failed);
        EXPECT_EQ(texture.data.get(), nullptr);
        EXPECT_EQ(texture.dataSize.get(), 0u);
        // The file had been read before its kind was refused, so the image object has to be
        // dropped again along with the data.
        EXPECT_EQ(texture.ddsImage, nullptr);
        EXPECT_EQ(warnings(log), (std::vector<std::string>{ "Wrong Texture Target from GLI Texture for Texture2D" }));
        std::filesystem::remove(path("image.dds"));
    }
}

TEST_F(TextureTest, DdsReaderKeepsCubeFacesAsLayers)
{
    // The base loader takes any kind of DDS: a cube's six faces become six layers of the data.
    class AnyDds : public Texture
    {
    public:
        AnyDds()
            : Texture(TextureType::TextureTypeCube)
        {
        }
        // setSourcePath calls this override, which passes the path straight to the base class
        // reader and so leaves out the check for two dimensions that Texture2D makes.
        bool loadTexture(const std::string &path) override { return loadDdsTexture(path); }
    };
    DdsDescription cube;
    cube.cube = true;
    cube.levels = 3;
    AnyDds texture;
    texture.setSourcePath(dds("cube.dds", cube));
    EXPECT_EQ(texture.status.get(), Texture::Loaded);
    EXPECT_EQ(texture.arrayLayers.get(), 6u);
    EXPECT_EQ(texture.mipLevels.get(), 3u);
    EXPECT_EQ(texture.dataSize.get(), OkrelTest::ddsTexelSize(cube));
    // A 4 x 4 face has levels of 64, 16 and 4 bytes, 84 together, and six faces make 504. The
    // number is spelled out so that the check does not rest on the DDS writer's arithmetic alone.
    EXPECT_EQ(texture.dataSize.get(), 6u * (64 + 16 + 4));
}

// Collects files that are empty, random, cut short or contradictory and expects the same end for
// each: failed, no data, length 0. To cover another kind of bad file, add it to the list before
// the loop at the end.
TEST_F(TextureTest, BadFilesOfEveryKindFail)
{
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(14);
    std::vector<uint8_t> noise(4096);
    for (uint8_t &byte : noise)
        byte = uint8_t(random());

    std::vector<std::string> files;
    const auto add = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
        OkrelTest::writeBytes(path(name), bytes);
        files.push_back(path(name));
    };
    for (const char *suffix : { ".png", ".jpg", ".tiff", ".dds" }) {
        add(std::string("empty") + suffix, {});
        add(std::string("noise") + suffix, noise);
    }
    // Whole files cut short.
    std::vector<uint8_t> pngBytes = OkrelTest::readBytes(png());
    pngBytes.resize(pngBytes.size() / 2);
    add("cut.png", pngBytes);
    std::vector<uint8_t> tiffBytes = OkrelTest::readBytes(tiff());
    tiffBytes.resize(tiffBytes.size() / 2);
    add("cut.tiff", tiffBytes);
    std::vector<uint8_t> ddsBytes = OkrelTest::ddsBytes(DdsDescription{});
    // The cuts fall inside the four-byte signature, inside the 128-byte signature and header, two
    // bytes into the texels, and one byte before the end. The size is part of the name, so the
    // cases do not overwrite one another.
    for (size_t size : { size_t(3), size_t(100), size_t(130), ddsBytes.size() - 1 })
        add("cut" + std::to_string(size) + ".dds", { ddsBytes.begin(), ddsBytes.begin() + ptrdiff_t(size) });

    // DDS headers lying about their sizes or formats.
    const auto lying = [&](const std::string &name, auto change) {
        // The header is written from the changed description, while extraBytes shifts the number
        // of texel bytes away from what that header promises.
        DdsDescription d;
        change(d);
        add(name + ".dds", OkrelTest::ddsBytes(d));
    };
    lying("short texels", [](DdsDescription &d) { d.extraBytes = -1; });
    lying("short last level", [](DdsDescription &d) {
        d.levels = 3;
        // Three levels of a 4 x 4 image take 64, 16 and 4 bytes, so this removes exactly the last
        // level.
        d.extraBytes = -4;
    });
    lying("zero width", [](DdsDescription &d) { d.width = 0; });
    lying("zero height", [](DdsDescription &d) { d.height = 0; });
    lying("absurd width", [](DdsDescription &d) {
        d.width = 1u << 30;
        // The header promises 2^30 x 4 texels, 16 GiB, but the file gets only 64 bytes of them, so
        // the test never has to write that much.
        d.extraBytes = -int64_t(OkrelTest::ddsTexelSize(d)) + 64;
    });
    // A 4 x 4 image ends at 1 x 1 with its third level, so a fourth cannot exist even though the
    // file has bytes for it.
    lying("too many levels", [](DdsDescription &d) { d.levels = 4; });
    lying("zero array", [](DdsDescription &d) {
        d.dx10 = true;
        d.arraySize = 0;
    });
    lying("absurd array", [](DdsDescription &d) {
        d.dx10 = true;
        d.arraySize = 0x7FFFFFFF;
        // As with the absurd width, 64 bytes stand in for the promised amount, here more than two
        // thousand million layers of 64 bytes.
        d.extraBytes = -int64_t(OkrelTest::ddsTexelSize(d)) + 64;
    });
    lying("unknown dxgi", [](DdsDescription &d) {
        d.dx10 = true;
        d.dxgiFormat = 1000;
    });
    lying("unknown dimension", [](DdsDescription &d) {
        d.dx10 = true;
        d.dimension = 7;
    });
    lying("luminance", [](DdsDescription &d) {
        d.pixelFlags = 0x20000;
        d.bitCount = 8;
        d.blockBytes = 1;
    });
    lying("alpha only", [](DdsDescription &d) {
        d.pixelFlags = 0x2;
        d.bitCount = 8;
        d.blockBytes = 1;
    });
    lying("rgb without alpha", [](DdsDescription &d) { d.pixelFlags = 0x40; });
    lying("premultiplied dxt2", [](DdsDescription &d) {
        d.fourCC = OkrelTest::ddsFourCC("DXT2");
        d.blockBytes = 16;
        d.blockSize = 4;
    });
    {
        std::vector<uint8_t> bytes = OkrelTest::ddsBytes(DdsDescription{ .cube = true });
        bytes[113] = 0x1E; // only some of the cube's faces
        add("partial cube.dds", bytes);
        bytes = OkrelTest::ddsBytes(DdsDescription{});
        // The field follows the four-byte signature and should hold 124, the size of the header.
        bytes[4] = 100; // header size field
        add("header size.dds", bytes);
        bytes = OkrelTest::ddsBytes(DdsDescription{ .dx10 = true });
        // The extension takes the 20 bytes from 128 to 148, so a file of 140 bytes ends in the
        // middle of it.
        bytes.resize(140); // inside the DX10 extension
        add("cut extension.dds", bytes);
        bytes = OkrelTest::ddsBytes(DdsDescription{ .levels = 2 });
        // Bytes 28 to 31 hold the level count. A reader that looped over the levels or added up
        // their sizes unchecked would run for a long time or overflow.
        std::fill(bytes.begin() + 28, bytes.begin() + 32, uint8_t(0xFF)); // 4294967295 levels
        add("absurd levels.dds", bytes);
    }
    // A TIFF whose declared extent overflows what may be decoded.
    const std::string huge = tiff("huge.tif");
    // The product of the two extents still just fits into 64 bits, but multiplied by four bytes a
    // texel it no longer does, so a size check has to allow for overflow.
    OkrelTest::setTiffExtent(huge, 0xFFFFFFFF, 0xFFFFFFFF);
    files.push_back(huge);

    for (const std::string &file : files) {
        Texture2D texture;
        const OkrelTest::LogCapture log({ "texture" });
        texture.setSourcePath(file);
        EXPECT_EQ(texture.status.get(), Texture::Failed) << file;
        EXPECT_EQ(texture.data.get(), nullptr) << file;
        EXPECT_EQ(texture.dataSize.get(), 0u) << file;
        // A photo of the kinds the program shows says which file it could not take.
        if (!file.ends_with(".dds")) {
            // One of the warnings has to end with the path itself. Messages that put the path in
            // the middle or leave it out do not count, but they may stand beside one that does.
            const std::vector<std::string> lines = warnings(log);
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string &line) { return line.ends_with(" " + file); }))
                    << file << ": " << log.text();
        }
    }
}

// Takes one texture through the three kinds of storage in turn. After each change the origin must
// name the new kind, and what the earlier kind left behind must be gone.
TEST_F(TextureTest, ReloadingFreesEachImageOnceAndLeavesNothingStale)
{
    const std::string ddsPath = dds("image.dds", bc1(16, 16, 5));
    const std::string firstPng = png("first.png", 4, 2);
    const std::string tiffPath = tiff();
    const std::string secondPng = png("second.png", 2, 2);

    Texture2D texture;
    texture.setSourcePath(firstPng);
    EXPECT_EQ(texture.imageDataOrigin, Texture::ImageDataOrigin::StbImage);
    texture.setSourcePath(ddsPath);
    EXPECT_EQ(texture.imageDataOrigin, Texture::ImageDataOrigin::DdsImage);
    EXPECT_EQ(texture.format.get(), VelGpu::Format::BC1_RGBA_UNORM_BLOCK);
    EXPECT_EQ(texture.mipLevels.get(), 5u);
    texture.setSourcePath(tiffPath);
    EXPECT_EQ(texture.imageDataOrigin, Texture::ImageDataOrigin::PixelBytes);
    EXPECT_EQ(texture.ddsImage, nullptr);
    // The DDS load left BC1 in the format. It does not have four-byte texels, so the TIFF load
    // replaces it instead of treating it as a format chosen beforehand.
    EXPECT_EQ(texture.format.get(), R8G8B8A8Unorm);
    EXPECT_EQ(texture.mipLevels.get(), 1u);
    EXPECT_EQ(texture.dataSize.get(), 24u);
    texture.setSourcePath(ddsPath);
    texture.setSourcePath(secondPng);
    EXPECT_EQ(texture.status.get(), Texture::Loaded);
    EXPECT_EQ(texture.imageDataOrigin, Texture::ImageDataOrigin::StbImage);
    // The TIFF bytes and the DDS image are stored in members of their own, so both are checked:
    // neither may outlive the switch to stb_image's buffer.
    EXPECT_TRUE(texture.pixelBytes.empty());
    EXPECT_EQ(texture.ddsImage, nullptr);
    EXPECT_EQ(texture.format.get(), R8G8B8A8Unorm);
    EXPECT_EQ(texture.mipLevels.get(), 1u);
    EXPECT_EQ(texture.width.get(), 2u);
    EXPECT_EQ(texture.dataSize.get(), 16u);
    EXPECT_EQ(bytesAt(texture, 16), rgbaPattern(2, 2));
    // The last image is freed by the destructor; ASan and LSan report any double or missing free.
}

// Each kind of texels the texture owns is handed over whole: the texture no longer frees them
// (AddressSanitizer reports a read after it went, LeakSanitizer texels nobody frees), and the
// owner frees them as their kind requires. Texels set from outside are not the texture's to give.
TEST_F(TextureTest, TexelsHandedOverOutliveTheTextureUntilTheirOwnerGoes)
{
    const struct {
        std::string file;
        Texture::ImageDataOrigin origin;
    } cases[] = { { png(), Texture::ImageDataOrigin::StbImage },
                  { tiff(), Texture::ImageDataOrigin::PixelBytes },
                  { dds("image.dds", bc1(8, 8)), Texture::ImageDataOrigin::DdsImage } };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.file);
        // Held by pointer so that the texture can be destroyed in the middle of the test while the
        // owner lives on.
        auto texture = std::make_unique<Texture2D>();
        texture->setSourcePath(test.file);
        ASSERT_EQ(texture->imageDataOrigin, test.origin);
        const uint64_t size = texture->dataSize.get();
        // A copy made before the handover, to compare with the original bytes once the texture is
        // gone.
        const std::vector<uint8_t> loaded = bytesAt(*texture, size);
        const uint8_t *bytes = texture->data.get();
        std::shared_ptr<void> owner = texture->takeImageData();
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(texture->imageDataOrigin, Texture::ImageDataOrigin::Unknown);
        // After the handover the origin is Unknown, the same as for data set from outside, so a
        // second call has nothing to give and returns null.
        EXPECT_EQ(texture->takeImageData(), nullptr) << "handed over once";
        texture.reset();
        // Reads through the old pointer, which is valid only because the owner is still in scope.
        // The owner frees the texels at the end of this iteration.
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), loaded);
    }

    uint8_t outside[16] = {};
    Texture2D texture;
    texture.data.set(outside);
    EXPECT_EQ(texture.takeImageData(), nullptr);
    // The refused handover also leaves the pointer in place, so the texture goes on showing the
    // outside data.
    EXPECT_EQ(texture.data.get(), outside);
}

TEST_F(TextureTest, SamePathTwiceLoadsOnce)
{
    Texture2D texture;
    const std::string file = png();
    texture.setSourcePath(file);
    // The address is kept as well as the counts: a second load would free this buffer and set a
    // new one.
    uint8_t *const loaded = texture.data.get();
    int changes = 0;
    int statusChanges = 0;
    // Connected after the first load, so both counters see the second call alone.
    texture.changed.connect([&] { ++changes; });
    texture.status.valueChanged.connect([&] { ++statusChanges; });
    texture.setSourcePath(file);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(statusChanges, 0);
    EXPECT_EQ(texture.data.get(), loaded);
}

TEST_F(TextureTest, DataLengthIsCurrentWhenTheDataChangeIsAnnounced)
{
    Texture2D texture;
    std::vector<std::pair<bool, uint64_t>> seen; // (data set, its length) at each announcement
    // Reads the length inside the announcement, as a listener would that copies the texels at
    // once. The length therefore has to be updated before the data pointer is.
    texture.data.valueChanged.connect([&](uint8_t *bytes) { seen.emplace_back(bytes != nullptr, texture.dataSize.get()); });
    texture.setSourcePath(png());
    texture.setSourcePath(tiff());

    // Data from outside replaces the loaded image, which is freed, and has no recorded length.
    uint8_t outside[16] = {};
    // The outside pointer replaces the image in one step: a single announcement, with no null in
    // between as there is when a new file is loaded.
    texture.data.set(outside);
    EXPECT_EQ(texture.imageDataOrigin, Texture::ImageDataOrigin::Unknown);
    using Seen = std::vector<std::pair<bool, uint64_t>>;
    // The PNG arrives with 4 * 2 * 4 = 32 bytes, the reload first clears to null and 0, the TIFF
    // brings 3 * 2 * 4 = 24, and the outside data has length 0.
    EXPECT_EQ(seen, (Seen{ { true, 32 }, { false, 0 }, { true, 24 }, { true, 0 } }));
}

// A bound property takes its value from its binding and refuses to be written, so the load throws
// when it tries to store its texels, and the exception passes out of setSourcePath.
TEST_F(TextureTest, BoundDataStopsTheLoad)
{
    Texture2D texture;
    VelBindings::Property<uint8_t *> source{ nullptr };
    texture.data.setUpdater(VelBindings::makeBinding(source));
    EXPECT_THROW(texture.setSourcePath(png()), VelBindings::ReadOnlyProperty);
    // The value still comes from the binding's source, which is null, so none of the decoded image
    // shows through.
    EXPECT_EQ(texture.data.get(), nullptr);
    // The exact status after the exception is left open; what matters is that the texture does not
    // claim to be loaded.
    EXPECT_NE(texture.status.get(), Texture::Loaded);
}

} // namespace
