#pragma once

#include <app/camera_control_mapping.h>
#include <app/renderer_initializer_support.h>

#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/stereo_camera.h>

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <any>
#include <functional>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class AppStyle;
class CameraController;
class CursorController;
class QFileDialog;
class MiscController;
class QMouseEvent;
class QUrl;
class QWheelEvent;
class QWindow;
class SceneController;
class SpaceMouseController;
class VideoController;

namespace tav::qt {

class MainWindow;
class WindowEventWatcher;
struct ConfigurationFile;
struct ConfiguredKey;

// Joins the Qt side (main window, side-menu controllers) to the render side (program camera,
// renderer, 3D mouse). Its constructor builds the render side and wires every controller signal to
// it; afterwards it only reacts: controller changes become renderer properties, camera properties
// or 3D-mouse calls, and the renderer's reports become controller changes.
//
// Window must offer window() (the QWindow it draws into); Renderer is constructed from the window,
// the program camera and a tav::brisel::RendererCallback, and offers the renderer's property
// interface. Every handler of a Qt signal runs inside the emission; none lets an exception into Qt.
//
// The members of each concern live in a file of their own: the wiring below, the configuration
// file, media opening and mouse control.
template<typename Window, typename Renderer>
class RendererInitializer
{
public:
    // The main window must have been shown with the window's QWindow as its render window. Reads
    // the configuration file ("config.json") in the working directory.
    RendererInitializer(MainWindow *mainWindow, Window *window,
                        const SpacemouseFactory &makeSpacemouse = makeSpacemouseNavlib);
    // The same with the configuration start-up has read already (none when there is no file).
    RendererInitializer(MainWindow *mainWindow, Window *window, const std::optional<ConfigurationFile> &configuration,
                        const SpacemouseFactory &makeSpacemouse = makeSpacemouseNavlib);
    ~RendererInitializer();
    RendererInitializer(const RendererInitializer &) = delete;
    RendererInitializer &operator=(const RendererInitializer &) = delete;

    // The renderer's reports. Unknown keys are ignored; a value of another type than the key carries
    // throws std::bad_any_cast.
    void onRendererNotification(std::string_view key, std::any value);
    // The program camera's eyes are swapped when exactly one of the user's and the file's swap is on.
    void updateFlipped();
    // Sets the camera controller's focus percent for a world distance from the camera.
    void setFocusDistanceFromWorld(float distance);
    // Zoom 1 and no translation, in the initializer and in the renderer.
    void resetImageView();

    // The configuration file's settings (none when there is no file) and the camera mappings used
    // when it has none.
    void loadJSONConfig(const std::optional<ConfigurationFile> &configuration);
    void addDefaultCameraMappings();

    // Media opening, the root-folder dialog and the current file's sidecar.
    void openFile(const QUrl &url);
    // Shows the model whose import the renderer finished; a failed import is reported as a file that
    // cannot be opened, and its sidecar is no longer written. Nothing while the import runs.
    void finishModelLoad();
    // Shows the picture whose decode the renderer finished, with the values its file has by then,
    // and takes the layout its aspect ratio gives where nothing else gave one; a picture that cannot
    // be loaded is reported as a file that cannot be opened. Nothing while the decode runs.
    void finishImageLoad();
    // Makes the media file's sidecar the active one and applies it, or creates it.
    void loadMetaInfo(const QString &path);
    // Writes the active sidecar; without one, nothing.
    void saveMetaInfo();
    void openRootFolderDialog();
    // The root-folder dialog's handlers: finished, then accepted.
    void saveFileDialogState(QFileDialog *dialog);
    void applyRootFolder(QFileDialog *dialog);

    // The camera's focus and eye distances from the camera controller's focus settings.
    void updateFocusDistance();
    // The camera's eye distance: the controller's, in units of the model's scale.
    void updateEyeDistance();
    // Mouse camera control over the render window.
    CameraAction cameraActionFor(int buttons, int modifiers) const;
    void handleModelMouseEvent(QMouseEvent *event);
    void handleImageMouseEvent(QMouseEvent *event);
    void handleModelWheelEvent(QWheelEvent *event);
    void handleImageWheelEvent(QWheelEvent *event);
    // Ends a rotation or an image drag as its release would: the 3D cursor unlocked, the pointer
    // shown where it was, no action. For changes of the content, the view or the media type that
    // come between a press and its release.
    void endDrag();

    OrbitalStereoCamera &camera() { return m_camera; }
    // Null once the main window has closed, unless the GPU still drew a frame then.
    Renderer *renderer() const { return m_renderer.get(); }
    // The close left the renderer because the GPU still drew a frame after CloseFrameWait.
    bool rendererLeftDrawing() const { return m_rendererLeftDrawing; }
    WindowEventWatcher *watcher() const { return m_watcher.get(); }
    // Null when the factory made none.
    Spacemouse *spacemouse() const { return m_spacemouse.get(); }
    const std::shared_ptr<ModelNavParameters> &modelNavParameters() const { return m_modelNavParameters; }

protected:
    // The renderer while its scene exists: from the end of createAspects until the main window
    // closes. Handlers leave the renderer alone outside that time.
    Renderer *sceneRenderer() const { return m_sceneCreated ? m_renderer.get() : nullptr; }
    void setRendererProperty(std::string_view key, std::any value);
    // A per-file value for the renderer; held while a picture decodes, so that the picture still
    // shown keeps the look of its own file.
    void setFileValueProperty(std::string_view key, std::any value);
    // Ends the hold: the renderer gets every per-file value as the side menu has it now.
    void releaseFileValues();

