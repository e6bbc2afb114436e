#include <renderer/brisel/brisel_renderer.h>

#include <renderer/brisel/brisel_renderer_internal.h>
#include <renderer/brisel/mesh_loader.h>
#include <renderer/brisel/model_import.h>
#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/picture_decoding.h>
#include <renderer/brisel/stereo_camera.h>
#include <renderer/brisel/stereo_image.h>
#include <renderer/brisel/stereo_render_algorithm.h>
#include <renderer/brisel/video_decoder.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/entity.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/render/render_trackers.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/spatial/triangle_bounding_volume.h>

#include <VelGpu/adapter.h>
#include <VelGpu/device.h>
#include <VelUtils/logging.h>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tav::brisel {

namespace {

bool isFinite(const glm::vec3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

template<typename... Types, typename Base>
void forgetObject(Brisel::RenderAspect &aspect, Base &object)
{
    const auto forget = [&aspect, &object]<typename T>(T *) {
        if (auto *typed = dynamic_cast<T *>(&object))
            aspect.tracker<T>()->onTrackedObjectDestroyed(typed);
    };
    (forget(static_cast<Types *>(nullptr)), ...);
}

// The render aspect stops following the objects of a subtree taken out of the scene, as if they
// were destroyed: their GPU resources go with the next frame.
template<typename Base>
void forgetTracked(Brisel::RenderAspect &aspect, Base &object)
{
    forgetObject<Brisel::ShaderProgram, Brisel::Texture, Brisel::Buffer, Brisel::Mesh, Brisel::Material,
                 Brisel::MeshRenderer, Brisel::Entity, Brisel::Light, Brisel::EnvironmentLight,
                 Brisel::RayTracingRenderer>(aspect, object);
}

void forgetResources(Brisel::RenderAspect &aspect, VelFoundation::Object &object)
{
    forgetTracked(aspect, object);
    for (const std::unique_ptr<VelFoundation::Object> &child : object.children())
        forgetResources(aspect, *child);
    if (auto *entity = dynamic_cast<Brisel::Entity *>(&object)) {
        for (Brisel::Component *component : entity->components())
            forgetTracked(aspect, *component);
        for (Brisel::Entity *child : entity->children())
            forgetResources(aspect, *child);
    }
}

// Depth first, each entity before its children: the first triangle bounding volume of each entity
// that has a box. A mesh without drawable triangles has an empty box and adds nothing.
void mergeBounds(const Brisel::Entity &entity, std::optional<Brisel::MathUtils::AABB> &bounds)
{
    if (auto *volume = entity.component<Brisel::TriangleBoundingVolume>()) {
        const Brisel::MathUtils::AABB box = volume->worldBoundingBox.get();
        if (!box.isEmpty() && isFinite(box.min) && isFinite(box.max)) {
            if (bounds) {
                bounds->min = glm::min(bounds->min, box.min);
                bounds->max = glm::max(bounds->max, box.max);
            } else {
                bounds = box;
            }
        }
    }
    for (const Brisel::Entity *child : entity.children())
        mergeBounds(*child, bounds);
}

// The camera's pose and view matrices from the local matrix just set, at once. Picking and
// autofocus run before the frame brings the world matrix up to date: they would look through the
// previous pose, and a model just opened would take its focus from where the camera stood before.
// The camera is a child of the root, which has no transform: its local matrix is its world matrix.
void followLocalPose(Brisel::AbstractCamera &camera)
{
    const glm::mat4 pose = camera.transform()->localMatrix.get();
    camera.position.set(glm::vec3(pose * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)));
    camera.upVector.set(glm::vec3(pose * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f)));
    camera.viewDirection.set(glm::vec3(pose * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f)));
    camera.updateViewMatrix();
}

} // namespace

namespace Private {

void applyTopViewProjection(Brisel::AbstractLens &lens, const TopViewCameraProjInfo &info)
{
    lens.setOrthographicProjection(info.left, -info.left, info.bottom, -info.bottom, info.nearPlane, info.farPlane);
}

} // namespace Private

