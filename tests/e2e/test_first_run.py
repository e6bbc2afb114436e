"""A first run on a fresh HOME: the main window and its side menu appear, and the model, the photo and
the video, each opened by a click in the side menu's browser, give their expected window images."""

import unittest

from okrel_e2e import session
from okrel_e2e.testcase import ProgramTestCase

SWITCH_EYES = "ctrl+shift+s"
SEEK_FORWARD = "bracketright"


class FirstRunTest(ProgramTestCase):

    def test_the_window_shows_the_menu_and_each_opened_file(self):
        config = self.config(key_mappings=[
            {"key": "Key_S", "modifiers": ["control", "shift"], "action": "switch_eyes"},
            {"key": "Key_BracketRight", "action": "video_seek_forward_slow"}])
        program = self.start_program("first", config)
        geometry = session.run(["xdotool", "getwindowgeometry", "--shell", program.window],
                               env=program._x_environment()).split()
        self.assertIn("WIDTH=1920", geometry)
        self.assertIn("HEIGHT=1080", geometry)

        # The side menu with the root folder's three files, and an empty render view.
        start, image = self.assertShows(program, "first_run_start")

        opened = {}
        for row, media, name in ((1, self.media.model, "first_run_model"), (2, self.media.photo, "first_run_photo"),
                                 (3, self.media.video, "first_run_video")):
            with self.subTest(name):
                program.open_in_browser(row, media)
                if media == self.media.video:
                    # A video opens paused on its first frame: a seek while paused shows the frame
                    # one second in.
                    program.wait_for_image_change(image)
                    program.key(SEEK_FORWARD)
                opened[name], image = self.assertShows(program, name)

                # The same file with the eyes switched must not pass for it.
                program.key(SWITCH_EYES)
                switched = program.wait_for_new_stable_image(image, path=self.screen_path(f"{name}_eyes_switched"))
                self.assertImageDiffers(self.screen_path(f"{name}_eyes_switched"), name)
                program.key(SWITCH_EYES)
                _, image = self.assertShows(program, name)
                self.assertNotEqual(switched, image)

        # Each picture is its file's own.
        self.assertImageDiffers(start, "first_run_model")
        self.assertImageDiffers(opened["first_run_model"], "first_run_photo")
        self.assertImageDiffers(opened["first_run_photo"], "first_run_video")
        self.close_program(program)


if __name__ == "__main__":
    unittest.main()
