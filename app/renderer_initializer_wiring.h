/*
 * Joins the side menu's controllers, the stereo camera, the 3D mouse and the renderer into one
 * running program. A controller's change signal runs a guarded handler, which sets either a camera
 * property or a keyed renderer property; the camera's own signals then tell the renderer and the
 * 3D mouse of a changed view. The renderer answers through keyed notifications, which mostly end
 * in a controller, so that the menu and the picture agree. Order matters at the start:
 * controllers, connections and configuration first, then the renderer's aspects, and only then the
 * initial values. A loaded scene later sets scale, camera, planes, navigation box and focus in
 * that sequence.
 */
#pragma once

// The renderer initializer's construction, its connections, the renderer's reports and the camera
// placement on a newly loaded model.

#include <app/configuration_file.h>
#include <app/main_window.h>
#include <app/process_end.h>
#include <app/renderer_initializer.h>
#include <app/side_menu.h>
#include <app/window_event_watcher.h>

#include <controllers/app_style.h>
#include <controllers/camera_controller.h>
#include <controllers/cursor_controller.h>
#include <controllers/misc_controller.h>
#include <controllers/scene_controller.h>
#include <controllers/space_mouse_controller.h>
#include <controllers/video_controller.h>
#include <navigation/spacemouse.h>
#include <renderer/brisel/renderer_callback.h>
#include <renderer/brisel/shared_enums.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>

#include <glm/vec4.hpp>

#include <optional>
#include <type_traits>
#include <utility>

