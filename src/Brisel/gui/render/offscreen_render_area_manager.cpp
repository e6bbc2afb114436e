/*
 * Makes offscreen targets that all share the manager's device and deferred deleter, and finds them
 * again by walking the list held by the base class.
 */
#include <Brisel/gui/render/offscreen_render_area_manager.h>

#include <Brisel/gui/render/offscreen_render_target.h>

namespace Brisel {

OffscreenRenderAreaManager::OffscreenRenderAreaManager(VelGpu::Device *device,
                                                       VelGpuUtils::ResourceDeleter *resourceDeleter)
    : RenderTargetManager(device, "offscreen renderarea manager")
    , m_resourceDeleter(resourceDeleter)
{
}

OffscreenRenderTarget *OffscreenRenderAreaManager::createRenderTarget(int id, uint32_t width, uint32_t height,
                                                                      float scaleFactor, uint32_t layers,
                                                                      uint32_t flags)
{
    // The constructor only stores the deleter and the id and allocates no image, so size, scale,
    // layers and flags travel separately through addRenderTarget.
    return addRenderTarget(std::make_unique<OffscreenRenderTarget>(m_device, m_resourceDeleter, id), width, height,
                           scaleFactor, layers, flags);
}

OffscreenRenderTarget *OffscreenRenderAreaManager::renderTarget(int id) const
{
    // Ids are compared, not used as indices, so they may have gaps or come in any order.
    for (const std::unique_ptr<OffscreenRenderTarget> &target : m_targets)
        if (target->id() == id)
            return target.get();
    return nullptr;
}

} // namespace Brisel
