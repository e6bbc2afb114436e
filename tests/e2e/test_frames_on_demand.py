"""Once what the program shows is still and the pointer rests outside its window, it draws no more
frames: the window's image stops changing and the program sleeps in its event loop, with nothing
open and with a model shown. A change it must show (the wireframe key) is drawn at once all the
same."""

import time
import unittest

from okrel_e2e import session
from okrel_e2e.testcase import ProgramTestCase

# Below the window (1920 x 1080 at the screen's top left) on the 1920 x 1200 screen.
OUTSIDE_THE_WINDOW = (960, 1150)
# What opening or a key leaves to finish (the side menu's highlight, a sidecar) may take this long.
SETTLE_SECONDS = 2.0
IDLE_SECONDS = 5.0
# Percent of one core. A still program sleeps (near 0 %); one that keeps drawing frames on lavapipe
# takes a whole core and more, even under the sanitizers and on a loaded machine.
IDLE_CPU_LIMIT = 5.0
CAPTURES_WHILE_IDLE = 4
SETTLE_ATTEMPTS = 3


class FramesOnDemandTest(ProgramTestCase):

    def assertStill(self, program, what):
        """With the pointer outside, the image settles; then it stays the same and the program's
        processor time hardly grows. Work that lands after a settled image (lavapipe compiling the
        pipelines of a new model on a loaded machine can hold a picture back for a while) settles
        again, a few times at most: a program that keeps drawing never settles for long."""
        program.move_to(OUTSIDE_THE_WINDOW)
        for _ in range(SETTLE_ATTEMPTS):
            settled = program.wait_for_stable_image(repeats=4, interval=0.5)
            time.sleep(SETTLE_SECONDS)
            started, used = time.monotonic(), program.cpu_seconds()
            images = []
            for _ in range(CAPTURES_WHILE_IDLE):
                time.sleep(IDLE_SECONDS / CAPTURES_WHILE_IDLE)
                images.append(program.capture())
            busy = (program.cpu_seconds() - used) / (time.monotonic() - started) * 100.0
            if all(image == settled for image in images):
                # The captures cost the program nothing: ImageMagick reads the X server.
                self.assertLess(busy, IDLE_CPU_LIMIT, f"{what}: {busy:.1f} % of one core while still")
                return settled
        self.fail(f"{what}: the window's image kept changing after it had settled")

    def test_a_still_program_draws_nothing_and_sleeps_but_shows_a_change_at_once(self):
        program = self.start_program("still")
        self.assertStill(program, "nothing open")

        program.open_in_browser(1, self.media.model)
        model = self.assertStill(program, "a model")

        program.key("w")
        program.wait_for_image_change(model, timeout=session.STABLE_TIMEOUT)
        self.assertStill(program, "the model in wireframe")
        self.close_program(program)


if __name__ == "__main__":
    unittest.main()
