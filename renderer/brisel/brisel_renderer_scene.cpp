/*
 * Builds the fixed contents of the scene once and ties them together with bindings, so that later
 * changes flow through without further calls. createScene needs the root entity, the layer
 * manager, the window and the cameras to exist already, as it uses them untested. The root entity
 * takes ownership of each element and the renderer keeps plain pointers to them for setProperty
 * and the mouse handling. The main camera drives a second stereo camera, whose eye matrices feed
 * the two frustums, while a separate top view camera looks at them.
 */
#include <renderer/brisel/brisel_renderer.h>

#include <renderer/brisel/brisel_renderer_internal.h>
#include <renderer/brisel/cursor.h>
#include <renderer/brisel/focus_area.h>
#include <renderer/brisel/focus_plane_preview.h>
#include <renderer/brisel/frustum.h>
#include <renderer/brisel/stereo_camera.h>
#include <renderer/brisel/stereo_image.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/entity.h>
#include <Brisel/core/layer_manager.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/light.h>
#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/texture_fill.h>
#include <Brisel/gui/render/texture_storage.h>

#include <VelBindings/binding.h>

#include <glm/geometric.hpp>

#include <array>
#include <memory>

// The scene's fixed parts (lights, cursor, stereo image, top view, frustums, focus area), kept
// apart from the renderer's set-up so that neither file takes long to compile.
namespace tav::brisel {

namespace {

// Four alternate corners of a cube, which form a regular tetrahedron. They add up to zero, so the
// light is spread evenly around the scene. Their length is about 1.73, so createScene normalises
// them before use.
constexpr std::array<glm::vec3, 4> lightDirections{ glm::vec3(1.0f, -1.0f, 1.0f), glm::vec3(-1.0f, -1.0f, -1.0f),
                                                    glm::vec3(1.0f, 1.0f, -1.0f), glm::vec3(-1.0f, 1.0f, 1.0f) };

// Red, green, blue and alpha, each written as a byte over 255. An alpha of 144 gives about 0.56,
// so the two eyes' colours are partly transparent if blended.
constexpr glm::vec4 leftFrustumColor(255.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 144.0f / 255.0f);
constexpr glm::vec4 rightFrustumColor(0.0f, 128.0f / 255.0f, 255.0f / 255.0f, 144.0f / 255.0f);

} // namespace

void BriselRenderer::createScene()
{
    for (const glm::vec3 &direction : lightDirections) {
        auto *light = m_rootEntity->createComponent<Brisel::Light>();
        light->type.set(Brisel::Light::Type{ 1 });
        light->color.set(glm::vec4(1.0f));
        // For example (1, -1, 1) becomes about (0.577, -0.577, 0.577).
        light->direction.set(glm::normalize(direction));
        light->parameter2.set(0.5f);
        // Bound, not copied: setting the renderer's lightIntensity once, as the "light_intensity"
        // property does, changes all four lights.
        light->intensity.setUpdater(VelBindings::makeBinding(lightIntensity));
    }

    // addChild takes the ownership and returns a pointer to a base type. The cast back is valid
    // because the object was made as a Cursor in the same statement.
    m_cursor = static_cast<Cursor *>(m_rootEntity->addChild(std::make_unique<Cursor>(m_layerManager, m_window)));
    m_cursor->type.set(tav::CursorType::Ball);
    // The cursor has to know the camera before it can compute a scale; setting it also makes the
    // cursor follow that camera's matrix changes.
    m_cursor->camera.set(mainCamera);

    const uint32_t stereoImageMask = m_layerManager->layerMask({ "StereoImage" });
    m_stereoImage = static_cast<StereoImage *>(
            m_rootEntity->addChild(std::make_unique<StereoImage>(stereoImageMask, m_window)));
    // The program camera outlives the renderer, so the binding never reads a destroyed property.
    m_stereoImage->flipped.setUpdater(
            VelBindings::makeBinding(const_cast<VelBindings::Property<bool> &>(m_camera->flipped)));
    // A picture of a new size gets its GPU image at once, filled by its decode's thread.
    m_stereoImage->setImagePreparation([this](Brisel::Texture &texture) -> std::shared_ptr<Brisel::Render::TextureFill> {
        // The renderer is looked up at each call, not captured now, since the render aspect may
        // have none yet. A null result tells the image that nothing was prepared.
        Brisel::Renderer *renderer = m_renderAspect ? m_renderAspect->renderer() : nullptr;
        return renderer ? renderer->textureStorage().prepareInPlace(&texture) : nullptr;
    });

    Brisel::StereoCamera *top = topViewStereoCamera;
    Brisel::StereoCameraLens *topLens = top->stereoLens();
    Brisel::StereoCameraLens *mainLens = mainCamera->stereoLens();
    top->convergenceDistance.setUpdater(VelBindings::makeBinding(mainCamera->convergenceDistance));
    // The eyes are set 20 times further apart than the real ones, so a distance of 0.06 becomes
    // 1.2 and the two frustums can be told apart. The product is part of the binding and follows
    // later changes.
    top->interocularDistance.setUpdater(VelBindings::makeBinding(mainCamera->interocularDistance * 20.0f));
    top->toeIn.setUpdater(VelBindings::makeBinding(mainCamera->toeIn));
    topLens->verticalFieldOfView.setUpdater(VelBindings::makeBinding(mainLens->verticalFieldOfView));
    topLens->aspectRatio.setUpdater(VelBindings::makeBinding(mainLens->aspectRatio));
    topLens->nearPlane.setUpdater(VelBindings::makeBinding(mainLens->nearPlane));
    topLens->farPlane.setUpdater(VelBindings::makeBinding(mainLens->farPlane));
    // Takes over the main camera's placement as well, so the frustums are drawn from where the
    // viewer stands.
    top->transform()->localMatrix.setUpdater(VelBindings::makeBinding(mainCamera->transform()->localMatrix));

    // Held as a property so that a change in any of these inputs recomputes the box and fires
    // valueChanged, which moves the camera.
    topViewLookAt.setUpdater(VelBindings::makeBinding(&computeTopViewCameraLookAt, top->position, top->viewDirection,
                                                      top->upVector, topLens->nearPlane, topLens->farPlane));
    topViewProjection.setUpdater(VelBindings::makeBinding(&computeTopViewCameraProj, topLens->nearPlane,
                                                          topLens->farPlane, topLens->verticalFieldOfView,
                                                          topLens->aspectRatio, mainCamera->interocularDistance,
                                                          top->toeIn));
    // Kept in variables because each function is used twice: connected to its signal, and called
    // once by hand below.
    const auto placeTopView = [this](const TopViewCameraLookAtInfo &info) {
        Brisel::AbstractCamera::lookAt(topViewCamera, info.eye, info.center, info.up, false);
    };
    const auto projectTopView = [this](const TopViewCameraProjInfo &info) {
        Private::applyTopViewProjection(*topViewCamera->lens(), info);
    };
    topViewLookAt.valueChanged.connect(placeTopView);
    topViewProjection.valueChanged.connect(projectTopView);
    // The box rarely changes (its width is half the depth range for any usual field of view), so
    // waiting for a change would leave the top view with the lens's default perspective for good.
    placeTopView(topViewLookAt.get());
    projectTopView(topViewProjection.get());

    const uint32_t frustumsMask = m_layerManager->layerMask({ "Frustums" });
    m_frustumRect = static_cast<FrustumRect *>(m_rootEntity->addChild(std::make_unique<FrustumRect>()));
    m_frustumRect->layerMask.set(frustumsMask);

    // Capturing by reference is fine because the lambda is used only inside this function. The
    // bindings last longer, so the view and projection properties must live as long as the
    // frustums do.
    const auto makeFrustum = [&](const glm::vec4 &color, VelBindings::Property<glm::mat4> &view,
                                 VelBindings::Property<glm::mat4> &projection) {
        auto *frustum = m_rootEntity->createChild<Frustum>();
        frustum->color.set(color);
        // The camera the frustum is seen with, not the one it depicts; that one comes in through
        // the eye matrices.
        frustum->camera.set(topViewCamera);
        frustum->eyeViewMatrix.setUpdater(VelBindings::makeBinding(view));
        frustum->eyeProjectionMatrix.setUpdater(VelBindings::makeBinding(projection));
        frustum->convergenceDistance.setUpdater(VelBindings::makeBinding(top->convergenceDistance));
        frustum->layerMask.set(frustumsMask);
        return frustum;
    };
    m_leftFrustum = makeFrustum(leftFrustumColor, top->leftEyeViewMatrix, topLens->leftEyeProjectionMatrix);
    m_rightFrustum = makeFrustum(rightFrustumColor, top->rightEyeViewMatrix, topLens->rightEyeProjectionMatrix);

    m_focusArea = static_cast<FocusArea *>(m_rootEntity->addChild(std::make_unique<FocusArea>()));
    m_focusArea->camera.set(mainCamera);
    m_focusArea->window.set(m_window);
    m_focusArea->layerMask.set(m_layerManager->layerMask({ "FocusArea" }));

    m_focusPlanePreview =
            static_cast<FocusPlanePreview *>(m_rootEntity->addChild(std::make_unique<FocusPlanePreview>()));
    // The same layer that the ball and cross cursors use. The name must match the constant in
    // cursor.cpp, or the plane and the cursor would end up on different layers.
    m_focusPlanePreview->layerMask.set(m_layerManager->layerMask({ "FocusPlaneAndCursor" }));
    m_focusPlanePreview->camera.set(mainCamera);
}

} // namespace tav::brisel
