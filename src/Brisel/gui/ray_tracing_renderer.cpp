/*
 * Funnels changes of entity, mesh and material into the one changed signal and announces
 * destruction while the members still exist.
 */
#include "ray_tracing_renderer.h"

namespace Brisel {

RayTracingRenderer::RayTracingRenderer()
{
    const auto announce = [this] { changed.emit(this); };
    entity.valueChanged.connect(announce);
    mesh.valueChanged.connect(announce);
    material.valueChanged.connect(announce);
}

RayTracingRenderer::~RayTracingRenderer()
{
    aboutToBeDestroyed.emit(this);
}

} // namespace Brisel
