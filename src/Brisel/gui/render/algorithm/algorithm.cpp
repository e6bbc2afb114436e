#include <Brisel/gui/render/algorithm/algorithm.h>

#include <Brisel/gui/render/renderer.h>

#include <VelGpu/device.h>

namespace Brisel {

RenderAlgorithm::RenderAlgorithm()
{
    objectName = "Render Algorithm";
}

RenderAlgorithm::~RenderAlgorithm() = default;

void RenderAlgorithm::createFrameSemaphores()
{
    renderFinishedSemaphores.reserve(FramesInFlight);
    for (uint32_t frame = 0; frame < FramesInFlight; ++frame)
        renderFinishedSemaphores.push_back(renderer->device()->createGpuSemaphore({}));
}

void RenderAlgorithm::destroyFrameSemaphores()
{
    renderFinishedSemaphores.clear();
}

void RenderAlgorithm::install()
{
    createFrameSemaphores();
    initialize();
    renderer->registerMeshRenderers();
    renderer->registerRayTracingRenderers();
}

void RenderAlgorithm::uninstall()
{
    renderer->unregisterMeshRenderers();
    renderer->unregisterRayTracingRenderers();
    releaseResources();
    destroyFrameSemaphores();
}

} // namespace Brisel
