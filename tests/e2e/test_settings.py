"""The main settings changed through the side menu and the shortcuts, each followed by a window image
compared with its expected one and with one it must not match; then a second run on the same HOME
finds them in the settings file and on screen.

The first run goes through the model (camera separation, convergence, display mode, wireframe, the
cursor), then the photo (eye switch, stereo layout, gain); the second run starts on the settings the
first one left. The two runs are two tests that run in this order; the second needs the first.
"""

import json
import shutil
import tempfile
import unittest
from pathlib import Path

from okrel_e2e import fixtures, layout
from okrel_e2e.pictures import Pictures, shows_colour
from okrel_e2e.session import STABLE_TIMEOUT, ProgramSession, poll_until
from okrel_e2e.settings_file import close_to, wait_for_settings

SWITCH_EYES_KEYS = "ctrl+shift+s"
# The side menu's accent: Material blue, shade 200.
ACCENT = (0x90, 0xCA, 0xF9)

# What the first run leaves in the settings file and the second run must find there.
CHANGED_SETTINGS = {
    "camera/separation_based_on_focus_distance": "false",
    "camera/eye_distance": close_to(0.19),
    "camera/auto_focus": "false",
    "camera/display_mode": "2",
    "camera/flipped": "true",
    "misc/wireframe_enabled": "true",
    "cursor/display_mode": "0",
    "cursor/scale_factor": close_to(2.5),
    "menu_pane/camera_visible": "true",
    "menu_pane/cursor_visible": "false",
    "menu_pane/video_visible": "false",
    "menu_pane/image_light_visible": "false",
}


def test_config(media):
    """The fixtures' configuration with a shortcut for the eye switch, as a user would map it."""
    return fixtures.config_for(media, key_mappings=[
        {"key": "Key_S", "modifiers": ["control", "shift"], "action": "switch_eyes"},
    ])


class SettingSteps(Pictures):
    """The side menu's ways of changing a setting, each waiting until the program took it."""

    def toggle_section(self, section, opened):
        self.click(f"{section}_section_toggle")
        wait_for_settings(self.session, {f"menu_pane/{section}_visible": "true" if opened else "false"})
        # The sections below move while the menu lays itself out again; on a slow machine a click
        # that comes before that ends lands on what was there before.
        self.session.wait_for_stable_image()

    def type_value(self, field, text, taken):
        """Types a value into a slider's field as a person would (select all, type) and waits until
        the program took it (taken()); then clicks the render view's background, so that the
        field's blinking caret leaves the picture."""
        self.session.click(field)
        # Keys typed before the field has the focus would go elsewhere: wait for its underline to
        # take the accent colour.
        x, y = layout.POSITIONS[field]
        poll_until(lambda: shows_colour(self.session.capture(), (x - 25, y + 4, 60, 14), ACCENT), STABLE_TIMEOUT,
                   f"the {field} to take the keyboard focus")
        self.session.key("ctrl+a")
        self.session.type_text(text)
        taken()
        self.session.click("render_view_background")
        self.park_mouse()

    def choose(self, box, row):
        """Opens a combo box and clicks one of its rows once the list shows."""
        self.click(box)
        self.session.wait_for_image_change(self.last)
        self.session.wait_for_stable_image()
        self.click(row)


