#pragma once

#include <renderer/brisel/top_view_camera.h>

#include <Brisel/gui/render/algorithm/algorithm.h>

#include <VelGpu/handle.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Brisel {
class AbstractLens;
class AspectEngine;
class StereoForwardAlgorithm;
namespace ImGui {
class Overlay;
}
} // namespace Brisel

namespace tav::brisel {

class BriselWindow;

// The statistics window: GPU name, frame time and rate, drawn vertices. Owned by the algorithm;
// its drawing function reads the engine's frame rate, the device's name and drawnVertices, which
// must outlive it.
Brisel::ImGui::Overlay *createImGuiOverlay(BriselWindow *window, Brisel::AspectEngine *engine,
                                           Brisel::StereoForwardAlgorithm *algorithm, const uint64_t &drawnVertices);

namespace Private {

// The host's way to ask for a frame from another thread; the lock keeps a wake that is being
// replaced from running on.
struct FrameWake {
    std::mutex mutex;
    std::function<void()> wake;
    // Set by a wake that needs a frame at once (an import's end); a video's wake needs one only
    // when its frame is due, which BriselRenderer::answerFrameWake asks the video.
    std::atomic<bool> frameWanted = false;

    bool isSet()
    {
        const std::lock_guard lock(mutex);
        return static_cast<bool>(wake);
    }
    void call()
    {
        frameWanted = true;
        callForVideo();
    }
    void callForVideo()
    {
        const std::lock_guard lock(mutex);
        if (wake)
            wake();
    }
};

// Where the stereo pair is drawn and how it reaches the window, from the surface's layer count.
struct RenderTargetChoice {
    std::vector<Brisel::RenderTargetRef> targets;
    uint64_t stereoIndex = 0;
    uint64_t presentIndex = 0;
    int32_t compositingMode = 0;
    bool twoLayerPresentation = false;
};

// A surface with two or more layers takes both eyes as they are; otherwise the eyes are drawn
// into a two-layer offscreen image and composed side by side into the swapchain.
RenderTargetChoice chooseRenderTargets(uint32_t maxImageArrayLayers, VelGpu::Handle<VelGpu::Surface_t> surface,
                                       std::shared_ptr<Brisel::WindowExtentWatcher> presentWatcher,
                                       std::shared_ptr<Brisel::WindowExtentWatcher> stereoWatcher);

// The top-view camera's orthographic box: left to -left, bottom to -bottom.
void applyTopViewProjection(Brisel::AbstractLens &lens, const TopViewCameraProjInfo &info);

// The statistics window's lines and their colours (R, G, B, A bytes).
using StatisticsColor = std::array<uint8_t, 4>;
StatisticsColor frameRateColor(double fps);
StatisticsColor drawnVerticesColor(uint64_t drawnVertices);
std::string frameRateText(double fps);
std::string drawnVerticesText(uint64_t drawnVertices);

} // namespace Private

} // namespace tav::brisel
