"""Large photos decode while the window goes on answering: opening 12000 x 4000 JPEGs and paging
through a folder of 3840 x 1080 ones, as a person pages with the row keys, the window answers a
window manager's _NET_WM_PING, checked from outside by the ping tool, and never waits for a
decode. The last photo asked for is the one that ends up shown.

The window takes some time to answer whenever it draws (the render view and the side menu are drawn
by lavapipe, slower under the sanitizers and on a busy machine): the bound is twice the longest
answer measured in the same run while the eyes of the photo shown are swapped back and forth, which
redraws the view and the side menu without decoding anything, and at least 100 ms.

Every picture gets a new GPU image, whose fresh memory the decode's thread fills: faulting in the
pages of the 12000 x 4000 photo's image alone takes about a second on a virtual machine, which the
window's thread must not wait out. Both 12000 x 4000 openings are checked, the first of that size
as the second. A decode on the window's thread would hold it for seconds.

Eight quick presses through 12000 x 4000 photos decode one photo at a time, and the photos passed
while one decodes are never decoded in whole: the last one shows within two decodes of the last
press (the one running then, and its own), where eight decodes at once on two cores took five
seconds. A decode stops at its next band once a newer photo is asked for, so the presses cost at
most the one decode that runs while they last, and then the last photo's; every photo passed
decoded in whole costs a decode each. The presses take as long as the window takes to answer each,
which on a quick machine is as long as several decodes: the processor time they may take follows
from how long they lasted.
"""

import shutil
import subprocess
import sys
import time
import unittest

from okrel_e2e import layout, testcase
from okrel_e2e.pictures import region_pixels
from okrel_e2e.testcase import ProgramTestCase