class SettingsTest(unittest.TestCase):
    first_run_done = False

    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="okrel-e2e-settings-"))
        cls.media = fixtures.make_fixtures(cls.folder / "media")
        cls.home = cls.folder / "home"
        cls.home.mkdir()
        cls.shots = cls.folder / "shots"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def sidecar_holds(self, media, key, value):
        sidecar = self.media.sidecar(media)

        def holds():
            try:
                return json.loads(sidecar.read_text()).get(key) == value
            except (FileNotFoundError, ValueError):
                return False

        poll_until(holds, STABLE_TIMEOUT, f"{sidecar.name} to hold {key} = {value}")

    def test_1_settings_change_through_menu_and_shortcuts(self):
        with ProgramSession(test_config(self.media), home=self.home, name="settings_first_run") as session:
            pictures = SettingSteps(self, session, self.shots)
            settings = lambda expected: wait_for_settings(session, expected)
            self.change_model_settings(session, pictures, settings)
            self.change_photo_settings(session, pictures, settings)

            # The end state the second run starts from: the model open, only the camera section.
            session.open_in_browser(1, self.media.model)
            pictures.toggle_section("image_light", opened=False)
            pictures.toggle_section("camera", opened=True)
            session.move_to("render_view_model_block")
            final = pictures.expect("settings_model_end_of_first_run", "settings_cursor_big")
            pictures.expect_region(final, "side_menu_sections", "settings_camera_values_changed",
                                  "settings_camera_values_default")
            pictures.expect_region(final, "render_view", "settings_view_changed", "settings_view_default")
            settings(CHANGED_SETTINGS)

            self.assertEqual(session.close(), 0, session.log_text()[-3000:])
            self.assertEqual(session.crash_output(), [])
        type(self).first_run_done = True

    def change_model_settings(self, session, pictures, settings):
        session.open_in_browser(1, self.media.model)
        pictures.park_mouse()
        pictures.expect("settings_model_stereo")

        pictures.toggle_section("camera", opened=True)
        opened = pictures.expect("settings_model_camera_section", "settings_model_stereo")
        pictures.expect_region(opened, "side_menu_sections", "settings_camera_values_default")
        pictures.expect_region(opened, "render_view", "settings_view_default")

        # Camera separation: freed from the convergence distance in the menu, typed in its field,
        # then one step smaller with F7.
        pictures.click("separation_follows_convergence_checkbox")
        settings({"camera/separation_based_on_focus_distance": "false"})
        pictures.expect("settings_model_separation_free", "settings_model_camera_section")
        pictures.type_value("camera_separation_field", "20", lambda: settings({"camera/eye_distance": close_to(0.2)}))
        pictures.expect("settings_model_separation_20", "settings_model_separation_free")
        session.key("F7")
        settings({"camera/eye_distance": close_to(0.19)})
        pictures.expect("settings_model_separation_19", "settings_model_separation_20")

        # Convergence: F2 turns the auto convergence off, F4 moves the focus plane 10 % further.
        session.key("F2")
        focus = float(settings({"camera/auto_focus": "false"})["camera/focus_distance"])
        pictures.expect("settings_model_autofocus_off", "settings_model_separation_19")
        session.key("F4")
        settings({"camera/focus_distance": close_to(focus + 10.0, 1e-3)})
        pictures.expect("settings_model_convergence_further", "settings_model_autofocus_off")

        # Display mode from the menu's list: one eye's full view instead of the two side by side.
        pictures.choose("camera_display_mode", "camera_display_mode_left_eye")
        settings({"camera/display_mode": "2"})
        pictures.expect("settings_model_left_eye", "settings_model_convergence_further")

        session.key("w")
        settings({"misc/wireframe_enabled": "true"})
        pictures.expect("settings_model_wireframe", "settings_model_left_eye")

        # The cursor: the ball under the mouse; Space cycles the cursors (the 3D one hidden, then
        # both); the size typed in the menu.
        pictures.toggle_section("camera", opened=False)
        pictures.toggle_section("cursor", opened=True)
        session.move_to("render_view_model_block")
        pictures.expect("settings_cursor_ball", "settings_model_wireframe")
        session.key("space")
        settings({"cursor/display_mode": "2"})
        pictures.expect("settings_cursor_system_only", "settings_cursor_ball")
        session.key("space")
        settings({"cursor/display_mode": "0"})
        pictures.expect("settings_cursor_both", "settings_cursor_system_only")
        pictures.type_value("cursor_size_field", "2.5", lambda: settings({"cursor/scale_factor": close_to(2.5)}))
        session.move_to("render_view_model_block")
        pictures.expect("settings_cursor_big", "settings_cursor_both")
        pictures.toggle_section("cursor", opened=False)

    def change_photo_settings(self, session, pictures, settings):
        photo = self.media.photo
        session.open_in_browser(2, photo)
        pictures.toggle_section("camera", opened=True)
        pictures.expect("settings_photo_left_eye", "settings_model_left_eye")

        # The eye switch, in the menu and with the shortcut the configuration maps.
        pictures.click("switch_eyes_global_checkbox")
        settings({"camera/flipped": "true"})
        pictures.expect("settings_photo_eyes_switched", "settings_photo_left_eye")
        start = session.log_size()
        session.key(SWITCH_EYES_KEYS)
        session.wait_for_log(r"Switching Eyes", start=start)
        settings({"camera/flipped": "false"})
        # The same pictures again, compared with the ones just taken, also while recording.
        pictures.expect("settings_photo_left_eye", "settings_photo_eyes_switched", record=False)
        session.key(SWITCH_EYES_KEYS)
        settings({"camera/flipped": "true"})
        pictures.expect("settings_photo_eyes_switched", "settings_photo_left_eye", record=False)

        # The photo's stereo layout: without "Side by Side" each eye shows the whole picture.
        pictures.toggle_section("camera", opened=False)
        pictures.toggle_section("video", opened=True)
        pictures.expect("settings_photo_video_section", "settings_photo_eyes_switched")
        pictures.click("side_by_side_checkbox")
        self.sidecar_holds(photo, "side_by_side", False)
        pictures.expect("settings_photo_whole", "settings_photo_video_section")

        # The gain, dragged past the slider's end: the top of its range, kept in the sidecar. (It
        # is not typed: after a click on the render view, the menu's fields no longer take the keys.)
        pictures.toggle_section("video", opened=False)
        pictures.toggle_section("image_light", opened=True)
        opened = pictures.expect("settings_photo_image_light_section", "settings_photo_whole")
        pictures.expect_region(opened, "side_menu_sections", "settings_photo_gain_default")
        session.drag("gain_slider_middle", "gain_slider_past_end")
        pictures.park_mouse()
        self.sidecar_holds(photo, "ev_gain", 2.0)
        # Only the sections: rewriting the sidecar makes the browser re-read the folder, and its
        # highlight may rest on another row for a while.
        pictures.expect("settings_photo_gain", "settings_photo_gain_default", region="side_menu_sections")

    def test_2_second_run_restores_settings(self):
        if not self.first_run_done:
            self.skipTest("the first run did not complete")
        with ProgramSession(test_config(self.media), home=self.home, name="settings_second_run") as session:
            pictures = SettingSteps(self, session, self.shots / "second_run")
            wait_for_settings(session, CHANGED_SETTINGS)
            # The camera section open, with the first run's values; compared with what the first
            # run showed, never recorded anew.
            started = pictures.expect("settings_second_run_start", changed=False)
            pictures.expect_region(started, "side_menu_sections", "settings_camera_values_changed",
                                  "settings_camera_values_default", record=False)

            session.open_in_browser(1, self.media.model)
            session.move_to("render_view_model_block")
            opened = pictures.expect("settings_second_run_model")
            pictures.expect_region(opened, "render_view", "settings_view_changed", "settings_view_default",
                                  record=False)

            self.assertEqual(session.close(), 0, session.log_text()[-3000:])
            self.assertEqual(session.crash_output(), [])


if __name__ == "__main__":
    unittest.main()
