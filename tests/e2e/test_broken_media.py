"""Photos and videos that cannot be shown, as a new user meets them: a file that is not an image, a
truncated JPEG, an empty PNG, an empty, a text and two truncated MP4 files. Each gets the
"Cannot Open File" box and log line that a broken model gets, naming the file and the cause; the
render view shows the background, never undefined texels; a video that stops part-way keeps its last
good picture. A good photo and a good video open after them."""

import re
import subprocess
import unittest

from okrel_e2e import damage, session, testcase
from okrel_e2e.testcase import ProgramTestCase

# The render view's part of the window.
RENDER_VIEW = "1544x1080+0+0"


def render_view_colours(program, path):
    """The distinct colours of the render view once the window has settled, as ImageMagick names
    them, and the picture's path."""
    program.wait_for_stable_image(path=path)
    histogram = subprocess.run(["convert", str(path), "-crop", RENDER_VIEW, "+repage", "-format", "%c",
                                "histogram:info:-"], check=True, capture_output=True, text=True, timeout=60).stdout
    return sorted(set(re.findall(r"#[0-9A-Fa-f]{6}", histogram)))


def truncated_jpeg(photo, target):
    subprocess.run(["convert", str(photo), "-quality", "90", f"jpg:{target}.whole"], check=True, timeout=60)
    return damage.cut_short(f"{target}.whole", target, keep=0.4)


def index_first_mp4(video, target):
    """The same video with its index before the media data, as streaming files have it: cut short,
    it still opens and plays its first part."""
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", str(video), "-c", "copy",
                    "-movflags", "+faststart", str(target)], check=True, capture_output=True, timeout=120)
    return target


class BrokenMediaTest(ProgramTestCase):

    def test_broken_photos_and_videos_show_the_box_and_the_background_then_good_files_open(self):
        media = self.media
        scratch = self.home / "scratch"
        scratch.mkdir()
        (scratch / "text.txt").write_text("This is not a picture.\n")
        (scratch / "empty").write_bytes(b"")
        rows = self.damaged_folder("broken", [
            ("not_an_image.png", scratch / "text.txt"),
            ("truncated.jpg", truncated_jpeg(media.photo, scratch / "truncated.jpg")),
            ("empty.png", scratch / "empty"),
            ("empty.mp4", scratch / "empty"),
            ("text.mp4", scratch / "text.txt"),
            ("truncated.mp4", damage.cut_short(media.video, scratch / "cut.mp4", keep=0.4)),
            ("truncated_index_first.mp4",
             damage.cut_short(index_first_mp4(media.video, scratch / "index_first.mp4"), scratch / "cut_first.mp4",
                              keep=0.4)),
            ("photo_sbs.png", media.photo),
            ("video_sbs.mp4", media.video),
        ])
        config = self.config(root_folder=str(rows[0].parent), autoplay_video=True, key_mappings=testcase.ROW_KEYS)
        program = self.start_program("broken", config)
        # The render view is black until the program's first frame is presented, which on a slow
        # machine comes after the side menu has settled: wait for the configured background.
        background = [config["background_color"].upper()]
        session.poll_until(lambda: render_view_colours(program, self.screen_path("broken_media_start")) == background,
                           session.STABLE_TIMEOUT, "the render view's background before any file")

        causes = {
            1: r"It is not an image that can be read: .+",
            2: r"It is not an image that can be read: .+",
            3: r"The file is empty\.",
            4: r"The file is empty\.",
            5: r"It is not a video file that can be read \(.+\)\.",
            6: r"It is not a video file that can be read \(.+\)\.",
        }
        for row, cause in causes.items():
            path = rows[row - 1]
            with self.subTest(path.name):
                start = self.open_row(program, row, path)
                program.wait_for_log(rf'Cannot open file "{re.escape(str(path))}" : "{cause}"', start=start)
                self.close_message_box(program, "Cannot Open File")
                self.assertEqual(render_view_colours(program, self.screen_path(f"broken_media_{row}")), background)
                self.assertFalse(path.with_name(path.name + ".m3d").exists())
                self.assertEqual(len(re.findall("Cannot open file", program.log_text()[start:])), 1)

        with self.subTest("a video that stops part-way"):
            path = rows[6]
            start = self.open_row(program, 7, path)
            program.wait_for_log(rf'Video stopped part-way "{re.escape(str(path))}" : "Its data ends after .+ s of its '
                                 r'.+ s: the file is cut short or damaged\."', start=start)
            self.close_message_box(program, "Video Stopped")
            # Its last good picture stays, and the failure is told once.
            colours = render_view_colours(program, self.screen_path("broken_media_part_way"))
            self.assertGreater(len(colours), 1)
            self.assertEqual(len(re.findall("Video stopped part-way", program.log_text()[start:])), 1)
            self.assertNotIn("Cannot open file", program.log_text()[start:])

        with self.subTest("the good photo and video after them"):
            start = self.open_row(program, 8, rows[7])
            self.assertGreater(len(render_view_colours(program, self.screen_path("broken_media_photo"))), 1)
            start = self.open_row(program, 9, rows[8])
            program.wait_for_log(r"Decoding thread started", start=start)
            self.assertGreater(len(render_view_colours(program, self.screen_path("broken_media_video"))), 1)
            self.assertNotIn("Cannot open file", program.log_text()[start:])

        self.close_program(program)


if __name__ == "__main__":
    unittest.main()
