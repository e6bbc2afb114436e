"""Damaged inputs of every kind the program reads, made from the good fixtures: models, photos,
videos, the configuration file and the sidecars, cut short, with bytes flipped, and (the JSON files)
with values of the wrong JSON type. Each gives a clear message naming the file, the program does not
crash, and a good file opens normally after it."""

import re
import shutil
import subprocess
import unittest

from okrel_e2e import damage, images, session, testcase
from okrel_e2e.testcase import ProgramTestCase

# The render view's part of the window: the side menu beside it lists the files and marks the open
# one, which differs from file to file.
RENDER_VIEW = "1544x1080+0+0"
ROW_KEYS = testcase.ROW_KEYS
TOGGLE_PAUSE = "p"
PAUSE_KEY = {"key": "Key_P", "action": "toggle_video_pause"}
# The configuration reader's lines in the program's log: "[logger] [level] [file:line] text".
CONFIGURATION_WARNING = r"\[warning\] \[configuration_file\.cpp:\d+\] Configuration file "
CONFIGURATION_INFO = r"\[info\] \[configuration_file\.cpp:\d+\] "


class DamagedInputsTest(ProgramTestCase):

    def wait_for_message(self, program, pattern, start):
        """Waits for the program's message and checks that it is there once."""
        match = program.wait_for_log(pattern, start=start)
        self.assertEqual(len(re.findall(pattern, program.log_text()[start:], re.MULTILINE)), 1, pattern)
        return match

    def settle_browser(self, program, path, start):
        """Opening a file writes nothing beside it (a sidecar comes only with a changed value), so
        the browser's lists stay as they are for the next shortcut."""
        self.assertFalse(path.with_name(path.name + ".m3d").exists(), f"a sidecar beside {path}")

    def render_view(self, program, name):
        """The render view's picture now, once it has settled, as an image file."""
        path = self.screen_path(name)
        program.wait_for_stable_image(path=path)
        subprocess.run(["convert", str(path), "-crop", RENDER_VIEW, "+repage", str(path)], check=True,
                       capture_output=True, timeout=60)
        return path

    def assertRenderViewShows(self, program, expected_name, timeout=session.STABLE_TIMEOUT):
        """Waits until the render view shows the expected picture; fails at the time-out."""
        deadline = session.time.monotonic() + timeout
        while True:
            path = self.render_view(program, expected_name)
            last_try = session.time.monotonic() >= deadline
            comparison = images.compare(path, expected_name, keep=last_try)
            if comparison.matches:
                return path
            if last_try:
                self.fail(f"the render view did not show {expected_name} within {timeout:.0f} s: "
                          f"{comparison.message}")

    def test_damaged_models_photos_and_sidecars_are_named_and_good_files_open_after_them(self):
        media = self.media
        sidecars = damage.write_damaged_sidecars(media.photo, self.home / "sidecars")
        scratch = self.home / "scratch"
        scratch.mkdir()
        glb = damage.model_as_glb(media.model, scratch / "model.glb")
        rows = self.damaged_folder("damaged", [
            ("model_flipped.obj", damage.model_flipped(media.model, scratch / "model.obj")),
            ("model_cut.glb", damage.cut_short(glb, scratch / "model_cut.glb")),
            ("model.glb", glb),
            ("model.obj", media.model),
            ("photo_cut_sbs.png", damage.cut_short(media.photo, scratch / "photo_cut.png")),
            ("photo_flipped_sbs.png", damage.photo_flipped(media.photo, scratch / "photo_flipped.png")),
            ("photo_sbs.png", media.photo),
            ("photo_sidecar_cut_sbs.png", media.photo),
            ("photo_sidecar_flipped_sbs.png", media.photo),
            ("photo_sidecar_types_sbs.png", media.photo),
        ])
        # The models' material library, under the name they give.
        shutil.copyfile(media.model.with_suffix(".mtl"), rows[0].parent / media.model.with_suffix(".mtl").name)
        for row, damage_name in ((8, "cut"), (9, "flipped"), (10, "types")):
            shutil.copyfile(str(sidecars[damage_name]) + ".m3d", str(rows[row - 1]) + ".m3d")
        sidecar_before = {row: rows[row - 1].with_name(rows[row - 1].name + ".m3d").read_bytes() for row in (8, 9)}

        program = self.start_program("media", self.config(root_folder=str(rows[0].parent), key_mappings=ROW_KEYS))
        # The configured background, not the defaults an unreadable configuration gives. The view is
        # black, as the defaults are, until the first frame is presented, which on a slow machine
        # comes after the side menu has settled: wait for that frame first.
        session.poll_until(lambda: not images.compare(self.render_view(program, "damaged_inputs_start"),
                                                      "damaged_inputs_config_defaults", record=False,
                                                      keep=False).matches,
                           session.STABLE_TIMEOUT, "the configured background in the render view")
        images.assert_differs(self, self.render_view(program, "damaged_inputs_start"),
                              "damaged_inputs_config_defaults")

        for row, name in ((1, "a model with flipped bytes"), (2, "a model cut short")):
            with self.subTest(name):
                path = rows[row - 1]
                start = self.open_row(program, row, path)
                self.wait_for_message(program, rf'Cannot open file "{re.escape(str(path))}" : "Failed to load mesh: .+"',
                                      start)
                self.close_message_box(program, "Cannot Open File")
                self.assertFalse(path.with_name(path.name + ".m3d").exists())
                failed_model = self.render_view(program, f"damaged_inputs_model_{row}")

        with self.subTest("the good models after them"):
            # The whole GLB file, of which the damaged one was cut.
            start = self.open_row(program, 3, rows[2])
            program.wait_for_log(r"Model .+ loaded: ", start=start)
            self.settle_browser(program, rows[2], start)
            # Shown and focused on before the next: the OBJ is the same shape, so auto-focus measures
            # the same distance on it as on the GLB, while its camera placement set another focus.
            self.render_view(program, "damaged_inputs_model_glb")
            self.assertNotIn("Cannot open file", program.log_text()[start:])
            start = self.open_row(program, 4, rows[3])
            self.settle_browser(program, rows[3], start)
            self.assertRenderViewShows(program, "damaged_inputs_model")
            images.assert_differs(self, failed_model, "damaged_inputs_model")

        damaged_photos = []
        for row, name in ((5, "a photo cut short"), (6, "a photo with flipped bytes")):
            with self.subTest(name):
                path = rows[row - 1]
                start = self.open_row(program, row, path)
                self.wait_for_message(program, rf"Cannot show the picture {re.escape(str(path))}: It is not an image "
                                      r"that can be read: .+$", start)
                # Named as a model that cannot be opened is; no sidecar for it.
                self.wait_for_message(program, rf'Cannot open file "{re.escape(str(path))}" : "It is not an image '
                                      r'that can be read: .+"', start)
                self.close_message_box(program, "Cannot Open File")
                self.assertFalse(path.with_name(path.name + ".m3d").exists())
                damaged_photos.append(self.render_view(program, f"damaged_inputs_photo_{row}"))

        with self.subTest("the good photo after them"):
            start = self.open_row(program, 7, rows[6])
            self.settle_browser(program, rows[6], start)
            self.assertRenderViewShows(program, "damaged_inputs_photo")
            # A damaged photo has no picture to show: it must not pass for the good one.
            for damaged_photo in damaged_photos:
                images.assert_differs(self, damaged_photo, "damaged_inputs_photo")

        named = ", ".join(f"{key} (needs {kind})" for key, (_, kind) in damage.SIDECAR_WRONG_TYPES.items())
        sidecar_messages = {
            8: r'Invalid Meta Info JSON in file: "{}"$',
            9: r'Invalid Meta Info JSON in file: "{}"$',
            10: r"Meta Info file {} has values of the wrong JSON type, they keep their reset values: "
               + re.escape(named) + "$",
        }
        for row, name in ((8, "a sidecar cut short"), (9, "a sidecar with flipped bytes"),
                          (10, "a sidecar with values of the wrong types")):
            with self.subTest(name):
                path = rows[row - 1]
                sidecar = path.with_name(path.name + ".m3d")
                start = self.open_row(program, row, path)
                self.wait_for_message(program, sidecar_messages[row].format(re.escape(str(sidecar))), start)
                # The photo opens with the reset values, as the good one did.
                self.assertRenderViewShows(program, "damaged_inputs_photo")
                if row in sidecar_before:
                    # A sidecar the program cannot read is left as it is.
                    self.assertEqual(sidecar.read_bytes(), sidecar_before[row])

        self.close_program(program)

    def test_damaged_videos_and_a_configuration_with_wrong_types_are_named(self):
        media = self.media
        scratch = self.home / "scratch"
        scratch.mkdir()
        rows = self.damaged_folder("videos", [
            ("video_cut_sbs.mp4", damage.cut_short(media.video, scratch / "video_cut.mp4")),
            ("video_flipped_sbs.mp4", damage.video_flipped(media.video, scratch / "video_flipped.mp4")),
            ("video_sbs.mp4", media.video),
        ])
        config = damage.config_with_wrong_types(self.config(root_folder=str(rows[0].parent),
                                                            key_mappings=ROW_KEYS + [PAUSE_KEY]))
        program = self.start_program("videos", config)

        with self.subTest("a configuration with values of the wrong types"):
            named = ", ".join(f"{key} (needs {kind})" for key, (_, kind) in damage.CONFIG_WRONG_TYPES.items())
            self.wait_for_message(
                program, CONFIGURATION_WARNING + re.escape(str(program.start_folder / "config.json"))
                + r" has values it cannot take, their defaults apply: " + re.escape(named) + "$", 0)
            # The defaults of those keys apply: no autoplay, the slow seek step of 1 s.
            program.wait_for_log(CONFIGURATION_INFO + r"Video Autoplay: 0$")
            program.wait_for_log(CONFIGURATION_INFO + r"Video seek offset seconds slow: 1$")
        program.wait_for_stable_image()

        with self.subTest("a video cut short"):
            # Its index is at the end, so it does not open at all.
            start = self.open_row(program, 1, rows[0])
            self.wait_for_message(program, rf'Cannot open file "{re.escape(str(rows[0]))}" : "It is not a video file '
                                  r'that can be read \(.+\)\."', start)
            self.close_message_box(program, "Cannot Open File")
            self.assertFalse(rows[0].with_name(rows[0].name + ".m3d").exists())

        with self.subTest("a video with flipped bytes"):
            start = self.open_row(program, 2, rows[1])
            self.settle_browser(program, rows[1], start)
            started = program.wait_for_log(r"Decoding thread started", start=start).end()
            program.key(TOGGLE_PAUSE)
            self.wait_for_message(program, rf"Video file {re.escape(str(rows[1]))} has damaged picture data; .*$",
                                  start)
            program.wait_for_log(r"(Read video file .* to its end|Video file .* stops early)", start=started)

        with self.subTest("the good video after them"):
            start = self.open_row(program, 3, rows[2])
            self.settle_browser(program, rows[2], start)
            program.wait_for_log(r"Successfully opened: ", start=start)
            started = program.wait_for_log(r"Decoding thread started", start=start).end()
            program.key(TOGGLE_PAUSE)
            end = program.wait_for_log(r"Read video file .* to its end", start=started).end()
            # Played to its end without a word of damage.
            played = program.log_text()[start:end]
            for word in ("damaged", "[error]", "concealing"):
                self.assertNotIn(word, played)

        self.close_program(program)

    def test_an_unreadable_configuration_is_named_and_the_program_starts_on_its_defaults(self):
        for damage_name, content in (("cut", damage.config_cut_short(self.config())),
                                     ("flipped", damage.config_flipped(self.config()))):
            with self.subTest(damage_name):
                program = self.start_program(f"config_{damage_name}", content)
                self.wait_for_message(
                    program, CONFIGURATION_WARNING + re.escape(str(program.start_folder / "config.json"))
                    + r" is not JSON: .+ - the defaults apply$", 0)
                # The defaults of a file without keys: the black background (and the browser on the
                # home folder).
                self.assertRenderViewShows(program, "damaged_inputs_config_defaults")
                self.close_program(program)
                program.stop()


if __name__ == "__main__":
    unittest.main()