void BriselRenderer::setContentMode(int32_t mode)
{
    if (contentMode == mode)
        return;
    // A video or a photo is one textured quad over the whole view: every sample of a pixel takes the
    // same colour, so several samples a pixel only multiply its fill and resolve.
    const auto oneQuad = [](int32_t content) {
        return content == StereoRenderAlgorithm::Video || content == StereoRenderAlgorithm::Image;
    };
    if (StereoRenderAlgorithm *current = algorithm()) {
        if (!oneQuad(contentMode))
            m_sceneSamples = current->samples.get();
        current->samples.set(oneQuad(mode) ? Brisel::RenderAlgorithm::SamplesCount::Samples1 : m_sceneSamples);
    }
    contentMode = mode;
    rebuildRenderPhases();
}

std::unique_ptr<Brisel::Entity> BriselRenderer::takeOutModel()
{
    if (!m_model)
        return nullptr;
    m_pickingAfterFrame.reset();
    Brisel::Entity *model = std::exchange(m_model, nullptr);
    Brisel::Entity *parent = model->parent();
    std::unique_ptr<Brisel::Entity> taken = parent ? parent->removeChild(model) : nullptr;
    if (!taken)
        return nullptr;
    // Out of the scene, the renderer still follows the model's resources until they are destroyed,
    // and its materials the picture controls: both are let go of here, so that nothing the model's
    // destruction tells reaches the window's objects.
    MeshLoader::followPictureControls(*taken, nullptr, nullptr);
    if (m_renderAspect)
        forgetResources(*m_renderAspect, *taken);
    return taken;
}

void BriselRenderer::showImage(std::filesystem::path path)
{
    startImageLoad(std::move(path));
    if (m_stereoImage)
        m_stereoImage->waitForLoad();
    finishImageLoad();
}

void BriselRenderer::startImageLoad(std::filesystem::path path, std::function<void()> wake)
{
    abandonModelLoad();
    m_mediaOpened = true;
    if (!m_rootEntity || !m_stereoImage) {
        setContentMode(StereoRenderAlgorithm::Image);
        return;
    }
    if (Brisel::Renderer *renderer = m_renderAspect ? m_renderAspect->renderer() : nullptr) {
        const VelGpu::AdapterProperties &adapter = renderer->device()->adapter()->properties();
        m_stereoImage->setPictureLimit(Private::devicePictureLimit(adapter.limits.maxImageDimension2D,
                                                                   adapter.memoryProperties.maxMemoryAllocationSize,
                                                                   adapter.memoryProperties.largestDeviceLocalHeapSize));
    }
    // What is shown stays, and frames stay on demand, until the picture is ready.
    m_stereoImage->startLoad(path, std::move(wake));
}

bool BriselRenderer::imageLoadFinished()
{
    return m_stereoImage && m_stereoImage->loadFinished();
}

bool BriselRenderer::finishImageLoad()
{
    if (!m_stereoImage || !m_stereoImage->finishLoad())
        return false;
    m_engine.requestFrame();
    if (const std::string failure = m_stereoImage->loadFailure(); !failure.empty()) {
        // The picture that failed has no texels: the view shows the background instead.
        setContentMode(StereoRenderAlgorithm::Nothing);
        drawnVertices = 0;
        throw std::runtime_error(failure);
    }
    setContentMode(StereoRenderAlgorithm::Image);
    drawnVertices = 6;
    notifyAspectRatio(m_stereoImage->aspectRatio.get());
    return true;
}

void BriselRenderer::abandonImageLoad()
{
    if (m_stereoImage)
        m_stereoImage->abandonLoad();
}

void BriselRenderer::loadModel(std::filesystem::path path)
{
    startModelLoad(std::move(path));
    if (m_modelImport)
        m_modelImport->waitUntilFinished();
    finishModelLoad();
}

void BriselRenderer::startModelLoad(std::filesystem::path path, std::function<void()> wake)
{
    // The scene stays as it is until the import ends: no frame is drawn for the start.
    if (!m_rootEntity) {
        m_engine.requestFrame();
        setContentMode(StereoRenderAlgorithm::Model);
        return;
    }
    abandonModelLoad();
    abandonImageLoad();
    report("is_loading", true);
    m_modelImport = std::make_unique<ModelImport>(std::move(path), m_layerManager, std::move(wake));
    if (!std::exchange(m_mediaOpened, true))
        holdFramesForFirstModel(true);
}

