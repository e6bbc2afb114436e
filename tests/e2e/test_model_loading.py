"""A large model opened from the browser is imported while the window goes on: the window answers
the window manager's pings at once, its picture keeps changing (the browser's busy indicator
turns) and a click on the side menu is answered before the model is shown. A second file opened
during the import is the one shown; the superseded import stops at its next read and its model
never appears, not even later, and gets no sidecar. Closing the window during an import ends the
program without reading the model on.

The test holds the import itself: the program runs with a stand-in for a slow disk preloaded
(tools/hold_reads.cpp), so the import lasts exactly as long as the test wants on any machine."""

import math
import re
import time
import unittest
from pathlib import Path

from okrel_e2e import fixtures, layout, session, testcase
from okrel_e2e.pictures import region_pixels, render_view, wait_for_model_shown
from okrel_e2e.testcase import ProgramTestCase

# The large model is large to read, not to draw: its file is as long as that of a grid of four
# million triangles, so that the importer reads it in a dozen blocks and reads after a cancel show,
# but most of it is a comment. A frame of four million triangles takes a minute on lavapipe under the
# sanitizers on two cores, and how long a frame takes is not what this test is about.
LARGE_TRIANGLES = 100_000
LARGE_FILE_BYTES = 160_000_000
PING_SECONDS = 3.0
# Closing during an import: the one read under way, then the usual teardown. An import that read on
# would take a second per remaining block of the slow disk, more than ten seconds.
CLOSE_DURING_IMPORT_LIMIT = 8.0


