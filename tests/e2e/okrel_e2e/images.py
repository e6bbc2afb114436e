"""Window images against the expected ones in tests/e2e/expected, with ImageMagick's compare.

Expected images are kept at half the window's size (960x540) to keep the repository small: the
actual image is scaled the same way before the comparison, unless the check asks for full size.
With OKREL_E2E_RECORD=1 in the environment, compare() writes the actual image as the expected one
and reports a match: that is how expected images are made and remade (look at them before
committing them). A failed comparison keeps the actual and the difference image in the artifacts
folder.
"""

import os
import re
import shutil
import subprocess
import tempfile
from dataclasses import dataclass
from pathlib import Path

from . import paths

HALF_SIZE = 0.5


def recording():
    return os.environ.get("OKREL_E2E_RECORD") == "1"


@dataclass
class Comparison:
    matches: bool
    differing_pixels: int  # -1 when the sizes differ or compare could not read an image
    message: str
    actual: Path
    expected: Path

    def __bool__(self):
        return self.matches


def image_size(path):
    """(width, height) of an image file."""
    output = subprocess.run(["identify", "-format", "%w %h", str(path)], check=True, capture_output=True,
                            text=True, timeout=30).stdout
    width, height = output.split()
    return int(width), int(height)


def compare(actual, expected_name, fuzz_percent=3, max_pixels=0, scale=HALF_SIZE, record=None, keep=True):
    """Compares the image file `actual` with tests/e2e/expected/<expected_name>.png.

    Pixels whose colours differ by at most fuzz_percent count as equal; the images match when at
    most max_pixels differ. scale (default: half) scales the actual image first; 1 compares it as
    it is, size included. record=False never writes the expected image, whatever the environment
    says: for the checks that an image must NOT match. keep=False keeps no artifacts.
    """
    actual = Path(actual)
    expected = paths.EXPECTED / f"{expected_name}.png"
    if record is None:
        record = recording()
    with tempfile.TemporaryDirectory(prefix="okrel-e2e-compare-") as folder:
        scaled = Path(folder) / "actual.png"
        if scale == 1:
            shutil.copyfile(actual, scaled)
        else:
            _run_magick(["convert", str(actual), "-resize", f"{scale * 100:g}%", f"png:{scaled}"])
        if record:
            expected.parent.mkdir(parents=True, exist_ok=True)
            # No time stamps or other text chunks: remaking an unchanged image changes no bytes.
            _run_magick(["convert", str(scaled), "-strip", f"png:{expected}"])
            return Comparison(True, 0, f"recorded {expected}", actual, expected)
        if not expected.exists():
            comparison = Comparison(False, -1, f"no expected image {expected} (make it with OKREL_E2E_RECORD=1)",
                                    actual, expected)
            if keep:
                _keep(comparison, scaled, None, expected_name)
            return comparison
        difference = Path(folder) / "difference.png"
        result = subprocess.run(["compare", "-metric", "AE", "-fuzz", f"{fuzz_percent}%", str(scaled), str(expected),
                                 str(difference)], capture_output=True, text=True, timeout=60)
        # compare prints the count on standard error: 0 similar, 1 dissimilar, 2 trouble (sizes).
        number = re.match(r"\s*([0-9.e+]+)", result.stderr)
        if result.returncode in (0, 1) and number:
            pixels = int(float(number.group(1)))
            matches = pixels <= max_pixels
            message = (f"{pixels} pixel(s) differ by more than {fuzz_percent}% from {expected.name}"
                       f" (at most {max_pixels} may)")
        else:
            pixels, matches = -1, False
            message = f"cannot compare with {expected.name}: {result.stderr.strip()}"
        comparison = Comparison(matches, pixels, message, actual, expected)
        if not matches and keep:
            _keep(comparison, scaled, difference if difference.exists() else None, expected_name)
        return comparison


def _keep(comparison, scaled, difference, name):
    paths.ARTIFACTS.mkdir(parents=True, exist_ok=True)
    kept = paths.ARTIFACTS / f"{name}.actual.png"
    shutil.copyfile(scaled, kept)
    comparison.message += f"; actual image kept as {kept}"
    if difference is not None:
        kept_difference = paths.ARTIFACTS / f"{name}.difference.png"
        shutil.copyfile(difference, kept_difference)
        comparison.message += f", difference as {kept_difference}"


def _run_magick(command):
    subprocess.run(command, check=True, capture_output=True, timeout=60)


def assert_matches(test, actual, expected_name, **options):
    """Fails the unittest test case unless the image matches its expected one."""
    comparison = compare(actual, expected_name, **options)
    test.assertTrue(comparison.matches, comparison.message)
    return comparison


def assert_differs(test, actual, expected_name, **options):
    """Fails unless the image does NOT match the expected one (same tolerance): shows that the
    comparison can fail. Never records."""
    comparison = compare(actual, expected_name, record=False, keep=False, **options)
    test.assertTrue(comparison.expected.exists(), f"no expected image {comparison.expected}")
    test.assertFalse(comparison.matches, f"{actual} should not match {expected_name}: {comparison.message}")
    return comparison


def crop(image, region, path):
    """Writes the part of the image file at region (x, y, width, height) to path (PNG); returns it."""
    x, y, width, height = region
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    _run_magick(["convert", str(image), "-crop", f"{width}x{height}+{x}+{y}", "+repage", f"png:{path}"])
    return path
