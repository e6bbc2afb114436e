/*
 * Brackets an algorithm's life on a renderer. install() makes one render-finished semaphore per
 * frame in flight, runs initialize() and then registers the mesh and ray tracing renderers.
 * uninstall() unregisters them before the resources go and drops the semaphores last. The renderer
 * pointer must be set before either call.
 */
#include <Brisel/gui/render/algorithm/render_algorithm.h>

#include <Brisel/gui/render/renderer.h>

#include <VelGpu/device.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

namespace Brisel {

RenderAlgorithm::RenderAlgorithm()
    : logger(VelUtils::Logger::logger("render algorithm", spdlog::level::debug))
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