    // A direct connection with the sender as context; the handler's exceptions end the event loop.
    template<typename Sender, typename Signal, typename Handler>
    void connectHandler(Sender *sender, Signal signal, const char *name, Handler handler);
    void connectSpacemouse();
    void connectWindowAndCamera();
    void connectMisc();
    void connectVideoAndCursor();
    void pushInitialValues();

    void onViewChanged();
    void onProjectionChanged();
    void updateAspectRatio();
    // The focus area shows only while auto-focus is on.
    void updateFocusAreaVisibility();
    // The 3D cursor is shown in the display modes Both and ThreeDimensionalOnly.
    void updateCursorVisibility();
    // Ends the renderer's part at the main window's close; a renderer whose frame the GPU still
    // draws stays, for the process to end around it (runProgram).
    void closeRenderer();
    // The wait cursor and the browser's busy indicator, while a model is imported or a frame is
    // overdue.
    void showWorkingSign();
    void placeCameraOnScene();
    void handleAspectRatioReport(float ratio);
    // A video that stopped part-way: the same log line and box as a file that cannot be opened,
    // the box shown once the frame that found it is over.
    void reportVideoFailure(const QString &message);
    void reportOpenFailure(const QString &path, const std::exception &error);
    // The resets of an opening: the per-file values (with no sidecar active meanwhile) and the
    // current asset path; the frame packing is not the aspect ratio's until the sidecar was read.
    void prepareOpening(const QString &path, bool nameGivesFramePacking);
    // What a configured shortcut runs.
    std::function<void()> keyActionFunction(const ConfiguredKey &key);

    OrbitalStereoCamera m_camera;
    MainWindow *m_mainWindow;
    std::unique_ptr<WindowEventWatcher> m_watcher;
    // Where the renderer's import thread posts the end of a load; it outlives the renderer.
    std::unique_ptr<QObject> m_modelLoadContext = std::make_unique<QObject>();
    std::unique_ptr<Renderer> m_renderer;
    std::unique_ptr<Spacemouse> m_spacemouse;
    std::shared_ptr<ModelNavParameters> m_modelNavParameters;

    SceneController *m_scene = nullptr;
    CameraController *m_cameraController = nullptr;
    CursorController *m_cursor = nullptr;
    MiscController *m_misc = nullptr;
    SpaceMouseController *m_spaceMouse = nullptr;
    VideoController *m_video = nullptr;
    AppStyle *m_style = nullptr;

    // The loaded model's scale (modelScale), 1 before any.
    float m_modelScale = 1.0f;
    // Set once the camera was placed on a model: its planes and scale then give the eye distance.
    bool m_cameraOnModel = false;

    // Mouse control of the model view.
    bool m_cursorLocked = false;
    QPoint m_savedCursorPosition;
    int m_lastMouseX = 0;
    int m_lastMouseY = 0;
    bool m_orbiting = false;
    bool m_skipNextMove = false;
    // Set while the camera has passed over a pole an odd number of times, so that a vertical drag
    // still turns the view the way the hand moves. Kept for the whole run.
    bool m_orbitVerticallyInverted = false;

    // The image view, in normalised device units.
    float m_imageZoom = 1.0f;
    std::array<float, 2> m_imageTranslation{ 0.0f, 0.0f };
    std::array<float, 2> m_lastDragPosition{ 0.0f, 0.0f };
    bool m_dragging = false;

    std::vector<CameraControlMapping> m_cameraMappings;
    CameraAction m_cameraAction = CameraAction::None;

    std::array<float, 4> m_backgroundColor{ 0.3f, 0.3f, 0.3f, 1.0f };

    QStringList m_sideBySideSuffixes;
    QStringList m_topBottomSuffixes;
    QStringList m_stretchSuffixes;

    QJsonObject m_sidecar;
    // The current file's values as it opened without a sidecar: the resets and the layout that its
    // name or its aspect ratio gives. Equal values need no sidecar.
    QJsonObject m_sidecarDefaults;
    QString m_sidecarPath;
    std::string m_currentAssetPath;
    // The model file being imported, until it is shown or fails.
    QString m_pendingModelPath;
    // The picture being decoded, until it is shown or fails.
    QString m_pendingImagePath;
    // Set while a picture decodes: the per-file values are the new file's, in the side menu and its
    // sidecar, but the renderer gets them only with the picture.
    bool m_fileValuesHeld = false;

    float m_sideBySideThreshold = 3.0f;
    float m_topBottomThreshold = 0.5f;
    // Whether the current file's frame packing follows its aspect ratio: neither its name nor its
    // sidecar gives one, and the user has not picked one since it was opened.
    bool m_aspectRatioAutodetect = false;
    // Whether the current file's name gives its frame packing.
    bool m_nameGivesFramePacking = false;

    double m_slowSeekOffset = 1.0;
    double m_fastSeekOffset = 10.0;
    bool m_autoplayVideo = false;

    // What the working sign stands for: the renderer's "is_loading" and "frame_overdue" reports.
    bool m_importing = false;
    bool m_frameOverdue = false;
    bool m_rendererLeftDrawing = false;

    QWindow *m_renderWindow = nullptr;
    bool m_sceneCreated = false;
    // Dropped first, also when construction fails: the controllers and the render window outlive
    // the initializer.
    ScopedConnections m_connections;
};

} // namespace tav::qt

#include <app/renderer_initializer_wiring.h>
#include <app/renderer_initializer_config.h>
#include <app/renderer_initializer_media.h>
#include <app/renderer_initializer_mouse.h>
