#!/usr/bin/env python3
"""A Windows test program run again under Wine as an ordinary user, when the run is root.

    unprivileged_wine.py --user NAME --fixtures DIR -- LOADER PROGRAM [ARGUMENT...]

Wine keeps a file's read-only attribute as the absence of its Unix write bits, and root writes
whatever those bits say: under a root run, read-only files take writers, and the suites skip the
cases that show them refusing. This runs the program as NAME, the system user that
scripts/install-deps.sh makes for it, where those cases run. That user may not reach this tree
(a clone under /root, mode 700), so the program and the fixtures are copied to a fresh folder in
its home, removed afterwards, and the tests find the fixtures through PLAINSFX_FIXTURE_DIR. For
the same reason its Wine prefix lives in its home, made once and shared by every build folder.

Exit status: the program's; 77 (CTest's skip, as the tests declare it) when this run writes no
more than the write bits allow, since the suites then ran with read-only in force already.
"""
import argparse
import fcntl
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_prefix  # noqa: E402

SKIPPED = 77
OWN_PLACES = {"DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}
CAP_DAC_OVERRIDE = 1


def writes_past_write_bits():
    """Whether this process may write to files whatever their write bits say: root, by
    CAP_DAC_OVERRIDE. The capability, not the user id, is what lets root past them."""
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("CapEff:"):
                return bool((int(line.split()[1], 16) >> CAP_DAC_OVERRIDE) & 1)
    return os.geteuid() == 0


def give_to(path, user):
    """Gives `path` and everything in it to `user`."""
    for folder, dirs, files in os.walk(path):
        for name in [folder] + [os.path.join(folder, entry) for entry in dirs + files]:
            os.chown(name, user.pw_uid, user.pw_gid)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if len(command) < 2:
        parser.error("no loader and program")
    loader, program, arguments = command[0], command[1], command[2:]
    # A run that CTest stops for its time still ends the program and removes its copies.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))

    if not writes_past_write_bits():
        print("skipped: this run cannot write past the write bits, so the suite ran with "
              "read-only in force already")
        return SKIPPED
    try:
        user = pwd.getpwnam(args.user)
    except KeyError:
        print(f"no user {args.user} on this machine: scripts/install-deps.sh makes it when it "
              "runs as root", file=sys.stderr)
        return 1
    home = user.pw_dir
    if not os.path.isdir(home) or os.stat(home).st_uid != user.pw_uid:
        print(f"{args.user} has no home of its own ({home}) to keep its Wine prefix in",
              file=sys.stderr)
        return 1

    # The run's own environment (its locale decides Wine's code page), but for what names this
    # user's places or a screen the tests do not need.
    env = {name: value for name, value in os.environ.items() if name not in OWN_PLACES}
    env = {**wine_prefix.QUIET, **env, "PATH": "/usr/bin:/bin", "HOME": home, "USER": args.user,
           "LOGNAME": args.user, "WINEPREFIX": os.path.join(home, "wineprefix")}
    as_user = {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []}
    with open(os.path.join(home, "wineprefix.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        wine_prefix.make_prefix(env, as_user=as_user)

    stage = tempfile.mkdtemp(prefix="run-", dir=home)
    try:
        shutil.copy(program, stage)
        shutil.copytree(args.fixtures, os.path.join(stage, "fixtures"))
        give_to(stage, user)
        env["PLAINSFX_FIXTURE_DIR"] = "Z:" + os.path.join(stage, "fixtures")
        print(f"as {args.user} (uid {user.pw_uid}), in the Wine prefix {env['WINEPREFIX']}",
              flush=True)
        copied = os.path.join(stage, os.path.basename(program))
        return subprocess.run([loader, copied] + arguments, env=env, cwd=stage,
                              stdin=subprocess.DEVNULL, check=False, **as_user).returncode
    finally:
        shutil.rmtree(stage, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
