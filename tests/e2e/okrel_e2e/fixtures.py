"""The media the tests open, generated into the test's root folder: a model, a side-by-side photo
with a different picture in each half and a short side-by-side video. All are deterministic, so
their window images can be compared with expected ones.

The file names sort as the side menu's browser lists them: 1 = model, 2 = photo, 3 = video.
"""

import shutil
import struct
import subprocess
import tempfile
import zlib
from dataclasses import dataclass
from pathlib import Path

SIDE_BY_SIDE_SUFFIX = "_sbs"

PHOTO_HALF_SIZE = (320, 240)
VIDEO_HALF_SIZE = (160, 120)
VIDEO_SECONDS = 3
VIDEO_RATE = 10


@dataclass
class Fixtures:
    root: Path
    model: Path
    photo: Path
    video: Path

    def sidecar(self, media):
        """The sidecar the program keeps beside a media file."""
        return Path(str(media) + ".m3d")


def make_fixtures(root):
    """Writes the three media files into root (created if needed) and returns their paths."""
    root = Path(root)
    root.mkdir(parents=True, exist_ok=True)
    return Fixtures(root=root,
                    model=write_model(root / "model.obj"),
                    photo=write_side_by_side_photo(root / f"photo{SIDE_BY_SIDE_SUFFIX}.png"),
                    video=write_side_by_side_video(root / f"video{SIDE_BY_SIDE_SUFFIX}.mp4"))


def config_for(fixtures, **overrides):
    """A "config.json" content whose browser opens the fixtures' root folder."""
    config = {
        "background_color": "#202428",
        "root_folder": str(fixtures.root),
        "stereo_suffixes": {"side_by_side": [SIDE_BY_SIDE_SUFFIX], "top_bottom": ["_tb"], "stretch": ["_stretch"]},
        "autoplay_video": False,
    }
    config.update(overrides)
    return config


# --- the model ------------------------------------------------------------------------------------

def write_model(path):
    """A step shape (a wide block with a smaller one on top), orange, with its material file: its
    two eyes' views differ visibly, and its faces are lit differently."""
    path = Path(path)
    material = path.with_suffix(".mtl")
    material.write_text("newmtl orange\nKa 0.1 0.05 0.0\nKd 0.9 0.45 0.1\nKs 0.3 0.3 0.3\nNs 32\n")
    lines = [f"mtllib {material.name}", "o step", "usemtl orange"]
    normals = [(-1, 0, 0), (1, 0, 0), (0, -1, 0), (0, 1, 0), (0, 0, -1), (0, 0, 1)]
    lines += [f"vn {x} {y} {z}" for x, y, z in normals]
    vertex_count = 0
    for low, high in (((-1.0, -0.5, -0.6), (1.0, 0.0, 0.6)), ((-0.3, 0.0, -0.4), (0.5, 0.7, 0.4))):
        corners = [(x, y, z) for x in (low[0], high[0]) for y in (low[1], high[1]) for z in (low[2], high[2])]
        lines += [f"v {x:g} {y:g} {z:g}" for x, y, z in corners]
        # Corner index bits: x is 4, y is 2, z is 1. Each face counter-clockwise seen from outside.
        faces = [((0, 1, 3, 2), 1), ((4, 6, 7, 5), 2), ((0, 4, 5, 1), 3), ((2, 3, 7, 6), 4),
                 ((0, 2, 6, 4), 5), ((1, 5, 7, 3), 6)]
        for corners_of_face, normal in faces:
            lines.append("f " + " ".join(f"{vertex_count + corner + 1}//{normal}" for corner in corners_of_face))
        vertex_count += 8
    path.write_text("\n".join(lines) + "\n")
    return path


def write_million_triangle_sphere(path):
    """The sphere of 2 * 1000 * (501 - 1) = 1,000,000 triangles whose import and frames take long."""
    return write_sphere_glb(path, 1000, 501)


