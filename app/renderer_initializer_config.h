/*
 * Turns a parsed configuration into the initializer's state: plain values are copied into members
 * that later openings, seeks and mouse control read, and each configured key becomes a function
 * handed to the main window. The defaults for camera mappings are a separate step that fills in
 * only an empty list, so it has to come after the load. The key functions go through the
 * controllers or the renderer at the time of the press, never through values captured from those
 * objects earlier.
 */
#pragma once

// The configuration file: background colour, root folder, layout suffixes, thresholds, seek steps,
// key mappings and camera mappings.

#include <app/configuration_file.h>
#include <app/main_window.h>
#include <app/renderer_initializer.h>

#include <controllers/camera_controller.h>
#include <controllers/scene_controller.h>
#include <controllers/video_controller.h>

#include <QtCore/QDebug>
#include <QtCore/QUrl>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tav::qt {

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::loadJSONConfig(const std::optional<ConfigurationFile> &configuration)
{
    // Set before the early return, so the browser gets a root folder even without a configuration
    // file.
    m_scene->setRootFolder(QUrl::fromLocalFile(browserRootFolder(configuration)));
    // Without a file the members keep their initial values, such as seek steps of 1.0 and 10.0,
    // thresholds of 3.0 and 0.5, and no autoplay.
    if (!configuration)
        return;

    m_backgroundColor = configuration->backgroundColor;
    // openFile matches file names against these three lists, so they must be loaded before the
    // first opening.
    m_sideBySideSuffixes = configuration->sideBySideSuffixes;
    m_topBottomSuffixes = configuration->topBottomSuffixes;
    m_stretchSuffixes = configuration->stretchSuffixes;
    m_sideBySideThreshold = configuration->sideBySideThreshold;
    m_topBottomThreshold = configuration->topBottomThreshold;
    m_slowSeekOffset = configuration->slowSeekOffset;
    m_fastSeekOffset = configuration->fastSeekOffset;
    m_autoplayVideo = configuration->autoplayVideo;

    std::vector<KeyMapping> keyMappings;
    keyMappings.reserve(configuration->keyMappings.size());
    // Each action is built once here and owned by its mapping; nothing keeps a reference to the
    // configuration.
    for (const ConfiguredKey &key : configuration->keyMappings)
        keyMappings.push_back({ key.key, key.modifiers, [action = keyActionFunction(key)] {
                                   // Keys arrive inside Qt's event delivery, which no exception may cross.
                                   try {
                                       action();
                                   } catch (const std::exception &error) {
                                       reportHandlerFailure("configured key action", error);
                                   }
                               } });
    m_mainWindow->setKeyMappings(keyMappings);

    // Replaces the whole list, possibly with an empty one, which addDefaultCameraMappings then
    // fills.
    m_cameraMappings = configuration->cameraMappings;
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::addDefaultCameraMappings()
{
    if (m_cameraMappings.empty())
        m_cameraMappings = defaultCameraMappings();
}

template<typename Window, typename Renderer>
std::function<void()> RendererInitializer<Window, Renderer>::keyActionFunction(const ConfiguredKey &key)
{
    // The offsets and the current file are read when the key is pressed.
    switch (key.action) {
    case KeyAction::NextFolder:
        return [this] {
            qDebug("NextFolder Action");
            Q_EMIT m_scene->nextFolder();
        };
    case KeyAction::PrevFolder:
        return [this] {
            qDebug("PrevFolder Action");
            Q_EMIT m_scene->prevFolder();
        };
    case KeyAction::NextItem:
        return [this] {
            qDebug("NextItem Action");
            Q_EMIT m_scene->nextItem();
        };
    case KeyAction::PrevItem:
        return [this] {
            qDebug("PrevItem Action");
            Q_EMIT m_scene->prevItem();
        };
    case KeyAction::ToggleVideoPause:
        return [this] {
            qDebug("Toggle Video Pause");
            if (m_scene->isVideo())
                m_video->setPaused(!m_video->paused());
        };
    case KeyAction::VideoSeekForwardSlow:
        return [this] {
            qDebug("Video Seek Forward Slow");
            // sceneRenderer() is null until the scene exists and again after the main window
            // closes; the key then does nothing.
            if (Renderer *renderer = sceneRenderer(); renderer && m_scene->isVideo())
                renderer->seekForward(m_slowSeekOffset);
        };
    case KeyAction::VideoSeekBackwardSlow:
        return [this] {
            qDebug("Video Seek Backward Slow");
            // The step has the same sign in both directions: with an offset of 2.5, forward and
            // backward both receive 2.5, and the method called decides the direction.
            if (Renderer *renderer = sceneRenderer(); renderer && m_scene->isVideo())
                renderer->seekBackward(m_slowSeekOffset);
        };
    case KeyAction::VideoSeekForwardFast:
        return [this] {
            qDebug("Video Seek Forward Fast");
            if (Renderer *renderer = sceneRenderer(); renderer && m_scene->isVideo())
                renderer->seekForward(m_fastSeekOffset);
        };
    case KeyAction::VideoSeekBackwardFast:
        return [this] {
            qDebug("Video Seek Backward Fast");
            if (Renderer *renderer = sceneRenderer(); renderer && m_scene->isVideo())
                renderer->seekBackward(m_fastSeekOffset);
        };
    case KeyAction::VideoRestartFromBeginning:
        return [this] {
            qDebug("Video Restart");
            if (!m_scene->isVideo())
                return;
            // A paused video resumes on restart. The path is played directly rather than through
            // openFile, so the per-file values and the sidecar stay as they are.
            m_video->setPaused(false);
            if (Renderer *renderer = sceneRenderer())
                renderer->playVideo(m_currentAssetPath);
        };
    case KeyAction::SwitchEyes:
        return [this] {
            qDebug("Switching Eyes");
            // This is the user's swap, which updateFlipped combines with the file's: if the file's
            // is on and the user's off, the eyes are swapped, and one press turns both on and ends
            // the swap.
            m_cameraController->setFlipped(!m_cameraController->flipped());
        };
    case KeyAction::SelectFolder:
        // Name and position are copied because key is a reference that need not outlive this call.
        return [this, name = key.actionName, position = key.position] {
            qDebug() << name << "Action";
            Q_EMIT m_scene->selectFolder(position);
        };
    case KeyAction::SelectItem:
        return [this, name = key.actionName, position = key.position] {
            qDebug() << name << "Action";
            Q_EMIT m_scene->selectItem(position);
        };
    }
    // Reached only for a value outside the cases. Calling the empty function throws
    // std::bad_function_call, which the wrapper in loadJSONConfig catches and reports.
    return {};
}

} // namespace tav::qt
