/*
 * Turns the frame rate and the number of drawn vertices into coloured text and shows them, with
 * the GPU's name, in an ImGui window. createImGuiOverlay installs a callback that reads the
 * current values each time it draws. It keeps plain pointers to the engine, the algorithm and the
 * vertex counter, so all three must outlive the overlay.
 */
#include <renderer/brisel/brisel_renderer_internal.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/gui/render/algorithm/imgui_overlay.h>
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/adapter.h>
#include <VelGpu/device.h>

#include <imgui.h>

#include <cinttypes>
#include <cstdio>

namespace tav::brisel {

namespace Private {

namespace {

constexpr StatisticsColor green{ 0, 255, 0, 255 };
constexpr StatisticsColor yellow{ 255, 255, 0, 255 };
constexpr StatisticsColor red{ 255, 0, 0, 255 };

// Dividing by a float keeps the fraction: 255 becomes 1.0, whereas an integer division would turn
// every value below 255 into 0.
ImVec4 toImGui(const StatisticsColor &color)
{
    return ImVec4(color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, color[3] / 255.0f);
}

// The name of the GPU the algorithm renders with; empty before the algorithm is installed.
const char *gpuName(Brisel::StereoForwardAlgorithm *algorithm)
{
    Brisel::Renderer *renderer = algorithm->renderer;
    VelGpu::Device *device = renderer ? renderer->device() : nullptr;
    VelGpu::Adapter *adapter = device ? device->adapter() : nullptr;
    return adapter ? adapter->properties().deviceName.c_str() : "";
}

} // namespace

// The limits belong to the better class: 60.0 is green, 59.9 and 30.0 are yellow, 29.9 is red. A
// NaN fails both tests and is red.
StatisticsColor frameRateColor(double fps)
{
    if (fps >= 60.0)
        return green;
    if (fps >= 30.0)
        return yellow;
    return red;
}

// Here a limit belongs to the worse class: 249999 is green, 250000 is yellow and 500000 is red.
StatisticsColor drawnVerticesColor(uint64_t drawnVertices)
{
    if (drawnVertices < 250000)
        return green;
    if (drawnVertices < 500000)
        return yellow;
    return red;
}

// At 60 fps this gives "16.67 ms/frame (60.0 fps)".
std::string frameRateText(double fps)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f ms/frame (%.1f fps)", 1000.0 / fps, fps);
    return text;
}

std::string drawnVerticesText(uint64_t drawnVertices)
{
    // Room enough for any count: at most 20 digits, 15 further characters and the terminator.
    char text[64];
    std::snprintf(text, sizeof(text), "%" PRIu64 " Drawn Vertices", drawnVertices);
    return text;
}

} // namespace Private

Brisel::ImGui::Overlay *createImGuiOverlay(BriselWindow *, Brisel::AspectEngine *engine,
                                           Brisel::StereoForwardAlgorithm *algorithm, const uint64_t &drawnVertices)
{
    // The lambda copies this pointer, not the number, so the overlay shows the count of the
    // moment. The caller must pass a lasting variable, not a temporary.
    const uint64_t *vertices = &drawnVertices;
    return algorithm->createChild<Brisel::ImGui::Overlay>([engine, algorithm, vertices](ImGuiContext *context) {
        ::ImGui::SetCurrentContext(context);
        ::ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f), ImGuiCond_Always);
        ::ImGui::SetNextWindowSize(ImVec2(0.0f, 0.0f), ImGuiCond_FirstUseEver);
        ::ImGui::Begin("Varnholt Brisel", nullptr,
                       ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize);
        ::ImGui::Text("GPU: %s", Private::gpuName(algorithm));

        // Read once, so that the colour and the text describe the same value.
        const double fps = engine->fps.get();
        ::ImGui::PushStyleColor(ImGuiCol_Text, Private::toImGui(Private::frameRateColor(fps)));
        ::ImGui::TextUnformatted(Private::frameRateText(fps).c_str());
        ::ImGui::PopStyleColor();

        ::ImGui::PushStyleColor(ImGuiCol_Text, Private::toImGui(Private::drawnVerticesColor(*vertices)));
        ::ImGui::TextUnformatted(Private::drawnVerticesText(*vertices).c_str());
        ::ImGui::PopStyleColor();
        ::ImGui::End();
    });
}

} // namespace tav::brisel
