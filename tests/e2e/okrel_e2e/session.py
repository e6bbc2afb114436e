"""One run of the program on a private Xvfb, driven with xdotool as a person would.

A session owns its X server, its HOME and XDG_CONFIG_HOME (temporary ones, or given ones for a
second run on the same settings), and a start folder holding the test's "config.json" and links to
the staged shaders and assets. The program starts through scripts/run-program, which builds it when
needed, with OKREL_RUN_FOLDER naming the start folder. Every wait polls something the program shows
or writes, and ends with a clear failure at its time-out.
"""

import fcntl
import hashlib
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from pathlib import Path

from . import layout, paths

WINDOW_TITLE = "Okrel Skelvor"
SCREEN_SIZE = (1920, 1200)

# lavapipe on two cores draws a few frames a second: time-outs are generous, and none is above a
# minute (okrel_e2e/run.py bounds each whole test besides).
START_TIMEOUT = 60.0
STABLE_TIMEOUT = 60.0
CLOSE_TIMEOUT = 30.0
POLL_INTERVAL = 0.1

# Output that means the program crashed or gave up, whatever its exit code.
CRASH_PATTERNS = re.compile(r"AddressSanitizer|LeakSanitizer|runtime error:|Segmentation|terminate called|"
                            r"Aborted|core dumped|\[critical\]|\[fatal\]")

# Displays the sessions' Xvfbs start from: a desktop's own are below. The unit tests' servers
# (tests/support/xvfb_display.cpp) choose from the same ones under the same lock.
XVFB_FIRST_DISPLAY = 20
XVFB_LOCK = Path("/tmp/okrel-xvfb.lock")


class XvfbRefused(Exception):
    """Xvfb ended before it took clients: another server took the display first."""


def display_in_use(number):
    """Whether an X server listens on the display: its socket file, or its abstract socket, which a
    server whose socket file was removed still has."""
    if Path(f"/tmp/.X11-unix/X{number}").exists():
        return True
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.bind(f"\0/tmp/.X11-unix/X{number}")
    except OSError:
        return True
    finally:
        probe.close()
    return False


class SessionError(AssertionError):
    """A wait that timed out or a program that did not behave; the message holds the log's tail."""


