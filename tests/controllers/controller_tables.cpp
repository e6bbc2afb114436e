/*
 * Builds controllers from their names and lists the settings keys that each group saves, so that
 * table-driven tests can refer to both by plain strings. The two functions use different names for
 * the same controller: makeController takes the element name, such as "MenuPane", and
 * persistedKeys the settings prefix, such as "menu_pane". An unknown element throws, while an
 * unknown group just has no keys.
 */
#include "controller_tables.h"

#include <controllers/app_style.h>
#include <controllers/camera_controller.h>
#include <controllers/cursor_controller.h>
#include <controllers/menu_pane_controller.h>
#include <controllers/misc_controller.h>
#include <controllers/scene_controller.h>
#include <controllers/space_mouse_controller.h>
#include <controllers/video_controller.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace OkrelTest {

// The caller owns the result. Put a SettingsSandbox in place first, because the constructors load
// settings.
std::unique_ptr<QObject> makeController(const std::string &element)
{
    if (element == "Style")
        return std::make_unique<AppStyle>();
    if (element == "Camera")
        return std::make_unique<CameraController>();
    if (element == "Cursor")
        return std::make_unique<CursorController>();
    if (element == "MenuPane")
        return std::make_unique<MenuPaneController>();
    if (element == "Misc")
        return std::make_unique<MiscController>();
    if (element == "Scene")
        return std::make_unique<SceneController>();
    if (element == "SpaceMouse")
        return std::make_unique<SpaceMouseController>();
    if (element == "Video")
        return std::make_unique<VideoController>();
    // Throwing stops a misspelt row at its cause; a null pointer would only crash later in the
    // caller.
    throw std::invalid_argument("no controller " + element);
}

std::vector<std::string> persistedKeys(const std::string &group)
{
    // Keep each list sorted, since callers compare it whole with sorted keys. The keys can't be
    // derived from the property names: hue is saved as cursor_hue, and spaceMouseVisible as
    // spacemouse_visible.
    static const std::map<std::string, std::vector<std::string>> keys{
        { "camera",
          { "camera/auto_focus", "camera/display_mode", "camera/eye_distance", "camera/flipped",
            "camera/focus_distance", "camera/fov", "camera/fov_by_physical_dim", "camera/pop_out",
            "camera/screen_height", "camera/separation_based_on_focus_distance",
            "camera/separation_based_on_focus_distance_divider", "camera/show_auto_focus_area",
            "camera/show_focus_plane", "camera/stereo_mode", "camera/viewer_distance" } },
        { "cursor",
          { "cursor/cursor_hue", "cursor/cursor_tint", "cursor/cursor_type", "cursor/display_mode",
            "cursor/scale_factor" } },
        { "scene", { "scene/mouse_sensitivity", "scene/zoom_amount" } },
        { "misc", { "misc/frustum_view_enabled", "misc/show_render_stats", "misc/wireframe_enabled" } },
        { "menu_pane",
          { "menu_pane/camera_visible", "menu_pane/cursor_visible", "menu_pane/image_light_visible",
            "menu_pane/misc_visible", "menu_pane/navigation_visible", "menu_pane/spacemouse_visible",
            "menu_pane/video_visible" } },
    };
    const auto found = keys.find(group);
    return found == keys.end() ? std::vector<std::string>{} : found->second;
}

} // namespace OkrelTest
