/*
 * Builds the stereo scene, connects it to the engine, the render algorithm and the picking, and
 * passes the algorithm's changes on to the shell's callback. createAspects works in a fixed order:
 * device, layers, root and cameras, scene, aspects and picking layer, render targets, overlay, and
 * last the engine takes the root and starts. The members that point to entities and to the picking
 * layer own nothing, and forgetScene clears them when the build fails. presentDrawnFrame later
 * hands out frames that waited for their drawing.
 */
#include <renderer/brisel/brisel_renderer.h>

#include <renderer/brisel/brisel_renderer_internal.h>
#include <renderer/brisel/model_import.h>
#include <renderer/brisel/brisel_window.h>
#include <renderer/brisel/brisel_window_extent_watcher.h>
#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/picking_application_layer.h>
#include <renderer/brisel/stereo_camera.h>
#include <renderer/brisel/stereo_image.h>
#include <renderer/brisel/stereo_render_algorithm.h>
#include <renderer/brisel/video_decoder.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/entity.h>
#include <Brisel/core/layer_manager.h>
#include <Brisel/gui/render/algorithm/imgui_overlay.h>
#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/texture.h>
#include <Brisel/spatial/spatial_aspect.h>

#include <VelBindings/binding.h>
#include <VelGpu/adapter.h>
#include <VelGpu/device.h>
#include <VelGpu/gpu_core.h>
#include <VelGpu/surface.h>

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tav::brisel {

namespace {

// Runs its function when its scope is left by an exception, not when it ends normally.
class RunOnFailure
{
public:
    explicit RunOnFailure(std::function<void()> function)
        : m_function(std::move(function))
    {
    }
    ~RunOnFailure()
    {
        // A count above the one taken at construction means that a new exception is leaving this
        // scope; one already in flight before does not count. The function must not throw, because
        // an exception leaving a destructor ends the program.
        if (std::uncaught_exceptions() > m_exceptions)
            m_function();
    }
    // A copy would run the function a second time.
    RunOnFailure(const RunOnFailure &) = delete;
    RunOnFailure &operator=(const RunOnFailure &) = delete;

private:
    std::function<void()> m_function;
    int m_exceptions = std::uncaught_exceptions();
};

// The render layers, in the order that gives each its bit.
constexpr std::array<const char *, 10> layerNames{ "Alpha",    "Opaque",  "StereoImage",         "StereoVideo",   "FocusArea",
                                                   "Frustums", "Skybox",  "FocusPlaneAndCursor", "CursorBillboard",
                                                   "Wireframe" };

// A camera's eye matrices follow its world matrix, which the spatial aspect writes only when it
// differs from the identity. A camera that starts at the identity pose would keep the zero
// directions it was made with (and NaN eye matrices after any stereo change), so it takes that pose
// from its transform at once.
void startAtIdentityPose(Brisel::AbstractCamera *camera)
{
    camera->syncFromTransform();
    camera->updateViewMatrix();
}

} // namespace

namespace Private {

RenderTargetChoice chooseRenderTargets(uint32_t maxImageArrayLayers, VelGpu::Handle<VelGpu::Surface_t> surface,
                                       std::shared_ptr<Brisel::WindowExtentWatcher> presentWatcher,
                                       std::shared_ptr<Brisel::WindowExtentWatcher> stereoWatcher)
{
    using Ref = Brisel::RenderTargetRef;
    const uint32_t presentLayers = std::min(maxImageArrayLayers, 2u);
    const Ref swapchain{ Ref::Swapchain, surface, std::move(presentWatcher), presentLayers, Ref::TransferSource | Ref::Sampled };
    // With two or more layers, one swapchain target serves for both stereo and present (index 0
    // twice) in mode 5, and stereoWatcher goes unused. With one layer, the eyes go into a
    // two-layer offscreen target (index 0) and the swapchain (index 1) presents them in mode 0,
    // side by side.
    if (maxImageArrayLayers > 1)
        return { { swapchain }, 0, 0, 5, true };
    const Ref offscreen{ Ref::Offscreen, {}, std::move(stereoWatcher), 2, Ref::TransferSource };
    return { { offscreen, swapchain }, 0, 1, 0, false };
}

} // namespace Private

BriselRenderer::BriselRenderer(BriselWindow *window, const tav::StereoCamera &camera, RendererCallback callback)
    : m_window(window)
    , m_callback(std::move(callback))
    , m_camera(&camera)
    , m_frameWake(std::make_shared<Private::FrameWake>())
{
    videoFileCheck = VideoDecoder::fileProblem;
}

BriselRenderer::~BriselRenderer()
{
    // The model's picking builds may end while the scene is torn down: they find no wake.
    setFrameWake({});
}

StereoRenderAlgorithm *BriselRenderer::algorithm() const
{
    if (!m_renderAspect)
        return nullptr;
    // The cast holds because createAspects installs a StereoRenderAlgorithm.
    return static_cast<StereoRenderAlgorithm *>(m_renderAspect->renderAlgorithm());
}

void BriselRenderer::report(std::string_view key, std::any value)
{
    m_callback(key, std::move(value));
}

void BriselRenderer::createAspects(std::shared_ptr<tav::ModelNavParameters> navParameters, const glm::vec4 &clearColor)
{
    // The root pointer marks a built scene; a second call then throws before it changes anything.
    if (m_rootEntity)
        throw std::logic_error("The renderer's scene is already built");
    VelGpu::Device device = m_window->createDevice();
    // Everything below needs the device; without one nothing is built.
    if (!device.isValid() || !device.adapter())
        throw std::runtime_error("No GPU device for the render window");
    m_navParameters = std::move(navParameters);

    m_layerManager = m_engine.createChild<Brisel::LayerManager>();
    for (const char *name : layerNames)
        m_layerManager->addLayer(name);

    // Declared before the guard below and so destroyed after it: when the build fails, forgetScene
    // runs while the entities still exist, and only then does the root free them.
    auto root = std::make_unique<Brisel::Entity>();
    root->objectName = "Root Entity";
    // Until the engine takes the root, a failure loses the scene: nothing may keep pointing into it.
    const RunOnFailure forget([this] { forgetScene(); });
    m_rootEntity = root.get();
    mainCamera = m_rootEntity->createChild<Brisel::StereoCamera>();
    topViewStereoCamera = m_rootEntity->createChild<Brisel::StereoCamera>();
    topViewCamera = static_cast<Brisel::Camera *>(m_rootEntity->addChild(std::make_unique<Brisel::Camera>()));
    startAtIdentityPose(mainCamera);
    startAtIdentityPose(topViewStereoCamera);
    startAtIdentityPose(topViewCamera);

    // Comes before the picking layer's set-up, which takes the cursor and focus area pointers as
    // they are at that moment.
    createScene();

    auto algorithm = std::make_unique<StereoRenderAlgorithm>(*m_camera);
    algorithm->videoFrameWake = videoFrameWake();
    // Looks at m_stereoImage on each call instead of capturing it, so it gives nothing while there
    // is no image or the image has no texture.
    algorithm->photo = [this]() -> std::optional<StereoRenderAlgorithm::Photo> {
        if (!m_stereoImage || !m_stereoImage->texture())
            return std::nullopt;
        return StereoRenderAlgorithm::Photo{ m_stereoImage->texture(), m_stereoImage->uniforms() };
    };
    algorithm->videoDuration.valueChanged.connect([this](double seconds) { report("video_duration", seconds); });
    algorithm->currentVideoTimestamp.valueChanged.connect(
            [this](double seconds) { report("current_video_timestamp", seconds); });
    algorithm->videoDecoderRunning.valueChanged.connect(
            [this](bool running) { report("video_decoder_running", running); });
    algorithm->videoEnded.valueChanged.connect([this](bool ended) { report("video_ended", ended); });
    algorithm->videoFailure.valueChanged.connect([this](const std::string &failure) {
        if (!failure.empty())
            report("video_failed", failure);
    });

    VelGpu::Surface *surface = m_window->surface();
    const uint32_t maxLayers =
            device.adapter()->swapchainProperties(surface->handle()).capabilities.maxImageArrayLayers;

    // The picking layer is constructed with this aspect, so the aspect is registered first. The
    // engine takes both objects; the pointers kept here only refer to them.
    auto *spatialAspect = static_cast<Brisel::SpatialAspect *>(
            m_engine.registerAspect(std::make_unique<Brisel::SpatialAspect>()));
    m_pickingLayer = static_cast<PickingApplicationLayer *>(
            m_engine.addApplicationLayer(std::make_unique<PickingApplicationLayer>(spatialAspect)));
    m_pickingLayer->camera.set(mainCamera);
    m_pickingLayer->window.set(m_window);
    m_pickingLayer->cursor.set(m_cursor);
    m_pickingLayer->focusArea.set(m_focusArea);
    m_pickingLayer->focusDistanceChanged.connect([this](float distance) { report("auto_focus_distance", distance); });

    // Read now because the next statement moves the device into the render aspect.
    const bool drawsOnProcessor = device.adapter()->properties().deviceType == VelGpu::AdapterDeviceType::Cpu;
    m_renderAspect = static_cast<Brisel::RenderAspect *>(
            m_engine.registerAspect(std::make_unique<Brisel::RenderAspect>(std::move(device))));
    m_renderAspect->renderer()->frameShown.connect([this] { startPickingOnceShown(); });
    if (drawsOnProcessor && m_presentWaiting) {
        Brisel::Renderer *renderer = m_renderAspect->renderer();
        renderer->setPresentWhenDrawn(true);
        renderer->presentWaiting.connect([this] {
            // Checked on each call, since presentFramesWhenDrawn may have set it to none after
            // this connection was made.
            if (m_presentWaiting)
                m_presentWaiting();
        });
    }

    const Private::RenderTargetChoice targets =
            Private::chooseRenderTargets(maxLayers, surface->handle(), std::make_shared<BriselWindowExtentWatcher>(m_window),
                                         std::make_shared<BriselWindowExtentWatcher>(m_window));
    twoLayerPresentation = targets.twoLayerPresentation;
    algorithm->renderTargets.set(targets.targets);
    algorithm->stereoRenderTargetIndex.set(targets.stereoIndex);
    algorithm->presentRenderTargetIndex.set(targets.presentIndex);
    algorithm->compositingMode.set(targets.compositingMode);
    // With the eyes side by side in the window, the pointer picks in the eye's picture it is over;
    // with one eye's picture in the whole window, through that eye.
    const auto pickInEyePicture = [this](int32_t mode) {
        if (!m_pickingLayer)
            return;
        // Mode 0 gives side by side with eye -1, mode 2 gives eye 0 and mode 3 eye 1; another
        // mode, such as 5, gives false and -1.
        m_pickingLayer->sideBySide.set(mode == 0);
        // Mono draws the centre view into the left eye's layer.
        m_pickingLayer->eyeFillingWindow.set(mode == 2 ? 0 : mode == 3 ? 1 : -1);
    };
    algorithm->compositingMode.valueChanged.connect(pickInEyePicture);
    // The mode was set before the handler was connected, so its current value is passed by hand;
    // otherwise the layer would not learn of it until the next mode change.
    pickInEyePicture(algorithm->compositingMode.get());

    algorithm->clearColor.set(clearColor);
    algorithm->camera.set(mainCamera);
    algorithm->samples.set(Brisel::RenderAlgorithm::SamplesCount::Samples4);

    Brisel::ImGui::Overlay *overlay = createImGuiOverlay(m_window, &m_engine, algorithm.get(), drawnVertices);
    algorithm->overlays.set(std::vector<Brisel::AbstractOverlay *>{ overlay });
    algorithm->videoAspectRatioChanged.connect([this](float aspectRatio) { notifyAspectRatio(aspectRatio); });

    // Everything set through the local pointer has to come before this move, which leaves it
    // empty. The algorithm itself stays at its address, so the pointer given to the overlay
    // remains valid.
    m_renderAspect->setRenderAlgorithm(std::move(algorithm));
    rebuildRenderPhases();

    // Ownership passes to the engine, while m_rootEntity and the camera pointers go on referring
    // to the same entities.
    m_engine.setRootEntity(std::move(root));
    // Drawing on demand and the demand itself are in place before the engine starts running. An
    // empty answer from nextFrameDue leaves the next frame to a change.
    m_engine.framesOnDemand.set(true);
    m_engine.addFrameDemand([this] { return nextFrameDue(); });
    m_engine.running.set(true);
}

void BriselRenderer::presentFramesWhenDrawn(std::function<void()> waiting)
{
    m_presentWaiting = std::move(waiting);
}

bool BriselRenderer::presentDrawnFrame()
{
    Brisel::Renderer *renderer = m_renderAspect ? m_renderAspect->renderer() : nullptr;
    // True ends the host's repeated calls: without a renderer no frame can be waiting.
    if (!renderer)
        return true;
    if (!renderer->presentDrawnFrame())
        return false;
    // Asked only after the waiting frame has gone out, so that what was skipped meanwhile still
    // gets its own frame.
    if (renderer->takeOwedFrame())
        m_engine.requestFrame();
    return true;
}

bool BriselRenderer::framesDrawnWithin(std::chrono::milliseconds bound) const
{
    const Brisel::Renderer *renderer = m_renderAspect ? m_renderAspect->renderer() : nullptr;
    // The null test comes first, so without a scene the answer is true at once and the bound is
    // not waited out.
    return !renderer || renderer->framesDrawnWithin(bound);
}

void BriselRenderer::forgetScene()
{
    // The picking layer picks with the lost cursor, focus area and camera.
    if (m_pickingLayer)
        m_engine.removeApplicationLayer(m_pickingLayer);
    // The compositing mode handler in createAspects tests this pointer before it writes to the
    // layer.
    m_pickingLayer = nullptr;
    // Nothing is freed from here on: the entities belong to whoever holds the root, and these
    // members only refer to them. With m_stereoImage null, the algorithm's photo function gives
    // nothing.
    m_rootEntity = nullptr;
    m_model = nullptr;
    mainCamera = nullptr;
    topViewStereoCamera = nullptr;
    topViewCamera = nullptr;
    m_cursor = nullptr;
    m_stereoImage = nullptr;
    m_focusArea = nullptr;
    m_focusPlanePreview = nullptr;
    m_leftFrustum = nullptr;
    m_rightFrustum = nullptr;
    m_frustumRect = nullptr;
}

} // namespace tav::brisel
