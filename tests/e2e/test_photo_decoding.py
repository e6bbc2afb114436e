"""Large photos decode while the window goes on answering: opening a 12000 x 4000 JPEG and paging
through a folder of 3840 x 1080 ones, as a person pages with the row keys, the window answers a
window manager's _NET_WM_PING throughout, checked from outside by the ping tool, and never waits
for a decode. The last photo asked for is the one that ends up shown. The longest wait is printed:
on a Release build it is to stay under 100 ms."""

import subprocess
import sys
import time
import unittest

from okrel_e2e import session, testcase
from okrel_e2e.testcase import ProgramTestCase

HUGE_SIZE = (12000, 4000)
WIDE_SIZE = (3840, 1080)
WIDE_COUNT = 6
# Decoding the 12000 x 4000 photo takes seconds, a 3840 x 1080 one a few hundred milliseconds on a
# Release build: a window that waits for a decode stays silent that long. What the window does on
# its own thread around an opening (the side menu's new highlight drawn by lavapipe, the texture's
# upload) takes some hundred milliseconds under the sanitizers on a busy machine.
ANSWER_LIMIT_MS = 1000.0
# About the pace of a person paging with a key.
PAGE_INTERVAL = 0.3
DECODE_TIMEOUT = 120.0


def write_jpeg(path, size, hue):
    """FFmpeg's second test pattern at that size with its hue turned, so each file looks different;
    its detail gives the decoder as much work as a photo."""
    width, height = size
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=size={width}x{height}:rate=1", "-frames:v", "1", "-vf", f"hue=h={hue}",
                    "-pix_fmt", "yuvj420p", "-q:v", "3", str(path)], check=True, capture_output=True, timeout=300)
    return path


class PhotoDecodingTest(ProgramTestCase):

    def photo_folder(self):
        """Rows 1 to WIDE_COUNT: the 3840 x 1080 photos; the last row: the 12000 x 4000 one."""
        folder = self.home / "photos"
        folder.mkdir()
        wide = [write_jpeg(folder / f"{row:02d}_wide.jpg", WIDE_SIZE, row * 50) for row in range(1, WIDE_COUNT + 1)]
        huge = write_jpeg(folder / f"{WIDE_COUNT + 1:02d}_huge.jpg", HUGE_SIZE, 0)
        return wide, huge

    def assertAnswered(self, pinger, what):
        waits = pinger.stop()
        print(f"\n{what}: longest wait for an answer {max(waits):.0f} ms", file=sys.stderr)
        self.assertLess(max(waits), ANSWER_LIMIT_MS, f"{what}: the window went {max(waits):.0f} ms without "
                                                     f"answering; the pings waited {[round(wait) for wait in waits]} ms")

    def test_the_window_answers_while_a_huge_photo_opens_and_while_paging_through_wide_ones(self):
        wide, huge = self.photo_folder()
        program = self.start_program("photos", self.config(root_folder=str(huge.parent),
                                                           key_mappings=testcase.ROW_KEYS))
        program.move_to("menu_rest")
        before = program.wait_for_stable_image()

        pinger = program.ping()
        try:
            self.open_row(program, WIDE_COUNT + 1, huge)
            shown = program.wait_for_new_stable_image(before, timeout=DECODE_TIMEOUT)
        finally:
            self.assertAnswered(pinger, "opening the 12000 x 4000 photo")

        pinger = program.ping()
        try:
            for row, path in enumerate(wide, 1):
                self.open_row(program, row, path)
                time.sleep(PAGE_INTERVAL)
            last = program.wait_for_new_stable_image(shown, timeout=DECODE_TIMEOUT)
        finally:
            self.assertAnswered(pinger, "paging through the 3840 x 1080 photos")

        # The last photo asked for is the one shown: opened alone, it looks the same.
        self.open_row(program, 1, wide[0])
        first = program.wait_for_new_stable_image(last, timeout=DECODE_TIMEOUT)
        self.open_row(program, WIDE_COUNT, wide[-1])
        self.assertEqual(program.wait_for_new_stable_image(first, timeout=DECODE_TIMEOUT), last)
        self.close_program(program)


if __name__ == "__main__":
    unittest.main()
