"""A model with several large textures (8192 x 8192 JPEG images, each about half a second to decode
on one core) opened from the browser, and the window closed while the import reads the first of
them: the program ends within a second more than it takes to end with nothing open. The import
stops at its next read or decode: it neither decodes the image it was reading nor reads the
others, and the close waits for nothing else of it.

The test holds the first texture's read (tools/hold_reads.cpp), so that the close comes during the
import on any machine. The images are made at test time with ffmpeg, one encoded and copied."""

import shutil
import subprocess
import time
import unittest
from pathlib import Path

from okrel_e2e import session
from okrel_e2e.testcase import ProgramTestCase

TEXTURE_SIZE = 8192
TEXTURES = 8
# What the close during the import may take beyond an idle program's close.
CLOSE_LIMIT_SECONDS = 1.0


def write_large_texture(path):
    """One flat-coloured JPEG image of TEXTURE_SIZE squared: decoding it costs what any photo of its
    size costs, encoding it far less than a picture's."""
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"color=c=0x806040:size={TEXTURE_SIZE}x{TEXTURE_SIZE}:rate=1", "-frames:v", "1", "-q:v", "5",
                    str(path)], check=True)
    return path


def write_textured_model(path, textures):
    """A row of quads, each with a material of its own whose colour image is one of textures, in
    order: the import reads them one after another."""
    path = Path(path)
    material = path.with_suffix(".mtl")
    material_lines = []
    lines = [f"mtllib {material.name}", "vt 0 0", "vt 1 0", "vt 1 1", "vt 0 1", "vn 0 0 1"]
    for index, texture in enumerate(textures):
        name = f"quad_{index + 1}"
        material_lines += [f"newmtl {name}", "Kd 1 1 1", f"map_Kd ../textures/{texture.name}"]
        x = 2.2 * index
        lines += [f"v {x - 1} -1 0", f"v {x + 1} -1 0", f"v {x + 1} 1 0", f"v {x - 1} 1 0", f"usemtl {name}"]
        first = 4 * index + 1
        lines.append("f " + " ".join(f"{first + corner}/{corner + 1}/1" for corner in range(4)))
    material.write_text("\n".join(material_lines) + "\n")
    path.write_text("\n".join(lines) + "\n")
    return path


class ModelTextureCloseTest(ProgramTestCase):

    def setUp(self):
        super().setUp()
        self.folder = self.home / "models"
        self.folder.mkdir()
        textures = self.home / "textures"
        textures.mkdir()
        first = write_large_texture(textures / "texture_1.jpg")
        self.textures = [first]
        for index in range(2, TEXTURES + 1):
            self.textures.append(Path(shutil.copyfile(first, textures / f"texture_{index}.jpg")))
        self.model = write_textured_model(self.folder / "textured.obj", self.textures)
        self.gate = self.home / "hold"
        self.hold_log = Path(str(self.gate) + ".log")

    def test_closing_during_an_import_of_large_textures_ends_the_program_within_a_second(self):
        config = self.config(root_folder=str(self.folder))
        # The baseline: the same program, closed with nothing open.
        idle = self.start_program("idle", config)
        idle.wait_for_stable_image()
        idle.request_close()
        requested = time.monotonic()
        self.assertEqual(idle.close(timeout=session.CLOSE_TIMEOUT, requested=True), 0, idle.log_text()[-3000:])
        idle_seconds = time.monotonic() - requested

        environment = self.slow_disk_environment(self.textures[0], self.gate)
        program = self.start_program("held", config, extra_environment=environment)
        program.wait_for_stable_image()
        self.gate.touch()
        program.open_in_browser(1, self.model)
        session.poll_until(lambda: self.hold_log.exists() and "read" in self.hold_log.read_text().split(),
                           session.STABLE_TIMEOUT, "the import to read the first texture")

        program.request_close()
        requested = time.monotonic()
        self.gate.unlink()
        exit_code = program.close(timeout=session.CLOSE_TIMEOUT, requested=True)
        took = time.monotonic() - requested
        self.assertEqual(exit_code, 0, program.log_text()[-3000:])
        self.assertEqual(program.crash_output(), [])
        print(f"closed during the import in {took:.2f} s, with nothing open in {idle_seconds:.2f} s")
        self.assertLess(took - idle_seconds, CLOSE_LIMIT_SECONDS,
                        f"the close waited {took:.2f} s for the import, {idle_seconds:.2f} s with nothing open")


if __name__ == "__main__":
    unittest.main()