namespace tav::qt {

// The file is read while the arguments are built, before any member exists. The other constructor
// takes the content as a value, so a caller with a configuration at hand needs no file.
template<typename Window, typename Renderer>
RendererInitializer<Window, Renderer>::RendererInitializer(MainWindow *mainWindow, Window *window,
                                                           const SpacemouseFactory &makeSpacemouse)
    // Read from the working directory, where the program is started.
    : RendererInitializer(mainWindow, window, readConfigurationFile(QStringLiteral("config.json")), makeSpacemouse)
{
}

// If this constructor throws, the class's destructor does not run, but the members already built
// are destroyed. That is why the connections sit in a holder that disconnects in its own
// destructor.
template<typename Window, typename Renderer>
RendererInitializer<Window, Renderer>::RendererInitializer(MainWindow *mainWindow, Window *window,
                                                           const std::optional<ConfigurationFile> &configuration,
                                                           const SpacemouseFactory &makeSpacemouse)
    : m_mainWindow(mainWindow)
    , m_renderWindow(window->window())
{
    m_watcher = std::make_unique<WindowEventWatcher>(mainWindow);
    // A filter on the application object sees the events of every object in the main thread, so
    // the watcher needs no filter on each window. Qt drops a filter whose object is destroyed, so
    // nothing has to remove it.
    QCoreApplication::instance()->installEventFilter(m_watcher.get());

    // Reports also come from inside a frame that Qt's event loop runs: a failing one ends the loop
    // instead of unwinding through Qt.
    m_renderer = std::make_unique<Renderer>(window, m_camera, [this](std::string_view key, std::any value) {
        try {
            onRendererNotification(key, std::move(value));
        } catch (const std::exception &error) {
            // A value of another type than its key expects comes here too, as std::bad_any_cast is
            // a std::exception: it is logged and the event loop ends with exit code 1.
            reportHandlerFailure("onRendererNotification", error);
        }
    });

    // The controllers belong to the menu's side and are only pointed to here. They are fetched
    // before the look, the connections and the initial values, which all go through them.
    const SideMenu *menu = mainWindow->sideMenu();
    m_scene = menu->sceneController();
    m_cameraController = menu->cameraController();
    m_cursor = menu->cursorController();
    m_misc = menu->miscController();
    m_spaceMouse = menu->spaceMouseController();
    m_video = menu->videoController();
    m_style = menu->style();

    applyApplicationLook(*mainWindow, *m_style);

    // These two connections carry camera changes to the renderer. The handlers further down
    // therefore only set camera properties and make no renderer call of their own for them.
    m_camera.viewChanged.connect([this] { onViewChanged(); });
    m_camera.projectionChanged.connect([this] { onProjectionChanged(); });

    // One bounds object is handed to both the 3D mouse and the renderer. placeCameraOnScene writes
    // into it and does not make a new one, which the holders would not see.
    m_modelNavParameters = std::make_shared<ModelNavParameters>();
    // An empty factory, or one that returns null, leaves the program without a 3D mouse. The uses
    // outside connectSpacemouse's handlers test the pointer first.
    if (makeSpacemouse)
        m_spacemouse = makeSpacemouse(&m_camera, m_modelNavParameters);
    if (m_spacemouse) {
        m_spacemouse->setUserPivot(true);
        // Enabled means the navigation object exists, whether or not a driver answered.
        m_spaceMouse->setEnabled(true);
        connectSpacemouse();
        // The device's fit button fits as the key C does. Both live as long as the initializer.
        m_spacemouse->setFitAction([camera = m_cameraController] { Q_EMIT camera->viewAll(); });
        // Connected is a separate state from enabled: it follows what the listener reports, so it
        // can change while the program runs.
        m_spacemouse->setDeviceListener(
                [spaceMouse = m_spaceMouse](bool present) { spaceMouse->setConnected(present); });
    }

    connectWindowAndCamera();
    connectMisc();
    connectVideoAndCursor();

    // The configuration is loaded before the clear colour is built from m_backgroundColor, as the
    // renderer gets that colour once, with its aspects. The default mouse mappings are added after
    // the configured ones.
    loadJSONConfig(configuration);
    addDefaultCameraMappings();

    const glm::vec4 clearColor(m_backgroundColor[0], m_backgroundColor[1], m_backgroundColor[2], m_backgroundColor[3]);
    m_renderer->createAspects(m_modelNavParameters, clearColor);
    // The flag goes up once the aspects exist and before the first values are pushed.
    // setRendererProperty drops a value when sceneRenderer() gives null, so the pushing cannot
    // move ahead of this.
    m_sceneCreated = true;

    pushInitialValues();
    // Replaces the percent that stands in the camera's focus distance by a world distance. With
    // planes at 0.1 and 100.1, a pop-out of 0 and 50 percent, that is 0.1 + 100 * 0.5 = 50.1. No
    // model has been placed yet, so the eye distance is left alone.
    updateFocusDistance();
    m_renderer->viewAll();
}

template<typename Window, typename Renderer>
RendererInitializer<Window, Renderer>::~RendererInitializer()
{
    // The members go in reverse order, the connections first; a report made while the renderer is
    // destroyed leaves it alone.
    m_sceneCreated = false;
}

// Connects a signal to a handler that may throw. The handler takes either all of the signal's
// arguments or none; one that takes just some of them does not compile. The name is kept as a bare
// pointer for the life of the connection, so it has to be a string literal or something that lives
// as long.
template<typename Window, typename Renderer>
template<typename Sender, typename Signal, typename Handler>
void RendererInitializer<Window, Renderer>::connectHandler(Sender *sender, Signal signal, const char *name,
                                                           Handler handler)
{
    auto guarded = [name, handler = std::move(handler)](auto... arguments) {
        try {
            // The lambda is not mutable, so its copy of the handler is const and the test asks
            // about a const Handler. A mutable handler lambda would therefore be refused.
            if constexpr (std::is_invocable_v<const Handler &, decltype(arguments)...>)
                handler(arguments...);
            else
                handler();
        } catch (const std::exception &error) {
            reportHandlerFailure(name, error);
        }
    };
    // The direct connection runs the handler inside the emit. Mouse and wheel events are passed as
    // pointers that are good only during delivery, and handleAspectRatioReport counts on its
    // setters' handlers having finished when the setters return. With the sender as context, the
    // connection also ends when the sender goes.
    m_connections.add(QObject::connect(sender, signal, sender, std::move(guarded), Qt::DirectConnection));
}

// Called only when a 3D mouse was made, since both handlers use m_spacemouse without a test.
template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::connectSpacemouse()
{
    connectHandler(m_spaceMouse, &SpaceMouseController::sensitivityChanged, "SpaceMouseController::sensitivityChanged",
                   [this](float sensitivity) { m_spacemouse->setSensitivity(sensitivity); });
    connectHandler(m_spaceMouse, &SpaceMouseController::trackingChanged, "SpaceMouseController::trackingChanged",
                   [this](bool tracking) { m_spacemouse->setTracking(tracking); });
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::connectWindowAndCamera()
{
    WindowEventWatcher *watcher = m_watcher.get();
    connectHandler(watcher, &WindowEventWatcher::close, "WindowEventWatcher::close", [this] { closeRenderer(); });
    connectHandler(watcher, &WindowEventWatcher::scrollEvent, "WindowEventWatcher::scrollEvent",
                   [this](QWheelEvent *event) {
                       // The media type is asked at each event, not at connection time, so one
                       // connection serves models and images and a switch takes effect with the
                       // next event.
                       if (m_scene->isModel())
                           handleModelWheelEvent(event);
                       else
                           handleImageWheelEvent(event);
                   });
    connectHandler(m_mainWindow, &MainWindow::onScreenshot, "MainWindow::onScreenshot", [this] {
        // The callback is a plain function without a captured this, so handing over the picture
        // needs nothing of the initializer.
        if (Renderer *renderer = sceneRenderer())
            renderer->screenshot(&putImageOnClipboard);
    });
    connectHandler(watcher, &WindowEventWatcher::mouseEvent, "WindowEventWatcher::mouseEvent", [this](QMouseEvent *event) {
        if (m_scene->isModel())
            handleModelMouseEvent(event);
        else
            handleImageMouseEvent(event);
    });
    connectHandler(m_renderWindow, &QWindow::widthChanged, "QWindow::widthChanged", [this] { updateAspectRatio(); });
    connectHandler(m_renderWindow, &QWindow::heightChanged, "QWindow::heightChanged", [this] { updateAspectRatio(); });

    CameraController *camera = m_cameraController;
    // The focus percent, the pop-out and both separation settings feed one calculation, so each of
    // their signals repeats the whole of it. It can set the controller's eye distance, whose
    // signal then reaches updateEyeDistance. With a focus at 10, a divider of 50 and a model scale
    // of 2, the controller gets 0.1 and the camera 0.2, a fiftieth of 10, unless the controller's
    // limits cut in.
    connectHandler(camera, &CameraController::focusDistanceChanged, "CameraController::focusDistanceChanged",
                   [this] { updateFocusDistance(); });
    connectHandler(camera, &CameraController::popOutChanged, "CameraController::popOutChanged",
                   [this] { updateFocusDistance(); });
    connectHandler(camera, &CameraController::separationBasedOnFocusDistanceChanged,
                   "CameraController::separationBasedOnFocusDistanceChanged", [this] { updateFocusDistance(); });
    connectHandler(camera, &CameraController::separationBasedOnFocusDistanceDividerChanged,
                   "CameraController::separationBasedOnFocusDistanceDividerChanged", [this] { updateFocusDistance(); });
    connectHandler(camera, &CameraController::fovChanged, "CameraController::fovChanged",
                   [this](float fov) { m_camera.fov.set(fov); });
    connectHandler(camera, &CameraController::flippedChanged, "CameraController::flippedChanged", [this] {
        updateFlipped();
        saveMetaInfo();
    });
    connectHandler(m_misc, &MiscController::flipEyesForAssetChanged, "MiscController::flipEyesForAssetChanged", [this] {
        updateFlipped();
        saveMetaInfo();
    });
    connectHandler(camera, &CameraController::eyeDistanceChanged, "CameraController::eyeDistanceChanged",
                   [this](float) { updateEyeDistance(); });
    connectHandler(camera, &CameraController::displayModeChanged, "CameraController::displayModeChanged",
                   [this](CameraController::DisplayMode mode) {
                       // The menu's enum and the renderer's are joined by number alone, so their
                       // enumerators have to keep matching values. The same holds for the stereo
                       // mode below.
                       setRendererProperty("display_mode", static_cast<DisplayMode>(mode));
                   });
    connectHandler(camera, &CameraController::stereoModeChanged, "CameraController::stereoModeChanged",
                   [this](CameraController::StereoMode mode) { m_camera.mode.set(static_cast<StereoCamera::Mode>(mode)); });
    connectHandler(camera, &CameraController::showAutoFocusAreaChanged, "CameraController::showAutoFocusAreaChanged",
                   [this] { updateFocusAreaVisibility(); });
    connectHandler(camera, &CameraController::showFocusPlaneChanged, "CameraController::showFocusPlaneChanged",
                   [this](bool show) { setRendererProperty("show_focus_plane", show); });
    connectHandler(camera, &CameraController::autoFocusChanged, "CameraController::autoFocusChanged",
                   [this](bool autoFocus) {
                       setRendererProperty("auto_focus", autoFocus);
                       updateFocusAreaVisibility();
                   });
}

// Values that belong to the open file go through setFileValueProperty and are followed by
// saveMetaInfo. The frustum view, wireframe and statistics switches go straight to the renderer
// and save nothing.
template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::connectMisc()
{
    MiscController *misc = m_misc;
    connectHandler(misc, &MiscController::frustumViewEnabledChanged, "MiscController::frustumViewEnabledChanged",
                   [this](bool enabled) { setRendererProperty("frustum_view_enabled", enabled); });
    connectHandler(misc, &MiscController::wireframeEnabledChanged, "MiscController::wireframeEnabledChanged",
                   [this](bool enabled) { setRendererProperty("wireframe_enabled", enabled); });
    // A frame packing the user picks holds over the one the aspect ratio would give.
    connectHandler(misc, &MiscController::sideBySideChanged, "MiscController::sideBySideChanged", [this](bool sideBySide) {
        // This also runs when handleAspectRatioReport sets the layout itself; that method turns
        // the flag back on afterwards. The top-bottom handler works the same way.
        m_aspectRatioAutodetect = false;
        setFileValueProperty("side_by_side", sideBySide);
        saveMetaInfo();
    });
    connectHandler(misc, &MiscController::topBottomChanged, "MiscController::topBottomChanged", [this](bool topBottom) {
        m_aspectRatioAutodetect = false;
        setFileValueProperty("top_bottom", topBottom);
        saveMetaInfo();
    });
    connectHandler(misc, &MiscController::stretchChanged, "MiscController::stretchChanged", [this](bool stretch) {
        setFileValueProperty("stretch", stretch);
        saveMetaInfo();
    });
    connectHandler(misc, &MiscController::showRenderStatsChanged, "MiscController::showRenderStatsChanged",
                   [this](bool show) { setRendererProperty("show_render_stats", show); });
    connectHandler(misc, &MiscController::evGainChanged, "MiscController::evGainChanged", [this](float gain) {
        setFileValueProperty("ev_gain", gain);
        saveMetaInfo();
    });
    connectHandler(misc, &MiscController::lightIntensityChanged, "MiscController::lightIntensityChanged",
                   [this](float intensity) {
                       setFileValueProperty("light_intensity", intensity);
                       saveMetaInfo();
                   });
    connectHandler(misc, &MiscController::contrastChanged, "MiscController::contrastChanged", [this](float contrast) {
        setFileValueProperty("contrast", contrast);
        saveMetaInfo();
    });
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::connectVideoAndCursor()
{
    VideoController *video = m_video;
    // The end of a video comes through here as well: the video_ended notification pauses the
    // controller, and its change signal passes the pause on to the renderer.
    connectHandler(video, &VideoController::pausedChanged, "VideoController::pausedChanged",
                   [this](bool paused) { setRendererProperty("pause_video", paused); });
    // The menu's seek buttons take the slow step; the fast one is for configured keys.
    connectHandler(video, &VideoController::seekForward, "VideoController::seekForward",
                   [this] { setRendererProperty("seek_forward", m_slowSeekOffset); });
    connectHandler(video, &VideoController::seekBackward, "VideoController::seekBackward",
                   [this] { setRendererProperty("seek_backward", m_slowSeekOffset); });
    connectHandler(video, &VideoController::seekAt, "VideoController::seekAt",
                   [this](double seconds) { setRendererProperty("seek_at", seconds); });

    CursorController *cursor = m_cursor;
    connectHandler(cursor, &CursorController::displayModeChanged, "CursorController::displayModeChanged",
                   [this] { updateCursorVisibility(); });
    connectHandler(cursor, &CursorController::cursorChanged, "CursorController::cursorChanged",
                   [this](CursorType type) { setRendererProperty("cursor_type", type); });
    connectHandler(cursor, &CursorController::cursorScaleChanged, "CursorController::cursorScaleChanged",
                   [this](float scale) { setRendererProperty("cursor_scale_factor", scale); });
    connectHandler(cursor, &CursorController::cursorTintChanged, "CursorController::cursorTintChanged",
                   [this](const QColor &tint) { setRendererProperty("cursor_color", colorComponents(tint)); });

    // The signal is shared by the key and the 3D mouse's fit button. Both views are reset whatever
    // is shown, so an image opened after a model does not come up with an old zoom.
    connectHandler(m_cameraController, &CameraController::viewAll, "CameraController::viewAll", [this] {
        if (Renderer *renderer = sceneRenderer())
            renderer->viewAll();
        resetImageView();
    });
    connectHandler(m_scene, &SceneController::OpenLoadModelDialog, "SceneController::OpenLoadModelDialog",
                   [this] { openRootFolderDialog(); });
    connectHandler(m_scene, &SceneController::OpenFile, "SceneController::OpenFile",
                   [this](const QUrl &url) { openFile(url); });
    // A release after the switch goes to the other media type's handler, which knows nothing of
    // the drag.
    connectHandler(m_scene, &SceneController::isModelChanged, "SceneController::isModelChanged", [this] { endDrag(); });
}

// Change signals tell only of later changes, so the saved settings are read once here. A newly
// connected setting that the renderer must know from the start needs a line here besides its
// handler.
template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::pushInitialValues()
{
    updateAspectRatio();
    updateEyeDistance();
    // The percent stands in until the focus update turns it into a world distance.
    m_camera.focusDistance.set(m_cameraController->focusDistance());
    m_camera.fov.set(m_cameraController->fov());
    m_camera.mode.set(static_cast<StereoCamera::Mode>(m_cameraController->stereoMode()));
    updateFlipped();

    setRendererProperty("frustum_view_enabled", m_misc->frustumViewEnabled());
    setRendererProperty("wireframe_enabled", m_misc->wireframeEnabled());
    updateFocusAreaVisibility();
    setRendererProperty("show_focus_plane", m_cameraController->showFocusPlane());
    setRendererProperty("auto_focus", m_cameraController->autoFocus());
    setRendererProperty("display_mode", static_cast<DisplayMode>(m_cameraController->displayMode()));
    setRendererProperty("cursor_color", colorComponents(m_cursor->cursorTint()));
    setRendererProperty("cursor_scale_factor", m_cursor->scaleFactor());
    // A saved "system cursor only" hides the 3D cursor from the start.
    updateCursorVisibility();
    // The cast gives std::any the same type that the cursorChanged handler sends, so the key
    // carries one type on both ways.
    setRendererProperty("cursor_type", static_cast<CursorType>(m_cursor->cursor()));
    setRendererProperty("show_render_stats", m_misc->showRenderStats());
    setRendererProperty("ev_gain", m_misc->evGain());
    setRendererProperty("light_intensity", m_misc->lightIntensity());
    setRendererProperty("contrast", m_misc->contrast());
    setRendererProperty("pause_video", m_video->paused());
}

// Without a renderer the value is dropped, not kept for later. std::any holds the exact type
// passed in and converts nothing: seek_at travels as a double, cursor_scale_factor as a float, and
// a changed argument type changes what the receiver has to cast to.
template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::setRendererProperty(std::string_view key, std::any value)
{
    if (Renderer *renderer = sceneRenderer())
        renderer->setProperty(key, std::move(value));
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::onViewChanged()
{
    // A change made while the block is set is passed on to neither the renderer nor the 3D mouse,
    // and nothing here catches up on it afterwards.
    if (m_camera.viewChangedBlocked.get())
        return;
    if (Renderer *renderer = sceneRenderer())
        renderer->updateCameraView();
    if (m_spacemouse)
        m_spacemouse->viewChanged();
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::onProjectionChanged()
{
    if (Renderer *renderer = sceneRenderer())
        renderer->updateCameraProjection();
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::updateAspectRatio()
{
    // A window without area (a dock pushed against it, a minimised one) has no aspect ratio; the
    // camera keeps the last one rather than a projection of infinities.
    const int width = m_renderWindow->width();
    const int height = m_renderWindow->height();
    if (width > 0 && height > 0)
        m_camera.aspectRatio.set(static_cast<float>(width) / static_cast<float>(height));
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::updateFocusAreaVisibility()
{
    // The area shows only with both settings on, so the change signals of both lead here.
    setRendererProperty("show_focus_area", m_cameraController->showAutoFocusArea() && m_cameraController->autoFocus());
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::updateCursorVisibility()
{
    // The test goes by the mode's number: 0 and 1 show the 3D cursor, higher ones hide it.
    // Reordering the controller's modes would change which of them show it.
    if (Renderer *renderer = sceneRenderer())
        renderer->setCursorVisible(static_cast<int>(m_cursor->displayMode()) <= 1);
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::closeRenderer()
{
    // The pointer is null before the renderer goes, so nothing reaches it while it is destroyed.
    m_sceneCreated = false;
    // Its teardown waits until the GPU has drawn every frame, seconds for a large model's frame on
    // a processor device: a renderer still drawing stays, and the program ends around it.
    if (m_renderer && m_renderer->framesDrawnWithin(CloseFrameWait))
        m_renderer.reset();
    else
        m_rendererLeftDrawing = m_renderer != nullptr;
    // quit only asks the event loop to end and then returns, so the handler that led here still
    // finishes. It is reached whether or not the renderer could be destroyed.
    QCoreApplication::quit();
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::updateFlipped()
{
    if (m_fileValuesHeld)
        return;
    // Two flips cancel out: an asset marked as flipped, viewed with the camera's flip on, is shown
    // unflipped. While file values are held, the camera keeps the state it had.
    m_camera.flipped.set(m_misc->flipEyesForAsset() != m_cameraController->flipped());
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::setFocusDistanceFromWorld(float distance)
{
    // The distance goes by way of the controller's percent, whose change signal brings it to the
    // camera. With planes at 0.1 and 100.1, a distance of 25.1 becomes 25 percent and comes back
    // as 25.1, or as 27.61 with a pop-out of 10. Distances outside the planes are clamped to 0 or
    // 100 percent.
    m_cameraController->setFocusDistance(
            focusPercentFromWorld(distance, m_camera.nearPlane.get(), m_camera.farPlane.get()));
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::resetImageView()
{
    // The drag ends first. Were it still on, the next move would measure from the zeroed last
    // position and shift the image that was just centred.
    endDrag();
    m_imageZoom = 1.0f;
    m_imageTranslation = { 0.0f, 0.0f };
    m_lastDragPosition = { 0.0f, 0.0f };
    setRendererProperty("image_zoom", m_imageZoom);
    setRendererProperty("image_translation", m_imageTranslation);
}

// Takes the renderer's reports by key. Each key has one exact value type, and a mismatch throws to
// the guard around the callback; a key not listed here is ignored.
template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::onRendererNotification(std::string_view key, std::any value)
{
    if (key == "auto_focus_distance") {
        // Auto focus takes the same way as a focus set by hand, so the controller's percent
        // follows it.
        setFocusDistanceFromWorld(std::any_cast<float>(value));
    } else if (key == "scene_loaded") {
        placeCameraOnScene();
    } else if (key == "is_loading") {
        m_importing = std::any_cast<bool>(value);
        showWorkingSign();
    } else if (key == "frame_overdue") {
        m_frameOverdue = std::any_cast<bool>(value);
        showWorkingSign();
    } else if (key == "update_stereo_mode_based_on_aspect_ratio") {
        handleAspectRatioReport(std::any_cast<float>(value));
    } else if (key == "video_duration") {
        m_video->setDuration(std::any_cast<double>(value));
    } else if (key == "current_video_timestamp") {
        m_video->setCurrentTimestamp(std::any_cast<double>(value));
    } else if (key == "video_decoder_running") {
        m_video->setIsDecoding(std::any_cast<bool>(value));
    } else if (key == "video_ended") {
        // The last picture stays with the play button showing: play starts the video again.
        if (std::any_cast<bool>(value))
            m_video->setPaused(true);
    } else if (key == "video_failed") {
        reportVideoFailure(QString::fromStdString(std::any_cast<std::string>(value)));
    }
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::showWorkingSign()
{
    // An import that ends while a frame is overdue leaves the sign on, and the other way round.
    const bool working = m_importing || m_frameOverdue;
    // The controller's loading state tells whether the sign is already on, so one wait cursor is
    // pushed however the two reports overlap. If loading starts, a frame falls overdue, loading
    // ends and the frame arrives, the cursor is set at the first step and removed at the last.
    // Removal goes by shape, as a drag's cursor may lie on top.
    if (working == m_scene->isLoading())
        return;
    m_scene->setIsLoading(working);
    if (working)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        removeOverrideCursor(Qt::WaitCursor);
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::handleAspectRatioReport(float ratio)
{
    // Files whose sidecar or name gives a layout, or whose layout the user picked, keep it.
    if (!m_aspectRatioAutodetect)
        return;
    qInfo("Using Aspect Ratio stereo content auto detection");
    // With thresholds of, say, 3 and 1, two 16:9 pictures side by side (3.56) count as side by
    // side, two stacked ones (0.89) as top-bottom, and a plain 1.78 as neither, which clears both.
    const bool sideBySide = ratio >= m_sideBySideThreshold;
    const bool topBottom = ratio <= m_topBottomThreshold;
    // The layout found is the file's own, as the next opening finds it again: it needs no sidecar.
    // The sidecar is written once, with both values set.
    if (m_sidecarDefaults.contains(QLatin1String("side_by_side"))) {
        m_sidecarDefaults.insert(QLatin1String("side_by_side"), sideBySide);
        m_sidecarDefaults.insert(QLatin1String("top_bottom"), topBottom);
    }
    // Nor is it a pick of the user's: the next report is followed as well.
    const QString sidecarPath = std::exchange(m_sidecarPath, QString());
    // A setter that changes its value runs the menu's handler at once, which turns auto detection
    // off and calls saveMetaInfo while the sidecar path is empty. The path and the flag are
    // therefore put back only after both setters.
    m_misc->setSideBySide(sideBySide);
    m_misc->setTopBottom(topBottom);
    m_sidecarPath = sidecarPath;
    m_aspectRatioAutodetect = true;
    saveMetaInfo();
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::placeCameraOnScene()
{
    Renderer *renderer = sceneRenderer();
    if (!renderer)
        return;
    // The scale comes first, as the eye distances below are multiplied by it. A model of 4 by 2 by
    // 1 has scale 4, so a controller value of 0.05 means 0.2 in the scene.
    m_modelScale = modelScale(renderer->sceneSize());
    // Has to be set before the focus is: updateFocusDistance derives the eye distance only once
    // this is true.
    m_cameraOnModel = true;
    // The eye distance the focus on the model's centre will bring, in scene units.
    const float scale = m_modelScale;
    // The rule is a share of the distance with a lower and an upper limit. A divider of 50 gives a
    // share of 0.02; a fixed eye distance is written as a share of 0 with both limits equal to it.
    const brisel::EyeDistanceRule eyeDistance =
            m_cameraController->separationBasedOnFocusDistance()
            ? brisel::EyeDistanceRule{ 1.0f / float(m_cameraController->separationBasedOnFocusDistanceDivider()),
                                       CameraController::eyeDistanceMinimum * scale,
                                       CameraController::eyeDistanceMaximum * scale }
            : brisel::EyeDistanceRule{ 0.0f, m_cameraController->eyeDistance() * scale,
                                       m_cameraController->eyeDistance() * scale };
    const CameraPlacement placement =
            placeCameraInFront(renderer->sceneCenter(), renderer->sceneSize(), renderer->cameraAspectRatio(),
                               renderer->cameraFieldOfView(), eyeDistance);
    m_camera.position.set(placement.position);
    m_camera.setViewDirection(placement.viewDirection);
    // For a cube 2 units wide seen from 3 units away, the far plane is the larger of 10 and 2 * (3
    // + 1), so 10, and the near plane is 0.01.
    m_camera.farPlane.set(placement.farPlane);
    m_camera.nearPlane.set(placement.nearPlane);
    m_camera.setUpVector(placement.upVector);
    m_modelNavParameters->boxMin = placement.boxMin;
    m_modelNavParameters->boxMax = placement.boxMax;
    m_modelNavParameters->pivot = placement.pivot;
    // Needs the new planes, since the percent is measured between them: a distance of 3 with
    // planes at 0.01 and 10 gives about 29.9 percent. With the old planes, the focus would miss
    // the model's centre.
    setFocusDistanceFromWorld(placement.distance);
    // The percent may come out as it was while the planes moved; the world focus follows them anyway.
    updateFocusDistance();
    // The controller's eye distance may be the same number in the new model's units.
    updateEyeDistance();
    // Comes last, so that the camera, the box and the pivot are all those of the new model when
    // the 3D mouse hears of it.
    if (m_spacemouse)
        m_spacemouse->modelChanged();
}

} // namespace tav::qt
