/*
 * Stores a render target's kind and device; the derived targets do the rest.
 */
#include <Brisel/gui/render/render_target.h>

namespace Brisel {

RenderTarget::RenderTarget(uint32_t kind, VelGpu::Device *device)
    : kind(kind)
    , device(device)
{
}

RenderTarget::~RenderTarget() = default;

} // namespace Brisel
