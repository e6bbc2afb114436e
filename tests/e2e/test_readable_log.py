"""A dozen good files opened one after the other, as a new user tries the program: models of several
formats from Assimp's test models, photos and videos, a model with nothing to show, and Khronos'
samples from their own folders. The log then holds no warning and no error, every line of it names
its level, one line for each model with its counts, and no line repeated more often than files were
opened."""

import re
import shutil
import subprocess
import unittest
from pathlib import Path

from okrel_e2e import fixtures, paths, testcase
from okrel_e2e.testcase import ProgramTestCase

# Assimp's test models (Debian package assimp-testmodels), each a file that needs no other.
ASSIMP_MODELS = Path("/usr/share/assimp/models")
# The browser lists glTF, OBJ and FBX models.
MODELS = [
    "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
    "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
    "glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf",
    "FBX/box.fbx",
    "FBX/phong_cube.fbx",
    "OBJ/box.obj",
]
# Its only triangle has its corners on one line: the model is read, and shows nothing.
NOTHING_TO_SHOW = ASSIMP_MODELS / "OBJ/number_formats.obj"
# Khronos' samples, each in a folder of its own named after its container.
KHRONOS_FOLDERS = ["glTF2/2CylinderEngine-glTF-Binary", "glTF2/BoxTextured-glTF-Binary"]
NEXT_ITEM_KEY = {"key": "Key_N", "action": "next_item"}
# The sub-folders of the root, in the browser's folder list after the root's own row.
FOLDER_KEYS = [("g", {"key": "Key_G", "action": "folder_1"}), ("h", {"key": "Key_H", "action": "folder_2"})]
# The program's loggers, Qt's messages among them ("qt"), write "[time] [logger] [level] [file:line]
# text"; lines before the program's first (a build's progress) have no level.
LEVELLED = re.compile(r"^\[[^\]]*\] \[[^\]]*\] \[(\w+)\] (?:\[[^\]\s]*:\d+\] )?(.*)$")
# What the Vulkan driver itself writes, not the program: lavapipe warns that it is for tests.
DRIVER_LINE = re.compile(r"^WARNING: lavapipe is not a conformant vulkan implementation")
# AddressSanitizer's allocator takes no heap settings: the sanitizer build of the program says so once.
SANITIZER_HEAP = "The C library refused the heap settings; freed memory goes back to the system as usual"


def write_photo(path, colours):
    """A side-by-side photo of two flat halves."""
    width, height = fixtures.PHOTO_HALF_SIZE
    row = bytes(colours[0]) * width + bytes(colours[1]) * width
    path.write_bytes(fixtures.png_bytes(2 * width, height, [row] * height))
    return path


def write_jpeg(source, path):
    subprocess.run(["convert", str(source), str(path)], check=True, capture_output=True, timeout=60)
    return path


