"""A model with several large textures (8192 x 8192 images, each half a second or more to decode on
one core) opened from the browser, and the window closed during the import: the program ends within
a second more than it takes to end with nothing open, whatever the textures' format. The import
stops at its next read, or at the next band of rows of the image it decodes: it reads no other
image, and the close waits for nothing else of it.

With JPEG textures the test holds the first texture's read (tools/hold_reads.cpp), so that the close
comes during the import on any machine. With PNG and TIFF textures it lets the read go and asks for
the close once the first texture's file is closed, while its decode runs; the PNG image takes libpng
about two seconds to decode whole (ENCODINGS): a decode that did not look at the cancel would hold
the close past the bound. The images are made at
test time with ffmpeg, one encoded and copied."""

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


# How each format's image is encoded, and its size. The PNG and TIFF images, whose decode the close
# interrupts, are twice as high and 16 bits a channel; the PNG's rows are Paeth-filtered, libpng's
# slowest, so that a decode that went on to its end would cost about two seconds of a core. The TIFF
# is in strips of a row, PackBits-compressed (libtiff decodes a strip whole at each read).
ENCODINGS = {
    ".jpg": (f"{TEXTURE_SIZE}x{TEXTURE_SIZE}", ["-q:v", "5"]),
    ".png": (f"{TEXTURE_SIZE}x{2 * TEXTURE_SIZE}",
             ["-pix_fmt", "rgba64be", "-compression_level", "1", "-pred", "paeth"]),
    ".tif": (f"{TEXTURE_SIZE}x{2 * TEXTURE_SIZE}", ["-pix_fmt", "rgb48le", "-compression_algo", "packbits"]),
}


def write_large_texture(path):
    """One flat-coloured image (ENCODINGS): decoding it costs what any photo of its size and format
    costs, encoding it far less than a picture's."""
    size, encoding = ENCODINGS[Path(path).suffix]
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"color=c=0x808080:size={size}:rate=1",
                    "-frames:v", "1", *encoding, str(path)], check=True)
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

    def write_model(self, suffix):
        """The textured model, its textures of the format suffix names."""
        self.folder = self.home / "models"
        self.folder.mkdir()
        textures = self.home / "textures"
        textures.mkdir()
        first = write_large_texture(textures / f"texture_1{suffix}")
        self.textures = [first]
        for index in range(2, TEXTURES + 1):
            self.textures.append(Path(shutil.copyfile(first, textures / f"texture_{index}{suffix}")))
        self.model = write_textured_model(self.folder / "textured.obj", self.textures)
        self.gate = self.home / "hold"
        self.hold_log = Path(str(self.gate) + ".log")

    def held_lines(self):
        return self.hold_log.read_text().split() if self.hold_log.exists() else []

    def assert_close_during_import_is_quick(self, suffix, holds_read):
        self.write_model(suffix)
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
        if holds_read:
            self.gate.touch()
        program.open_in_browser(1, self.model)
        # Held, the first read waits for the gate; let go, the decode begins once the file is closed.
        awaited = "read" if holds_read else "close"
        session.poll_until(lambda: awaited in self.held_lines(), session.STABLE_TIMEOUT,
                           f"the import to {awaited} the first texture")

        program.request_close()
        requested = time.monotonic()
        if holds_read:
            self.gate.unlink()
        exit_code = program.close(timeout=session.CLOSE_TIMEOUT, requested=True)
        took = time.monotonic() - requested
        self.assertEqual(exit_code, 0, program.log_text()[-3000:])
        self.assertEqual(program.crash_output(), [])
        print(f"{suffix} textures: closed during the import in {took:.2f} s, with nothing open in "
              f"{idle_seconds:.2f} s")
        self.assertLess(took - idle_seconds, CLOSE_LIMIT_SECONDS,
                        f"the close waited {took:.2f} s for the import, {idle_seconds:.2f} s with nothing open")

    def test_closing_during_the_read_of_a_large_jpeg_texture_ends_the_program_within_a_second(self):
        self.assert_close_during_import_is_quick(".jpg", holds_read=True)

    def test_closing_during_the_decode_of_a_large_png_texture_ends_the_program_within_a_second(self):
        self.assert_close_during_import_is_quick(".png", holds_read=False)

    def test_closing_during_the_decode_of_a_large_tiff_texture_ends_the_program_within_a_second(self):
        self.assert_close_during_import_is_quick(".tif", holds_read=False)


if __name__ == "__main__":
    unittest.main()