void BriselRenderer::holdFramesForFirstModel(bool hold)
{
    if (m_renderAspect)
        m_renderAspect->holdFrames(hold);
}

void BriselRenderer::startPickingOnceShown()
{
    const Brisel::Renderer *renderer = m_renderAspect ? m_renderAspect->renderer() : nullptr;
    if (!m_pickingAfterFrame || !m_model || !renderer || renderer->shownFrames() <= *m_pickingAfterFrame)
        return;
    m_pickingAfterFrame.reset();
    // Once the trees are built, one frame lets the cursor and the autofocus find the model.
    MeshLoader::startPicking(*m_model, [frameWake = m_frameWake] { frameWake->call(); });
}

void BriselRenderer::setFrameWake(std::function<void()> wake)
{
    {
        const std::lock_guard lock(m_frameWake->mutex);
        m_frameWake->wake = std::move(wake);
    }
    if (StereoRenderAlgorithm *current = algorithm())
        current->videoFrameWake = videoFrameWake();
}

std::function<void()> BriselRenderer::videoFrameWake() const
{
    // Without a host's wake, the video renderer keeps asking for frames while the decoder works.
    if (!m_frameWake->isSet())
        return {};
    return [frameWake = m_frameWake] { frameWake->callForVideo(); };
}

void BriselRenderer::answerFrameWake()
{
    if (m_frameWake->frameWanted.exchange(false)) {
        m_engine.requestFrame();
        return;
    }
    if (const std::optional<Brisel::AspectEngine::Clock::time_point> due = nextFrameDue())
        m_engine.requestFrameAt(*due);
}

bool BriselRenderer::finishModelLoad()
{
    // Abandoned imports that have ended are joined here, so that none piles up.
    std::erase_if(m_abandonedImports, [](const std::unique_ptr<ModelImport> &import) { return import->ended(); });
    if (!m_modelImport || !m_modelImport->finished())
        return false;
    holdFramesForFirstModel(false);
    m_engine.requestFrame();
    std::unique_ptr<ModelImport> import = std::move(m_modelImport);
    // The model shown goes, whether or not the import brought one: freed on the import's thread,
    // where its picking trees may still be built, while the window goes on.
    std::unique_ptr<Brisel::Entity> model = import->takeModel(takeOutModel());
    const uint64_t vertices = import->drawnVertices();
    const std::string error = model ? std::string() : import->error();
    const bool nothingToShow = !model && import->nothingToShow();
    m_abandonedImports.push_back(std::move(import));
    report("is_loading", false);
    setContentMode(StereoRenderAlgorithm::Model);
    drawnVertices = vertices;
    if (!model) {
        drawnVertices = 0;
        if (nothingToShow)
            throw NothingToShow(error);
        throw std::runtime_error(error);
    }
    MeshLoader::followPictureControls(*model, &evGain, &contrast);
    m_model = m_rootEntity->addChild(std::move(model));
    // Every frame submitted from now on draws the model.
    if (m_renderAspect)
        m_pickingAfterFrame = m_renderAspect->renderer()->submittedFrames();
    updateModelWireframe();
    viewAll();
    return true;
}

void BriselRenderer::abandonModelLoad()
{
    std::erase_if(m_abandonedImports, [](const std::unique_ptr<ModelImport> &import) { return import->ended(); });
    if (!m_modelImport)
        return;
    m_modelImport->cancel();
    m_abandonedImports.push_back(std::move(m_modelImport));
    holdFramesForFirstModel(false);
    report("is_loading", false);
}

