// Photos in the program's render window on Xvfb and lavapipe, in a 1920 x 1080 window.
//
// PhotoRedraw/<step>: the redraws of a 3840 x 1080 side-by-side photo: step 0 a wheel step (the
// zoom goes between 1.1 and 1.2, the picture is filtered), step 1 a redraw of the picture as
// fitted (each eye's half maps one to one onto its layer), each frame drawn and presented before
// the next is asked for. Reference: the same redraws of the same picture as a paused video. Goal:
// at most 1.5x. cpu_ms_per_frame is the processor time of the whole process per frame.
//
// PhotoRedrawSamples/<step>: the same redraws of the photo, against the draw they replace:
// four samples a pixel (the reference).
//
// PhotoKeyToFirstFrame: a 12000 x 4000 JPEG from the moment it is asked for to its first frame
// presented, the photo before it of the same size, as when paging. Reference: libjpeg decoding the
// file alone into memory already in use. Goal: at most 2x.
#include "program_renderer.h"

#include <app/brisel_gui_application.h>
#include <app/brisel_renderer_qt.h>
#include <app/brisel_window_qt.h>

#include <renderer/brisel/stereo_render_algorithm.h>
#include <renderer/brisel/video_renderer_interface.h>

#include <test_videos.h>
#include <xvfb_display.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QMetaObject>

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int WindowWidth = 1920;
constexpr int WindowHeight = 1080;


double processMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A picture of varied texels, so that the encoder and the decoder have work, the eyes apart.
std::vector<uint8_t> pattern(int width, int height, int seed)
{
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        uint8_t *row = rgb.data() + size_t(y) * size_t(width) * 3;
        for (int x = 0; x < width; ++x) {
            row[x * 3] = uint8_t((x * 3 + y + seed) & 0xff);
            row[x * 3 + 1] = uint8_t(((x ^ y) + seed * 7) & 0xff);
            row[x * 3 + 2] = uint8_t((x / 7 + y / 5 + seed * 13) & 0xff);
        }
    }
    return rgb;
}

std::filesystem::path writeJpeg(const std::filesystem::path &path, int width, int height, int seed)
{
    const std::vector<uint8_t> rgb = pattern(width, height, seed);
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    jpeg_stdio_dest(&compress, file);
    compress.image_width = JDIMENSION(width);
    compress.image_height = JDIMENSION(height);
    compress.input_components = 3;
    compress.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 90, TRUE);
    jpeg_start_compress(&compress, TRUE);
    while (compress.next_scanline < compress.image_height) {
        JSAMPROW row = const_cast<uint8_t *>(rgb.data()) + size_t(compress.next_scanline) * size_t(width) * 3;
        jpeg_write_scanlines(&compress, &row, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    std::fclose(file);
    return path;
}

// libjpeg's decode of a file into RGBA rows already in memory, as the program's decode writes them.
void decodeJpeg(const std::filesystem::path &path, std::vector<uint8_t> &rgba)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot read " + path.string());
    jpeg_decompress_struct decompress{};
    jpeg_error_mgr errors{};
    decompress.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompress);
    jpeg_stdio_src(&decompress, file);
    jpeg_read_header(&decompress, TRUE);
    decompress.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&decompress);
    const size_t pitch = size_t(decompress.output_width) * 4;
    rgba.resize(pitch * decompress.output_height);
    while (decompress.output_scanline < decompress.output_height) {
        JSAMPROW rows[16];
        for (int i = 0; i < 16; ++i)
            rows[i] = rgba.data() + std::min<size_t>(decompress.output_scanline + i, decompress.output_height - 1) * pitch;
        jpeg_read_scanlines(&decompress, rows, 16);
    }
    jpeg_finish_decompress(&decompress);
    jpeg_destroy_decompress(&decompress);
    std::fclose(file);
}

const OkrelTest::TemporaryFolder &folder()
{
    static const OkrelTest::TemporaryFolder made;
    return made;
}

struct ProgramWindow {
    ProgramWindow()
    {
        renderer = OkrelBenchmark::showProgramRenderer(window, camera, WindowWidth, WindowHeight);
        renderer->setProperty("side_by_side", true);
    }
    ~ProgramWindow() { renderer.reset(); }

    void frame() { OkrelBenchmark::renderOneFrame(*renderer); }

