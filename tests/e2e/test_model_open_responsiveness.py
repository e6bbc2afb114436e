"""A model of one million triangles opened from the browser: the window answers the window
manager's pings, checked from outside the program with _NET_WM_PING, throughout the open (the
import, the hand-over of the imported model, its first frames and the picking trees built beside
the window). The model's first frame may hold the window, but not for as long as that frame is
drawn: lavapipe draws beside the window's thread, which only hands the model over and records.

The sanitizer build is slower than the program users run, and the machine may be busy: the limit
is the longer of 100 ms and twice the longest answer while the window's busy indicator turns
during an import of the same file held at its first read (tools/hold_reads.cpp), measured in the
same run. The window's thread neither walks the model's vertices (the import's thread does, for
its bounds) nor faults the memory of its buffers in (a thread of its own does, before the data is
copied), nor fills or builds the picking trees; but drawing 1,000,000 triangles on two busy cores
keeps it from the processor at times, so any other wait may reach a quarter of the time the first
frame was drawn. A frame that holds the window for its whole drawing does not pass."""

import time
import unittest
from pathlib import Path

from okrel_e2e import fixtures, session, testcase
from okrel_e2e.pictures import render_view
from okrel_e2e.testcase import ProgramTestCase

BASELINE_SECONDS = 3.0
# After the model is shown: its picking trees are built beside the window and a frame shows what
# they find; the window is watched until it has settled.
SETTLE_SECONDS = 4.0


class ModelOpenResponsivenessTest(ProgramTestCase):

    def setUp(self):
        super().setUp()
        folder = self.home / "models"
        folder.mkdir()
        # Rows of the browser in name order: 1 the sphere, 2 the step.
        self.sphere = fixtures.write_million_triangle_sphere(folder / "a_sphere.glb")
        self.step = fixtures.write_model(folder / "b_step.obj")
        self.folder = folder
        self.gate = self.home / "hold"

    def start_held_program(self):
        """The program with the slow disk under the sphere: reads of it wait while the gate exists."""
        environment = self.slow_disk_environment(self.sphere, self.gate)
        return self.start_program("open", self.config(root_folder=str(self.folder)), extra_environment=environment)

    @staticmethod
    def loaded(path):
        return rf"Model \S*{path.name} loaded: "

    def test_the_window_answers_throughout_the_open_of_a_large_model(self):
        program = self.start_held_program()
        empty_view = render_view(program.wait_for_stable_image())
        step_view = self.show_model(program, 2, self.step, empty_view)

        # The baseline: the busy indicator turns while the import waits at its first read.
        self.gate.touch()
        hold_log = Path(str(self.gate) + ".log")
        program.open_in_browser(1, self.sphere)
        program.move_to("menu_rest")
        session.poll_until(lambda: hold_log.exists() and "read" in hold_log.read_text().split(),
                           session.STABLE_TIMEOUT, "the import to read the sphere")
        pinger = program.ping()
        time.sleep(BASELINE_SECONDS)
        baseline = max(pinger.stop())
        limit = testcase.answer_limit(baseline)

        # The open itself, from the first read on. The import's end is logged before the window
        # takes the model; from then until the picture shows it, the first frame is handed over
        # and drawn.
        start = program.log_size()
        pinger = program.ping()
        self.gate.unlink()
        program.wait_for_log(self.loaded(self.sphere), start=start)
        imported = time.monotonic()
        session.poll_until(lambda: render_view(program.capture()) != step_view, session.STABLE_TIMEOUT,
                           "the sphere to be shown")
        first_frame_ms = (time.monotonic() - imported) * 1000.0
        time.sleep(SETTLE_SECONDS)
        waits = pinger.stop()
        longest = max(waits)
        rest = list(waits)
        rest.remove(longest)
        print(f"baseline {baseline:.0f} ms, limit {limit:.0f} ms; {len(waits)} pings during the open, the longest "
              f"{[round(wait) for wait in sorted(waits)[-3:]]} ms; the first frame shown {first_frame_ms:.0f} ms "
              f"after the import")
        # Drawing goes on beside the window: the first frame may hold it for its hand-over and
        # recording, never for as long as the frame is drawn.
        drawn_ms = first_frame_ms - longest
        self.assertLessEqual(longest, max(limit, drawn_ms),
                             f"the model's first frame held the window for {longest:.0f} ms, longer than it was "
                             f"drawn beside it ({drawn_ms:.0f} ms)")
        self.assertLessEqual(max(rest), max(limit, drawn_ms / 4),
                             f"the window froze beside the model's first frame (drawn in {drawn_ms:.0f} ms): the "
                             f"pings waited {[round(wait) for wait in waits]} ms")
        self.close_program(program)


if __name__ == "__main__":
    unittest.main()
