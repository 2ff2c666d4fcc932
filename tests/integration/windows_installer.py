#!/usr/bin/env python3
"""The Windows installer under Wine: it installs silently, the program runs
from the install folder, and the uninstaller removes it.

Usage: windows_installer.py WINE_RUN SETUP_EXE

In a Wine prefix of its own: "setup.exe /S" installs for the current user
(where the uninstall entry in the registry says) with a Start-menu shortcut, the
installed program
serves the dashboard in demo mode until Ctrl-C ends it with status 0, and
"uninstall.exe /S" removes the program, its folder, the shortcut and the
uninstall entry, while the user's database stays.
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import urllib.request

from wine_harness import DEADLINE, free_port, wait_for

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Marram"


def main():
    wine_run, setup = (os.path.abspath(arg) for arg in sys.argv[1:3])
    with tempfile.TemporaryDirectory(prefix="marram-setup-") as work:
        prefix = os.path.join(work, "prefix")
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
        try:
            subprocess.run([wine_run, setup, "/S"], env=env, check=True)

            def reg(value):
                out = subprocess.run([wine_run, "reg", "query", UNINSTALL_KEY, "/v", value], env=env,
                                     capture_output=True, text=True)
                return out.stdout.split("REG_SZ", 1)[1].strip() if out.returncode == 0 else None

            location = wait_for("the uninstall entry", lambda: reg("InstallLocation"))
            unix = subprocess.run(["winepath", "-u", location], env=env, capture_output=True, text=True,
                                  check=True).stdout.strip()
            exe = os.path.join(unix, "marram-desktop.exe")
            assert os.path.isfile(exe), f"{exe} not installed"
            assert os.path.isfile(os.path.join(unix, "uninstall.exe"))
            print(f"installed in {location}")

            port = free_port()
            run_env = dict(env, MARRAM_DEMO="true", MARRAM_HTTP_PORT=str(port))
            host = subprocess.Popen([wine_run, exe, "--headless"], env=run_env)
            try:
                url = f"http://127.0.0.1:{port}/api/status"
                status = wait_for("the installed program's API",
                                  lambda: json.loads(urllib.request.urlopen(url, timeout=5).read()))
                assert status["radios"], status
                host.send_signal(signal.SIGINT)
                assert host.wait(timeout=DEADLINE) == 0
            finally:
                if host.poll() is None:
                    host.kill()
            print("the installed program served and ended cleanly")

            appdata = subprocess.run([wine_run, "cmd", "/c", "echo %APPDATA%"], env=env, capture_output=True,
                                     text=True, check=True).stdout.strip()
            data = subprocess.run(["winepath", "-u", appdata], env=env, capture_output=True, text=True,
                                  check=True).stdout.strip()
            database = os.path.join(data, "marram-desktop", "marram.sqlite")
            assert os.path.isfile(database), f"no database at {database}"
            shortcut = os.path.join(data, "Microsoft", "Windows", "Start Menu", "Programs", "Marram.lnk")
            assert os.path.isfile(shortcut), f"no shortcut at {shortcut}"

            # The uninstaller copies itself away and returns at once.
            subprocess.run([wine_run, os.path.join(unix, "uninstall.exe"), "/S"], env=env, check=True)
            wait_for("the install folder to go", lambda: not os.path.exists(unix))
            assert reg("InstallLocation") is None, "uninstall entry left"
            assert not os.path.exists(shortcut), "shortcut left"
            assert os.path.isfile(database), "the user's database was removed"
            print("uninstalled; the user's database stays")
        finally:
            subprocess.run(["wineserver", "-k"], env=env, check=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
