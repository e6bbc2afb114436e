// Showing a stereo photograph: the path change of the stereo image entity for a 4096 x 2048
// side-by-side PNG, against the framework's texture loading the same file alone. The entity must
// add nothing noticeable: no second decode or copy of the pixels.
#include <renderer/brisel/brisel_window.h>
#include <renderer/brisel/stereo_image.h>

#include <Brisel/gui/texture.h>

#include <VelGpu/device.h>

#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class FixedWindow : public tav::brisel::BriselWindow
{
public:
    uint32_t width() const override { return 1920; }
    uint32_t height() const override { return 1080; }
    tav::brisel::SurfaceRect surfaceRect() const override { return { 0.0f, 0.0f, 1920.0f, 1080.0f }; }
    glm::vec2 cursorPosition() const override { return glm::vec2(0.0f); }
    float devicePixelRatio() const override { return 1.0f; }
    VelGpu::Instance *gpuInstance() override { return nullptr; }
    VelGpu::Surface *surface() override { return nullptr; }
    VelGpu::Device createDevice() override { return {}; }
};

// Two files of the same picture, so that each iteration's path is a change.
const std::vector<std::string> &pictures()
{
    static const std::vector<std::string> paths = [] {
        const int width = 4096;
        const int height = 2048;
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = static_cast<uint8_t>((i * 7) ^ (i >> 12));
        std::vector<std::string> written;
        for (const char *name : { "okrel_stereo_image_a.png", "okrel_stereo_image_b.png" }) {
            const std::string path = (std::filesystem::temp_directory_path() / name).string();
            stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4);
            written.push_back(path);
        }
        return written;
    }();
    return paths;
}

void ShowSideBySidePicture(benchmark::State &state)
{
    FixedWindow window;
    tav::brisel::StereoImage image(1, &window);
    image.sideBySide.set(true);
    size_t next = 0;
    for (auto _ : state) {
        image.path.set(pictures()[next++ % 2]);
        benchmark::DoNotOptimize(image.aspectRatio.get());
    }
    if (image.aspectRatio.get() != 2.0f)
        state.SkipWithError("the picture did not load");
}
BENCHMARK(ShowSideBySidePicture)->Unit(benchmark::kMillisecond);

void ShowSideBySidePicture_Reference(benchmark::State &state)
{
    Brisel::Texture2D texture;
    size_t next = 0;
    for (auto _ : state) {
        texture.setSourcePath(pictures()[next++ % 2]);
        benchmark::DoNotOptimize(texture.width.get());
    }
    if (texture.status.get() != Brisel::Texture::Loaded)
        state.SkipWithError("the picture did not load");
}
BENCHMARK(ShowSideBySidePicture_Reference)->Unit(benchmark::kMillisecond);

} // namespace
