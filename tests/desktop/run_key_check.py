#!/usr/bin/env python3
"""Checks launch at login on Windows against the registry as Wine's own
"reg" command sees it.

Usage: run_key_check.py WINE_RUN TOOL

TOOL (launch_at_login_tool.exe) switches launch at login on and off through
RegistryAutostart and tells whether it is on. Between its steps, "reg query"
reads the value Marram of the current user's Run key, and "reg add" and
"reg delete" change it behind the tool's back. The key is the real one of
the Wine prefix that WINE_RUN uses; the value is removed at the end whatever
happened. Exits with status 1 at the first mismatch.
"""

import re
import subprocess
import sys
import tempfile

RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
EXECUTABLE = r"C:\Program Files\Marram Desktop\marram-desktop.exe"
STEP_TIMEOUT = 120


class Mismatch(Exception):
    pass


def wine(wine_run, *args):
    """Runs a program under Wine and returns what it printed. The output goes
    through files, not pipes: the Wine server and the system programs that a
    program may start keep its descriptors, and would hold a pipe open long
    after the program ends."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run([wine_run, *args], stdout=out, stderr=err, timeout=STEP_TIMEOUT, check=False).returncode
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(args, code, out.read().decode(errors="replace"),
                                           err.read().decode(errors="replace"))


def registered(wine_run):
    """The data of the value Marram as "reg query" prints it; None when there is none."""
    out = wine(wine_run, "reg", "query", RUN_KEY, "/v", "Marram")
    if out.returncode == 1 and "Unable to find" in out.stdout + out.stderr:
        return None
    for line in out.stdout.splitlines():
        found = re.fullmatch(r"\s+Marram\s+REG_SZ\s+(.*?)\s*", line)
        if out.returncode == 0 and found:
            return found.group(1)
    raise Mismatch(f"reg query answered {out.returncode}:\n{out.stdout}{out.stderr}")


def tool(wine_run, program, *args):
    out = wine(wine_run, program, *args)
    if out.returncode != 0:
        raise Mismatch(f"{' '.join(args)} failed: {out.stderr.strip()}")
    return out.stdout.strip()


def expect(what, got, want):
    if got != want:
        raise Mismatch(f"{what}: got {got!r}, want {want!r}")


def check(wine_run, program):
    tool(wine_run, program, "disable")
    expect("reg query before enabling", registered(wine_run), None)
    expect("state before enabling", tool(wine_run, program, "enabled"), "off")

    tool(wine_run, program, "enable", EXECUTABLE)
    # Quoted: the path holds spaces.
    expect("reg query after enabling", registered(wine_run), f'"{EXECUTABLE}"')
    expect("state after enabling", tool(wine_run, program, "enabled"), "on")

    tool(wine_run, program, "disable")
    expect("reg query after disabling", registered(wine_run), None)
    expect("state after disabling", tool(wine_run, program, "enabled"), "off")
    tool(wine_run, program, "disable")

    # What the tool reports follows the registry, whoever changed it.
    added = wine(wine_run, "reg", "add", RUN_KEY, "/v", "Marram", "/t", "REG_SZ", "/d", r"C:\elsewhere.exe", "/f")
    expect("reg add", added.returncode, 0)
    expect("state after reg add", tool(wine_run, program, "enabled"), "on")
    deleted = wine(wine_run, "reg", "delete", RUN_KEY, "/v", "Marram", "/f")
    expect("reg delete", deleted.returncode, 0)
    expect("state after reg delete", tool(wine_run, program, "enabled"), "off")


def main():
    wine_run, program = sys.argv[1], sys.argv[2]
    # A command prompt waiting on its input keeps the prefix's Wine server
    # up between the steps, which would otherwise each start it again.
    keeper = subprocess.Popen([wine_run, "cmd"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        check(wine_run, program)
    except (Mismatch, subprocess.TimeoutExpired) as failure:
        print(f"run_key_check: {failure}", file=sys.stderr)
        return 1
    finally:
        wine(wine_run, "reg", "delete", RUN_KEY, "/v", "Marram", "/f")
        keeper.stdin.close()
        keeper.wait(timeout=STEP_TIMEOUT)
    print("run_key_check: the Run value follows launch at login")
    return 0


if __name__ == "__main__":
    sys.exit(main())
