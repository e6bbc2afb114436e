#pragma once

#include <glm/vec2.hpp>

#include <cstdint>

namespace VelGpu {
class Device;
class Instance;
class Surface;
} // namespace VelGpu

namespace tav::brisel {

// A drawable area in pixels; x and y are 0 for a whole window.
struct SurfaceRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    friend bool operator==(const SurfaceRect &, const SurfaceRect &) = default;
};

// The window the stereo scene draws into, independent of any window system. The shell implements
// it on its render window; the renderer and the scene elements keep plain pointers to it and never
// own it. Everything is called on the GUI thread.
class BriselWindow
{
public:
    virtual ~BriselWindow() = default;

    // The size the swapchain has now, in pixels: a resize is seen by the very next call, and a
    // minimised window reports 0 by 0. Valid once createDevice has run.
    virtual uint32_t width() const = 0;
    virtual uint32_t height() const = 0;
    virtual SurfaceRect surfaceRect() const = 0;
    // The mouse cursor in the same pixels, origin at the top left, y growing downwards.
    virtual glm::vec2 cursorPosition() const = 0;
    // The scale factor of the screen the window is on.
    virtual float devicePixelRatio() const = 0;

    // Owned by the window, the same objects for its whole life.
    virtual VelGpu::Instance *gpuInstance() = 0;
    virtual VelGpu::Surface *surface() = 0;
    // A device able to present to surface(); empty when no suitable GPU exists. Called once.
    virtual VelGpu::Device createDevice() = 0;

protected:
    BriselWindow() = default;
    BriselWindow(const BriselWindow &) = default;
    BriselWindow &operator=(const BriselWindow &) = default;
};

} // namespace tav::brisel
