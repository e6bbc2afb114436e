/*
 * Turns string-keyed settings, mouse events, seeks and screenshot requests into calls on the
 * scene's elements and on the render algorithm. setProperty finds the key in a constant table and
 * runs that entry's function, which unpacks the value and writes it to whichever receivers exist.
 * The elements and the algorithm are reached through pointers that may be null, so they are tested
 * first and a missing receiver is skipped. The saved cursor scale and the visible flag are shared
 * by setProperty and setCursorVisible, which together decide the scale in force. The getters
 * answer with zeros or false when what they ask about does not exist.
 */
#include <renderer/brisel/brisel_renderer.h>
#include <renderer/brisel/brisel_renderer_internal.h>

#include <renderer/brisel/color_data.h>
#include <renderer/brisel/cursor.h>
#include <renderer/brisel/focus_area.h>
#include <renderer/brisel/focus_plane_preview.h>
#include <renderer/brisel/frustum.h>
#include <renderer/brisel/picking_application_layer.h>
#include <renderer/brisel/stereo_image.h>
#include <renderer/brisel/stereo_render_algorithm.h>
#include <renderer/brisel/video_renderer_interface.h>

#include <Brisel/core/camera.h>
#include <Brisel/gui/render/algorithm/overlay.h>

#include <VelGui/input_events.h>

#include <glm/vec2.hpp>

#include <array>

