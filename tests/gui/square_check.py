#!/usr/bin/env python3
"""The progress square on a real screen: squareshow under Wine, driven as a user would.

    square_check.py --emulator WINE --program squareshow.exe --artefacts DIR

Run on a screen of 1024 x 768 with no window manager (with_screen.py --wine). For the values
0, 50 and 75 in turn it starts squareshow, finds the square by its title, checks that it sits at
(492, 300) and is 40 x 40, takes a screenshot (kept in DIR as square-V.png) and holds the
square's pixels on the screen to the drawing rules. At 50 it also drags the square by
(100, 40) with the mouse and checks where it went and that it was painted there. Each run ends
with Alt+F4 pressed on the square, after which squareshow must report the close from its next
pump and end with status 0.
"""

import argparse
import os
import queue
import re
import subprocess
import sys
import threading
import time

TITLE = "Installing..."
PLACE = (492, 300)
SIDE = 40
DRAG = (100, 40)
WAIT_SECONDS = 30


class CheckFailed(Exception):
    pass


def poll(what, attempt, seconds=10.0):
    """Calls attempt() until it gives something other than None, or fails after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        result = attempt()
        if result is not None:
            return result
        if time.monotonic() > deadline:
            raise CheckFailed(f"timed out waiting for {what}")
        time.sleep(0.05)


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True,
                          check=False).stdout


def find_square():
    def attempt():
        found = xdotool("search", "--onlyvisible", "--name", "^" + re.escape(TITLE) + "$").split()
        return found[0] if found else None
    return poll("the square's window", attempt)


def geometry(window):
    values = dict(line.split("=", 1) for line in xdotool(
        "getwindowgeometry", "--shell", window).split())
    return (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))


def expected_black(progress, x, y):
    """The drawing rules, pixel by pixel, as the installer's tests state them."""
    if x in (0, SIDE - 1) or y in (0, SIDE - 1):
        return True
    if progress < 50:
        return x + y <= progress * SIDE // 50
    return x + y <= SIDE - 1 + (progress - 50) * SIDE // 50 - 1


def square_on_screen(shot, left, top):
    raw = subprocess.run(["convert", shot, "-crop", f"{SIDE}x{SIDE}+{left}+{top}", "+repage",
                          "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return [raw[i:i + 3] for i in range(0, len(raw), 3)]


def mismatches(pixels, progress):
    wrong = []
    for y in range(SIDE):
        for x in range(SIDE):
            want = b"\0\0\0" if expected_black(progress, x, y) else b"\xff\xff\xff"
            if pixels[y * SIDE + x] != want:
                wrong.append((x, y))
    return wrong


def check_screen(shot, progress, left, top):
    """Takes screenshots until the square at (left, top) shows `progress` by the rules."""
    last = []

    def attempt():
        subprocess.run(["import", "-window", "root", shot], check=True)
        wrong = mismatches(square_on_screen(shot, left, top), progress)
        last[:] = wrong
        return True if not wrong else None
    try:
        poll(f"the screen to show {progress} at ({left}, {top})", attempt, 5.0)
    except CheckFailed as failure:
        raise CheckFailed(f"{failure}; {len(last)} pixels differ, first {last[:5]}") from None


class Square:
    """One run of squareshow, with its output lines read as they come."""

    def __init__(self, emulator, program, value):
        self.process = subprocess.Popen([*emulator, program, str(value)], stdout=subprocess.PIPE,
                                        text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def expect_line(self, wanted, seconds=WAIT_SECONDS):
        deadline = time.monotonic() + seconds
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise CheckFailed(f"squareshow did not say {wanted!r} in {seconds} s") from None
            if line == wanted:
                return
            if line is None:
                raise CheckFailed(f"squareshow ended without saying {wanted!r}")

    def close_with_alt_f4(self, window, value):
        # Real key presses (XTEST), to the square with the keyboard focus and the pointer on
        # it, as a user's would be; keys sent to the window as events (key --window) reach
        # Wine only now and then.
        x, y, _, _ = geometry(window)
        xdotool("mousemove", x + SIDE // 2, y + SIDE // 2)
        xdotool("windowfocus", window)
        xdotool("key", "alt+F4")
        self.expect_line(f"closed after {value}")
        status = self.process.wait(timeout=WAIT_SECONDS)
        if status != 0:
            raise CheckFailed(f"squareshow ended with status {status}")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def check_value(emulator, program, artefacts, value):
    square = Square(emulator, program, value)
    try:
        square.expect_line(f"showing {value}")
        window = find_square()
        place = geometry(window)
        if place != (*PLACE, SIDE, SIDE):
            raise CheckFailed(f"the square is at {place}, not at {PLACE} and {SIDE} x {SIDE}")
        check_screen(os.path.join(artefacts, f"square-{value}.png"), value, *PLACE)
        print(f"{value}: at {PLACE}, {SIDE} x {SIDE}, pixels as the rules say")

        if value == 50:
            start = (PLACE[0] + 20, PLACE[1] + 20)
            end = (start[0] + DRAG[0], start[1] + DRAG[1])
            xdotool("mousemove", *start, "mousedown", "1")
            xdotool("mousemove", (start[0] + end[0]) // 2, (start[1] + end[1]) // 2)
            xdotool("mousemove", *end)
            xdotool("mouseup", "1")
            moved = (PLACE[0] + DRAG[0], PLACE[1] + DRAG[1])
            poll(f"the square to reach {moved}",
                 lambda: True if geometry(window)[:2] == moved else None, 5.0)
            check_screen(os.path.join(artefacts, "square-50-dragged.png"), value, *moved)
            print(f"{value}: dragged by {DRAG} to {moved}, painted there")

        square.close_with_alt_f4(window, value)
        print(f"{value}: Alt+F4 closed it; squareshow saw the cancel and ended with status 0")
    finally:
        square.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", required=True, help="Wine's loader, with any arguments")
    parser.add_argument("--program", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artefacts, exist_ok=True)
    try:
        for value in (0, 50, 75):
            check_value(args.emulator.split(";"), args.program, args.artefacts, value)
    except (CheckFailed, subprocess.SubprocessError) as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
