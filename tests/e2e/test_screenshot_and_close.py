"""The screenshot shortcut puts the render view's picture, both eyes side by side at their full size,
on the clipboard; the window manager's close request ends the program with exit code 0 in time and
without crash output. The tests' window pictures (tools/capture_window.cpp) are those ImageMagick's
import takes, pixel for pixel."""

import time
import unittest

from okrel_e2e import images, session
from okrel_e2e.testcase import CLOSE_TIME_LIMIT, ProgramTestCase

SWITCH_EYES = "ctrl+shift+s"
# The render view is 1544 x 1080 in the default window; the screenshot holds both eyes at that size.
SCREENSHOT_SIZE = (2 * 1544, 1080)


def eight_bit_samples(ppm):
    """The samples of a binary PPM at 8 bits: import writes 16 bits a sample, big-endian."""
    pixels = session.ppm_pixels(ppm)
    return pixels[0::2] if int(ppm.split(maxsplit=4)[3]) >= 256 else pixels


class ScreenshotAndCloseTest(ProgramTestCase):

    def clipboard_after_screenshot(self, program, previous):
        """Presses the screenshot key and returns the clipboard's PNG once it is a new one."""
        program.key("F12")

        def new_image():
            if "image/png" not in program.clipboard_targets():
                return None
            image = program.clipboard_png()
            return image if image and image != previous else None

        return session.poll_until(new_image, session.STABLE_TIMEOUT, "a new image on the clipboard")

    def test_screenshot_key_copies_both_eyes_and_close_request_ends_the_program(self):
        config = self.config(key_mappings=[
            {"key": "Key_S", "modifiers": ["control", "shift"], "action": "switch_eyes"}])
        program = self.start_program("screenshot", config)
        _, image = self.assertShows(program, "first_run_start")
        program.open_in_browser(2, self.media.photo)
        _, image = self.assertShows(program, "first_run_photo")
        imported = session.run(["import", "-silent", "-window", program.window, "ppm:-"],
                               env=program._x_environment(), text=False)
        self.assertEqual(eight_bit_samples(program.capture()), eight_bit_samples(imported))

        clipboard = self.clipboard_after_screenshot(program, None)
        copied = self.screen_path("screenshot_photo")
        copied.write_bytes(clipboard)
        self.assertEqual(images.image_size(copied), SCREENSHOT_SIZE)
        self.assertImageMatches(copied, "screenshot_photo", scale=1)

        # The eyes switched give another screenshot, which must not pass for the first.
        program.key(SWITCH_EYES)
        program.wait_for_new_stable_image(image)
        switched = self.screen_path("screenshot_photo_eyes_switched")
        switched.write_bytes(self.clipboard_after_screenshot(program, clipboard))
        self.assertEqual(images.image_size(switched), SCREENSHOT_SIZE)
        self.assertImageDiffers(switched, "screenshot_photo", scale=1)

        started = time.monotonic()
        self.close_program(program)
        self.assertLess(time.monotonic() - started, CLOSE_TIME_LIMIT)
        self.assertFalse(program.is_running())


if __name__ == "__main__":
    unittest.main()
