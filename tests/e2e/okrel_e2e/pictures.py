"""Steps that end in a picture: the window (or a part of it) compared with an expected image once
the program shows it.

The render view and the side menu are drawn apart: the side menu (a Qt Quick widget) may show a
change a second or more after the render view did on a busy machine. A check therefore waits until
the window matches its expected image, up to a time-out, instead of taking the first picture that
holds still. Recording (OKREL_E2E_RECORD=1) has nothing to wait for: it takes a picture that held
still for two seconds; look at what it wrote.
"""

import shutil
from pathlib import Path

from . import images, layout, paths
from .session import STABLE_TIMEOUT, SessionError, poll_until, ppm_pixels, save_ppm_as_png

DEFAULT_TOLERANCE = {"fuzz_percent": 3, "max_pixels": 30}


class Pictures:
    """Checks one session's pictures; writes them to folder."""

    def __init__(self, test, session, folder, tolerance=None):
        self.test = test
        self.session = session
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.tolerance = dict(tolerance or DEFAULT_TOLERANCE)
        self.last = session.wait_for_stable_image()

    def park_mouse(self):
        """Moves the mouse where it hovers nothing: resting on a control would open its tool tip in
        the middle of a comparison. The place is inside the menu's view: a pointer that jumps out of
        it may leave a control's hover, and so its tool tip, behind."""
        self.session.move_to("menu_rest")

    def click(self, name):
        self.session.click(name)
        self.park_mouse()

    def expect(self, name, must_differ_from=None, region=None, changed=True, record=None,
               timeout=STABLE_TIMEOUT, tolerance=None):
        """Waits until the window, or its region of layout.REGIONS, matches the expected image
        `name`; when must_differ_from names another expected image, the picture must not match that
        one. changed=True first waits for the window to change from the last checked picture.
        record=False compares even while recording (an image an earlier step recorded). tolerance
        replaces the session's for this check. Returns the window image's path."""
        tolerance = dict(tolerance or self.tolerance)
        window = self.folder / f"{name}.window.png"
        if changed:
            self.session.wait_for_image_change(self.last, timeout)
        if images.recording() and record is not False:
            self.last = self.session.wait_for_stable_image(timeout, path=window, repeats=5, interval=0.5)
            images.compare(self._part(window, region, name), name, **tolerance)
        else:
            result = {}

            def matches():
                capture = self.session.capture()
                save_ppm_as_png(capture, window)
                result["comparison"] = images.compare(self._part(window, region, name), name, record=False,
                                                      keep=False, **tolerance)
                result["capture"] = capture
                return result["comparison"].matches

            try:
                poll_until(matches, timeout, f"the picture {name}", interval=0.2)
            except SessionError:
                comparison = images.compare(self._part(window, region, name), name, record=False,
                                            **tolerance)
                message = comparison.message
                if region is not None:
                    # The part alone rarely tells why it differs: keep the whole window beside it.
                    paths.ARTIFACTS.mkdir(parents=True, exist_ok=True)
                    kept = paths.ARTIFACTS / f"{name}.window.png"
                    shutil.copyfile(window, kept)
                    message += f"; the whole window kept as {kept}"
                self.test.fail(f"{name} not shown within {timeout:.0f} s: {message}")
            self.last = result["capture"]
        if must_differ_from is not None:
            images.assert_differs(self.test, self._part(window, region, name), must_differ_from, **tolerance)
        return window

    def expect_region(self, window, region, name, must_differ_from=None, record=None, tolerance=None):
        """Compares a region of a window image already taken (see expect) with its expected image."""
        tolerance = dict(tolerance or self.tolerance)
        part = self._part(window, region, name)
        images.assert_matches(self.test, part, name, record=record, **tolerance)
        if must_differ_from is not None:
            images.assert_differs(self.test, part, must_differ_from, **tolerance)
        return part

    def _part(self, window, region, name):
        if region is None:
            return window
        return images.crop(window, layout.REGIONS[region], self.folder / f"{name}.png")


def region_pixels(ppm, box):
    """The pixel bytes of the box (x, y, width, height) in a window capture (binary PPM, 8 or 16
    bits a sample): equal bytes, equal pictures."""
    x, y, width, height = box
    _, window_width, _, maximum = ppm.split(maxsplit=4)[:4]
    pixel = 3 * (1 if int(maximum) < 256 else 2)
    window_width = int(window_width)
    pixels = ppm_pixels(ppm)
    return b"".join(pixels[((y + row) * window_width + x) * pixel:((y + row) * window_width + x + width) * pixel]
                    for row in range(height))


def shows_colour(ppm, box, colour, tolerance=24):
    """Whether some pixel of the box in a window capture is within tolerance of colour (r, g, b in
    0 to 255 each)."""
    maximum = int(ppm.split(maxsplit=4)[3])
    data = region_pixels(ppm, box)
    if maximum >= 256:
        data = data[0::2]  # the high byte of each big-endian 16-bit sample
    return any(all(abs(data[i + c] - colour[c]) <= tolerance for c in range(3)) for i in range(0, len(data), 3))


def render_view(ppm):
    """The render view's pixel bytes in a window capture."""
    return region_pixels(ppm, layout.REGIONS["render_view"])


def wait_for_model_shown(program, previous_view, start, mesh=r"Model .+ loaded: "):
    """Waits until the loader has logged the model (from log character start on), the render view no
    longer shows previous_view and the window has settled; returns the render view's pixels. Imports
    run beside the window and frames come only on changes, and the model's first frame builds its
    pipelines: a still window alone does not mean the model is shown."""
    program.wait_for_log(mesh, start=start)
    poll_until(lambda: render_view(program.capture()) != previous_view, STABLE_TIMEOUT, "the model to be shown")
    return render_view(program.wait_for_stable_image())
