#pragma once

#include <Brisel/gui/render/render_target_manager.h>

namespace VelGpuUtils {
class ResourceDeleter;
}

namespace Brisel {

class OffscreenRenderTarget;

// Owns the offscreen targets, each known by an integer id (the position of its entry in the
// algorithm's list of wanted targets), on behalf of the renderer. Every target hands its released
// images to the manager's deferred deleter.
class OffscreenRenderAreaManager : public RenderTargetManager<OffscreenRenderTarget>
{
public:
    // resourceDeleter: the deleter of the thread that renders; it must outlive the manager.
    OffscreenRenderAreaManager(VelGpu::Device *device, VelGpuUtils::ResourceDeleter *resourceDeleter);

    // Makes, lists and announces a target; the size is not checked (see OffscreenRenderTarget::create).
    OffscreenRenderTarget *createRenderTarget(int id, uint32_t width, uint32_t height, float scaleFactor,
                                              uint32_t layers, uint32_t flags);
    // The first target made with that id, or null.
    OffscreenRenderTarget *renderTarget(int id) const;

private:
    VelGpuUtils::ResourceDeleter *m_resourceDeleter = nullptr;
};

} // namespace Brisel
