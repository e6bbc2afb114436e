#pragma once

#include <renderer/brisel/renderer_callback.h>
#include <renderer/brisel/shared_enums.h>
#include <renderer/brisel/top_view_camera.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/gui/render/algorithm/render_states.h>
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>

#include <VelBindings/property.h>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Brisel {
class Camera;
class Entity;
class LayerManager;
class RenderAspect;
class StereoCamera;
} // namespace Brisel

namespace VelFoundation {
class Event;
}

namespace tav {
class StereoCamera;
struct ModelNavParameters;
} // namespace tav

namespace tav::brisel {

namespace Private {
struct FrameWake;
// The tests' view of the renderer's imports (tests/renderer/brisel).
struct BriselRendererAccess;
} // namespace Private

class BriselWindow;
class Cursor;
class FocusArea;
class FocusPlanePreview;
class Frustum;
class FrustumRect;
class ModelImport;
class PickingApplicationLayer;
class StereoImage;
class StereoRenderAlgorithm;

// The application's renderer: the one object through which the shell builds and drives the stereo
// scene. createAspects builds the scene (nine render layers, cameras, lights, the 3D cursor, the
// stereo image, the frustum view, the focus area and the focus-plane preview), installs the stereo
// render algorithm with its targets and the statistics overlay, and starts the engine. Afterwards
// the shell talks to it through setProperty, the three media operations and a few read-outs, and
// hears back through the callback. GUI thread only.
class BriselRenderer
{
public:
    using RenderPhase = Brisel::StereoForwardAlgorithm::RenderPhase;
    using ScreenshotCallback = std::function<void(const unsigned char *data, unsigned int width, unsigned int height)>;

    // Neither the window nor the camera is owned; both must outlive the renderer. Builds no scene.
    BriselRenderer(BriselWindow *window, const tav::StereoCamera &camera, RendererCallback callback);
    virtual ~BriselRenderer();
    BriselRenderer(const BriselRenderer &) = delete;
    BriselRenderer &operator=(const BriselRenderer &) = delete;

    // Builds the scene and starts the engine. Called once. Throws std::runtime_error when the window
    // yields no GPU device; nothing is built then.
    void createAspects(std::shared_ptr<tav::ModelNavParameters> navParameters, const glm::vec4 &clearColor);

    // Writes the content mode into the algorithm and replaces its render phases with the list of
    // that mode.
    void rebuildRenderPhases();
    RenderPhase createSkyboxPhase() const;
    RenderPhase createOpaquePhase() const;
    RenderPhase createAlphaPhase() const;
    RenderPhase createCursorBillboardPhase() const;
    RenderPhase createFocusPlaneAndCursorPhase() const;
    RenderPhase createFocusAreaPhase() const;
    RenderPhase createFrustumsPhase() const;
    RenderPhase createStereoImagePhase() const;
    RenderPhase createStereoVideoPhase() const;
    // Lines from the line lists of the model's wireframe entities.
    static Brisel::PrimitiveRasterizerState makeWireframeRasterizerState();
    // Adds the wireframe entities to the model while the wireframe is on, removes them otherwise.
    void updateModelWireframe();

    // Maps the display mode onto the algorithm's compositing mode; other values change nothing.
    void setDisplayMode(tav::DisplayMode mode);
    // Stores the bounds of the loaded model, writes them into the navigation parameters and reports
    // "scene_loaded"; nothing without a model or without bounds. The camera is not touched.
    void viewAll();