namespace tav::brisel {

namespace {

// The framework's mouse event types.
constexpr uint16_t mousePressType = 6;
constexpr uint16_t mouseReleaseType = 7;
constexpr uint16_t mouseMoveType = 9;

} // namespace

// The key must match an entry exactly; an unknown key changes no setting and raises no error. A
// value of the wrong type makes std::any_cast throw std::bad_any_cast, which passes through to the
// caller.
void BriselRenderer::setProperty(std::string_view key, std::any value)
{
    m_engine.requestFrame();
    // Each effect takes its value out first, so that a value of the wrong type changes nothing.
    using Effect = void (*)(BriselRenderer &, const std::any &);
    // The lambdas capture nothing, so they convert to plain function pointers and the whole table
    // can be constexpr. Being written inside a member function, they may reach the renderer's
    // private members through r.
    struct Entry {
        std::string_view key;
        Effect apply;
    };
    static constexpr Entry entries[] = {
        { "cursor_scale_factor",
          [](BriselRenderer &r, const std::any &v) {
              // The cast wants the exact type and converts nothing: 2.0f is accepted, while the
              // double 2.0 or the int 2 throws.
              const float factor = std::any_cast<float>(v);
              // Stored whether or not a cursor exists, because setCursorVisible(true) reads it
              // back. With the cursor hidden, a factor of 2 is only stored here and the scale
              // stays 0 until the next show sets it to 2.
              r.savedCursorScaleFactor = factor;
              // A factor given while the cursor is hidden waits for the next show.
              if (r.m_cursorVisible && r.m_cursor)
                  r.m_cursor->scaleFactor.set(factor);
          } },
        { "cursor_type",
          [](BriselRenderer &r, const std::any &v) {
              // Unlike the scale factor, the type is not kept by the renderer: without a cursor it
              // is dropped once its type has been checked.
              const auto type = std::any_cast<tav::CursorType>(v);
              if (r.m_cursor)
                  r.m_cursor->type.set(type);
          } },
        { "cursor_locked",
          [](BriselRenderer &r, const std::any &v) {
              // A locked cursor ignores Cursor::setPosition and stays where it is; its colour,
              // type and scale can still change.
              const bool locked = std::any_cast<bool>(v);
              if (r.m_cursor)
                  r.m_cursor->locked.set(locked);
          } },
        { "cursor_color",
          [](BriselRenderer &r, const std::any &v) {
              // Four floats in the order red, green, blue, alpha. The ball part of the cursor
              // ignores the alpha, the cross and the billboard receive it.
              const auto rgba = std::any_cast<std::array<float, 4>>(v);
              if (r.m_cursor)
                  r.m_cursor->color.set(ColorData{ rgba[0], rgba[1], rgba[2], rgba[3] });
          } },
        { "display_mode",
          [](BriselRenderer &r, const std::any &v) { r.setDisplayMode(std::any_cast<tav::DisplayMode>(v)); } },
        { "frustum_view_enabled",
          [](BriselRenderer &r, const std::any &v) {
              // One switch drives the rectangle and both eyes' frustums. Each is tested by itself,
              // so one that is missing does not hold back the others.
              const bool enabled = std::any_cast<bool>(v);
              if (r.m_frustumRect)
                  r.m_frustumRect->enabled.set(enabled);
              if (r.m_leftFrustum)
                  r.m_leftFrustum->enabled.set(enabled);
              if (r.m_rightFrustum)
                  r.m_rightFrustum->enabled.set(enabled);
          } },
        { "show_focus_area",
          [](BriselRenderer &r, const std::any &v) {
              const bool show = std::any_cast<bool>(v);
              if (r.m_focusArea)
                  r.m_focusArea->show.set(show);
          } },
        { "auto_focus",
          [](BriselRenderer &r, const std::any &v) {
              const bool autoFocus = std::any_cast<bool>(v);
              if (r.m_pickingLayer)
                  r.m_pickingLayer->autoFocus.set(autoFocus);
          } },
        { "show_focus_plane",
          [](BriselRenderer &r, const std::any &v) {
              const bool show = std::any_cast<bool>(v);
              if (r.m_focusPlanePreview)
                  r.m_focusPlanePreview->show.set(show);
          } },
        { "wireframe_enabled",
          [](BriselRenderer &r, const std::any &v) {
              // The flag must be stored before the rebuild, which takes no argument and could
              // otherwise not see the new value. A failed cast throws before either happens.
              r.wireframeEnabled = std::any_cast<bool>(v);
              r.rebuildRenderPhases();
          } },
        { "show_render_stats",
          [](BriselRenderer &r, const std::any &v) {
              const bool show = std::any_cast<bool>(v);
              // The algorithm can be absent, and then the value is not kept for a later one.
              if (StereoRenderAlgorithm *algorithm = r.algorithm())
                  algorithm->showRenderStats.set(show);
          } },
        { "side_by_side",
          [](BriselRenderer &r, const std::any &v) {
              const bool sideBySide = std::any_cast<bool>(v);
              // The image and the algorithm each hold their own copy of this setting. Both must be
              // written, or the two would disagree about the layout.
              if (r.m_stereoImage)
                  r.m_stereoImage->sideBySide.set(sideBySide);
              if (StereoRenderAlgorithm *algorithm = r.algorithm())
                  algorithm->sideBySide.set(sideBySide);
          } },
        { "top_bottom",
          [](BriselRenderer &r, const std::any &v) {
              const bool topBottom = std::any_cast<bool>(v);
              if (r.m_stereoImage)
                  r.m_stereoImage->topBottom.set(topBottom);
              if (StereoRenderAlgorithm *algorithm = r.algorithm())
                  algorithm->topBottom.set(topBottom);
          } },
        { "stretch",
          [](BriselRenderer &r, const std::any &v) {
              const bool stretch = std::any_cast<bool>(v);
              if (r.m_stereoImage)
                  r.m_stereoImage->stretch.set(stretch);
              if (StereoRenderAlgorithm *algorithm = r.algorithm())
                  algorithm->stretch.set(stretch);
          } },
        { "ev_gain",
          [](BriselRenderer &r, const std::any &v) {
              const float evGain = std::any_cast<float>(v);
              // The renderer's own property is written first and without a condition, so it holds
              // the latest value even while neither the image nor the algorithm exists.
              r.evGain.set(evGain);
              if (r.m_stereoImage)
                  r.m_stereoImage->evGain.set(evGain);
              if (StereoRenderAlgorithm *algorithm = r.algorithm())
                  algorithm->evGain.set(evGain);
          } },
        { "light_intensity",
          [](BriselRenderer &r, const std::any &v) { r.lightIntensity.set(std::any_cast<float>(v)); } },
        { "contrast",
          [](BriselRenderer &r, const std::any &v) {
              const float contrast = std::any_cast<float>(v);
              // Kept on the renderer as well, in the same way as the exposure gain above.
              r.contrast.set(contrast);
              if (r.m_stereoImage)
                  r.m_stereoImage->contrast.set(contrast);
              if (StereoRenderAlgorithm *algorithm = r.algorithm())
                  algorithm->contrast.set(contrast);
          } },
        { "image_zoom",
          [](BriselRenderer &r, const std::any &v) {
              const float zoom = std::any_cast<float>(v);
              if (r.m_stereoImage)
                  r.m_stereoImage->zoom.set(zoom);
              if (StereoRenderAlgorithm *algorithm = r.algorithm())
                  algorithm->imageZoom.set(zoom);
          } },
        { "image_translation",
          [](BriselRenderer &r, const std::any &v) {
              // The caller passes x and y as a plain array, which keeps glm types out of the
              // property interface; the conversion happens here.
              const auto xy = std::any_cast<std::array<float, 2>>(v);
              const glm::vec2 translation(xy[0], xy[1]);
              if (r.m_stereoImage)
                  r.m_stereoImage->translation.set(translation);
              if (StereoRenderAlgorithm *algorithm = r.algorithm())
                  algorithm->imageTranslation.set(translation);
          } },
        { "pause_video",
          [](BriselRenderer &r, const std::any &v) {
              const bool paused = std::any_cast<bool>(v);
              StereoRenderAlgorithm *algorithm = r.algorithm();
              // Without an algorithm there is neither a flag to set nor a video to stop, so the
              // request is dropped.
              if (!algorithm)
                  return;
              algorithm->paused.set(paused);
              // At once, not with the next frame: the playback clock stops at the press, and a
              // frame drawn later does not count the time in between as played.
              if (VideoRendererInterface *video = algorithm->videoRenderer())
                  video->paused().set(paused);
          } },
        { "seek_forward", [](BriselRenderer &r, const std::any &v) { r.seekForward(std::any_cast<double>(v)); } },
        { "seek_backward", [](BriselRenderer &r, const std::any &v) { r.seekBackward(std::any_cast<double>(v)); } },
        { "seek_at",
          [](BriselRenderer &r, const std::any &v) {
              // The position has to arrive as a double; a float throws, just as a double does for
              // the float settings.
              const double seconds = std::any_cast<double>(v);
              if (StereoRenderAlgorithm *algorithm = r.algorithm())
                  algorithm->seekAt(seconds);
          } },
    };
    // A linear search that compares the characters of the key. The first match ends it, so keys
    // must be unique: a second entry with the same key would never run.
    for (const Entry &entry : entries) {
        if (entry.key == key) {
            entry.apply(*this, value);
            return;
        }
    }
}

// Returns 0 when there is no main camera, so a caller must check the result before dividing by it.
float BriselRenderer::cameraAspectRatio() const
{
    return mainCamera ? mainCamera->lens()->aspectRatio.get() : 0.0f;
}

// The angle is in degrees, as Cursor::updateScale shows by converting the same property to
// radians. It is 0 without a main camera.
float BriselRenderer::cameraFieldOfView() const
{
    return mainCamera ? mainCamera->lens()->verticalFieldOfView.get() : 0.0f;
}

// Without a cursor the answer is the origin, which a caller cannot tell from a cursor that really
// stands there.
glm::vec3 BriselRenderer::cursorPosition() const
{
    return m_cursor ? m_cursor->position() : glm::vec3(0.0f);
}

// Goes by the focus area's hover zone: any zone other than NoHandle counts, and a missing focus
// area counts as false.
bool BriselRenderer::isFocusAreaDragging() const
{
    return m_focusArea && m_focusArea->hoverZone() != FocusArea::NoHandle;
}

// Hides the cursor by scaling it to 0 instead of disabling its parts. Cursor::setType owns the
// parts' enabled flags, so a change of type while hidden does not bring the cursor back.
void BriselRenderer::setCursorVisible(bool visible)
{
    m_engine.requestFrame();
    // Recorded even without a cursor, since the "cursor_scale_factor" entry reads it to decide
    // whether a new factor takes effect now.
    m_cursorVisible = visible;
    if (m_cursor)
        m_cursor->scaleFactor.set(visible ? savedCursorScaleFactor : 0.0f);
}

// Offers the event first to the focus area and then to the overlays. Neither consumes it, so both
// can react to the same press.
void BriselRenderer::handleMouseEvent(VelFoundation::Event *event)
{
    m_engine.requestFrame();
    if (!event)
        return;
    if (m_focusArea) {
        // The static casts are unchecked and rely on the type number alone, so each number must
        // stay paired with its event class.
        switch (event->type()) {
        case mousePressType:
            m_focusArea->mousePressEvent(*static_cast<const VelGui::MousePressEvent *>(event));
            break;
        case mouseReleaseType:
            m_focusArea->mouseReleaseEvent(*static_cast<const VelGui::MouseReleaseEvent *>(event));
            break;
        case mouseMoveType:
            m_focusArea->mouseMoveEvent(*static_cast<const VelGui::MouseMoveEvent *>(event));
            break;
        default:
            break;
        }
    }
    // The overlays receive events of every type, including those the switch above ignores, in the
    // order of the list.
    if (StereoRenderAlgorithm *renderAlgorithm = algorithm()) {
        for (Brisel::AbstractOverlay *overlay : renderAlgorithm->overlays.get())
            overlay->event(overlay, event);
    }
}

// The callback is handed to the algorithm; without one it is dropped and will not be called.
void BriselRenderer::screenshot(const ScreenshotCallback &callback)
{
    m_engine.requestFrame();
    if (StereoRenderAlgorithm *renderAlgorithm = algorithm())
        renderAlgorithm->Screenshot(callback);
}

// The distance is passed on unchanged. Both directions take it as given, so 5.0 reaches the
// algorithm as 5.0 whether the seek goes forward or backward.
void BriselRenderer::seekForward(double seconds)
{
    requestFrameForSeek();
    if (StereoRenderAlgorithm *renderAlgorithm = algorithm())
        renderAlgorithm->seekForward(seconds);
}

void BriselRenderer::seekBackward(double seconds)
{
    requestFrameForSeek();
    if (StereoRenderAlgorithm *renderAlgorithm = algorithm())
        renderAlgorithm->seekBackward(seconds);
}

// m_frameWake is dereferenced without a test, so it must exist before the first seek.
void BriselRenderer::requestFrameForSeek()
{
    // The decoder's wake asks for the frame that shows the picture sought. A frame drawn before
    // it shows the same picture, and on a machine with few cores it held the window for as long as
    // a frame takes, once for each quick press of a seek key. Without a host's wake, this frame
    // starts the polling for that picture.
    if (!m_frameWake->isSet())
        m_engine.requestFrame();
}

// Nothing is stored here: the ratio goes out through report under a key that the receiver has to
// spell in exactly the same way.
void BriselRenderer::notifyAspectRatio(float aspectRatio)
{
    report("update_stereo_mode_based_on_aspect_ratio", aspectRatio);
}

} // namespace tav::brisel