class ReadableLogTest(ProgramTestCase):
    # Fifteen files opened and each shown to a settled picture: twelve took 3.4 min under the
    # sanitizers with another module beside it on two busy cores, where one file is the other tests'
    # whole work.
    TIME_LIMIT = 600.0

    def open_file(self, program, row, path):
        """Opens the file of the row: the digit keys pick rows 1 to 10, the next-item key those after
        them. Returns where in the log the opening began."""
        if row <= 10:
            return self.open_row(program, row, path)
        start = program.log_size()
        program.key("n")
        selected = program.wait_for_log(r"FileSelected .*", start=start)
        self.assertIn(path.name, selected.group(0))
        return selected.end()

    def test_a_dozen_good_files_leave_a_log_without_warnings(self):
        media = self.media
        scratch = self.home / "scratch"
        scratch.mkdir()
        files = [(Path(model).name, ASSIMP_MODELS / model) for model in MODELS]
        files.insert(6, ("degenerate.obj", NOTHING_TO_SHOW))
        files += [
            ("step.obj", media.model),
            ("photo_sbs.png", media.photo),
            ("halves_sbs.png", write_photo(scratch / "halves.png", ((200, 40, 40), (40, 40, 200)))),
            ("photo_sbs.jpg", write_jpeg(media.photo, scratch / "photo.jpg")),
            ("video_sbs.mp4", media.video),
            ("long_video_sbs.mp4", fixtures.write_side_by_side_video(scratch / "long.mp4", seconds=5)),
        ]
        rows = self.damaged_folder("good", files)
        # The step's material library, under the name the model gives.
        shutil.copyfile(media.model.with_suffix(".mtl"), rows[0].parent / media.model.with_suffix(".mtl").name)
        refused = rows[6]
        models = [path for path in rows if path.suffix in (".glb", ".gltf", ".fbx", ".obj") and path != refused]
        folders = [shutil.copytree(ASSIMP_MODELS / folder, rows[0].parent / Path(folder).name)
                   for folder in KHRONOS_FOLDERS]

        # Qt warns of a missing runtime folder, which a desktop session always has.
        runtime = self.home / "runtime"
        runtime.mkdir(mode=0o700)
        program = self.start_program(
            "good", self.config(root_folder=str(rows[0].parent),
                                key_mappings=testcase.ROW_KEYS + [NEXT_ITEM_KEY] + [key for _, key in FOLDER_KEYS]),
            extra_environment={"XDG_RUNTIME_DIR": str(runtime)})
        for row, path in enumerate(rows, 1):
            with self.subTest(path.name):
                start = self.open_file(program, row, path)
                if path == refused:
                    # The user is told why, and the log notes it without a warning.
                    self.close_message_box(program, "Cannot Open File")
                    program.wait_for_log(rf'\[qt\] \[info\] Cannot open file "[^"]*{re.escape(path.name)}" : '
                                         r'"Failed to load mesh: the model has no triangles to show', start=start)
                elif path in models:
                    program.wait_for_log(rf"Model \S*{re.escape(path.name)} loaded: meshes [1-9]\d*, "
                                         r"vertices [1-9]\d*, triangles [1-9]\d*$", start=start)
                program.move_to("menu_rest")
                program.wait_for_stable_image()
                if path != refused:
                    self.assertNotIn("Cannot open file", program.log_text()[start:])
        # A folder named after the glTF container lists its binary files: the first one's number opens it.
        for (key, _), folder in zip(FOLDER_KEYS, folders):
            with self.subTest(folder.name):
                start = program.log_size()
                program.key(key)
                program.wait_for_log(r"Current Item Changed " + re.escape(folder.as_uri()), start=start)
                sample = next(folder.glob("*.glb"))
                start = self.open_row(program, 1, sample)
                program.wait_for_log(rf"Model \S*/{re.escape(sample.name)} loaded: meshes [1-9]\d*", start=start)
                program.move_to("menu_rest")
                program.wait_for_stable_image()
                self.assertNotIn("Cannot open file", program.log_text()[start:])
        self.close_program(program)

        lines = program.log_text().splitlines()
        levelled = [match.groups() for match in map(LEVELLED.match, lines) if match]
        self.assertTrue(levelled, "the log has no line of the program's logger")
        first = next(index for index, line in enumerate(lines) if LEVELLED.match(line))
        unlevelled = [line for line in lines[first:] if not LEVELLED.match(line) and not DRIVER_LINE.match(line)]
        self.assertEqual(unlevelled, [])
        sanitized = "sanitize" in paths.RELEASE_FOLDER.name
        problems = [f"[{level}] {text}" for level, text in levelled
                    if level in ("warning", "error", "critical") and not (sanitized and text == SANITIZER_HEAP)]
        self.assertEqual(problems, [])
        for path in models:
            loaded = [text for _, text in levelled if re.match(rf"Model \S*{re.escape(path.name)} loaded: ", text)]
            self.assertEqual(len(loaded), 1, f"{path.name}: {loaded}")
        # A line per mesh, per frame or per texel would come back far more often than files were opened.
        counts = {}
        for _, text in levelled:
            counts[text] = counts.get(text, 0) + 1
        repeated = {text: count for text, count in counts.items() if count > len(rows) + len(folders)}
        self.assertEqual(repeated, {})


if __name__ == "__main__":
    unittest.main()
