// What the program benchmarks share: a private Xvfb and the program's application (with the
// program's heap setting), the GLB models written once per run into a temporary folder beside the
// executable, and the program's real renderer in its render window.
#pragma once

#include <app/brisel_renderer_qt.h>
#include <app/brisel_window_qt.h>

#include <renderer/brisel/stereo_camera.h>

#include "raw_stereo_draw.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace OkrelBenchmark {

struct TriangleMesh;

using Clock = std::chrono::steady_clock;

// How long an open may take to show its model. A time, not a count of frames: while a large model's
// buffers are faulted in, frames are put off every few milliseconds, and twenty of them passed before
// the million triangles of the OBJ were ready.
constexpr double ShowLimitSeconds = 60.0;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The in-process scene's render window's size, which is also each eye's: the stereo target follows
// the window. The program's own process draws each eye larger (program_benchmark_fresh_process.cpp).
constexpr int WindowWidth = 960;
constexpr int WindowHeight = 540;

// Starts the X server and the application once; afterwards a no-op.
void startApplication();

// The model of one million triangles: a UV sphere of radius 1 about the origin.
const TriangleMesh &millionTriangleMesh();
const std::filesystem::path &millionTriangleFile();
// The same model as an OBJ file (positions, normals and faces).
const std::filesystem::path &millionTriangleObjFile();
const std::filesystem::path &oneTriangleFile();
// The folder of the executable's copy of the program's compiled shaders.
std::filesystem::path programShaderFolder();

// The program's renderer in its shown window, looking at the origin from 3 units away.
class ProgramScene
{
public:
    ProgramScene();
    ~ProgramScene();

    // One pass of Qt's loop that renders one frame.
    void frame();
    void waitUntilIdle();
    // The last frame drew the loaded model: its mesh renderer has a pipeline and its mesh is on
    // the GPU.
    bool modelShown() const;
    // Puts the pointer over the middle of the window.
    void pointAtMiddle();
    // Puts the pointer at a point of the window and runs Qt's loop until the window has heard of
    // the move, as the frame it asks for would; false when it did not within a second.
    bool pointAt(int x, int y);
    // Makes the window this large, the camera's aspect ratio with it, and draws frames until the
    // stereo target has each eye at that size; false when none did within a limit.
    bool resize(int width, int height);
    // Loads the file and renders frames until one shows it; false when none did within a limit.
    bool openAndShow(const std::filesystem::path &file);

    RawStereoTarget stereoTarget() const;
    // The main camera's eyes for a view of this width / height, with the lens's vertical field of
    // view: the scene's own shape, or another size a reference draws at.
    std::array<RawEye, 2> eyes(float aspectRatio) const;
    BriselRendererQt &renderer() { return *m_renderer; }

private:
    BriselWindowQt m_window;
    tav::OrbitalStereoCamera m_camera;
    std::unique_ptr<BriselRendererQt> m_renderer;
};

// Made once (printing the run's conditions) and kept for the run.
ProgramScene &programScene();

// The renderer's stereo target: its format, samples, clear colour and each eye's size in device pixels.
RawStereoTarget stereoTargetOf(const BriselRendererQt &renderer);

// Whether the renderer's last frame drew its loaded model: a mesh renderer of the model has a
// pipeline and its mesh is on the GPU.
bool modelShownBy(const BriselRendererQt &renderer);

// The reference draw on programScene()'s device, made once: the scene's stereo target and eyes.
RawStereoDraw &rawDraw();
// The same with each eye drawn at another size (the scene's format and samples, its eyes with that
// aspect ratio), made once per size.
RawStereoDraw &rawDraw(uint32_t width, uint32_t height);
// Assimp's import of the model with the loader's flags, then one frame of the raw draw; skips with
// a message when the import does not give the million triangles. Counter import_ms.
void measureImportAndRawFrame(benchmark::State &state, const std::filesystem::path &model, RawStereoDraw &draw);

struct OpenTimes {
    double total = 0; // from the load request to the end of the first frame showing the model
    double load = 0; // loadModel alone: import, conversion, entities
    int frames = 0; // frames until the model was shown
};

// One open of the file, timed from the load request to the end of the frame that first shows it;
// nothing when no frame showed it within a limit.
std::optional<OpenTimes> timedOpen(ProgramScene &scene, const std::filesystem::path &file);

} // namespace OkrelBenchmark
