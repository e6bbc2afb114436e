#pragma once

// Opening media files and folders, the root-folder dialog and the current file's sidecar.

#include <app/renderer_initializer.h>

namespace tav::qt {

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::openFile(const QUrl &)
{
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::openRootFolderDialog()
{
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::saveMetaInfo()
{
}

} // namespace tav::qt