def poll_until(condition, timeout, what, interval=POLL_INTERVAL):
    """Calls condition until it returns something true and returns that; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise SessionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def run(command, **kwargs):
    """Runs a helper tool to its end and returns its standard output; a failure raises."""
    return subprocess.run(command, check=True, capture_output=True, text=kwargs.pop("text", True),
                          timeout=kwargs.pop("timeout", 30), **kwargs).stdout


class ProgramSession:
    """The program on its own X display. Use as a context manager, or call start() and stop().

    config: the "config.json" content (a dict, written as JSON; a str or bytes is written as it is,
    for damaged files). home: an existing HOME to run on (the second run); by default a temporary
    one, removed at stop(). name: names the log and the artifacts of this session.
    """

    def __init__(self, config=None, home=None, config_home=None, name="session", extra_environment=None,
                 cores=None):
        self.name = name
        # The processor cores the program may run on (taskset's list, e.g. "0,1"); all by default.
        self.cores = cores
        self.config = config
        self._own_home = home is None
        self.home = Path(home) if home is not None else Path(tempfile.mkdtemp(prefix="okrel-e2e-home-"))
        self.config_home = Path(config_home) if config_home is not None else self.home / ".config"
        self.start_folder = self.home / "start"
        self.log_path = self.home / f"{name}.log"
        self.extra_environment = dict(extra_environment or {})
        self.display = None
        self.window = None
        self.window_origin = (0, 0)
        self.exit_code = None
        self._xvfb = None
        self._program = None
        self._log_file = None

    # --- start and stop -------------------------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exception):
        self.stop()

    def start(self):
        """Starts Xvfb and the program and waits for the main window; moves it to (0, 0)."""
        self.config_home.mkdir(parents=True, exist_ok=True)
        paths.SHADER_CACHE.mkdir(parents=True, exist_ok=True)
        self._stage_start_folder()
        self._start_xvfb()
        environment = dict(os.environ)
        environment.update({
            "DISPLAY": self.display,
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "OKREL_RUN_FOLDER": str(self.start_folder),
            # The tests follow the program through its debug lines ("FileSelected ..."), which a
            # release build leaves out unless asked.
            "OKREL_LOG_LEVEL": "debug",
            # lavapipe alone, with the thread count CI's two cores can run.
            "VK_DRIVER_FILES": "/usr/share/vulkan/icd.d/lvp_icd.json",
            "VK_ICD_FILENAMES": "/usr/share/vulkan/icd.d/lvp_icd.json",
            "LP_NUM_THREADS": "2",
            # The driver's cache, not the program's (that one stays in the session's HOME).
            "MESA_SHADER_CACHE_DIR": os.environ.get("MESA_SHADER_CACHE_DIR", str(paths.SHADER_CACHE)),
        })
        environment.update(self.extra_environment)
        self._log_file = open(self.log_path, "wb")
        # taskset, then the start script, hand over their process to the program: its id stays.
        command = ([] if self.cores is None else ["taskset", "-c", self.cores]) + [str(paths.RUN_PROGRAM)]
        self._program = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                                         stdout=self._log_file, stderr=subprocess.STDOUT, start_new_session=True)
        self.window = poll_until(self._find_main_window, START_TIMEOUT, "the main window", interval=0.25)
        run(["xdotool", "windowmove", "--sync", self.window, "0", "0"], env=self._x_environment())
        self.window_origin = self._window_position()
        # Keys go to the focused window; there is no window manager to give it the focus.
        run(["xdotool", "windowfocus", "--sync", self.window], env=self._x_environment())
        # The window is one colour until the program has drawn into it.
        poll_until(lambda: not is_one_colour(self.capture()), START_TIMEOUT, "the window's first picture",
                   interval=0.25)
        self._wait_for_configured_browser()
        return self

    def _wait_for_configured_browser(self):
        """The browser has the configured root folder before the window shows, but reads its rows
        beside the window: a click meant for a row lands on nothing until they are listed. Waits
        until the browser lists the configured root folder and the window has settled on its rows."""
        root = self.config.get("root_folder") if isinstance(self.config, dict) else None
        if not isinstance(root, str) or not Path(root).is_dir():
            return
        self.wait_for_log(r"Current Item Changed " + re.escape(Path(root).as_uri()), START_TIMEOUT)
        self.wait_for_stable_image()

    def stop(self):
        """Ends what is still running (the program only if close() was not called) and cleans up."""
        if self._program is not None and self._program.poll() is None:
            self._signal_program(signal.SIGKILL)
            self._program.wait(timeout=30)
        if self._log_file is not None:
            self._log_file.close()
            self._log_file = None
        self._keep_log()
        if self._xvfb is not None and self._xvfb.poll() is None:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
                self._xvfb.wait()
        self._xvfb = None
        if self._own_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def request_close(self):
        """Sends the main window the window manager's close request; close() waits for the end."""
        self._require_running()
        run([str(paths.CLOSE_TOOL), self.window], env=self._x_environment())

    def close(self, timeout=CLOSE_TIMEOUT, requested=False):
        """Sends the main window the window manager's close request (unless request_close did) and
        returns the exit code."""
        if not requested:
            self.request_close()
        try:
            self.exit_code = self._program.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            stacks = self._thread_stacks()
            self._signal_program(signal.SIGKILL)
            self._program.wait(timeout=30)
            raise SessionError(f"the program did not end within {timeout:.0f} s of the close request"
                               + self._log_tail() + stacks)
        return self.exit_code

    def ping(self):
        """Starts pinging the window from outside (WindowPinger); stop() returns what it measured."""
        self._require_running()
        return WindowPinger(self.window, self._x_environment())

    def cpu_seconds(self):
        """Processor time, user and system, the program has used so far in seconds."""
        self._require_running()
        with open(f"/proc/{self._program.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def is_running(self):
        return self._program is not None and self._program.poll() is None

    # --- what the program writes ----------------------------------------------------------------

    def log_text(self):
        if self._log_file is not None:
            self._log_file.flush()
        try:
            return self.log_path.read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def crash_output(self):
        """The log's lines that tell of a crash or a critical failure."""
        return [line for line in self.log_text().splitlines() if CRASH_PATTERNS.search(line)]

    def wait_for_log(self, pattern, timeout=STABLE_TIMEOUT, start=0):
        """Waits for a line matching the regular expression in the log (from character start on)
        and returns the match. Fails at once when the program has ended without it."""
        expression = re.compile(pattern, re.MULTILINE)

        def found():
            match = expression.search(self.log_text(), start)
            if not match and not self.is_running():
                raise SessionError(f"the program ended without logging /{pattern}/" + self._log_tail())
            return match

        try:
            return poll_until(found, timeout, f"the log line /{pattern}/")
        except SessionError as error:
            if "timed out" in str(error):
                raise SessionError(str(error) + self._log_tail()) from None
            raise

    def log_size(self):
        """The log's length now: pass it as wait_for_log's start to wait for a new line."""
        return len(self.log_text())

    def settings_path(self):
        """The program's settings file (QSettings, INI format)."""
        return self.config_home / "Mervane" / "Okrel_Skelvor.ini"

    def wait_for_file_change(self, path, old_content, timeout=STABLE_TIMEOUT):
        """Waits until the file exists with content other than old_content (bytes or None) and
        returns the new content."""
        path = Path(path)

        def changed():
            try:
                content = path.read_bytes()
            except FileNotFoundError:
                return None
            return content if content != old_content else None

        return poll_until(changed, timeout, f"{path} to change")

    # --- what the program shows -----------------------------------------------------------------

    def capture(self):
        """The window's pixels now, as a PPM image (bytes). Taken without grabbing the server
        (tools/capture_window.cpp): the window's answers to pings are timed meanwhile."""
        self._require_running()
        return run([str(paths.CAPTURE_TOOL), self.window], env=self._x_environment(), text=False)

    def screenshot(self, path):
        """Writes the window's image to path as PNG and returns the path."""
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        save_ppm_as_png(self.capture(), path)
        return path

    def wait_for_stable_image(self, timeout=STABLE_TIMEOUT, path=None, repeats=3, interval=0.3):
        """Waits until the window shows the same image in `repeats` captures in a row, `interval`
        seconds apart at least; writes it to path (PNG) when given and returns the PPM bytes."""
        deadline = time.monotonic() + timeout
        last_digest, same, image = None, 0, None
        while True:
            started = time.monotonic()
            image = self.capture()
            digest = hashlib.sha256(image).digest()
            same = same + 1 if digest == last_digest else 1
            last_digest = digest
            if same >= repeats:
                break
            if time.monotonic() >= deadline:
                raise SessionError(f"the window's image did not settle within {timeout:.0f} s" + self._log_tail())
            time.sleep(max(0.0, interval - (time.monotonic() - started)))
        if path is not None:
            Path(path).parent.mkdir(parents=True, exist_ok=True)
            save_ppm_as_png(image, Path(path))
        return image

    def wait_for_image_change(self, old_image, timeout=STABLE_TIMEOUT):
        """Waits until the window's image differs from old_image (PPM bytes); returns the new one."""
        return poll_until(lambda: (lambda image: image if image != old_image else None)(self.capture()),
                          timeout, "the window's image to change", interval=0.25)

    def wait_for_new_stable_image(self, old_image, timeout=STABLE_TIMEOUT, path=None, repeats=3, interval=0.3):
        """Waits until the window's image has changed from old_image and then settled; writes it to
        path when given and returns it. For the picture that follows an action."""
        self.wait_for_image_change(old_image, timeout)
        return self.wait_for_stable_image(timeout, path, repeats, interval)

    # --- driving it as a person would ----------------------------------------------------------

    def point(self, name_or_position):
        """A named position of the click table, or a window-relative (x, y), in screen pixels."""
        x, y = layout.POSITIONS[name_or_position] if isinstance(name_or_position, str) else name_or_position
        return self.window_origin[0] + int(x), self.window_origin[1] + int(y)

    def move_to(self, name_or_position):
        x, y = self.point(name_or_position)
        self._xdotool("mousemove", "--sync", str(x), str(y))

    def click(self, name_or_position, button=1):
        self.move_to(name_or_position)
        self._xdotool("click", str(button))

    def double_click(self, name_or_position, button=1):
        self.move_to(name_or_position)
        self._xdotool("click", "--repeat", "2", "--delay", "80", str(button))

    def drag(self, name_from, name_to=None, offset=None, button=1, steps=10):
        """Presses at name_from, moves in steps to name_to (a name or window position) or by
        offset (dx, dy), and releases there."""
        start = self.point(name_from)
        if name_to is not None:
            end = self.point(name_to)
        else:
            end = (start[0] + int(offset[0]), start[1] + int(offset[1]))
        self._xdotool("mousemove", "--sync", str(start[0]), str(start[1]))
        self._xdotool("mousedown", str(button))
        for step in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * step // steps
            y = start[1] + (end[1] - start[1]) * step // steps
            self._xdotool("mousemove", "--sync", str(x), str(y))
        self._xdotool("mouseup", str(button))

    def scroll(self, name_or_position, clicks=1, up=True):
        self.move_to(name_or_position)
        self._xdotool("click", "--repeat", str(clicks), "--delay", "50", "4" if up else "5")

    def open_in_browser(self, row, media_path=None, timeout=STABLE_TIMEOUT):
        """Clicks the browser's file row (numbered from 1, as the list shows it) and waits for the
        program to take the file (its log line); when media_path is given, checks that the row
        opened that file. Opening writes nothing beside the file (a sidecar comes only with a
        changed value), so the browser's lists stay as they were. Returns the log's "FileSelected"
        match."""
        start = self.log_size()
        self.click(f"browser_file_{row}")
        selected = self.wait_for_log(r"FileSelected .*", timeout, start)
        if media_path is not None and Path(media_path).name not in selected.group(0):
            raise SessionError(f"row {row} opened another file: {selected.group(0)}")
        return selected

    def key(self, *keys):
        """Presses key combinations as xdotool names them, e.g. key("F12"), key("ctrl+shift+s")."""
        self._xdotool("key", "--delay", "50", *keys)

    def resize(self, width, height):
        """Gives the main window that size, as a user dragging its corner would."""
        self._xdotool("windowsize", self.window, str(width), str(height))

    def type_text(self, text):
        self._xdotool("type", "--delay", "50", text)

    def clipboard_png(self):
        """The clipboard's image as PNG bytes (the screenshot shortcut puts one there)."""
        return run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"], env=self._x_environment(),
                   text=False)

    def clipboard_targets(self):
        try:
            return run(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"],
                       env=self._x_environment()).split()
        except subprocess.CalledProcessError:
            return []

    # --- internals ------------------------------------------------------------------------------

    def _stage_start_folder(self):
        self.start_folder.mkdir(parents=True, exist_ok=True)
        config_path = self.start_folder / "config.json"
        if self.config is not None:
            content = self.config
            if isinstance(content, dict):
                content = json.dumps(content, indent=4)
            if isinstance(content, str):
                content = content.encode()
            config_path.write_bytes(content)
        elif config_path.exists():
            config_path.unlink()
        for name in ("brisel", "assets"):
            link = self.start_folder / name
            if link.is_symlink() or link.exists():
                link.unlink()
            link.symlink_to(paths.RELEASE_FOLDER / name, target_is_directory=True)

    def _start_xvfb(self):
        # Xvfb's own choice of a free display (-displayfd alone) tries each number in turn, and its
        # failed try at a number another Xvfb holds removes that server's socket file: the clients
        # of that server can no longer connect. So the number is chosen here, one session at a time
        # across the modules that run side by side, among those no server listens on; Xvfb started
        # on a number another server took meanwhile refuses it, and the next one is tried.
        with open(XVFB_LOCK, "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            for number in range(XVFB_FIRST_DISPLAY, XVFB_FIRST_DISPLAY + 200):
                if display_in_use(number):
                    continue
                try:
                    self._start_xvfb_on(number)
                    return
                except XvfbRefused:
                    continue
            raise SessionError("Xvfb found no free display")

    def _start_xvfb_on(self, number):
        read_end, write_end = os.pipe()
        try:
            self._xvfb = subprocess.Popen(
                ["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0",
                 f"{SCREEN_SIZE[0]}x{SCREEN_SIZE[1]}x24", "-nolisten", "tcp"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            os.close(write_end)
            write_end = None
            ready = b""
            deadline = time.monotonic() + 30
            while not ready.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                    raise SessionError("Xvfb did not start within 30 s")
                chunk = os.read(read_end, 16)
                if not chunk:
                    self._xvfb.wait()
                    self._xvfb = None
                    raise XvfbRefused()
                ready += chunk
            self.display = f":{number}"
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

    def _x_environment(self):
        environment = dict(os.environ)
        environment["DISPLAY"] = self.display
        return environment

    def _xdotool(self, *arguments):
        self._require_running()
        run(["xdotool", *arguments], env=self._x_environment())

    def _find_main_window(self):
        if not self.is_running():
            raise SessionError("the program ended before its main window appeared" + self._log_tail())
        try:
            found = run(["xdotool", "search", "--onlyvisible", "--name", f"^{WINDOW_TITLE}"],
                        env=self._x_environment()).split()
        except subprocess.CalledProcessError:
            return None  # none yet: xdotool says so with exit code 1
        return found[0] if found else None

    def _window_position(self):
        output = run(["xdotool", "getwindowgeometry", "--shell", self.window], env=self._x_environment())
        values = dict(line.split("=", 1) for line in output.split() if "=" in line)
        return int(values["X"]), int(values["Y"])

    def _signal_program(self, number):
        try:
            os.killpg(self._program.pid, number)
        except ProcessLookupError:
            pass

    def _require_running(self):
        if not self.is_running():
            raise SessionError("the program is not running" + self._log_tail())

    def _thread_stacks(self):
        """Every thread's stack of the hanging program, when gdb is there to tell (also kept in the
        artifacts folder)."""
        if shutil.which("gdb") is None:
            return ""
        try:
            stacks = subprocess.run(["gdb", "-p", str(self._program.pid), "-batch", "-ex", "thread apply all bt 30"],
                                    capture_output=True, text=True, timeout=60).stdout
        except subprocess.TimeoutExpired:
            return ""
        paths.ARTIFACTS.mkdir(parents=True, exist_ok=True)
        (paths.ARTIFACTS / f"{self.name}.stacks.txt").write_text(stacks)
        return "\n--- the program's threads ---\n" + stacks[-6000:]

    def _log_tail(self, lines=40):
        return "\n--- last lines of the program's log ---\n" + "\n".join(self.log_text().splitlines()[-lines:])

    def _keep_log(self):
        if self.log_path.exists():
            paths.ARTIFACTS.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(self.log_path, paths.ARTIFACTS / self.log_path.name)


class WindowPinger:
    """Sends the window a _NET_WM_PING every 20 ms, one at a time, with the ping tool, until stop(),
    which returns the answer times in ms in the order sent (an unanswered last ping counts with
    the time it waited)."""

    def __init__(self, window, environment):
        self._process = subprocess.Popen([str(paths.PING_TOOL), window, "3600", "20"], env=environment,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         text=True)

    def stop(self):
        self._process.terminate()
        output, errors = self._process.communicate(timeout=30)
        if self._process.returncode not in (0, -signal.SIGTERM):
            raise SessionError(f"the ping tool failed: {errors.strip()}")
        latencies = [float(line.split()[1]) for line in output.splitlines()
                     if line and not line.startswith("max")]
        if not latencies:
            raise SessionError(f"the ping tool measured nothing: {errors.strip()}")
        return latencies


def ppm_pixels(ppm):
    """The pixel bytes of a binary PPM (P6, maximum value below 256)."""
    fields, position = [], 0
    while len(fields) < 4:
        while ppm[position:position + 1].isspace():
            position += 1
        if ppm[position:position + 1] == b"#":
            position = ppm.index(b"\n", position)
            continue
        end = position
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[position:end])
        position = end
    return ppm[position + 1:]


def is_one_colour(ppm):
    pixels = ppm_pixels(ppm)
    return pixels == pixels[:3] * (len(pixels) // 3)


def save_ppm_as_png(ppm, path):
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    run(["convert", "ppm:-", f"png:{path}"], input=ppm, text=False)
