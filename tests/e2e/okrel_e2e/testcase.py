"""A unittest base for tests that run the program: a HOME of the test's own holding the generated
media, sessions started on it, and the checks every run ends with."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from . import fixtures, images, paths, pictures, session

# The close request must end the program within this time; it saves nothing slow on the way out.
CLOSE_TIME_LIMIT = 30.0
# Shortcuts for a configuration: the digit keys pick the file rows 1 to 10.
ROW_KEYS = [{"key": f"Key_{row % 10}", "action": f"item_{row}"} for row in range(1, 11)]
# A key that swaps the eyes of what is shown: it redraws the view and the side menu and does no other
# work, which makes it the measure of how long this build, on this machine, takes to answer while it
# draws (redraw_answer_time).
SWITCH_EYES_KEY = "s"
SWITCH_EYES_MAPPING = {"key": "Key_S", "action": "switch_eyes"}
# How soon the window answers at best: the bound of tests that check it from outside.
ANSWER_LIMIT_MS = 100.0


def answer_limit(baseline):
    """The bound on the window's answers against a baseline measured in the same run (for example
    ProgramTestCase.redraw_answer_time)."""
    return max(ANSWER_LIMIT_MS, 2 * baseline)


# How long a file shortcut may take to open its file before it counts as lost.
KEY_RETRY_TIMEOUT = 20.0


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

    @staticmethod
    def slow_disk_environment(held_file, gate):
        """The environment of a program with the slow disk (tools/hold_reads.cpp) under held_file:
        its reads wait while a file exists at gate."""
        return {
            "LD_PRELOAD": str(paths.HOLD_READS),
            "OKREL_HOLD_FILE": str(held_file),
            "OKREL_HOLD_GATE": str(gate),
            # The preloaded file comes before the sanitizer's runtime, which it does not use.
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0",
        }

    @staticmethod
    def show_model(program, row, path, previous_view):
        """Opens the model in the browser's row and waits until the render view shows it instead of
        previous_view; returns the render view's pixels."""
        start = program.log_size()
        program.open_in_browser(row, path)
        program.move_to("menu_rest")
        return pictures.wait_for_model_shown(program, previous_view, start,
                                             rf"Model \S*{re.escape(Path(path).name)} loaded: ")

    @staticmethod
    def redraw_answer_time(program, swaps=4):
        """The longest wait, in ms, for the window's answer to a ping while the eyes of what it shows
        are swapped back and forth (SWITCH_EYES_MAPPING in the configuration). The sanitizer build
        and a busy machine draw slowly: bounds measured against this hold on any machine and still
        catch long work on the window's thread."""
        pinger = program.ping()
        try:
            image = program.wait_for_stable_image()
            for _ in range(swaps):
                program.key(SWITCH_EYES_KEY)
                image = program.wait_for_new_stable_image(image)
        finally:
            waits = pinger.stop()
        return max(waits)

    def close_program(self, program, time_limit=CLOSE_TIME_LIMIT):
        """Closes the window as a window manager would and checks that the program ended within the
        time limit with exit code 0 and without crash output."""
        exit_code = program.close(timeout=time_limit)
        self.assertEqual(exit_code, 0, program.log_text()[-3000:])
        self.assertEqual(program.crash_output(), [])

    def damaged_folder(self, name, files):
        """A root folder of the browser holding copies of the files (name, source path), listed in
        the order given: their names start with their row numbers."""
        folder = self.home / name
        folder.mkdir()
        paths = []
        for row, (file_name, source) in enumerate(files, 1):
            path = folder / f"{row:02d}_{file_name}"
            shutil.copyfile(source, path)
            paths.append(path)
        return paths

    def open_row(self, program, row, path):
        """Opens the file row with its shortcut (ROW_KEYS in the configuration) and waits until the
        program has taken that file. A key that comes while the browser reads its folder again finds
        no rows and does nothing: as a person would, the test presses it again when nothing
        happened."""
        start = program.log_size()
        deadline = session.time.monotonic() + session.STABLE_TIMEOUT
        while True:
            program.key(str(row % 10))
            try:
                selected = program.wait_for_log(r"FileSelected .*", timeout=KEY_RETRY_TIMEOUT, start=start)
                break
            except session.SessionError:
                if session.time.monotonic() >= deadline or not program.is_running():
                    raise
        self.assertIn(path.name, selected.group(0))
        return selected.end()

    @staticmethod
    def shown_windows(program, title):
        """The program's shown windows of that title (a message box, a dialog), or None."""
        try:
            return session.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                               env=program._x_environment()).split()
        except subprocess.CalledProcessError:
            return None

    def close_message_box(self, program, title):
        """Waits for the program's message box and presses its default button, as a person would."""
        environment = program._x_environment()

        def box():
            return self.shown_windows(program, title)

        found = session.poll_until(box, session.STABLE_TIMEOUT, f"the message box \"{title}\"")
        session.run(["xdotool", "windowfocus", "--sync", found[0]], env=environment)
        session.run(["xdotool", "key", "Return"], env=environment)
        session.poll_until(lambda: not box(), session.STABLE_TIMEOUT, f"the message box \"{title}\" to close")
        session.run(["xdotool", "windowfocus", "--sync", program.window], env=environment)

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
