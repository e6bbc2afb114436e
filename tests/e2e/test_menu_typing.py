"""Typing a value into a field of the side menu with the shipped configuration, which makes the
digits shortcuts that open the browser's files: the typed number goes into the field and into the
open file's sidecar, and no file opens. Return ends the entry: the next key is the view's shortcut
again, without a click on the view. Esc drops an entry, also one already taken and saved."""

import json
import unittest

from okrel_e2e import paths, session
from okrel_e2e.pictures import Pictures, render_view, wait_for_model_shown
from okrel_e2e.settings_file import wait_for_settings
from okrel_e2e.testcase import ProgramTestCase

GAIN = 1.5
# Typed, taken once the typing rested, then dropped with Esc.
DROPPED_GAIN = 0.5


class MenuTypingTest(ProgramTestCase):

    def shipped_config(self):
        """app/config.example.json, as the build copies it, with the browser on the test's media."""
        config = json.loads((paths.REPOSITORY / "app" / "config.example.json").read_text())
        config["root_folder"] = str(self.media.root)
        return config

    @staticmethod
    def wait_for_gain(sidecar, gain):
        session.poll_until(lambda: sidecar.exists() and json.loads(sidecar.read_text()).get("ev_gain") == gain,
                           session.STABLE_TIMEOUT, f"ev_gain = {gain} in {sidecar}")

    def test_a_value_typed_into_gain_goes_into_the_field_and_opens_no_file(self):
        config = self.shipped_config()
        self.assertEqual([mapping["action"] for mapping in config["key_mappings"]
                          if mapping["key"] in ("Key_1", "Key_5") and "modifiers" not in mapping],
                         ["item_1", "item_5"])
        program = self.start_program("typing", config)
        pictures = Pictures(self, program, self.screen_path("menu_typing").parent / "menu_typing")
        empty_view = render_view(program.wait_for_stable_image())
        start = program.log_size()
        program.open_in_browser(1, self.media.model)
        # The field is typed into once the model is shown and the window has settled.
        wait_for_model_shown(program, empty_view, start)
        # The pointer stays on the toggle: parked below the open section it would rest on a control
        # whose tool tip takes the next click.
        program.click("image_light_section_toggle")
        pictures.expect("menu_typing_gain_default", region="gain_field")

        # The field's whole text replaced by the new value, as a person would type it, once its
        # caret shows that it has the keys.
        program.click("gain_field")
        program.wait_for_image_change(pictures.last)
        program.key("ctrl+a")
        start = program.log_size()
        program.type_text(f"{GAIN}")
        program.key("Return")
        pictures.park_mouse()
        sidecar = self.media.sidecar(self.media.model)
        self.wait_for_gain(sidecar, GAIN)

        # A value left in the field is taken once the typing rests, and saved; Esc still drops the
        # edit, and the gain from before it comes back, into the sidecar too.
        before = program.capture()
        program.click("gain_field")
        program.wait_for_image_change(before)
        program.key("ctrl+a")
        program.type_text(f"{DROPPED_GAIN}")
        pictures.park_mouse()
        self.wait_for_gain(sidecar, DROPPED_GAIN)
        program.key("Escape")
        self.wait_for_gain(sidecar, GAIN)
        # The field has let the keys go: W turns wireframe on.
        program.key("w")
        wait_for_settings(program, {"misc/wireframe_enabled": "true"})
        # A click on the render view takes the keys, and the blinking caret, from the field.
        program.click("render_view_background")
        pictures.park_mouse()
        pictures.expect("menu_typing_gain_typed", must_differ_from="menu_typing_gain_default", region="gain_field")
        # Neither 1 nor 5 opened a file.
        self.assertNotIn("FileSelected", program.log_text()[start:])
        self.close_program(program)


if __name__ == "__main__":
    unittest.main()
