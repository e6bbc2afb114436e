#include "overlay.h"

namespace Brisel {

AbstractOverlay::AbstractOverlay()
{
    objectName = "Overlay";
}

AbstractOverlay::~AbstractOverlay()
{
    aboutToBeDestroyed.emit(this);
}

AbstractOverlayRenderer::AbstractOverlayRenderer(AbstractOverlay *overlay, Renderer *renderer)
    : overlay(overlay)
    , renderer(renderer)
{
    if (overlay)
        m_overlayDestruction = overlay->aboutToBeDestroyed.connect([this](AbstractOverlay *) { this->overlay = nullptr; });
}

// The owned connection disconnects; after the overlay's destruction that finds its signal gone.
AbstractOverlayRenderer::~AbstractOverlayRenderer() = default;

} // namespace Brisel
