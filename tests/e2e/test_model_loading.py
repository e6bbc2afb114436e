"""A large model opened from the browser is imported while the window goes on: its picture keeps
changing (the browser's busy indicator turns) and a click on the side menu is answered before the
model is shown. A second file opened during the import is the one shown, and the superseded model
never appears, not even later, and gets no sidecar. Closing the window during an import ends the
program in time."""

import math
import re
import time
import unittest
from pathlib import Path

from okrel_e2e import fixtures, layout, session
from okrel_e2e.pictures import region_pixels, render_view, wait_for_model_shown
from okrel_e2e.testcase import ProgramTestCase

# Enough triangles that the import takes several seconds on the test machine.
LARGE_TRIANGLES = 4_000_000


def write_grid_obj(path, triangles):
    """A flat square grid in the z = 0 plane with at least the given number of triangles."""
    side = math.ceil(math.sqrt(triangles / 2))
    with open(path, "w") as out:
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
        self.large = write_grid_obj(folder / "a_large.obj", LARGE_TRIANGLES)
        self.step = fixtures.write_model(folder / "b_step.obj")
        self.folder = folder

    def still_loading(self, program):
        # The loader logs each model it has read; the step's line does not count.
        return re.search(self.loaded(self.large), program.log_text()[self.large_opened:]) is None

    @staticmethod
    def loaded(path):
        """The loader's line for the model at path."""
        return rf"Model \S*{re.escape(path.name)} loaded: "

    def test_the_window_goes_on_while_a_model_loads_and_a_later_file_supersedes_it(self):
        program = self.start_program("loading", self.config(root_folder=str(self.folder)))
        empty_view = render_view(program.wait_for_stable_image())
        start = program.log_size()
        program.open_in_browser(2, self.step)
        program.move_to("menu_rest")
        step_view = wait_for_model_shown(program, empty_view, start, self.loaded(self.step))

        self.large_opened = program.log_size()
        program.open_in_browser(1)
        program.move_to("menu_rest")
        # The busy indicator turns: three different pictures within a few seconds.
        pictures = set()
        deadline = time.monotonic() + 4
        while len(pictures) < 3 and time.monotonic() < deadline:
            pictures.add(program.capture())
        self.assertTrue(self.still_loading(program), "the import ended before the window could be watched")
        self.assertEqual(len(pictures), 3, "the window's picture stood still during the import")

        # The menu answers: the camera section opens while the import runs.
        sections = layout.REGIONS["side_menu_sections"]
        closed = region_pixels(program.capture(), sections)
        program.click("camera_section_toggle")
        program.move_to("menu_rest")
        session.poll_until(lambda: region_pixels(program.capture(), sections) != closed, session.STABLE_TIMEOUT,
                           "the camera section to open")
        self.assertTrue(self.still_loading(program), "the click was answered only once the import had ended")

        # The step, opened during the import, is what the window shows, and stays so.
        self.assertTrue(self.still_loading(program), "the import ended before the second file was opened")
        program.open_in_browser(2, self.step)
        program.move_to("menu_rest")
        session.poll_until(lambda: render_view(program.wait_for_stable_image()) == step_view,
                           session.STABLE_TIMEOUT, "the step to be shown")
        time.sleep(5)
        self.assertEqual(render_view(program.wait_for_stable_image()), step_view)
        self.assertFalse(Path(str(self.large) + ".m3d").exists(), "the superseded model got a sidecar")

        # Opened alone, the large model shows: the comparison above can fail.
        start = program.log_size()
        program.open_in_browser(1, self.large)
        program.move_to("menu_rest")
        wait_for_model_shown(program, step_view, start, self.loaded(self.large))

        # Closing the window during an import ends the program cleanly and in time.
        program.open_in_browser(2, self.step)
        program.open_in_browser(1, self.large)
        self.assertTrue(program.is_running())
        self.close_program(program)


if __name__ == "__main__":
    unittest.main()
