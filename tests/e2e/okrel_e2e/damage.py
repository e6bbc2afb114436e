"""Damaged copies of the good fixtures, for every kind of file the program reads: models, photos,
videos, the configuration file and the sidecars. Three kinds of damage: a file cut short (a copy
that stopped half-way), bytes flipped (each byte of a stretch inverted, as a bad sector or a
broken transfer leaves it) and, for the JSON files, values of the wrong JSON type.

Where a stretch is flipped is chosen per kind, so that the damage is one the file's reader can see:
a flipped byte in the middle of a photo's compressed pixels or of a video's picture data may well
decode to a wrong-looking but valid picture, which no reader can tell from a good one. For the same
reason the model is cut short as a GLB file (model_as_glb): an OBJ file cut between two lines is a
smaller OBJ model, every face before the cut with its vertices before it.
"""

import json
import struct
from pathlib import Path


def cut_short(source, target, keep=0.5):
    """Writes the first `keep` part of source's bytes to target and returns target."""
    content = Path(source).read_bytes()
    Path(target).write_bytes(content[:int(len(content) * keep)])
    return Path(target)


def flip_bytes(source, target, start, count):
    """Writes source to target with `count` bytes from offset `start` inverted (XOR 0xFF); a
    negative start counts from the end. Returns target."""
    content = bytearray(Path(source).read_bytes())
    begin = start if start >= 0 else len(content) + start
    if not 0 <= begin < len(content):
        raise ValueError(f"offset {start} lies outside {source} ({len(content)} bytes)")
    for offset in range(begin, min(begin + count, len(content))):
        content[offset] ^= 0xFF
    Path(target).write_bytes(bytes(content))
    return Path(target)


def with_wrong_types(document, wrong):
    """A copy of the JSON object `document` with the values of `wrong` put in (keys of nested
    objects as "outer.inner"), to be written with json.dumps."""
    copy = json.loads(json.dumps(document))
    for key_path, value in wrong.items():
        *outer, last = key_path.split(".")
        place = copy
        for key in outer:
            place = place.setdefault(key, {})
        place[last] = value
    return copy


def json_text(document):
    """The text the program reads: indented, as it writes its own JSON files."""
    return json.dumps(document, indent=4) + "\n"


# --- the configuration file -----------------------------------------------------------------------

# Values of another type for keys of every kind the configuration file holds, each with the type
# the program needs, as its warning names it.
CONFIG_WRONG_TYPES = {
    "background_color": (16777215, "a string"),
    "stereo_suffixes.top_bottom": ("_tb", "an array"),
    "aspect_ratio_autodetect_thresholds": ([3.0, 0.5], "an object"),
    "video_seek_offset_seconds_slow": ("5", "a number"),
    "autoplay_video": ("yes", "true or false"),
    "camera_controls_mapping": ({"action": "translation", "button": "MiddleButton"}, "an array"),
}


def config_with_wrong_types(config):
    """The configuration with the values of CONFIG_WRONG_TYPES put in."""
    return with_wrong_types(config, {key: value for key, (value, _) in CONFIG_WRONG_TYPES.items()})


