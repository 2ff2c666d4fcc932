#!/usr/bin/env python3
"""The Windows executable end to end under Wine, on a COM port whose far end
is the (Linux) dongle emulator's pseudo-terminal.

Usage: windows_end_to_end.py WINE_RUN MARRAM_DESKTOP_EXE DONGLE_EMULATOR

In a Wine prefix of its own (Wine's server does not survive a pseudo-terminal
hanging up, and would take other programs of a shared prefix along), the
emulator's terminal is mapped to COM7 and marram-desktop.exe is started
headless on it. Checked, each within a deadline: the greeting is answered
(every radio reports its capabilities) and the radios take the channels sent
to them, POST /api/start starts capture, emulated beacons reach /api/aps and
/ws, tshark reads the capture download, Ctrl-C ends the process with status
0, and the database is intact afterwards.
"""

import base64
import json
import os
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import urllib.request

from wine_harness import DEADLINE, free_port, wait_for

PORT = "COM7"


def http(port, path, method="GET", body=None):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", method=method, data=body,
                                     headers={"Content-Type": "application/json"} if body else {})
    with urllib.request.urlopen(request, timeout=10) as reply:
        return reply.read()


def status(port):
    return json.loads(http(port, "/api/status"))


def first_push(port):
    """Opens /ws and returns the payload of the first text message."""
    with socket.create_connection(("127.0.0.1", port), timeout=DEADLINE) as ws:
        key = base64.b64encode(os.urandom(16)).decode()
        ws.sendall((f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                    f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        stream = ws.makefile("rb")
        head = stream.readline()
        assert b" 101 " in head, head
        while stream.readline() not in (b"\r\n", b""):
            pass
        first, second = stream.read(2)
        assert first & 0x0F == 1, f"opcode {first & 0x0F}"
        length = second & 0x7F
        if length == 126:
            length = int.from_bytes(stream.read(2), "big")
        elif length == 127:
            length = int.from_bytes(stream.read(8), "big")
        return stream.read(length)


def main():
    wine_run, exe, emulator_path = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="marram-e2e-") as work:
        prefix = os.path.join(work, "prefix")
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
        subprocess.run([wine_run, "cmd", "/c", "exit"], env=env, check=True, stdout=subprocess.DEVNULL)

        emulator = subprocess.Popen([emulator_path, "--frames-per-second", "50"], stdout=subprocess.PIPE, text=True)
        host = None
        try:
            pty = emulator.stdout.readline().strip()
            os.symlink(pty, os.path.join(prefix, "dosdevices", PORT.lower()))

            db_path = os.path.join(work, "marram.sqlite")
            http_port = free_port()
            host_env = dict(env, MARRAM_PORT=PORT, MARRAM_HTTP_PORT=str(http_port), MARRAM_DB="Z:" + db_path)
            host_env.pop("MARRAM_DEMO", None)
            host = subprocess.Popen([wine_run, exe, "--headless"], env=host_env)

            radios = wait_for("every radio's greeting", lambda: (lambda s: len(s["radios"]) == 4 and all(
                r["has_caps"] and r["port"] == PORT for r in s["radios"]) and s["radios"])(status(http_port)))
            print(f"greeting answered by {len(radios)} radios on {PORT}")

            assert json.loads(http(http_port, "/api/start", "POST", b"{}")).get("status") == "sent"
            channels = wait_for("the radios' channels", lambda: [
                r["channel"] for r in status(http_port)["radios"] if r["channel"] > 0] or None)
            print(f"radios on channels {channels}")
            aps = wait_for("emulated beacons in /api/aps", lambda: json.loads(http(http_port, "/api/aps")))
            print(f"{len(aps)} access points listed")
            pushed = json.loads(first_push(http_port))
            print(f"/ws pushed {str(pushed)[:80]}")

            capture = os.path.join(work, "capture.pcap")
            with open(capture, "wb") as f:
                f.write(http(http_port, "/api/export.pcap"))
            read = subprocess.run(["tshark", "-r", capture, "-T", "fields", "-e", "wlan.fc.type_subtype"],
                                  capture_output=True, text=True, check=True).stdout.split()
            assert read, "tshark read no frames"
            malformed = subprocess.run(["tshark", "-r", capture, "-Y", "_ws.malformed"],
                                       capture_output=True, text=True, check=True).stdout
            assert malformed == "", malformed
            print(f"tshark read {len(read)} frames")

            host.send_signal(signal.SIGINT)
            code = host.wait(timeout=DEADLINE)
            host = None
            assert code == 0, f"exit status {code}"

            with sqlite3.connect(db_path) as db:
                assert db.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
                frames = db.execute("SELECT COUNT(*) FROM frames").fetchone()[0]
            assert frames >= len(read), f"{frames} frames stored"
            print(f"clean exit; database intact with {frames} frames")
        finally:
            if host is not None:
                host.kill()
                host.wait()
            # Wine's server first: it does not survive the terminal hanging up.
            subprocess.run(["wineserver", "-k"], env=env, check=False)
            emulator.send_signal(signal.SIGINT)
            emulator.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
