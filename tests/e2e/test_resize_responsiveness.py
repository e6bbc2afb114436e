"""Resizes the window while a video plays: the window answers throughout, checked from outside the
program with _NET_WM_PING. Each resize makes the renderer's targets anew at the new size, and on a
processor device their memory (about two hundred megabytes at full size) is made resident; done on
the window's thread, a ping waited 210 ms."""

import sys
import time
import unittest

from okrel_e2e import fixtures
from okrel_e2e.responsiveness import WindowPings
from okrel_e2e.session import ProgramSession
from okrel_e2e.testcase import answer_limit

VIDEO_SECONDS = 60
# Between full size and smaller ones, each different from the one before.
SIZES = [(1280, 720), (1920, 1080), (1600, 900), (1920, 1080), (1024, 640), (1920, 1080)]
RESIZE_INTERVAL = 0.4
PING_SECONDS = int(len(SIZES) * RESIZE_INTERVAL) + 2
# The fault this module guards against, the targets' memory made resident on the window's thread,
# held a ping 210 ms at each resize. The bound lies between that and what the sanitizer build waits
# on a busy two-core machine without the fault: 102 ms once in about three hundred pings.
RESIZE_ANSWER_LIMIT_MS = 150


class ResizeResponsivenessTest(unittest.TestCase):
    def setUp(self):
        self.folder, self.video, self.config = fixtures.video_case(
            self, "okrel-e2e-resize-",
            lambda root: fixtures.write_side_by_side_video(root / f"video{fixtures.SIDE_BY_SIDE_SUFFIX}.mp4",
                                                           seconds=VIDEO_SECONDS),
            [{"key": "Key_P", "action": "toggle_video_pause"}])

    def test_the_window_answers_while_it_is_resized_during_a_video(self):
        with ProgramSession(self.config, name="resize_responsiveness") as session:
            start = session.log_size()
            session.open_in_browser(1, self.video)
            session.wait_for_log(r"Decoding thread started", start=start)
            session.wait_for_stable_image()
            session.key("p")
            session.wait_for_log(r"Video resumed after a pause of", start=start)

            # How long the window takes to answer while it plays, drawing frame after frame.
            baseline = max(WindowPings(session, seconds=PING_SECONDS).waits())
            pings = WindowPings(session, seconds=PING_SECONDS)
            for width, height in SIZES:
                session.resize(width, height)
                time.sleep(RESIZE_INTERVAL)
            waits = pings.waits()

            limit = max(RESIZE_ANSWER_LIMIT_MS, answer_limit(baseline))
            print(f"\nresizing: longest wait for an answer {max(waits):.0f} ms (at most {limit:.0f}, playing without "
                  f"resizes {baseline:.0f})", file=sys.stderr)
            self.assertGreater(len(waits), 10)
            self.assertLess(max(waits), limit, f"the window did not answer for {max(waits):.0f} ms (at most "
                                               f"{limit:.0f}); the pings waited {[round(wait) for wait in waits]} ms")
            self.assertTrue(session.is_running())
            self.assertEqual(session.close(), 0, session.log_text()[-3000:])
            self.assertEqual(session.crash_output(), [])


if __name__ == "__main__":
    unittest.main()
