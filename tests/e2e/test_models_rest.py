"""A model at rest costs nothing: with each of a dozen models of the assimp test models open,
auto-focus on (as by default) and the pointer resting over the model, the program settles and then
takes at most 2 % of one core. Among them spider.fbx, which once drew frames forever because its
auto-focus distance never settled, and spider.obj, the same geometry, and regr_3429812.obj, whose
auto-focus once flipped between two distances for ever."""

import os
import shutil
import sys
import time
import unittest
from pathlib import Path

from okrel_e2e import session, testcase
from okrel_e2e.testcase import ProgramTestCase

MODELS_ROOT = Path("/usr/share/assimp/models")
# Each model with the files it reads beside it; three per session, so that each test stays within
# the harness's time limit for one test under the sanitizers.
GROUPS = [
    [("FBX/spider.fbx", []), ("OBJ/spider.obj", ["OBJ/spider.mtl", "OBJ/SpiderTex.jpg"]), ("OBJ/WusonOBJ.obj", [])],
    [("FBX/huesitos.fbx", []), ("FBX/cubes_with_names.fbx", []), ("FBX/phong_cube.fbx", [])],
    [("FBX/box.fbx", []), ("OBJ/box.obj", []), ("glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", [])],
    [("glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", []), ("OBJ/cube_usemtl.obj", ["OBJ/cube_usemtl.mtl"]),
     ("OBJ/regr01.obj", ["OBJ/regr01.mtl"])],
    [("OBJ/regr_3429812.obj", ["OBJ/regr_3429812.mtl"])],
]
# The middle of the left eye's picture: the render view (x 0 to 1543) shows the eyes side by side,
# and the camera is placed so that the model fills each.
OVER_THE_MODEL = (386, 540)
IDLE_CPU_LIMIT = 2.0
IDLE_SECONDS = 4.0
SETTLE_SECONDS = 1.0
REST_TIMEOUT = 30.0
LOAD_TIMEOUT = 120.0
# The whole corpus is a measure taken by hand on an idle machine, not a CI check: each model in a
# session of its own takes about ten seconds in a Release build.
EVERY_MODEL = os.environ.get("OKREL_E2E_EVERY_MODEL") == "1"
CORPUS_FOLDERS = ["OBJ", "FBX", "glTF2"]
MODEL_SUFFIXES = {".obj", ".fbx", ".gltf", ".glb"}