def config_cut_short(config):
    """The configuration's text as a copy that stopped half-way: no JSON any more."""
    text = json_text(config).encode()
    return text[:len(text) // 2]


def config_flipped(config):
    """The configuration's text with its opening inverted: the reader finds no JSON."""
    text = bytearray(json_text(config).encode())
    for offset in range(0, 8):
        text[offset] ^= 0xFF
    return bytes(text)


# --- sidecars -------------------------------------------------------------------------------------

# The sidecar of a photo as the program writes it, and values of another type for some of its keys.
SIDECAR = {"contrast": 0.5, "ev_gain": 0.0, "flip_eyes": False, "light_intensity": 0.5,
           "side_by_side": True, "stretch": False, "top_bottom": False}
SIDECAR_WRONG_TYPES = {  # in the order the program reads them
    "ev_gain": ([1.5], "a number"),
    "contrast": ("0.8", "a number"),
    "flip_eyes": ("yes", "true or false"),
}


def write_damaged_sidecars(photo, folder):
    """Copies of the photo into folder, each with a damaged sidecar: cut short, with its opening
    flipped, and with values of the wrong type. Returns {damage: copy of the photo}."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    text = json_text(SIDECAR).encode()
    wrong = with_wrong_types(SIDECAR, {key: value for key, (value, _) in SIDECAR_WRONG_TYPES.items()})
    sidecars = {
        "cut": text[:len(text) // 2],
        "flipped": bytes(byte ^ 0xFF for byte in text[:8]) + text[8:],
        "types": json_text(wrong).encode(),
    }
    copies = {}
    for damage, content in sidecars.items():
        copy = folder / f"{Path(photo).stem}_sidecar_{damage}{Path(photo).suffix}"
        copy.write_bytes(Path(photo).read_bytes())
        Path(str(copy) + ".m3d").write_bytes(content)
        copies[damage] = copy
    return copies


# --- media files ----------------------------------------------------------------------------------

def model_flipped(model, target):
    """The OBJ model with the indices of its first face inverted: they name no vertex any more."""
    content = Path(model).read_bytes()
    return flip_bytes(model, target, content.index(b"\nf ") + 3, 8)


def model_as_glb(model, target):
    """The OBJ model's vertices and faces as a binary glTF (GLB) file: the binary kind of model,
    whose own lengths tell a reader when it was cut short."""
    positions, triangles = [], []
    for line in Path(model).read_text().splitlines():
        fields = line.split()
        if fields[:1] == ["v"]:
            positions.append(tuple(float(value) for value in fields[1:4]))
        elif fields[:1] == ["f"]:
            corners = [int(field.split("/")[0]) - 1 for field in fields[1:]]
            triangles += [(corners[0], corners[n], corners[n + 1]) for n in range(1, len(corners) - 1)]
    vertex_bytes = b"".join(struct.pack("<3f", *position) for position in positions)
    index_bytes = b"".join(struct.pack("<3I", *triangle) for triangle in triangles)
    document = {
        "asset": {"version": "2.0"},
        "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "buffers": [{"byteLength": len(vertex_bytes) + len(index_bytes)}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(vertex_bytes), "target": 34962},
                        {"buffer": 0, "byteOffset": len(vertex_bytes), "byteLength": len(index_bytes),
                         "target": 34963}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": len(positions), "type": "VEC3",
             "min": [min(p[axis] for p in positions) for axis in range(3)],
             "max": [max(p[axis] for p in positions) for axis in range(3)]},
            {"bufferView": 1, "componentType": 5125, "count": 3 * len(triangles), "type": "SCALAR"}],
    }

    def chunk(kind, data, padding):
        data += padding * (-len(data) % 4)
        return struct.pack("<I", len(data)) + kind + data

    body = chunk(b"JSON", json.dumps(document).encode(), b" ") + chunk(b"BIN\0", vertex_bytes + index_bytes, b"\0")
    Path(target).write_bytes(struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body)
    return Path(target)


def photo_flipped(photo, target):
    """The PNG photo with a stretch in the middle of its compressed pixels inverted."""
    content = Path(photo).read_bytes()
    pixels = content.index(b"IDAT") + 4
    length = struct.unpack(">I", content[pixels - 8:pixels - 4])[0]
    return flip_bytes(photo, target, pixels + length // 2, 16)


def video_flipped(video, target):
    """The MP4 video with a stretch of picture data inverted, half-way into its media data (the key
    frame at one second): the decoder can tell and mends what it can."""
    content = Path(video).read_bytes()
    data = content.index(b"mdat") + 4
    length = struct.unpack(">I", content[data - 8:data - 4])[0]
    # Past the encoder's own notes at the start of the first frame, which a decoder skips.
    return flip_bytes(video, target, data + 16 + (length - 24) // 2, 64)
