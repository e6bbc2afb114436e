"""The level OKREL_LOG_LEVEL asks for holds for every logger of the program, the GPU layer's among
them: with "warning", a start and a model opened from the browser and shown leave no line below
it in the log."""

import unittest

from okrel_e2e import session
from okrel_e2e.pictures import render_view
from okrel_e2e.testcase import ProgramTestCase
from test_readable_log import LEVELLED


class LogLevelTest(ProgramTestCase):

    def test_warning_leaves_out_every_line_below_it(self):
        # The harness follows the program through its debug lines; at this level it has none, and the
        # test goes by what the window shows. With no root folder configured the browser opens the
        # home folder, whose first sub-folder holds the media.
        config = self.config()
        del config["root_folder"]
        program = self.start_program("warning", config, extra_environment={"OKREL_LOG_LEVEL": "warning"})
        empty_view = render_view(program.wait_for_stable_image())
        program.click("browser_folder_1")
        program.wait_for_stable_image()
        # The file list of the media folder: the model is its first row.
        program.click("browser_file_1")
        program.move_to("menu_rest")
        session.poll_until(lambda: render_view(program.capture()) != empty_view, session.STABLE_TIMEOUT,
                           "the model to be shown")
        program.wait_for_stable_image()
        self.close_program(program)

        below = [line for line in program.log_text().splitlines()
                 if (match := LEVELLED.match(line)) and match.group(1) not in ("warning", "error", "critical")]
        self.assertEqual(below, [])


if __name__ == "__main__":
    unittest.main()
