"""Whether the window answers while the program works: the ping tool (tools/ping_window.cpp) sends
the window one _NET_WM_PING after another from outside the program and times each answer. The
program answers on its event loop's thread, so the longest wait is the longest time the window was
frozen."""

import subprocess

from . import paths


class WindowPings:
    """Pings the session's window for `seconds` in the background, from construction on."""

    def __init__(self, session, seconds, pause_ms=10):
        self.seconds = seconds
        self._tool = subprocess.Popen([str(paths.PING_TOOL), session.window, str(seconds), str(pause_ms)],
                                      env=session._x_environment(), stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True)

    def waits(self):
        """Waits for the end of the run; the milliseconds each ping waited for its answer, in the
        order sent. A tool that failed raises."""
        output, errors = self._tool.communicate(timeout=self.seconds + 30)
        if self._tool.returncode != 0:
            raise AssertionError(f"the ping tool failed ({self._tool.returncode}): {errors}{output[-2000:]}")
        return [float(line.split()[1]) for line in output.splitlines() if line and not line.startswith("max")]
