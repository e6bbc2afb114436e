"""A 3D mouse through a stand-in for the spacenavd daemon on the socket SPNAV_SOCKET names: without
the daemon the program says so once and goes on; it finds the daemon when that starts, turns the
model as the cap turns, fits the view as C does on the right button, and notes the daemon leaving.

The stand-in speaks the daemon's first protocol as libspnav shows it on the wire: the client opens
with a four-byte protocol request, the daemon answers with its version (0), then sends events of
eight native ints: 0 motion (x, y, z, rx, ry, rz, period in ms), 1 button press, 2 release."""

import socket
import struct
import threading
import unittest

from okrel_e2e.testcase import ProgramTestCase

FULL_DEFLECTION = 350


class FakeSpacenavDaemon:
    """Listens on the socket and answers the first client that sends a protocol request; clients that
    leave without one only looked whether the daemon is there."""

    def __init__(self, path):
        self.path = path
        self.client = None
        self.listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listening.bind(str(path))
        self.listening.listen(4)
        self.answered = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.answered.is_set():
            try:
                client, _ = self.listening.accept()
            except OSError:
                return
            request = client.recv(4, socket.MSG_WAITALL)
            if len(request) == 4 and struct.unpack("<I", request)[0] & 0xffffff00 == 0x7faa5500:
                client.sendall(struct.pack("<i", 0))
                self.client = client
                self.answered.set()
            else:
                client.close()

    def motion(self, axes, period):
        self.client.sendall(struct.pack("<8i", 0, *axes, period))

    def button(self, number, press):
        self.client.sendall(struct.pack("<8i", 1 if press else 2, number, 0, 0, 0, 0, 0, 0))

    def close(self):
        self.listening.close()
        if self.client is not None:
            self.client.close()
        self.thread.join(timeout=5)
        self.path.unlink(missing_ok=True)


class SpaceMouseTest(ProgramTestCase):

    def test_the_daemon_is_found_moves_the_model_fits_the_view_and_may_leave(self):
        socket_path = self.home / "spnav.sock"
        program = self.start_program("space_mouse", extra_environment={"SPNAV_SOCKET": str(socket_path)})
        program.wait_for_log(r"No 3D mouse: the spacenavd daemon is not running")
        # The browser lists the files before a click on one can open it.
        self.assertShows(program, "first_run_start")
        program.open_in_browser(1, self.media.model)
        # The model as opening it (and C) places the camera.
        _, fitted = self.assertShows(program, "first_run_model")

        daemon = FakeSpacenavDaemon(socket_path)
        self.addCleanup(daemon.close)
        program.wait_for_log(r"3D mouse: connected to the spacenavd daemon")
        self.assertTrue(daemon.answered.wait(10))

        # The cap twisted about its vertical axis for a tenth of a second, then released.
        daemon.motion((0, 0, 0, 0, FULL_DEFLECTION, 0), 100)
        daemon.motion((0, 0, 0, 0, 0, 0), 10)
        turned = self.screen_path("space_mouse_turned")
        program.wait_for_new_stable_image(fitted, path=turned)
        self.assertImageDiffers(turned, "first_run_model")

        daemon.button(1, True)
        daemon.button(1, False)
        self.assertShows(program, "first_run_model")

        start = program.log_size()
        daemon.close()
        program.wait_for_log(r"3D mouse: the spacenavd daemon went away", start=start)

        log = program.log_text()
        self.assertNotIn("Could not enable Spacemouse", log)
        self.assertEqual(log.count("No 3D mouse: the spacenavd daemon is not running"), 1)
        self.close_program(program)


if __name__ == "__main__":
    unittest.main()
