"""The video paused, resumed and seeked from the side menu's video section, its time label following.

The video is longer than the fixtures' one, so that it is still playing when the test pauses it
again on a slow machine. It opens paused (autoplay off) on its first frame; a seek while paused
shows the frame at the asked time, between the key frames (one a second), so the label and the
picture after each seek are exact.
"""

import shutil
import tempfile
import unittest
from pathlib import Path

from okrel_e2e import fixtures, images, layout
from okrel_e2e.pictures import Pictures, region_pixels
from okrel_e2e.session import STABLE_TIMEOUT, ProgramSession, poll_until, save_ppm_as_png

VIDEO_SECONDS = 20
# The time labels right-aligned at one edge: "0.0 / 20.0" and "10.0 / 20.0" differ by one glyph.
LABEL_TOLERANCE = {"fuzz_percent": 3, "max_pixels": 4}


class VideoControlsTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="okrel-e2e-video-"))
        root = self.folder / "media"
        root.mkdir()
        self.video = fixtures.write_side_by_side_video(root / f"long{fixtures.SIDE_BY_SIDE_SUFFIX}.mp4",
                                                       seconds=VIDEO_SECONDS)
        self.config = fixtures.config_for(fixtures.Fixtures(root=root, model=None, photo=None, video=self.video))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def seek(self, pictures, control, target_pattern, name, label, must_differ_from, record=None):
        """Clicks a seek control, waits for the decoder's seek to the target, and checks the window
        and its time label."""
        start = pictures.session.log_size()
        pictures.click(control)
        pictures.session.wait_for_log(rf"Seeking to {target_pattern} s", start=start)
        window = pictures.expect(name, record=record)
        pictures.expect_region(window, "video_time_label", label, must_differ_from, record=record,
                               tolerance=LABEL_TOLERANCE)

    def test_pause_resume_and_seek_from_the_video_section(self):
        with ProgramSession(self.config, name="video_controls") as session:
            pictures = Pictures(self, session, self.folder / "shots")
            pictures.click("video_section_toggle")
            start = session.log_size()
            session.open_in_browser(1, self.video)
            session.wait_for_log(r"Decoding thread started", start=start)
            pictures.park_mouse()
            # Paused from the start: the first frame, the label at 0 of the whole duration.
            opened = pictures.expect("video_label_start", region="video_time_label", tolerance=LABEL_TOLERANCE)
            pictures.expect_region(opened, "video_buttons", "video_buttons_paused")
            pictures.expect("video_at_start", region="render_view", changed=False)

            # The track's middle (9.94 s) shows the frame at 9.9 s, the slow steps (1 s) go from the
            # picture on screen to the frames a second before and after it.
            self.seek(pictures, "video_track_middle", r"9\.9\d*", "video_at_9_9", "video_label_9_9", "video_label_start")
            self.seek(pictures, "video_seek_back", r"8\.(9|89)\d*", "video_at_8_9", "video_label_8_9", "video_label_9_9")
            self.seek(pictures, "video_seek_forward", r"9\.(9|89)\d*", "video_at_9_9", "video_label_9_9",
                      "video_label_8_9", record=False)

            # Resume: the time label runs on and the button shows the pause sign.
            label_at_9_9 = region_pixels(pictures.last, layout.REGIONS["video_time_label"])
            start = session.log_size()
            pictures.click("video_pause")
            session.wait_for_log(r"Video resumed after a pause of", start=start)
            playing = poll_until(lambda: changed_capture(session, "video_time_label", label_at_9_9), STABLE_TIMEOUT,
                                 "the time label to run on")
            playing_window = pictures.folder / "video_playing.png"
            save_ppm_as_png(playing, playing_window)
            pictures.expect_region(playing_window, "video_buttons", "video_buttons_playing", "video_buttons_paused")

            # Pause again: the button shows play, picture and label stop, on a later time.
            pictures.click("video_pause")
            pictures.expect("video_buttons_paused", "video_buttons_playing", region="video_buttons", record=False)
            paused = pictures.folder / "video_paused_again.png"
            session.wait_for_stable_image(path=paused, repeats=4, interval=0.5)
            images.assert_differs(self, images.crop(paused, layout.REGIONS["video_time_label"],
                                                    pictures.folder / "label_paused_again.png"),
                                  "video_label_9_9", **LABEL_TOLERANCE)

            # Back to the track's middle, now behind the position: the frame at 9.9 s again.
            self.seek(pictures, "video_track_middle", r"9\.9\d*", "video_at_9_9", "video_label_9_9", "video_label_8_9",
                      record=False)

            self.assertEqual(session.close(), 0, session.log_text()[-3000:])
            self.assertEqual(session.crash_output(), [])


def changed_capture(session, region, old_pixels):
    """The window's capture when the region shows other pixels than old_pixels, else None."""
    capture = session.capture()
    return capture if region_pixels(capture, layout.REGIONS[region]) != old_pixels else None


if __name__ == "__main__":
    unittest.main()
