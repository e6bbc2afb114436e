"""A large side-by-side video played on two cores, as a user with a small machine would: the window
answers every _NET_WM_PING within 100 ms while it plays (a Release build; the sanitizer build
within a looser bound); paused, a redraw leaves the picture on the
frame it paused on; closing while it plays does not wait for the video.

The video is 3840 x 1080 (two 1920 x 1080 eyes side by side, FFmpeg's testsrc2 with its frame
counter) at 30 frames a second. The program runs on cores 0 and 1 with lavapipe on two threads.
"""

import re
import shutil
import sys
import time
import unittest
from datetime import datetime
from pathlib import Path

from okrel_e2e import fixtures, paths
from okrel_e2e.pictures import render_view
from okrel_e2e.responsiveness import WindowPings
from okrel_e2e.session import ProgramSession, save_ppm_as_png
from okrel_e2e.testcase import ProgramTestCase, answer_limit

VIDEO_SECONDS = 8
VIDEO_RATE = 30
CORES = "0,1"
TOGGLE_PAUSE = "p"
SWITCH_EYES = "s"
PLAY_SECONDS = 3
# Long enough that every frame decoded ahead of the picture would be due, and late, were the pause
# counted as playing.
PAUSE_SECONDS = 2
# The sanitizer build's window answers while the wide video plays on two cores wait 70 to 90 ms, at
# times up to about 190 ms, on an otherwise idle machine: there the bound catches work that holds
# the window for several frames, not the 100 ms a Release build is held to.
SANITIZED_PLAYING_LIMIT_MS = 400.0
# From the close request to the decoder's end: what the video adds to the close.
CLOSE_LIMIT_SECONDS = 0.5
DECODER_CLOSED = re.compile(r"^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\] \[video_decoder\] \[debug\] Close$",
                            re.MULTILINE)


def write_video(path):
    """FFmpeg's second test pattern, whose counter tells each frame, in both eyes; a key frame a
    second."""
    return fixtures.write_wide_test_pattern_video(path, VIDEO_SECONDS, VIDEO_RATE, VIDEO_RATE)


class VideoPlaybackTest(unittest.TestCase):
    def setUp(self):
        self.folder, self.video, self.config = fixtures.video_case(
            self, "okrel-e2e-playback-", lambda root: write_video(root / f"wide{fixtures.SIDE_BY_SIDE_SUFFIX}.mp4"),
            [{"key": "Key_P", "action": "toggle_video_pause"}, {"key": "Key_S", "action": "switch_eyes"}])

    def toggle_pause(self, session, resumes):
        start = session.log_size()
        session.key(TOGGLE_PAUSE)
        if resumes:
            session.wait_for_log(r"Video resumed after a pause of", start=start)

    def test_plays_on_two_cores_answering_and_keeps_a_paused_picture(self):
        with ProgramSession(self.config, name="video_playback", cores=CORES) as session:
            start = session.log_size()
            session.open_in_browser(1, self.video)
            session.wait_for_log(r"Decoding thread started", start=start)
            session.wait_for_stable_image()
            # The sanitizer build and a busy machine answer more slowly whatever they draw: the bound
            # is measured on this build, paused, as the other responsiveness modules measure it.
            limit = answer_limit(ProgramTestCase.redraw_answer_time(session))
            if paths.program_is_sanitized():
                limit = max(limit, SANITIZED_PLAYING_LIMIT_MS)

            self.toggle_pause(session, resumes=True)
            waits = WindowPings(session, seconds=PLAY_SECONDS).waits()
            print(f"\nplaying on cores {CORES}: {len(waits)} pings, longest wait {max(waits):.0f} ms, waits over "
                  f"{limit:.0f} ms: {sum(wait >= limit for wait in waits)}", file=sys.stderr)

            self.toggle_pause(session, resumes=False)
            paused = session.wait_for_stable_image()
            pause_start = session.log_size()
            time.sleep(PAUSE_SECONDS)
            # Each switch redraws the paused picture; two give back the view paused on.
            session.key(SWITCH_EYES)
            switched = session.wait_for_image_change(paused)
            session.key(SWITCH_EYES)
            redrawn = session.wait_for_new_stable_image(switched)
            if render_view(redrawn) != render_view(paused):
                save_ppm_as_png(paused, self.folder / "paused.png")
                save_ppm_as_png(redrawn, self.folder / "redrawn.png")
                shutil.copytree(self.folder, Path(session.log_path).parent / "playback-pictures", dirs_exist_ok=True)
            self.assertTrue(render_view(redrawn) == render_view(paused),
                            "a redraw moved the paused picture on")
            self.assertNotRegex(session.log_text()[pause_start:], r"plays late",
                                "the pause was counted as lateness")

            self.toggle_pause(session, resumes=True)
            time.sleep(1)
            close_start = session.log_size()
            requested, requested_clock = time.time(), time.monotonic()
            session.request_close()
            self.assertEqual(session.close(requested=True), 0, session.log_text()[-3000:])
            close_seconds = time.monotonic() - requested_clock
            self.assertEqual(session.crash_output(), [])
            closed = DECODER_CLOSED.search(session.log_text(), close_start)
            self.assertIsNotNone(closed, "the decoder was not closed")
            decoder_seconds = datetime.strptime(closed.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp() - requested
            print(f"closed while playing: the decoder after {decoder_seconds:.2f} s, the program after "
                  f"{close_seconds:.2f} s", file=sys.stderr)

            self.assertLess(max(waits), limit,
                            f"the window did not answer for {max(waits):.0f} ms while it played; the pings waited "
                            f"{[round(wait) for wait in waits]} ms")
            self.assertLessEqual(decoder_seconds, CLOSE_LIMIT_SECONDS, "closing while playing waited for the video")


if __name__ == "__main__":
    unittest.main()
