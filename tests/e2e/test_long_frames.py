"""A model of one million triangles, whose frames lavapipe draws for seconds (its first frame, a
wireframe frame). While such a frame is drawn, the window shows that it is working, with the sign
an import shows: the browser's busy indicator turns. It stops once the frame is shown. Closing the
window during such a frame ends the program within a second more than it takes to end with nothing
open: the close does not wait for the frame's drawing.

Both wait for the sign before they act: it shows only once a frame has been drawn for half a second,
so the frame is still being drawn then, on any machine where it takes long."""

import time
import unittest

from okrel_e2e import fixtures, layout, session
from okrel_e2e.pictures import region_pixels, render_view
from okrel_e2e.testcase import ProgramTestCase

# What the close during a long frame may take beyond an idle program's close.
CLOSE_LIMIT_SECONDS = 1.0
# The indicator steps four times a second: this many different pictures show it turning.
TURNING_PICTURES = 3


class LongFramesTest(ProgramTestCase):

    def setUp(self):
        super().setUp()
        self.folder = self.home / "models"
        self.folder.mkdir()
        # Rows of the browser in name order: 1 the sphere, 2 the step.
        self.sphere = fixtures.write_million_triangle_sphere(self.folder / "a_sphere.glb")
        self.step = fixtures.write_model(self.folder / "b_step.obj")

    def start(self, name):
        return self.start_program(name, self.config(root_folder=str(self.folder)))

    @staticmethod
    def indicator(program):
        return region_pixels(program.capture(), layout.REGIONS["busy_indicator"])

    def wait_for_sign(self, program, shown, what):
        """Waits until the busy indicator shows, or is hidden: the indicator's spot differs from, or
        equals, its picture while the sphere's row is open and nothing works (the indicator lies
        over the file list's first row, which is highlighted then)."""
        def looked_for():
            picture = self.indicator(program)
            return picture if (picture != self.resting) == shown else None
        return session.poll_until(looked_for, session.STABLE_TIMEOUT, what)

    def show_sphere(self, program):
        """Opens the sphere and waits until it is shown and the window rests; keeps the indicator's
        spot then. Returns the render view's pixels."""
        empty_view = render_view(program.wait_for_stable_image())
        shown = self.show_model(program, 1, self.sphere, empty_view)
        self.resting = self.indicator(program)
        return shown

    def test_the_window_shows_it_is_working_while_a_long_frame_is_drawn(self):
        program = self.start("sign")
        filled = self.show_sphere(program)

        # The wireframe's frame draws three million lines: the indicator turns while it is drawn.
        program.key("w")
        pictures = {self.wait_for_sign(program, True, "the busy indicator to show during the wireframe's frame")}
        deadline = time.monotonic() + session.STABLE_TIMEOUT
        while len(pictures) < TURNING_PICTURES and time.monotonic() < deadline:
            picture = self.indicator(program)
            if picture != self.resting:
                pictures.add(picture)
        self.assertEqual(render_view(program.capture()), filled,
                         "the wireframe showed before the busy indicator had turned: the frame was not long")
        self.assertEqual(len(pictures), TURNING_PICTURES, "the busy indicator stood still")

        # Once the wireframe shows, the sign is gone.
        session.poll_until(lambda: render_view(program.capture()) != filled, session.STABLE_TIMEOUT,
                           "the wireframe to be shown")
        self.wait_for_sign(program, False, "the busy indicator to go once the wireframe was shown")
        self.close_program(program)

    def test_closing_during_a_long_frame_ends_the_program_within_a_second(self):
        idle = self.start("idle")
        idle.wait_for_stable_image()
        idle.request_close()
        requested = time.monotonic()
        self.assertEqual(idle.close(requested=True), 0, idle.log_text()[-3000:])
        idle_seconds = time.monotonic() - requested

        def during_first_frame(program, filled):
            # The sphere once more, after the step: a new import, and its first frame.
            self.show_model(program, 2, self.step, filled)
            start = program.log_size()
            program.open_in_browser(1, self.sphere)
            program.move_to("menu_rest")
            program.wait_for_log(rf"Model \S*{self.sphere.name} loaded: ", start=start)
            self.wait_for_sign(program, False, "the import's busy indicator to go")
            self.wait_for_sign(program, True, "the busy indicator to show during the sphere's first frame")

        def during_wireframe_frame(program, filled):
            program.key("w")
            self.wait_for_sign(program, True, "the busy indicator to show during the wireframe's frame")

        for name, wait_for_frame in (("first", during_first_frame), ("wireframe", during_wireframe_frame)):
            with self.subTest(name):
                program = self.start(name)
                wait_for_frame(program, self.show_sphere(program))
                program.request_close()
                requested = time.monotonic()
                exit_code = program.close(requested=True)
                took = time.monotonic() - requested
                self.assertEqual(exit_code, 0, program.log_text()[-3000:])
                self.assertEqual(program.crash_output(), [])
                print(f"closed during the {name} frame in {took:.2f} s, with nothing open in {idle_seconds:.2f} s")
                self.assertLess(took - idle_seconds, CLOSE_LIMIT_SECONDS,
                                f"the close waited {took:.2f} s for the frame, {idle_seconds:.2f} s with nothing open")


if __name__ == "__main__":
    unittest.main()