void BriselRenderer::playVideo(std::filesystem::path path)
{
    m_engine.requestFrame();
    abandonModelLoad();
    abandonImageLoad();
    m_mediaOpened = true;
    if (const std::optional<std::string> problem = videoFileCheck ? videoFileCheck(path) : std::nullopt) {
        // Refused before any decoder starts: the view shows the background, not a black picture.
        if (StereoRenderAlgorithm *renderAlgorithm = algorithm())
            renderAlgorithm->stopVideo();
        setContentMode(StereoRenderAlgorithm::Nothing);
        drawnVertices = 0;
        throw std::runtime_error(*problem);
    }
    setContentMode(StereoRenderAlgorithm::Video);
    if (!m_rootEntity)
        return;
    if (StereoRenderAlgorithm *renderAlgorithm = algorithm()) {
        renderAlgorithm->stopVideo();
        renderAlgorithm->videoPath.set(std::move(path));
    }
    drawnVertices = 6;
}

std::optional<Brisel::AspectEngine::Clock::time_point> BriselRenderer::nextFrameDue() const
{
    using Clock = Brisel::AspectEngine::Clock;
    const StereoRenderAlgorithm *current = algorithm();
    if (!current)
        return std::nullopt;
    const Clock::time_point now = Clock::now();
    const auto &recorder = current->captureRecorder;
    if (current->showRenderStats.get() || recorder.hasRequests() || !recorder.captures.empty())
        return now;
    VideoRendererInterface *video = current->videoRenderer();
    if (!video)
        return std::nullopt;
    // The decoder ended, the video came to its end or stopped part-way since the last frame: one
    // more frame reports it.
    if (current->videoDecoderRunning.get() != StereoRenderAlgorithm::decoderRunning(*video)
        || current->videoEnded.get() != video->hasEnded() || current->videoFailure.get() != video->failure())
        return now;
    // The worker ends with the last frames still queued: they are shown in time all the same.
    if (!video->isDecoding() || video->hasEnded())
        return std::nullopt;
    // Paused, frames go on only until the picture, or the one a seek asked for, is shown.
    if (current->paused.get() && !video->waitsForPicture())
        return std::nullopt;
    // None while the decoder has no frame queued: its wake asks again once it has.
    const std::optional<double> milliseconds = video->millisecondsUntilDue();
    if (!milliseconds)
        return std::nullopt;
    return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(*milliseconds));
}

void BriselRenderer::viewAll()
{
    m_engine.requestFrame();
    if (!m_model)
        return;
    std::optional<Brisel::MathUtils::AABB> bounds;
    mergeBounds(*m_model, bounds);
    if (!bounds)
        return;
    if (m_navParameters) {
        m_navParameters->boxMin = bounds->min;
        m_navParameters->boxMax = bounds->max;
    }
    m_sceneCenter = (bounds->min + bounds->max) * 0.5f;
    m_sceneSize = bounds->max - bounds->min;
    report("scene_loaded", std::any());
}

void BriselRenderer::updateCameraView()
{
    m_engine.requestFrame();
    if (!mainCamera)
        return;
    const tav::StereoCamera &camera = *m_camera;
    mainCamera->interocularDistance.set((camera.flipped.get() ? -1.0f : 1.0f) * camera.eyeDistance.get());
    mainCamera->convergenceDistance.set(camera.focusDistance.get());
    mainCamera->toeIn.set(camera.mode.get() == tav::StereoCamera::Mode::ToeIn);

    const glm::vec3 position = camera.position.get();
    const glm::vec3 direction = camera.viewDirection.get();
    const glm::vec3 up = camera.upVector.get();
    // An up vector along the view direction leaves no orientation: the pose would be NaN and every
    // later frame with it.
    const glm::vec3 side = glm::cross(direction, up);
    if (!isFinite(position) || !isFinite(side) || glm::length(side) < 1e-6f) {
        VEL_DEFAULT_LOG_ERROR("The camera pose has no orientation (view direction along the up vector); kept the "
                              "previous pose");
        return;
    }
    Brisel::AbstractCamera::lookAt(mainCamera, position, position + direction, up, false);
    followLocalPose(*mainCamera);
}

void BriselRenderer::updateCameraProjection()
{
    m_engine.requestFrame();
    if (!mainCamera)
        return;
    const tav::StereoCamera &camera = *m_camera;
    mainCamera->lens()->setPerspectiveProjection(camera.fov.get(), camera.aspectRatio.get(), camera.nearPlane.get(),
                                                 camera.farPlane.get());
}

} // namespace tav::brisel