HUGE_SIZE = (12000, 4000)
WIDE_SIZE = (3840, 1080)
WIDE_COUNT = 5
ANSWER_LIMIT_MS = 100.0
SWITCH_EYES = "s"
KEY_MAPPINGS = testcase.ROW_KEYS + [{"key": "Key_S", "action": "switch_eyes"}]
# About the pace of a person paging with a key.
PAGE_INTERVAL = 0.3
# Quicker: a person holding a row key down, or pressing it to pass photos by.
QUICK_PAGE_INTERVAL = 0.05
QUICK_PRESSES = 8
# The last of the quick presses shows its photo within this time, or within this many times the
# time one photo of that size takes alone in the same run, when that is longer (the sanitizer
# build, a busy machine): the decode running at the last press ends, then the last photo's runs.
QUICK_SHOW_LIMIT = 1.5
QUICK_SHOW_FACTOR = 2.2
# While the presses last, at most one decode runs, beside the window's thread redrawing the side
# menu at each press and the system's time making each new photo's memory: the processor time of
# three threads. On a quick machine the presses took 1.66 processor seconds more than a photo alone,
# in presses that last under a second there; every photo passed decoded in whole takes seven photos
# more.
QUICK_PROCESSOR_THREADS = 3.0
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
        """Rows 1 to WIDE_COUNT: the 3840 x 1080 photos; the next two rows: the 12000 x 4000 ones."""
        folder = self.home / "photos"
        folder.mkdir()
        wide = [write_jpeg(folder / f"{row:02d}_wide.jpg", WIDE_SIZE, row * 50) for row in range(1, WIDE_COUNT + 1)]
        huge = [write_jpeg(folder / f"{row:02d}_huge.jpg", HUGE_SIZE, row * 60)
                for row in range(WIDE_COUNT + 1, WIDE_COUNT + 3)]
        return wide, huge

    def shown_after(self, program, before):
        """Waits until the render view shows another picture than in the capture before and the
        window has settled; returns the capture. The side menu's highlight moves at once, while the
        window may still be busy taking the picture."""
        deadline = time.monotonic() + DECODE_TIMEOUT
        view = region_pixels(before, layout.REGIONS["render_view"])
        image = before
        while True:
            image = program.wait_for_new_stable_image(image, timeout=max(deadline - time.monotonic(), 1.0))
            if region_pixels(image, layout.REGIONS["render_view"]) != view:
                return image

    def waits_while(self, program, action):
        """The ping answer times in ms while action runs."""
        pinger = program.ping()
        try:
            action()
        finally:
            waits = pinger.stop()
        return waits

    def assertAnswered(self, waits, what, baseline):
        limit = max(ANSWER_LIMIT_MS, 2 * baseline)
        print(f"\n{what}: longest wait for an answer {max(waits):.0f} ms (at most {limit:.0f})", file=sys.stderr)
        self.assertLess(max(waits), limit, f"{what}: the window went {max(waits):.0f} ms without answering (at "
                                           f"most {limit:.0f}); the pings waited {[round(wait) for wait in waits]} ms")

    def time_to_show(self, program, pressed, previous_view):
        """Seconds from pressed until the render view first showed the picture it settles on, one
        other than previous_view; and that picture's view."""
        region = layout.REGIONS["render_view"]
        deadline = time.monotonic() + DECODE_TIMEOUT
        samples = []
        while not samples or samples[-1][1] == previous_view:
            self.assertLess(time.monotonic(), deadline, "no other photo was shown")
            time.sleep(0.05)
            samples.append((time.monotonic() - pressed, region_pixels(program.capture(), region)))
        settled = region_pixels(program.wait_for_stable_image(), region)
        times = [seconds for seconds, view in samples if view == settled]
        return (times[0] if times else time.monotonic() - pressed), settled

    def test_quick_presses_through_huge_photos_show_the_last_soon_after_the_last_press(self):
        folder = self.home / "huge"
        folder.mkdir()
        # Row 1: the photo shown first; rows 2 to 9 copies of a second one; row 10 a third, the last
        # pressed. A copy is as much work to decode, and quicker to make.
        rows = [write_jpeg(folder / "01_first.jpg", HUGE_SIZE, 0), write_jpeg(folder / "02_passed.jpg", HUGE_SIZE, 120)]
        for row in range(3, 10):
            rows.append(folder / f"{row:02d}_passed.jpg")
            shutil.copyfile(rows[1], rows[-1])
        rows.append(write_jpeg(folder / "10_last.jpg", HUGE_SIZE, 240))
        program = self.start_program("quick", self.config(root_folder=str(folder), key_mappings=KEY_MAPPINGS))
        program.move_to("menu_rest")
        region = layout.REGIONS["render_view"]
        view = region_pixels(program.wait_for_stable_image(), region)
        # The last photo's look; then the time one photo of that size takes alone.
        self.open_row(program, 10, rows[9])
        _, last_view = self.time_to_show(program, time.monotonic(), view)
        self.open_row(program, 1, rows[0])
        _, view = self.time_to_show(program, time.monotonic(), last_view)
        processor = program.cpu_seconds()
        pressed = time.monotonic()
        self.open_row(program, 2, rows[1])
        alone, view = self.time_to_show(program, pressed, view)
        processor_alone = program.cpu_seconds() - processor
        baseline = self.redraw_answer_time(program)

        pinger = program.ping()
        processor = program.cpu_seconds()
        try:
            first_press = time.monotonic()
            for row in range(3, 11):
                pressed = time.monotonic()
                self.open_row(program, row, rows[row - 1])
                time.sleep(QUICK_PAGE_INTERVAL)
            pressing = time.monotonic() - first_press
            shown, view = self.time_to_show(program, pressed, view)
            processor_paging = program.cpu_seconds() - processor
        finally:
            waits = pinger.stop()
        limit = max(QUICK_SHOW_LIMIT, QUICK_SHOW_FACTOR * alone)
        print(f"\none 12000 x 4000 photo alone: shown {alone:.2f} s after its press, {processor_alone:.2f} processor "
              f"seconds; after {QUICK_PRESSES} quick presses the last one: {shown:.2f} s after the last press (at most "
              f"{limit:.2f} s), {processor_paging:.2f} processor seconds", file=sys.stderr)
        self.assertEqual(view, last_view, "the photo shown is not the last one pressed")
        # The photos passed each decoded in whole, and the last.
        every_decode = QUICK_PRESSES * processor_alone
        allowed = processor_alone + QUICK_PROCESSOR_THREADS * pressing
        print(f"the presses lasted {pressing:.2f} s: at most {allowed:.2f} processor seconds, every photo decoded "
              f"{every_decode:.2f}", file=sys.stderr)
        if allowed < every_decode:
            self.assertLess(processor_paging, allowed, "the photos passed were decoded")
        else:
            print("the presses lasted as long as decoding every photo passed: the processor time tells nothing",
                  file=sys.stderr)
        self.assertLess(shown, limit, f"the last photo showed {shown:.2f} s after the last press")
        self.assertAnswered(waits, f"{QUICK_PRESSES} quick presses through 12000 x 4000 photos", baseline)
        self.close_program(program)

    def test_the_window_answers_while_huge_photos_open_and_while_paging_through_wide_ones(self):
        wide, huge = self.photo_folder()
        program = self.start_program("photos", self.config(root_folder=str(wide[0].parent), key_mappings=KEY_MAPPINGS))
        program.move_to("menu_rest")
        before = program.wait_for_stable_image()
        self.open_row(program, 1, wide[0])
        shown = self.shown_after(program, before)

        def switch_eyes():
            image = shown
            for _ in range(4):
                program.key(SWITCH_EYES)
                image = program.wait_for_new_stable_image(image)
        baseline = max(self.waits_while(program, switch_eyes))
        print(f"\nswapping the eyes: longest wait for an answer {baseline:.0f} ms", file=sys.stderr)
        shown = program.wait_for_stable_image()

        def page():
            nonlocal shown
            for row in range(2, WIDE_COUNT + 1):
                self.open_row(program, row, wide[row - 1])
                time.sleep(PAGE_INTERVAL)
            shown = self.shown_after(program, shown)
        self.assertAnswered(self.waits_while(program, page), "paging through the 3840 x 1080 photos", baseline)
        paged = shown

        for row, path in enumerate(huge, WIDE_COUNT + 1):
            def open_huge():
                nonlocal shown
                self.open_row(program, row, path)
                shown = self.shown_after(program, shown)
            what = "opening the first 12000 x 4000 photo" if row == WIDE_COUNT + 1 else "opening another one"
            self.assertAnswered(self.waits_while(program, open_huge), what, baseline)

        # The last photo paged to is the one that was shown: opened after another, it looks the same.
        self.open_row(program, 2, wide[1])
        second = self.shown_after(program, shown)
        self.open_row(program, WIDE_COUNT, wide[-1])
        self.assertEqual(self.shown_after(program, second), paged)
        self.close_program(program)


if __name__ == "__main__":
    unittest.main()