    // Runs Qt's loop until the photo asked for is taken, preparing its GPU image when asked.
    void waitForPhoto()
    {
        while (!renderer->imageLoadFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        renderer->finishImageLoad();
    }

    void startPhoto(const std::filesystem::path &path)
    {
        renderer->startImageLoad(path, [] { QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}); });
    }

    struct ApplicationFirst {
        ApplicationFirst() { OkrelBenchmark::programApplication(); }
    } applicationFirst;
    BriselWindowQt window;
    tav::OrbitalStereoCamera camera;
    std::unique_ptr<BriselRendererQt> renderer;
};

// Steps of the redraw: the zoom alternates (a wheel step), or nothing changes (the picture as fitted).
void redraws(benchmark::State &state, ProgramWindow &program)
{
    const bool zoomSteps = state.range(0) == 0;
    for (int i = 0; i < 5; ++i)
        program.frame();
    const float zooms[] = { 1.1f, 1.2f };
    size_t step = 0;
    const double processorStart = processMilliseconds();
    for (auto _ : state) {
        if (zoomSteps)
            program.renderer->setProperty("image_zoom", zooms[step++ & 1]);
        program.frame();
    }
    state.counters["cpu_ms_per_frame"] = (processMilliseconds() - processorStart) / double(state.iterations());
}

const std::filesystem::path &redrawPhoto()
{
    static const std::filesystem::path written = writeJpeg(folder().file("redraw.jpg"), 3840, 1080, 1);
    return written;
}

void photoRedraws(benchmark::State &state, Brisel::RenderAlgorithm::SamplesCount samples)
{
    ProgramWindow program;
    program.startPhoto(redrawPhoto());
    program.waitForPhoto();
    program.renderer->algorithm()->samples.set(samples);
    redraws(state, program);
}

void PhotoRedraw(benchmark::State &state)
{
    photoRedraws(state, Brisel::RenderAlgorithm::SamplesCount::Samples1);
}
BENCHMARK(PhotoRedraw)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void PhotoRedraw_Reference(benchmark::State &state)
{
    const std::filesystem::path video = folder().file("redraw.mp4");
    if (!std::filesystem::exists(video)) {
        OkrelTest::TestVideo made;
        made.codec = AV_CODEC_ID_H264;
        made.width = 3840;
        made.height = 1080;
        made.frameCount = 5;
        made.detailed = true;
        OkrelTest::writeTestVideo(video, made);
    }
    ProgramWindow program;
    program.renderer->setProperty("pause_video", true);
    program.renderer->playVideo(video);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto waits = [&] {
        const tav::brisel::StereoRenderAlgorithm *algorithm = program.renderer->algorithm();
        const tav::brisel::VideoRendererInterface *videoRenderer = algorithm ? algorithm->videoRenderer() : nullptr;
        return !videoRenderer || videoRenderer->waitsForPicture();
    };
    while (waits() && std::chrono::steady_clock::now() < deadline)
        program.frame();
    if (waits()) {
        state.SkipWithError("the video showed no picture");
        return;
    }
    redraws(state, program);
}
BENCHMARK(PhotoRedraw_Reference)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void PhotoRedrawSamples(benchmark::State &state)
{
    photoRedraws(state, Brisel::RenderAlgorithm::SamplesCount::Samples1);
}
BENCHMARK(PhotoRedrawSamples)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void PhotoRedrawSamples_Reference(benchmark::State &state)
{
    photoRedraws(state, Brisel::RenderAlgorithm::SamplesCount::Samples4);
}
BENCHMARK(PhotoRedrawSamples_Reference)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

const std::vector<std::filesystem::path> &largePhotos()
{
    static const std::vector<std::filesystem::path> written = [] {
        std::vector<std::filesystem::path> paths;
        for (int seed : { 1, 2 })
            paths.push_back(writeJpeg(folder().file("large_" + std::to_string(seed) + ".jpg"), 12000, 4000, seed));
        return paths;
    }();
    return written;
}

void PhotoKeyToFirstFrame(benchmark::State &state)
{
    ProgramWindow program;
    size_t next = 0;
    // The first photos make the memory that the later ones reuse, as paging does.
    for (int i = 0; i < 2; ++i) {
        program.startPhoto(largePhotos()[next++ % 2]);
        program.waitForPhoto();
        program.frame();
    }
    for (auto _ : state) {
        program.startPhoto(largePhotos()[next++ % 2]);
        program.waitForPhoto();
        program.frame();
    }
}
BENCHMARK(PhotoKeyToFirstFrame)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void PhotoKeyToFirstFrame_Reference(benchmark::State &state)
{
    std::vector<uint8_t> rgba;
    decodeJpeg(largePhotos()[0], rgba);
    size_t next = 0;
    for (auto _ : state) {
        decodeJpeg(largePhotos()[next++ % 2], rgba);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(PhotoKeyToFirstFrame_Reference)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
