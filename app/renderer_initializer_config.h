#pragma once

// The configuration file: background colour, root folder, layout suffixes, thresholds, seek steps,
// key mappings and camera mappings.

#include <app/renderer_initializer.h>

namespace tav::qt {

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::loadJSONConfig()
{
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::addDefaultCameraMappings()
{
}

} // namespace tav::qt
