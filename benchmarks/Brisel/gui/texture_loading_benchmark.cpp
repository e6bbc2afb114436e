// Loading 2048 x 2048 images through Texture2D against the bare decoders on the same files: a PNG
// against stb_image, a TIFF against libtiff, a BC1 DDS with every level against reading the file.
#include <Brisel/gui/texture.h>

#include "dds_writer.h"
#include "image_files.h"

#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <tiffio.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Width and height of the test images. The level count given to the DDS below depends on it.
constexpr uint32_t extent = 2048;

// A photograph-like image: smooth gradients with some noise, so that compression neither wins
// everything nor nothing.
std::vector<uint8_t> imageTexels()
{
    // The fixed seed gives the same noise, and so the same files to decode, on every run.
    std::mt19937 random(7);
    std::vector<uint8_t> rgba(size_t(extent) * extent * 4);
    for (uint32_t y = 0; y < extent; ++y) {
        for (uint32_t x = 0; x < extent; ++x) {
            uint8_t *texel = rgba.data() + (size_t(y) * extent + x) * 4;
            const uint8_t noise = uint8_t(random() & 7);
            // Red and green run from 0 to 255 across the image before the noise is added, and the
            // cast keeps the low 8 bits: x = 2047 with noise 7 gives 262, stored as 6. Blue has no
            // noise and tops out at 4094 / 16 = 255.
            texel[0] = uint8_t(x / 8 + noise);
            texel[1] = uint8_t(y / 8 + noise);
            texel[2] = uint8_t((x + y) / 16);
            texel[3] = 255;
        }
    }
    return rgba;
}

// The files, written once per run into a folder of the process.
struct Files {
    // The process id keeps two runs at the same time out of each other's folder. This member must
    // stay declared before the three paths, because members are initialised in declaration order
    // and the paths are built from it.
    std::filesystem::path dir = std::filesystem::temp_directory_path()
            / ("brisel_texture_benchmark_" + std::to_string(::getpid()));
    std::string png = (dir / "image.png").string();
    std::string tiff = (dir / "image.tiff").string();
    std::string dds = (dir / "image.dds").string();

    Files()
    {
        std::filesystem::create_directories(dir);
        const std::vector<uint8_t> rgba = imageTexels();
        OkrelTest::writePng(png, int(extent), int(extent), rgba);
        OkrelTest::writeTiff(tiff, extent, extent, rgba);
        OkrelTest::DdsDescription bc1;
        bc1.fourCC = OkrelTest::ddsFourCC("DXT1");
        bc1.width = extent;
        bc1.height = extent;
        // The full chain from 2048 down to 1 texel: 2048 is 2 to the power 11, which makes 12
        // levels. A change of the extent needs a matching change here.
        bc1.levels = 12;
        // BC1 packs 4 x 4 texels into 8 bytes, so the top level is 512 x 512 blocks, or 2 MiB.
        bc1.blockBytes = 8;
        bc1.blockSize = 4;
        OkrelTest::writeDds(dds, bc1);
    }
    ~Files() { std::filesystem::remove_all(dir); }
};

const Files &files()
{
    // Made on the first call and destroyed at program exit, which removes the folder. The
    // benchmarks call this before their timing loops, so writing the files is not part of the
    // measured time.
    static const Files instance;
    return instance;
}

std::vector<uint8_t> readFile(const std::string &path)
{
    // Opened at the end so that tellg gives the file size; the read then starts again from the
    // beginning.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(size_t(file.tellg()));
    file.seekg(0);
    file.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

void loadThroughTexture(benchmark::State &state, const std::string &path)
{
    for (auto _ : state) {
        // A new texture per iteration makes each pass load from the path again instead of meeting
        // data the object already holds.
        Brisel::Texture2D texture;
        texture.setSourcePath(path);
        if (texture.status.get() != Brisel::Texture::Loaded)
            state.SkipWithError("the image did not load");
        benchmark::DoNotOptimize(texture.data.get());
    }
}

void LoadPng(benchmark::State &state)
{
    loadThroughTexture(state, files().png);
}
BENCHMARK(LoadPng)->Unit(benchmark::kMillisecond);

void LoadPng_Reference(benchmark::State &state)
{
    const std::string &path = files().png;
    for (auto _ : state) {
        const std::vector<uint8_t> bytes = readFile(path);
        int width = 0, height = 0, channels = 0;
        // The final 4 asks for RGBA output whatever the file stores; the file's own channel count
        // goes to channels. The file read and the free are inside the timed loop too.
        stbi_uc *pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}
BENCHMARK(LoadPng_Reference)->Unit(benchmark::kMillisecond);

void LoadTiff(benchmark::State &state)
{
    loadThroughTexture(state, files().tiff);
}
BENCHMARK(LoadTiff)->Unit(benchmark::kMillisecond);

void LoadTiff_Reference(benchmark::State &state)
{
    const std::string &path = files().tiff;
    for (auto _ : state) {
        TIFF *tiff = TIFFOpen(path.c_str(), "r");
        uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        std::vector<uint32_t> raster(size_t(width) * height);
        // The raster holds one packed 32-bit RGBA value per pixel. The orientation asks for the
        // top row first, where libtiff's plain RGBA read starts at the bottom left, and the 0 lets
        // decoding go on after an error.
        TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0);
        benchmark::DoNotOptimize(raster.data());
        TIFFClose(tiff);
    }
}
BENCHMARK(LoadTiff_Reference)->Unit(benchmark::kMillisecond);

void LoadBc1Dds(benchmark::State &state)
{
    loadThroughTexture(state, files().dds);
}
BENCHMARK(LoadBc1Dds)->Unit(benchmark::kMillisecond);

// BC1 blocks can be used by a GPU as they are, so the baseline has no decoding step: it is the
// cost of bringing the whole file, all levels included, into memory.
void LoadBc1Dds_Reference(benchmark::State &state)
{
    const std::string &path = files().dds;
    for (auto _ : state) {
        std::vector<uint8_t> bytes = readFile(path);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(LoadBc1Dds_Reference)->Unit(benchmark::kMillisecond);

} // namespace
