/*
 * Owns a list of render targets and takes each through creation, re-creation and removal, telling
 * listeners at the points where they must drop or rebuild what they made on it. A removal is
 * announced while the target's GPU objects still exist, an addition only once the new ones do.
 */
#include <Brisel/gui/render/render_target_manager.h>

#include <Brisel/gui/render/offscreen_render_target.h>
#include <Brisel/gui/render/swapchain_render_target.h>

#include <VelGpu/device.h>
#include <VelUtils/logger.h>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace Brisel {

template<typename Target>
RenderTargetManager<Target>::RenderTargetManager(VelGpu::Device *device, const std::string &loggerName)
    : m_device(device)
    , m_logger(VelUtils::Logger::logger(loggerName, spdlog::level::warn))
{
}

template<typename Target>
RenderTargetManager<Target>::~RenderTargetManager()
{
    // The loop fixes the order from first to last, which the vector's own destructor does not
    // promise.
    for (std::unique_ptr<Target> &target : m_targets)
        target.reset();
}

template<typename Target>
Target *RenderTargetManager<Target>::addRenderTarget(std::unique_ptr<Target> target, uint32_t width, uint32_t height,
                                                     float scaleFactor, uint32_t layers, uint32_t flags)
{
    target->create(width, height, scaleFactor, layers, flags);
    // The pointer stays valid when the vector grows, because the vector moves only the owning
    // pointers, not the targets.
    Target *added = m_targets.emplace_back(std::move(target)).get();
    renderTargetAdded.emit(added);
    return added;
}

template<typename Target>
Target *RenderTargetManager<Target>::recreateRenderTarget(Target *target, uint32_t width, uint32_t height,
                                                          float scaleFactor, uint32_t layers, uint32_t flags)
{
    if (!target || width == 0 || height == 0)
        return target;
    // Frames in flight may still use the images that are about to be released.
    m_device->waitUntilIdle();
    renderTargetRemoved.emit(target);
    target->release();
    target->create(width, height, scaleFactor, layers, flags);
    renderTargetAdded.emit(target);
    return target;
}

template<typename Target>
void RenderTargetManager<Target>::removeRenderTarget(Target *target)
{
    const auto found = std::find_if(m_targets.begin(), m_targets.end(),
                                    [target](const std::unique_ptr<Target> &listed) { return listed.get() == target; });
    if (found == m_targets.end())
        return;
    renderTargetRemoved.emit(target);
    target->release();
    // This destroys the target, so the caller's pointer dangles from here on.
    m_targets.erase(found);
}

template<typename Target>
std::vector<Target *> RenderTargetManager<Target>::renderTargets() const
{
    std::vector<Target *> targets;
    targets.reserve(m_targets.size());
    for (const std::unique_ptr<Target> &target : m_targets)
        targets.push_back(target.get());
    return targets;
}

// The member definitions are visible only here, so a manager for another target type needs its own
// instantiation, paired with an extern declaration in the header.
template class RenderTargetManager<SwapchainRenderTarget>;
template class RenderTargetManager<OffscreenRenderTarget>;

} // namespace Brisel