    // One user setting by key; unknown keys are ignored, a value of the wrong type throws
    // std::bad_any_cast and changes nothing.
    void setProperty(std::string_view key, std::any value);
    // startImageLoad, waiting for the decode, then finishImageLoad.
    void showImage(std::filesystem::path path);
    // Decodes the picture on a worker thread (StereoImage::startLoad), abandoning a model load and a
    // picture decode in progress; the window goes on showing what it shows. wake is called on the
    // worker thread when the decode ended, and before, when a picture of a new size waits for its
    // GPU image; the shell then calls imageLoadFinished and finishImageLoad on the GUI thread.
    void startImageLoad(std::filesystem::path path, std::function<void()> wake = {});
    // The started decode ended: finishImageLoad has something to take. A picture waiting for its
    // GPU image gets it here.
    bool imageLoadFinished();
    // Once the started decode ended: switches to image content, shows the picture, reports its
    // aspect ratio and returns true. A picture that cannot be loaded throws std::runtime_error with
    // the cause; the view then shows the background. False while decoding or when none was started.
    bool finishImageLoad();
    // Replaces the model: startModelLoad, waiting for the import, then finishModelLoad. A file that
    // cannot be imported throws std::runtime_error; the previous model is gone then.
    void loadModel(std::filesystem::path path);
    // Reports "is_loading" true and imports the model file on a worker thread (ModelImport); the
    // window goes on drawing what it shows. A load still running is abandoned, as it is by opening
    // an image or a video. wake is called on the worker thread when the import ended; the shell
    // then calls finishModelLoad on the GUI thread.
    void startModelLoad(std::filesystem::path path, std::function<void()> wake = {});
    // Once the started import ended: reports "is_loading" false, switches to model content, replaces
    // the model and calls viewAll, and returns true. A failed import throws std::runtime_error
    // ("Failed to load mesh: ...") after that report, with the previous model gone. False while the
    // import runs or when none was started.
    bool finishModelLoad();
    // How the renderer asks the host for a frame from another thread (when a model's picking is
    // built beside the window, when a video's decoder queued the frame the window waits for): wake
    // must have the GUI thread call answerFrameWake soon. Without one the frame waits for the next
    // change, and a video's frames are looked for every few milliseconds. Set it to none before
    // whatever the wake uses goes away; once this returns, the previous wake is not running and is
    // not called.
    void setFrameWake(std::function<void()> wake);
    // On the GUI thread after a wake: asks for a frame at once when the wake's work needs one, and
    // for a video's frame the decoder queued, at the time it is due; nothing when no frame shows
    // anything new.
    void answerFrameWake();
    // On a device that draws on the processor (lavapipe), a frame is presented only once drawn, so
    // that the GUI thread never waits out a frame's drawing (Brisel::Renderer::setPresentWhenDrawn):
    // waiting is called on the GUI thread whenever a frame waits for its present, and the host then
    // calls presentDrawnFrame every few milliseconds until it returns true. Set it before
    // createAspects; set it to none before whatever it uses goes away. Without one, every frame is
    // presented at once.
    void presentFramesWhenDrawn(std::function<void()> waiting);
    // Presents the frame that waited for its drawing once it is drawn, and asks for the frame that
    // was skipped meanwhile, if any; true when no frame waits any more.
    bool presentDrawnFrame();
    // Waits at most bound for the frames the GPU draws; true once none is being drawn, or without a
    // scene. Before the renderer is destroyed: its teardown waits out any frame still drawn, seconds
    // for a large model on a device that draws on the processor.
    bool framesDrawnWithin(std::chrono::milliseconds bound) const;
    // A file that videoFileCheck refuses throws std::runtime_error with the cause; the view then
    // shows the background. A video that stops part-way is reported with "video_failed".
    void playVideo(std::filesystem::path path);

    float cameraAspectRatio() const;
    float cameraFieldOfView() const;
    glm::vec3 cursorPosition() const;
    // (0, 0, 0) until the first viewAll that found bounds.
    glm::vec3 sceneCenter() const { return m_sceneCenter; }
    glm::vec3 sceneSize() const { return m_sceneSize; }
    // The pointer is over a handle of the focus area, or drags one.
    bool isFocusAreaDragging() const;

    // Hides the 3D cursor by a zero scale factor; showing it again applies the user's factor.
    void setCursorVisible(bool visible);
    // Mouse press, release and move go to the focus area; every mouse event then goes to each overlay.
    void handleMouseEvent(VelFoundation::Event *event);
    void screenshot(const ScreenshotCallback &callback);
    void seekForward(double seconds);
    void seekBackward(double seconds);
    // Reports "update_stereo_mode_based_on_aspect_ratio".
    void notifyAspectRatio(float aspectRatio);

    // Copy the program camera's view (eye distance, focus distance, mode, pose) and projection into
    // the main stereo camera; the shell calls them on the camera's two notifications.
    void updateCameraView();
    void updateCameraProjection();

    // The scene, for the shell's helpers and for tests; null before createAspects.
    Brisel::AspectEngine &aspectEngine() { return m_engine; }
    Brisel::RenderAspect *renderAspect() const { return m_renderAspect; }
    Brisel::LayerManager *layerManager() const { return m_layerManager; }
    Brisel::Entity *rootEntity() const { return m_rootEntity; }
    Brisel::Entity *model() const { return m_model; }
    StereoImage *stereoImage() const { return m_stereoImage; }
    Cursor *cursor() const { return m_cursor; }
    FocusPlanePreview *focusPlanePreview() const { return m_focusPlanePreview; }
    FocusArea *focusArea() const { return m_focusArea; }
    Frustum *leftFrustum() const { return m_leftFrustum; }
    Frustum *rightFrustum() const { return m_rightFrustum; }
    FrustumRect *frustumRect() const { return m_frustumRect; }
    PickingApplicationLayer *pickingLayer() const { return m_pickingLayer; }
    // The installed algorithm; null before createAspects.
    StereoRenderAlgorithm *algorithm() const;
    BriselWindow *window() const { return m_window; }
    const std::shared_ptr<tav::ModelNavParameters> &navigationParameters() const { return m_navParameters; }

