#pragma once

#include <VelBindings/signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace VelGpu {
class Device;
}

namespace Brisel {

class OffscreenRenderTarget;
class SwapchainRenderTarget;

// What both target managers share: they own their targets in creation order and announce every
// target they are about to release (renderTargetRemoved) and every target they have (re)created
// (renderTargetAdded), so the installed algorithm can drop and rebuild what it made on it. All on
// the engine's thread.
template<typename Target>
class RenderTargetManager
{
public:
    // Destroys the targets in list order, without signals and without release: their GPU objects
    // go at once. The renderer removes every target first.
    ~RenderTargetManager();
    RenderTargetManager(const RenderTargetManager &) = delete;
    RenderTargetManager &operator=(const RenderTargetManager &) = delete;

    // With a zero width or height (a minimised window), returns the target untouched. Otherwise
    // waits for the device, announces the removal, releases and re-creates the target at the new
    // size, and announces it added. When create throws, the exception passes through; the target
    // stays listed, released, and is not announced as added.
    Target *recreateRenderTarget(Target *target, uint32_t width, uint32_t height, float scaleFactor, uint32_t layers,
                                 uint32_t flags);
    // Announces the removal, releases the target and destroys it; a target not listed here is
    // ignored. Does not wait for the device: the renderer does before it removes targets.
    void removeRenderTarget(Target *target);
    // In creation order.
    std::vector<Target *> renderTargets() const;

    VelBindings::Signal<Target *> renderTargetRemoved;
    VelBindings::Signal<Target *> renderTargetAdded;

protected:
    RenderTargetManager(VelGpu::Device *device, const std::string &loggerName);

    // Creates the new target; on success lists and announces it. When create throws, the target is
    // destroyed and the exception passes through.
    Target *addRenderTarget(std::unique_ptr<Target> target, uint32_t width, uint32_t height, float scaleFactor,
                            uint32_t layers, uint32_t flags);

    VelGpu::Device *m_device = nullptr;
    std::shared_ptr<spdlog::logger> m_logger;
    std::vector<std::unique_ptr<Target>> m_targets;
};

extern template class RenderTargetManager<SwapchainRenderTarget>;
extern template class RenderTargetManager<OffscreenRenderTarget>;

} // namespace Brisel
