#!/usr/bin/env python3
"""Runs a Windows test program under Wine against a COM port whose far end is
a pseudo-terminal served here.

Usage: com_echo_peer.py PREFIX WINE_RUN PROGRAM [ARG...]

The pseudo-terminal is mapped to COM port PORT in the Wine prefix PREFIX (a
dosdevices link) and the program finds its name in MARRAM_TEST_COM. The
prefix should be this test's own: Wine 8's server does not survive the
terminal hanging up, and would take every other program of its prefix
along. The peer echoes every byte it receives, except that the four bytes
DE AD BE EF make it hang up, as an unplugged device would. Exits with the
program's status.
"""

import os
import selectors
import subprocess
import sys
import tty

PORT = "COM42"
HANG_UP = b"\xde\xad\xbe\xef"


def main():
    prefix, wine_run, program = sys.argv[1], sys.argv[2], sys.argv[3:]
    env = dict(os.environ, MARRAM_TEST_COM=PORT, WINEPREFIX=prefix)
    # The prefix must exist before a device link goes into it.
    subprocess.run([wine_run, "cmd", "/c", "exit"], env=env, check=True, stdout=subprocess.DEVNULL)

    master, slave = os.openpty()
    tty.setraw(slave)
    link = os.path.join(prefix, "dosdevices", PORT.lower())
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)

    child = subprocess.Popen([wine_run, *program], env=env)
    sel = selectors.DefaultSelector()
    sel.register(master, selectors.EVENT_READ)
    seen = b""
    while child.poll() is None and master is not None:
        for _ in sel.select(timeout=0.1):
            data = os.read(master, 4096)
            seen = (seen + data)[-len(HANG_UP):]
            if seen == HANG_UP:
                # Closing the master hangs the terminal up for every holder
                # of its other end.
                sel.unregister(master)
                os.close(master)
                master = None
                break
            os.write(master, data)
    child.wait()
    os.close(slave)
    os.remove(link)
    return child.returncode


if __name__ == "__main__":
    sys.exit(main())