def write_sphere_glb(path, segments, rings):
    """A UV sphere of radius 1 about the origin as a binary glTF file: positions, smooth normals and
    32-bit indices in one buffer, one mesh, one node, one plain material; 2 * segments * (rings - 1)
    triangles. A large one is a model whose import, hand-over and first frame take long."""
    import json
    import math
    from array import array

    positions = array("f", [0.0, 1.0, 0.0])
    for ring in range(1, rings):
        theta = math.pi * ring / rings
        sine, cosine = math.sin(theta), math.cos(theta)
        for segment in range(segments):
            phi = 2.0 * math.pi * segment / segments
            positions.extend((sine * math.cos(phi), cosine, sine * math.sin(phi)))
    positions.extend((0.0, -1.0, 0.0))
    bottom = 1 + (rings - 1) * segments
    indices = array("I")
    for segment in range(segments):
        indices.extend((0, 1 + (segment + 1) % segments, 1 + segment))
    for ring in range(1, rings - 1):
        first, next_first = 1 + (ring - 1) * segments, 1 + ring * segments
        for segment in range(segments):
            following = (segment + 1) % segments
            a, b = first + segment, first + following
            c, d = next_first + following, next_first + segment
            indices.extend((a, b, c, a, c, d))
    last = 1 + (rings - 2) * segments
    for segment in range(segments):
        indices.extend((bottom, last + segment, last + (segment + 1) % segments))

    vertex_count = len(positions) // 3
    attribute_bytes = positions.tobytes()  # the normals of a unit sphere are its positions
    index_bytes = indices.tobytes()
    document = {
        "asset": {"version": "2.0", "generator": "Okrel Skelvor end-to-end tests"},
        "scene": 0, "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0, "name": "sphere"}],
        "meshes": [{"name": "sphere", "primitives": [
            {"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2, "material": 0, "mode": 4}]}],
        "materials": [{"name": "surface", "pbrMetallicRoughness": {
            "baseColorFactor": [0.45, 0.45, 0.85, 1], "metallicFactor": 0, "roughnessFactor": 0.8}}],
        "buffers": [{"byteLength": 2 * len(attribute_bytes) + len(index_bytes)}],
        "bufferViews": [
            {"buffer": 0, "byteOffset": 0, "byteLength": len(attribute_bytes), "target": 34962},
            {"buffer": 0, "byteOffset": len(attribute_bytes), "byteLength": len(attribute_bytes), "target": 34962},
            {"buffer": 0, "byteOffset": 2 * len(attribute_bytes), "byteLength": len(index_bytes), "target": 34963}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": vertex_count, "type": "VEC3",
             "min": [-1, -1, -1], "max": [1, 1, 1]},
            {"bufferView": 1, "componentType": 5126, "count": vertex_count, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5125, "count": len(indices), "type": "SCALAR"}],
    }
    text = json.dumps(document).encode()
    text += b" " * (-len(text) % 4)
    binary = attribute_bytes + attribute_bytes + index_bytes
    binary += b"\0" * (-len(binary) % 4)
    with open(path, "wb") as out:
        out.write(struct.pack("<III", 0x46546C67, 2, 12 + 8 + len(text) + 8 + len(binary)))
        out.write(struct.pack("<II", len(text), 0x4E4F534A) + text)
        out.write(struct.pack("<II", len(binary), 0x004E4942) + binary)
    return Path(path)


# --- the photo ------------------------------------------------------------------------------------

def write_side_by_side_photo(path):
    """Left eye: a white disc on dark blue with a red bar at the top. Right eye: a yellow square on
    dark green with a cyan bar at the bottom. Switching the eyes is plain to see."""
    width, height = PHOTO_HALF_SIZE
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += _left_eye_pixel(x, y, width, height)
        for x in range(width):
            row += _right_eye_pixel(x, y, width, height)
        rows.append(bytes(row))
    Path(path).write_bytes(png_bytes(2 * width, height, rows))
    return Path(path)


def _left_eye_pixel(x, y, width, height):
    if y < height // 8 and x < width // 2:
        return b"\xd0\x20\x20"
    if (x - width * 0.4) ** 2 + (y - height * 0.55) ** 2 <= (height * 0.3) ** 2:
        return b"\xf0\xf0\xf0"
    return b"\x10\x20\x60"


def _right_eye_pixel(x, y, width, height):
    if y >= height - height // 8 and x >= width // 2:
        return b"\x20\xc0\xd0"
    if abs(x - width * 0.6) <= height * 0.25 and abs(y - height * 0.45) <= height * 0.25:
        return b"\xf0\xd0\x20"
    return b"\x10\x50\x20"


def png_bytes(width, height, rows):
    """An 8-bit RGB PNG of the given rows (bytes of 3 * width each)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# --- the video ------------------------------------------------------------------------------------

def write_side_by_side_video(path, seconds=VIDEO_SECONDS):
    """FFmpeg's test pattern (with its frame counter) in the left half, the same pattern's
    negative in the right half; H.264, one key frame a second, encoded on one thread so that the
    file is the same every time. A longer one keeps playing while a test pauses and resumes it."""
    width, height = VIDEO_HALF_SIZE
    source = f"testsrc=size={width}x{height}:rate={VIDEO_RATE}:duration={seconds}"
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                    "-filter_complex", "[0:v]split[left][right];[right]negate[negative];[left][negative]hstack",
                    "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", str(VIDEO_RATE),
                    "-threads", "1", "-bitexact", "-map_metadata", "-1", str(path)],
                   check=True, capture_output=True, timeout=120)
    return Path(path)


def write_wide_test_pattern_video(path, seconds, rate, key_frame_interval):
    """FFmpeg's second test pattern (its counter tells each frame) in both eyes, each 1920 x 1080,
    side by side: 3840 x 1080 in all, H.264 with key frames exactly key_frame_interval frames apart."""
    source = f"testsrc2=size=1920x1080:rate={rate}:duration={seconds}"
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                    "-filter_complex", "[0:v]split[left][right];[left][right]hstack",
                    "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                    "-g", str(key_frame_interval), "-keyint_min", str(key_frame_interval),
                    "-sc_threshold", "0", "-bitexact", "-map_metadata", "-1", str(path)],
                   check=True, capture_output=True, timeout=600)
    return Path(path)


def video_case(testcase, prefix, write_video, key_mappings):
    """A media folder of its own holding one video, removed at the test's end, and a configuration
    whose root it is: (the test's folder, the video, the configuration). write_video(root) writes the
    video into root and returns its path."""
    folder = Path(tempfile.mkdtemp(prefix=prefix))
    testcase.addCleanup(shutil.rmtree, folder, True)
    root = folder / "media"
    root.mkdir()
    video = write_video(root)
    config = config_for(Fixtures(root=root, model=None, photo=None, video=video), key_mappings=key_mappings)
    return folder, video, config
