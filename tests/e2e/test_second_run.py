"""A second run on the first run's HOME: each file opened again comes back with its own per-file
values, kept in its sidecar beside it: the photo with its eyes switched, the model with its gain,
and the video, which was left alone and has no sidecar, with the defaults."""

import json
import unittest

from okrel_e2e import session
from okrel_e2e.testcase import ProgramTestCase

SEEK_FORWARD = "bracketright"
GAIN = 1.5


class SecondRunTest(ProgramTestCase):

    def sidecar(self, media):
        return json.loads(self.media.sidecar(media).read_text())

    def click_and_wait(self, program, name, image):
        """Clicks the control and returns the window's next picture once it has changed (a section
        opened, a field focused)."""
        program.click(name)
        return program.wait_for_image_change(image)

    def wait_for_sidecar(self, program, media, key, value):
        """Waits until the file's sidecar holds the value; returns the sidecar."""
        path = self.media.sidecar(media)
        return session.poll_until(
            lambda: (lambda values: values if values.get(key) == value else None)(self.sidecar(media))
            if path.exists() else None, session.STABLE_TIMEOUT, f"{key} = {value} in {path}")

    def test_each_file_comes_back_with_its_own_values(self):
        config = self.config(key_mappings=[{"key": "Key_BracketRight", "action": "video_seek_forward_slow"}])

        # First run: the photo's eyes switched for this file alone, and the model's gain raised.
        first = self.start_program("first", config)
        _, image = self.assertShows(first, "first_run_start")
        first.open_in_browser(2, self.media.photo)
        _, image = self.assertShows(first, "first_run_photo")
        # Looking writes nothing beside the file.
        self.assertFalse(self.media.sidecar(self.media.photo).exists())
        image = self.click_and_wait(first, "video_section_toggle", image)
        first.click("switch_eyes_for_asset_checkbox")
        self.wait_for_sidecar(first, self.media.photo, "flip_eyes", True)
        first.click("video_section_toggle")
        photo_switched, _ = self.assertShows(first, "second_run_photo_eyes_switched")
        self.assertImageDiffers(photo_switched, "first_run_photo")

        first.open_in_browser(1, self.media.model)
        _, image = self.assertShows(first, "first_run_model")
        image = self.click_and_wait(first, "image_light_section_toggle", image)
        # The field's whole text replaced by the new value, as a person would type it.
        self.click_and_wait(first, "gain_field", image)
        first.key("ctrl+a")
        first.type_text(f"{GAIN}")
        self.wait_for_sidecar(first, self.media.model, "ev_gain", GAIN)
        first.click("image_light_section_toggle")
        model_gain, _ = self.assertShows(first, "second_run_model_gain")
        self.assertImageDiffers(model_gain, "first_run_model")
        self.close_program(first)

        # Second run, same HOME: each file opened again shows its own values.
        second = self.start_program("second", config)
        self.assertShows(second, "first_run_start")
        second.open_in_browser(2, self.media.photo)
        self.assertShows(second, "second_run_photo_eyes_switched")
        self.assertEqual(self.sidecar(self.media.photo)["flip_eyes"], True)

        second.open_in_browser(1, self.media.model)
        self.assertShows(second, "second_run_model_gain")
        self.assertEqual(self.sidecar(self.media.model)["ev_gain"], GAIN)

        # The video has values of its own: neither the photo's switched eyes nor the model's gain;
        # only looked at, it has no sidecar.
        second.open_in_browser(3, self.media.video)
        second.key(SEEK_FORWARD)
        self.assertShows(second, "first_run_video")
        self.assertFalse(self.media.sidecar(self.media.video).exists())
        # The other files' sidecars are as they were left.
        self.assertEqual(self.sidecar(self.media.photo)["flip_eyes"], True)
        self.assertEqual(self.sidecar(self.media.model)["ev_gain"], GAIN)
        self.close_program(second)


if __name__ == "__main__":
    unittest.main()
