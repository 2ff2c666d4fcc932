"""What the Windows tests under Wine share: bounded waits and free ports."""

import socket
import time

DEADLINE = 60.0


def wait_for(what, check, deadline=DEADLINE):
    """Calls check() until it returns something true (returned) or the
    deadline passes (AssertionError naming `what`); a connection or parse
    failure counts as not yet."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        try:
            value = check()
            if value:
                return value
        except (OSError, ValueError):
            pass
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
