"""Seeks in a large video with key frames far apart, paused and playing: the window answers
throughout, checked from outside the program with _NET_WM_PING, while the decoder works from the
key frame to each target; five quick presses of the seek key move five steps.

The video is 3840 x 1080 (two 1920 x 1080 eyes side by side), 20 s at 30 frames a second, with key
frames 8 s apart: a seek to 11 s to 15 s decodes from the key frame at 8 s, 90 to 210 frames.
"""

import re
import sys
import time
import unittest

from okrel_e2e import fixtures
from okrel_e2e.responsiveness import WindowPings
from okrel_e2e.session import STABLE_TIMEOUT, ProgramSession
from okrel_e2e.testcase import answer_limit

VIDEO_SECONDS = 20
VIDEO_RATE = 30
KEY_FRAME_SECONDS = 8
SEEK_FORWARD = "bracketright"
TOGGLE_PAUSE = "p"
PRESSES = 5
PRESS_INTERVAL = 0.1
STEP_SECONDS = 1.0
# How long the pings go on after the presses: paused, the decoder goes from the key frame at 0 s to
# 5 s; playing, from the picture on screen.
PAUSED_SETTLE_SECONDS = 6
PLAYING_SETTLE_SECONDS = 3
SEEK = re.compile(r"Seeking to (\S+) s ")


def write_video(path):
    """FFmpeg's test pattern in each eye, key frames KEY_FRAME_SECONDS apart."""
    return fixtures.write_wide_test_pattern_video(path, VIDEO_SECONDS, VIDEO_RATE, KEY_FRAME_SECONDS * VIDEO_RATE)


class VideoSeekResponsivenessTest(unittest.TestCase):
    def setUp(self):
        self.folder, self.video, self.config = fixtures.video_case(
            self, "okrel-e2e-seek-", lambda root: write_video(root / f"wide{fixtures.SIDE_BY_SIDE_SUFFIX}.mp4"),
            [{"key": "Key_BracketRight", "action": "video_seek_forward_slow"},
             {"key": "Key_P", "action": "toggle_video_pause"}])

    @staticmethod
    def ping_seconds(settle_seconds):
        return int(PRESSES * PRESS_INTERVAL + settle_seconds) + 1

    def press_steps_while_pinged(self, session, settle_seconds):
        """Presses the seek key PRESSES times PRESS_INTERVAL apart while the window is pinged, and
        waits until the last step's frame is decoded. Returns the pings' waits and the targets of
        the seeks the decoder performed."""
        start = session.log_size()
        pings = WindowPings(session, seconds=self.ping_seconds(settle_seconds))
        for _ in range(PRESSES):
            session.key(SEEK_FORWARD)
            time.sleep(PRESS_INTERVAL)
        waits = pings.waits()
        targets = [float(match.group(1)) for match in SEEK.finditer(session.log_text(), start)]
        return waits, targets

    def assert_answered(self, waits, what, baseline):
        limit = answer_limit(baseline)
        print(f"\n{what}: longest wait for an answer {max(waits):.0f} ms (at most {limit:.0f}, playing without "
              f"seeks {baseline:.0f})", file=sys.stderr)
        self.assertGreater(len(waits), 10, what)
        self.assertLess(max(waits), limit, f"{what}: the window did not answer for {max(waits):.0f} ms (at most "
                                           f"{limit:.0f}); the pings waited {[round(wait) for wait in waits]} ms")

    def test_the_window_answers_during_seeks_and_quick_steps_add_up(self):
        with ProgramSession(self.config, name="video_seek_responsiveness") as session:
            start = session.log_size()
            session.open_in_browser(1, self.video)
            session.wait_for_log(r"Decoding thread started", start=start)
            session.wait_for_stable_image()

            # Paused, on the first frame: the steps go from 0 s to 5 s, each from the one before,
            # although the window shows none of them before the last.
            paused_waits, targets = self.press_steps_while_pinged(session, PAUSED_SETTLE_SECONDS)
            self.assertTrue(targets, "no seek was performed")
            self.assertAlmostEqual(targets[-1], PRESSES * STEP_SECONDS, places=6)
            session.wait_for_stable_image()

            # Over the key frame at 8 s: from 5 s to 10 s, decoding from that key frame.
            session.key(SEEK_FORWARD, SEEK_FORWARD, SEEK_FORWARD, SEEK_FORWARD, SEEK_FORWARD)
            session.wait_for_log(r"Seeking to 10 s ", timeout=STABLE_TIMEOUT, start=start)
            session.wait_for_stable_image()

            # Playing: the steps go on from the picture on screen.
            session.key(TOGGLE_PAUSE)
            session.wait_for_log(r"Video resumed after a pause of", start=start)
            # How long the window takes to answer while it plays, drawing frame after frame, pinged
            # as long as during the seeks: the longest of more waits is longer on a busy machine.
            baseline_seconds = max(map(self.ping_seconds, (PAUSED_SETTLE_SECONDS, PLAYING_SETTLE_SECONDS)))
            baseline = max(WindowPings(session, seconds=baseline_seconds).waits())
            waits, targets = self.press_steps_while_pinged(session, PLAYING_SETTLE_SECONDS)
            self.assert_answered(paused_waits, "paused", baseline)
            self.assert_answered(waits, "playing", baseline)
            self.assertTrue(targets, "no seek was performed")
            self.assertGreater(targets[-1], 10.0 + PRESSES * STEP_SECONDS - 0.5)

            self.assertEqual(session.close(), 0, session.log_text()[-3000:])
            self.assertEqual(session.crash_output(), [])


if __name__ == "__main__":
    unittest.main()