def write_grid_obj(path, triangles, file_bytes=0):
    """A flat square grid in the z = 0 plane with at least the given number of triangles, after a
    comment that makes the file at least file_bytes long."""
    side = math.ceil(math.sqrt(triangles / 2))
    with open(path, "w") as out:
        line = "#" + "." * 78 + "\n"
        out.write(line * (file_bytes // len(line)))
        out.write("".join(f"v {x / side - 0.5:.5f} {y / side - 0.5:.5f} 0\n"
                          for y in range(side + 1) for x in range(side + 1)))
        rows = []
        for y in range(side):
            for x in range(side):
                a = y * (side + 1) + x + 1
                rows.append(f"f {a} {a + 1} {a + side + 2}\nf {a} {a + side + 2} {a + side + 1}\n")
        out.write("".join(rows))
    return path


class ModelLoadingTest(ProgramTestCase):

    def setUp(self):
        super().setUp()
        folder = self.home / "models"
        folder.mkdir()
        # Rows of the browser in name order: 1 the large grid, 2 the step.
        self.large = write_grid_obj(folder / "a_large.obj", LARGE_TRIANGLES, LARGE_FILE_BYTES)
        self.step = fixtures.write_model(folder / "b_step.obj")
        self.folder = folder
        self.gate = self.home / "hold"
        self.slow = Path(str(self.gate) + ".slow")
        self.hold_log = Path(str(self.gate) + ".log")

    @staticmethod
    def loaded(path):
        """The loader's line for the model at path."""
        return rf"Model \S*{re.escape(path.name)} loaded: "

    def start_held_program(self):
        """The program with the slow disk under the large model; reads of it are held until
        release()."""
        environment = self.slow_disk_environment(self.large, self.gate)
        return self.start_program("loading", self.config(root_folder=str(self.folder),
                                                          key_mappings=[testcase.SWITCH_EYES_MAPPING]),
                                  extra_environment=environment)

    def hold(self):
        self.gate.touch()
        self.slow.touch()

    def release(self):
        """Lets the held read go on; the reads after it are a slow disk's, a second each."""
        self.gate.unlink()

    def hold_events(self):
        return self.hold_log.read_text().split() if self.hold_log.exists() else []

    def wait_for_held_read(self, events_before):
        session.poll_until(lambda: "read" in self.hold_events()[events_before:], session.STABLE_TIMEOUT,
                           "the import to read the large model")

    def test_the_window_answers_during_an_import_and_a_later_file_supersedes_it(self):
        program = self.start_held_program()
        empty_view = render_view(program.wait_for_stable_image())
        step_view = self.show_model(program, 2, self.step, empty_view)
        limit = testcase.answer_limit(self.redraw_answer_time(program))

        self.hold()
        events = len(self.hold_events())
        program.open_in_browser(1)
        program.move_to("menu_rest")
        self.wait_for_held_read(events)
        # The busy indicator turns: three different pictures.
        pictures = set()
        deadline = time.monotonic() + session.STABLE_TIMEOUT
        while len(pictures) < 3 and time.monotonic() < deadline:
            pictures.add(program.capture())
        self.assertEqual(len(pictures), 3, "the window's picture stood still during the import")
        # Once the open's own reaction is drawn (the busy indicator turns), the window, left alone
        # while the import runs, answers every ping as soon as it answers while it only redraws.
        # (Screenshots and clicks would keep the X server itself busy.)
        pinger = program.ping()
        time.sleep(PING_SECONDS)
        latencies = pinger.stop()
        print(f"{len(latencies)} pings during the import, slowest answer {max(latencies):.0f} ms (at most {limit:.0f})")
        self.assertLessEqual(max(latencies), limit, "the window answered a ping late during the import")

        # The menu answers: the camera section opens while the import runs.
        sections = layout.REGIONS["side_menu_sections"]
        closed = region_pixels(program.capture(), sections)
        program.click("camera_section_toggle")
        program.move_to("menu_rest")
        session.poll_until(lambda: region_pixels(program.capture(), sections) != closed, session.STABLE_TIMEOUT,
                           "the camera section to open")
        self.assertNotIn("close", self.hold_events(), "the import ended while the test held it")

        # The step, opened during the import, is what the window shows, and stays so.
        program.open_in_browser(2, self.step)
        program.move_to("menu_rest")
        session.poll_until(lambda: render_view(program.wait_for_stable_image()) == step_view,
                           session.STABLE_TIMEOUT, "the step to be shown")
        # The superseded import finishes the read under way and reads no more.
        events = len(self.hold_events())
        self.release()
        session.poll_until(lambda: "close" in self.hold_events()[events:], session.STABLE_TIMEOUT,
                           "the superseded import to let go of the large model")
        self.assertEqual(render_view(program.wait_for_stable_image()), step_view)
        self.assertNotIn("read", self.hold_events()[events:], "the superseded import went on reading")
        self.slow.unlink()
        self.assertFalse(Path(str(self.large) + ".m3d").exists(), "the superseded model got a sidecar")

        # Opened alone, the large model shows: the comparison above can fail.
        start = program.log_size()
        pinger = program.ping()
        program.open_in_browser(1, self.large)
        program.move_to("menu_rest")
        wait_for_model_shown(program, step_view, start, self.loaded(self.large))
        # Told, not checked: the model's first frame may hold the window as long as a raw stereo
        # frame of it, which this test has no measure of.
        latencies = pinger.stop()
        print(f"opened alone: {len(latencies)} pings, slowest answer {max(latencies):.0f} ms")
        self.close_program(program)

    def test_closing_the_window_during_an_import_ends_the_program_without_reading_on(self):
        program = self.start_held_program()
        program.wait_for_stable_image()
        self.hold()
        events = len(self.hold_events())
        program.open_in_browser(1, self.large)
        self.wait_for_held_read(events)

        program.request_close()
        requested = time.monotonic()
        self.release()
        exit_code = program.close(timeout=session.CLOSE_TIMEOUT, requested=True)
        took = time.monotonic() - requested
        self.assertEqual(exit_code, 0, program.log_text()[-3000:])
        self.assertEqual(program.crash_output(), [])
        self.assertLess(took, CLOSE_DURING_IMPORT_LIMIT, "the program read the model on after the close")
        print(f"closed during an import in {took:.2f} s; reads after the held one: "
              f"{self.hold_events()[events:].count('read') - 1}")


if __name__ == "__main__":
    unittest.main()
