"""A unittest base for tests that run the program: a HOME of the test's own holding the generated
media, sessions started on it, and the checks every run ends with."""

import shutil
import tempfile
import unittest
from pathlib import Path

from . import fixtures, images, session

# The close request must end the program within this time; it saves nothing slow on the way out.
CLOSE_TIME_LIMIT = 30.0


class ProgramTestCase(unittest.TestCase):
    """self.home is the test's HOME (kept across the sessions of one test, removed at its end);
    self.media the fixtures in self.home / "media", the browser's root folder."""

    def setUp(self):
        self.home = Path(tempfile.mkdtemp(prefix="okrel-e2e-"))
        self.addCleanup(shutil.rmtree, self.home, True)
        self.media = fixtures.make_fixtures(self.home / "media")

    def config(self, **overrides):
        return fixtures.config_for(self.media, **overrides)

    def start_program(self, name, config=None, **options):
        """Starts the program on the test's HOME; the session is stopped at the test's end in any
        case."""
        program = session.ProgramSession(self.config() if config is None else config, home=self.home,
                                         name=f"{self.id().rsplit('.', 1)[-1]}.{name}", **options)
        self.addCleanup(program.stop)
        try:
            program.start()
        except BaseException:
            program.stop()
            raise
        return program

    def close_program(self, program, time_limit=CLOSE_TIME_LIMIT):
        """Closes the window as a window manager would and checks that the program ended within the
        time limit with exit code 0 and without crash output."""
        exit_code = program.close(timeout=time_limit)
        self.assertEqual(exit_code, 0, program.log_text()[-3000:])
        self.assertEqual(program.crash_output(), [])

    def screen_path(self, name):
        """Where the pictures the test takes go: the artifacts folder's screens/."""
        return session.paths.ARTIFACTS / "screens" / f"{name}.png"

    def shot(self, program, name, old_image=None):
        """The window's picture once it has settled (after changing from old_image, when given),
        written to the artifacts folder as <name>.png; returns (path, image)."""
        path = self.screen_path(name)
        if old_image is None:
            image = program.wait_for_stable_image(path=path)
        else:
            image = program.wait_for_new_stable_image(old_image, path=path)
        return path, image

    def assertShows(self, program, expected_name, timeout=session.STABLE_TIMEOUT, **options):
        """Waits until the window shows the expected image (compare's options apply) and returns
        (path, image) of that picture; fails at the time-out with the last picture kept. What the
        program draws after a click comes in steps (a file list that loads, a frame that decodes):
        the wait is for the picture the test expects, not for the first quiet moment.

        While recording, the picture is the one that stayed the same for a few seconds."""
        path = self.screen_path(expected_name)
        program.move_to("menu_rest")
        if images.recording():
            image = program.wait_for_stable_image(path=path, repeats=8, interval=0.5)
            images.compare(path, expected_name, **options)
            return path, image
        deadline = session.time.monotonic() + timeout
        while True:
            image = program.capture()
            session.save_ppm_as_png(image, path)
            last_try = session.time.monotonic() >= deadline
            comparison = images.compare(path, expected_name, keep=last_try, **options)
            if comparison.matches:
                return path, image
            if last_try:
                self.fail(f"the window did not show {expected_name} within {timeout:.0f} s: {comparison.message}")

    def assertImageMatches(self, actual, expected_name, **options):
        return images.assert_matches(self, actual, expected_name, **options)

    def assertImageDiffers(self, actual, expected_name, **options):
        return images.assert_differs(self, actual, expected_name, **options)
