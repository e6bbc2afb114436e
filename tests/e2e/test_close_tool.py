"""The close tool against a scripted X server: it names the window's close protocol, waits until the
server has taken its request before it hangs up, and says so when the server refuses it.

A real server that is slow to poll may find the tool's connection already shut down and then drops
the request still unread on it; the program then never hears of the close. The scripted server
makes that order visible: it notes whether the tool waited for its answer.
"""

import os
import socket
import struct
import subprocess
import threading
import unittest

from okrel_e2e import paths

WINDOW = 0x0040000B
ATOMS = {b"WM_PROTOCOLS": 0xED, b"WM_DELETE_WINDOW": 0xEE}
WM_TAKE_FOCUS = 0xEF
CLIENT_MESSAGE = 33
BAD_WINDOW = 3


def padded(length):
    return (length + 3) & ~3


class ScriptedServer:
    """Accepts one client on a free display number's abstract socket and answers the requests the
    tool makes: InternAtom, GetProperty (the window's WM_PROTOCOLS), SendEvent and the sync after
    it. Records what the tool sent and when it hung up."""

    def __init__(self, protocols, refuse_send=False):
        self.protocols = protocols
        self.refuse_send = refuse_send
        self.sent_events = []
        self.waited_for_answer = False
        self.error = None
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        for number in range(180, 300):
            try:
                self.listener.bind(f"\0/tmp/.X11-unix/X{number}")
            except OSError:
                continue
            self.display = f":{number}"
            break
        else:
            raise unittest.SkipTest("no free display number for the scripted server")
        self.listener.listen(1)
        self.listener.settimeout(30)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def close(self):
        self.thread.join(timeout=30)
        self.listener.close()

    def _serve(self):
        try:
            connection, _ = self.listener.accept()
            with connection:
                connection.settimeout(30)
                self._handshake(connection)
                self._answer_requests(connection)
        except Exception as error:  # reported by the test, not lost in the thread
            self.error = error

    @staticmethod
    def _read(connection, size):
        data = b""
        while len(data) < size:
            try:
                chunk = connection.recv(size - len(data))
            except ConnectionResetError:  # hung up with an answer unread
                return None
            if not chunk:
                return None
            data += chunk
        return data

    def _handshake(self, connection):
        request = self._read(connection, 12)
        if request is None or request[0:1] != b"l":
            raise AssertionError(f"expected a little-endian connection setup, got {request!r}")
        name_length, data_length = struct.unpack_from("<HH", request, 6)
        self._read(connection, padded(name_length) + padded(data_length))
        vendor = b"Scripted"
        # Release, resource id base and mask, motion buffer, vendor length, maximum request length,
        # no screens, no pixmap formats, byte and bit orders, scanline unit and pad, keycode range.
        fixed = struct.pack("<IIIIHHBBBBBBBB4x", 1, 0x00200000, 0x001FFFFF, 0, len(vendor), 0xFFFF,
                            0, 0, 0, 0, 32, 32, 8, 255)
        body = fixed + vendor.ljust(padded(len(vendor)), b"\0")
        connection.sendall(struct.pack("<BxHHH", 1, 11, 0, len(body) // 4) + body)

    @staticmethod
    def _answer(connection, data):
        """Sends an answer; False when the tool has already hung up, which it may once it has one
        (an error tells it the request's outcome before the sync's reply does)."""
        try:
            connection.sendall(data)
            return True
        except (BrokenPipeError, ConnectionResetError):
            return False

    def _answer_requests(self, connection):
        sequence = 0
        while True:
            header = self._read(connection, 4)
            if header is None:
                return  # the tool hung up
            opcode, data, length = struct.unpack("<BBH", header)
            body = self._read(connection, length * 4 - 4)
            if body is None:
                return
            sequence = (sequence + 1) & 0xFFFF
            answered = True
            if opcode == 16:  # InternAtom
                name_length = struct.unpack_from("<H", body, 0)[0]
                atom = ATOMS.get(body[4:4 + name_length], 0x100)
                answered = self._answer(connection, struct.pack("<BxHII20x", 1, sequence, 0, atom))
            elif opcode == 20:  # GetProperty
                window = struct.unpack_from("<I", body, 0)[0]
                values = self.protocols if window == WINDOW else []
                value = struct.pack(f"<{len(values)}I", *values)
                reply = struct.pack("<BBHIIII12x", 1, 32 if values else 0, sequence, len(values), 4 if values else 0, 0,
                                    len(values))
                answered = self._answer(connection, reply + value)
            elif opcode == 25:  # SendEvent
                self.sent_events.append((data, body))
                if self.refuse_send:
                    error = struct.pack("<BBHIHB21x", 0, BAD_WINDOW, sequence, WINDOW, 0, 25)
                    answered = self._answer(connection, error)
            elif opcode == 43:  # GetInputFocus: the sync a client makes to wait for the server
                self.waited_for_answer = bool(self.sent_events)
                answered = self._answer(connection, struct.pack("<BBHII20x", 1, 1, sequence, 0, WINDOW))
            else:
                raise AssertionError(f"the scripted server has no answer for request {opcode}")
            if not answered:
                return


class CloseToolTest(unittest.TestCase):
    def run_tool(self, server):
        environment = dict(os.environ, DISPLAY=server.display, XAUTHORITY=os.devnull)
        try:
            return subprocess.run([str(paths.CLOSE_TOOL), hex(WINDOW)], env=environment, capture_output=True,
                                  text=True, timeout=60)
        finally:
            server.close()
            if server.error:
                raise server.error

    def test_sends_the_close_request_and_waits_until_the_server_took_it(self):
        server = ScriptedServer([WM_TAKE_FOCUS, ATOMS[b"WM_DELETE_WINDOW"]])
        result = self.run_tool(server)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(server.sent_events), 1)
        propagate, body = server.sent_events[0]
        destination, mask = struct.unpack_from("<II", body, 0)
        event = body[8:40]
        kind, format_, _, window, message_type, protocol = struct.unpack_from("<BBHIII", event)
        self.assertEqual((propagate, destination, mask), (0, WINDOW, 0))
        self.assertEqual((kind, format_, window), (CLIENT_MESSAGE, 32, WINDOW))
        self.assertEqual((message_type, protocol), (ATOMS[b"WM_PROTOCOLS"], ATOMS[b"WM_DELETE_WINDOW"]))
        self.assertTrue(server.waited_for_answer, "the tool hung up before the server had taken its request")

    def test_fails_without_sending_when_the_window_does_not_take_the_protocol(self):
        for protocols in ([], [WM_TAKE_FOCUS]):
            with self.subTest(protocols=protocols):
                server = ScriptedServer(protocols)
                result = self.run_tool(server)
                self.assertEqual(result.returncode, 1)
                self.assertIn("does not take WM_DELETE_WINDOW", result.stderr)
                self.assertEqual(server.sent_events, [])

    def test_fails_when_the_server_refuses_the_request(self):
        server = ScriptedServer([ATOMS[b"WM_DELETE_WINDOW"]], refuse_send=True)
        result = self.run_tool(server)
        self.assertEqual(result.returncode, 1)
        self.assertIn("refused", result.stderr)


if __name__ == "__main__":
    unittest.main()
