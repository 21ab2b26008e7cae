#!/usr/bin/env python3
"""Runs a command on a screen of its own: a new Xvfb that no other run shares, with DISPLAY set.

    with_screen.py [--size 1024x768] [--wine] -- COMMAND [ARGUMENT...]

Exits with the command's status (or 1 when the screen cannot be had).

With --wine the command runs Windows programs under Wine, which needs more than a screen.
Wine's desktop process opens the display of the first program in a prefix that makes a window,
and stays on it while the prefix's server lives; a later program on another screen would meet
a desktop on a screen that is gone. So --wine runs the command in a prefix kept for screens
(WINEPREFIX, or ~/.wine, with "-screen" added), made on first use, used by one run at a time (a
lock file beside it), and ends that prefix's server after the run, before its screen goes.
"""

import argparse
import fcntl
import os
import select
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import wine_prefix  # noqa: E402

SCREEN_WAIT_SECONDS = 20


def screen_prefix_environment():
    base = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    env = {**wine_prefix.QUIET, **os.environ}
    env["WINEPREFIX"] = base.rstrip("/") + "-screen"
    return env


def start_screen(size):
    """Starts Xvfb on a display number it picks itself; returns (process, display)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], SCREEN_WAIT_SECONDS)
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        server.kill()
        server.wait()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number.strip().decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", default="1024x768")
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")

    # A run that CTest stops for its time still takes its screen and Wine server down.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    env = dict(os.environ)
    lock = None
    if args.wine:
        env = screen_prefix_environment()
        lock = open(env["WINEPREFIX"] + ".lock", "w")
        fcntl.flock(lock, fcntl.LOCK_EX)
        wine_prefix.make_prefix(env)
    try:
        server, display = start_screen(args.size)
    except (OSError, RuntimeError) as error:
        print(f"with_screen: no screen: {error}", file=sys.stderr)
        return 1
    env["DISPLAY"] = display
    try:
        return subprocess.run(command, env=env, check=False).returncode
    finally:
        if args.wine:
            subprocess.run([wine_prefix.program("wineserver"), "-k"], env=env,
                           stderr=subprocess.DEVNULL, check=False)
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        if lock is not None:
            lock.close()


if __name__ == "__main__":
    sys.exit(main())
