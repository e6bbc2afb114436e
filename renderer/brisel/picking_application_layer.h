#pragma once

#include <Brisel/core/aspect.h>

#include <VelBindings/property.h>
#include <VelBindings/signal.h>

#include <glm/vec4.hpp>

#include <cstdint>

#include <optional>

namespace Brisel {
class SpatialAspect;
class StereoCamera;
} // namespace Brisel

namespace tav::brisel {

class BriselWindow;
class Cursor;
class FocusArea;

// Once per frame, before the aspects: with autofocus on, announces the mean distance from the
// camera to the scene under the focus area's four corners, then places the 3D cursor on the scene
// under the mouse (on the convergence plane over background). The spatial aspect brings the world
// transforms and bounds up to date first, so that both see the scene this frame draws. At most
// five screen casts per frame.
//
// Casts go through the camera's centre projection and a centre view made from its pose alone: the
// camera's own centre view aims at the convergence point, so its last bits move with each focus
// distance announced, and a corner on the very edge of a surface could then hit and miss by turns.
class PickingApplicationLayer : public Brisel::ApplicationLayer
{
public:
    // The spatial aspect answers the screen casts; it is not owned.
    explicit PickingApplicationLayer(Brisel::SpatialAspect *spatialAspect);
    ~PickingApplicationLayer() override;

    // Nothing without window or camera, or while the window has no area (minimised).
    void onUpdate() override;
    // The viewport is the window's whole surface, asked once a frame. The mouse picks in the
    // picture it is over: with the eyes side by side, in the eye's picture where it is shown.
    void updateCursor(const glm::vec4 &viewport);
    // Announces the measure only when it differs from the last one announced by enough to shift
    // the eyes' pictures by a quarter pixel or more; the first after autofocus is turned on, and
    // the first after the camera's convergence distance was changed from elsewhere, always.
    void updateAutoFocus(const glm::vec4 &viewport);

    VelBindings::Property<bool> autoFocus{ false };
    VelBindings::Property<FocusArea *> focusArea{ nullptr };
    VelBindings::Property<Cursor *> cursor{ nullptr };
    VelBindings::Property<BriselWindow *> window{ nullptr };
    VelBindings::Property<Brisel::StereoCamera *> camera{ nullptr };
    // The window shows the eyes side by side, each at half the window's width and half its
    // height, centred vertically; otherwise one picture fills the window.
    VelBindings::Property<bool> sideBySide{ false };
    // The eye whose picture alone fills the window (0 left, 1 right), whose view the cursor is
    // picked through; -1 for the centre view.
    VelBindings::Property<int32_t> eyeFillingWindow{ -1 };
    // The mean distance in world units, rounded to three decimals.
    VelBindings::Signal<float> focusDistanceChanged;

private:
    Brisel::SpatialAspect *m_spatialAspect;
    std::optional<float> m_announcedDistance;
    float m_convergenceAfterAnnouncement = 0.0f;
};

} // namespace tav::brisel