class ModelsRestTest(ProgramTestCase):
    TIME_LIMIT = 3 * 3600.0 if EVERY_MODEL else 240.0

    def model_folder(self, number, group):
        """The group's models as the first rows of a folder of their own, their files beside them."""
        folder = self.home / f"models{number}"
        folder.mkdir()
        rows = []
        for row, (model, dependencies) in enumerate(group, 1):
            source = MODELS_ROOT / model
            target = folder / f"{row:02d}_{source.name}"
            shutil.copyfile(source, target)
            for dependency in dependencies:
                shutil.copyfile(MODELS_ROOT / dependency, folder / Path(dependency).name)
            rows.append(target)
        return rows

    def idle_cpu(self, program):
        """Percent of one core over IDLE_SECONDS once the window's image has settled, and the seconds
        it took to come to rest. What follows an opening (the pipelines lavapipe compiles, the
        frames until the auto-focus has found the model) may go on after the image looks settled,
        for seconds under the sanitizers: the measure is taken again, until REST_TIMEOUT. A
        program that keeps drawing never comes to rest."""
        program.wait_for_stable_image(timeout=LOAD_TIMEOUT, repeats=4, interval=0.5)
        time.sleep(SETTLE_SECONDS)
        settled = time.monotonic()
        while True:
            started, used = time.monotonic(), program.cpu_seconds()
            time.sleep(IDLE_SECONDS)
            busy = (program.cpu_seconds() - used) / (time.monotonic() - started) * 100.0
            if busy <= IDLE_CPU_LIMIT or time.monotonic() - settled > REST_TIMEOUT:
                return busy, started - settled

    def assertEachRests(self, number):
        if not MODELS_ROOT.is_dir():
            self.skipTest("assimp-testmodels is not installed")
        rows = self.model_folder(number, GROUPS[number - 1])
        program = self.start_program(f"models{number}", self.config(root_folder=str(rows[0].parent),
                                                                      key_mappings=testcase.ROW_KEYS))
        figures = []
        for row, path in enumerate(rows, 1):
            program.move_to("menu_rest")
            before = program.wait_for_stable_image()
            start = self.open_row(program, row, path)
            program.wait_for_log(r"Model \S+ loaded: |Cannot open file", LOAD_TIMEOUT, start)
            self.assertNotIn("Cannot open file", program.log_text()[start:], path.name)
            program.wait_for_image_change(before, timeout=LOAD_TIMEOUT)
            program.move_to(OVER_THE_MODEL)
            busy, waited = self.idle_cpu(program)
            figures.append((path.name, busy))
            print(f"\n{path.name}: {busy:.1f} % of one core at rest, measured {waited:.0f} s after the image "
                  f"settled", file=sys.stderr, flush=True)
        self.close_program(program)
        for name, busy in figures:
            self.assertLessEqual(busy, IDLE_CPU_LIMIT, f"{name}: {busy:.1f} % of one core at rest")

    def model_alone(self, number, model):
        """A folder holding the model, renamed to be its first row, and everything beside it that is
        not another model (its materials, textures and buffers)."""
        folder = self.home / f"corpus{number:03d}"
        folder.mkdir()
        for entry in model.parent.iterdir():
            if entry.suffix.lower() in MODEL_SUFFIXES:
                continue
            if entry.is_dir():
                shutil.copytree(entry, folder / entry.name)
            else:
                shutil.copyfile(entry, folder / entry.name)
        target = folder / f"00_{model.name}"
        shutil.copyfile(model, target)
        return target

    @unittest.skipUnless(EVERY_MODEL, "OKREL_E2E_EVERY_MODEL=1 measures the whole corpus")
    def test_every_model_of_the_corpus_rests(self):
        """Each model file of the OBJ, FBX and glTF2 folders opened in a program of its own; models
        the program refuses are measured with their message box up."""
        models = sorted(path for folder in CORPUS_FOLDERS for path in (MODELS_ROOT / folder).rglob("*")
                        if path.suffix.lower() in MODEL_SUFFIXES and path.is_file())
        figures = []
        for number, model in enumerate(models, 1):
            path = self.model_alone(number, model)
            program = self.start_program(f"corpus{number:03d}",
                                         self.config(root_folder=str(path.parent), key_mappings=testcase.ROW_KEYS))
            program.move_to("menu_rest")
            before = program.wait_for_stable_image()
            self.open_row(program, 1, path)
            try:
                program.wait_for_image_change(before, timeout=LOAD_TIMEOUT)
            except session.SessionError:  # a model that shows nothing may leave the view as it was
                pass
            program.move_to(OVER_THE_MODEL)
            busy, waited = self.idle_cpu(program)
            name = str(model.relative_to(MODELS_ROOT))
            figures.append((name, busy))
            print(f"\n{name}: {busy:.1f} % of one core at rest, measured {waited:.0f} s after the image settled",
                  file=sys.stderr, flush=True)
            program.stop()
        for name, busy in figures:
            self.assertLessEqual(busy, IDLE_CPU_LIMIT, f"{name}: {busy:.1f} % of one core at rest")

    def test_spiders_and_wuson_rest(self):
        self.assertEachRests(1)

    def test_fbx_bones_and_cubes_rest(self):
        self.assertEachRests(2)

    def test_boxes_rest(self):
        self.assertEachRests(3)

    def test_engine_and_material_cubes_rest(self):
        self.assertEachRests(4)

    def test_a_sliver_seen_almost_edge_on_rests(self):
        """A small rectangle seen at a grazing angle: the focus area's corners lie on its very
        edges, where a measure that moved with the focus it had itself set hit and missed by turns."""
        self.assertEachRests(5)


if __name__ == "__main__":
    unittest.main()