    // Vertices the statistics overlay shows: a model's while it loads, 6 for an image or a video.
    uint64_t drawnVertices = 0;
    // 0 model, 1 image, 2 video, 3 nothing.
    int32_t contentMode = 3;
    // The surface holds more than one image array layer: each eye is presented in its own layer.
    bool twoLayerPresentation = false;
    Brisel::StereoCamera *mainCamera = nullptr;
    // Follows the main camera with 20 times its eye distance; the frustum view draws its eyes.
    Brisel::StereoCamera *topViewStereoCamera = nullptr;
    // Orthographic; looks at the main camera's depth range from the side.
    Brisel::Camera *topViewCamera = nullptr;
    VelBindings::Property<TopViewCameraLookAtInfo> topViewLookAt;
    VelBindings::Property<TopViewCameraProjInfo> topViewProjection;
    // The user's cursor scale factor, applied whenever the cursor is shown.
    float savedCursorScaleFactor = 1.0f;
    // Skybox, Opaque and Alpha draw the edges of the model's triangles instead of the triangles.
    bool wireframeEnabled = false;
    VelBindings::Property<float> evGain{ 0.0f };
    VelBindings::Property<float> lightIntensity{ 0.5f };
    VelBindings::Property<float> contrast{ 0.5f };
    // Why a video file cannot be played, before its decoder starts (VideoDecoder::fileProblem
    // unless replaced); none to play it. Empty: every file is tried.
    std::function<std::optional<std::string>(const std::filesystem::path &)> videoFileCheck;

protected:
    void createScene();

    void report(std::string_view key, std::any value);

private:
    friend struct Private::BriselRendererAccess;

    // Clears every pointer into the scene and removes the picking layer, after a failed build.
    void forgetScene();
    void setContentMode(int32_t mode);
    // Takes the model out of the scene and out of the renderer's and the picture controls' view,
    // so that any thread may free it.
    std::unique_ptr<Brisel::Entity> takeOutModel();
    // Drops the running import, if any, reporting "is_loading" false; it stops and frees what it
    // built on its own thread.
    void abandonModelLoad();
    // Drops the picture being decoded, if any; it is never shown.
    void abandonImageLoad();
    // The mask of a model layer, or of its wireframe while the wireframe is on.
    uint32_t modelLayerMask(const char *layer) const;
    // Frames follow each other while the statistics show, a screenshot waits for its copy or a
    // video waits for a picture; a playing video asks for one when its next frame falls due.
    // Otherwise frames come only on changes.
    std::optional<Brisel::AspectEngine::Clock::time_point> nextFrameDue() const;
    // The wake given to the video renderers: none while the host has set none.
    std::function<void()> videoFrameWake() const;
    // A frame for a seek only where no wake will ask for the picture sought.
    void requestFrameForSeek();
    // Starts the model's picking builds once a frame drawn with the model is on screen.
    void startPickingOnceShown();
    // Until the first model asked for is shown or given up, frames are held: the view shows only
    // the background, and drawing it again would take the processor from the import and from the
    // model's first frame.
    void holdFramesForFirstModel(bool hold);

    BriselWindow *m_window = nullptr;
    RendererCallback m_callback;
    Brisel::AspectEngine m_engine;
    Brisel::RenderAspect *m_renderAspect = nullptr;
    Brisel::LayerManager *m_layerManager = nullptr;
    Brisel::Entity *m_model = nullptr;
    StereoImage *m_stereoImage = nullptr;
    Brisel::Entity *m_rootEntity = nullptr;
    Cursor *m_cursor = nullptr;
    FocusPlanePreview *m_focusPlanePreview = nullptr;
    FocusArea *m_focusArea = nullptr;
    Frustum *m_leftFrustum = nullptr;
    Frustum *m_rightFrustum = nullptr;
    FrustumRect *m_frustumRect = nullptr;
    const tav::StereoCamera *m_camera = nullptr;
    std::shared_ptr<tav::ModelNavParameters> m_navParameters;
    PickingApplicationLayer *m_pickingLayer = nullptr;
    bool m_cursorVisible = true;
    // The algorithm's samples for models and images, kept while a video plays with one.
    Brisel::RenderAlgorithm::SamplesCount m_sceneSamples = Brisel::RenderAlgorithm::SamplesCount::Samples4;
    glm::vec3 m_sceneCenter{ 0.0f };
    glm::vec3 m_sceneSize{ 0.0f };
    // Shared with the threads that build a model's picking; emptied when the renderer goes.
    std::shared_ptr<Private::FrameWake> m_frameWake;
    std::function<void()> m_presentWaiting;
    // Set by the first model, picture or video asked for.
    bool m_mediaOpened = false;
    // The model's picking builds wait for the frame submitted after this many to be on screen.
    std::optional<uint64_t> m_pickingAfterFrame;
    // Imports whose threads still stop, or free a model nobody took or the model the taken one
    // replaced; joined once ended. Declared last: destroyed first, they stop and join their threads
    // while the scene still exists.
    std::vector<std::unique_ptr<ModelImport>> m_abandonedImports;
    std::unique_ptr<ModelImport> m_modelImport;
};

} // namespace tav::brisel
