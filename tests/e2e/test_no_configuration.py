"""A start without "config.json", as in a folder of one's own: the browser opens the home folder, and
a folder chosen with Browse… is kept: the program writes it into a new "config.json", where the next
start finds it."""

import json
import re
import unittest

from okrel_e2e import session
from okrel_e2e.testcase import ProgramTestCase

DIALOG_TITLE = "Select Root Folder"


class NoConfigurationTest(ProgramTestCase):

    def start_without_configuration(self, name):
        program = session.ProgramSession(None, home=self.home, name=f"{self.id().rsplit('.', 1)[-1]}.{name}")
        self.addCleanup(program.stop)
        program.start()
        return program

    def choose_root_folder(self, program, folder):
        """Browse…, then the folder's path typed into the dialog and taken with Return, as a person
        would."""
        environment = program._x_environment()

        def dialog():
            return self.shown_windows(program, DIALOG_TITLE)

        program.click("browse_button")
        found = session.poll_until(dialog, session.STABLE_TIMEOUT, "the root-folder dialog")
        session.run(["xdotool", "windowfocus", "--sync", found[0]], env=environment)
        program.key("ctrl+a")
        program.type_text(str(folder))
        program.key("Return")
        try:
            session.poll_until(lambda: not dialog(), 5.0, "the root-folder dialog to close")
        except session.SessionError:
            # That Return took the completion the dialog offered for the typed path.
            program.key("Return")
            session.poll_until(lambda: not dialog(), session.STABLE_TIMEOUT, "the root-folder dialog to close")
        session.run(["xdotool", "windowfocus", "--sync", program.window], env=environment)

    def test_the_browser_opens_home_and_a_chosen_folder_is_kept(self):
        program = self.start_without_configuration("first")
        program.wait_for_log(r"Current Item Changed " + re.escape(self.home.as_uri()) + "$", session.START_TIMEOUT)

        config_path = program.start_folder / "config.json"
        self.assertFalse(config_path.exists())
        start = program.log_size()
        self.choose_root_folder(program, self.media.root)
        program.wait_for_log(r"Current Item Changed " + re.escape(self.media.root.as_uri()) + "$", start=start)
        session.poll_until(config_path.exists, session.STABLE_TIMEOUT, f"{config_path} to be written")
        written = config_path.read_bytes()
        self.assertEqual(json.loads(written), {"background_color": "#4d4d4d", "root_folder": str(self.media.root)})
        # The new folder's files open as any others, once the browser has listed them.
        program.wait_for_stable_image()
        program.open_in_browser(1, self.media.model)
        self.close_program(program)

        # The next start, on the file as the program wrote it, opens the browser there.
        second = self.start_program("second", written)
        second.wait_for_log(r"Current Item Changed " + re.escape(self.media.root.as_uri()) + "$",
                            session.START_TIMEOUT)
        self.close_program(second)


if __name__ == "__main__":
    unittest.main()
