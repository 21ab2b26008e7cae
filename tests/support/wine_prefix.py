"""Wine for the checks that run Windows programs in a prefix of their own: Wine's programs, such
a prefix made once and kept, waiting for its server, a restart, and the deletions that a restart
carries out."""

import os
import shutil
import subprocess
import sys
import tempfile

WINE_DIR = "/usr/lib/wine"
# No offer to install Mono or Gecko, and none of Wine's own chatter on the checks' output.
QUIET = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
READY_MARK = ".plainsfx-ready"

SESSION_MANAGER = "[System\\\\CurrentControlSet\\\\Control\\\\Session Manager]"
PENDING_VALUE = '"PendingFileRenameOperations"='


def program(name, loader=None):
    """Wine's program `name` beside `loader` (by default in Wine's own folder), or the one on the
    PATH."""
    path = os.path.join(os.path.dirname(loader) if loader else WINE_DIR, name)
    return path if os.path.exists(path) else shutil.which(name) or name


def make_prefix(env, loader=None, as_user=None):
    """Makes the prefix that env["WINEPREFIX"] names, once, without a screen, with `loader` (by
    default wine64 where it is installed, so that both loaders can use it): a marker says that
    it was made to the end, and one without it is made again from nothing. With `as_user`
    (subprocess's user, group and extra_groups), the prefix is that user's and made by it."""
    prefix = env["WINEPREFIX"]
    if os.path.exists(os.path.join(prefix, READY_MARK)):
        return
    if loader is None:
        loader = program("wine64")
        if not os.path.exists(loader):
            loader = program("wine")
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(prefix)
    as_user = as_user or {}
    if as_user:
        os.chown(prefix, as_user["user"], as_user["group"])
    print(f"making the Wine prefix {prefix}", file=sys.stderr, flush=True)
    quiet = {name: value for name, value in env.items() if name != "DISPLAY"}

    def run(*command):
        """The command's exit status and what it wrote on standard error: through a file, as
        Wine's services, started by the first program, would hold a pipe open long after it."""
        with tempfile.TemporaryFile() as errors:
            done = subprocess.run(command, env=quiet, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=errors, timeout=300,
                                  check=False, **as_user)
            errors.seek(0)
            return done.returncode, errors.read().decode(errors="replace").strip()

    server = program("wineserver", loader)
    # On a loaded machine wineboot has been seen to return before the prefix could take a
    # registry change (reg then ended with 53): each step waits for the server to finish, and
    # the change is tried again a few times before the prefix counts as broken.
    run(loader, "wineboot", "--init")
    run(server, "-w")
    # No window manager runs on the checks' screens; told so, Wine stops waiting up to two
    # seconds for one each time it hides a window.
    for attempt in range(3):
        status, errors = run(loader, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v",
                             "Managed", "/d", "N", "/f")
        run(server, "-w")
        if status == 0:
            break
        print(f"reg add in {prefix} ended with {status}: {errors[-300:]}", file=sys.stderr,
              flush=True)
    else:
        sys.exit(f"the Wine prefix {prefix} takes no registry change")
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        sys.exit(f"wineboot --init made no prefix in {prefix}")
    open(os.path.join(prefix, READY_MARK), "w").close()


class Prefix:
    """A prefix of the checks' own, run through one loader."""

    def __init__(self, loader, env):
        self.loader = loader
        self.env = env
        self.path = env["WINEPREFIX"]
        self.server = program("wineserver", loader)

    def settle(self):
        """Waits for every program and the server to end, which writes the registry to disk."""
        subprocess.run([self.server, "-w"], env=self.env, timeout=300, check=False)

    def fresh_start(self):
        """Settles the prefix; a run that stopped half way may have left deletions registered,
        which a restart carries out first."""
        self.settle()
        if self.pending_operations():
            self.restart()

    def restart(self):
        done = subprocess.run([self.loader, "wineboot", "-r"], env=self.env, capture_output=True,
                              text=True, timeout=300)
        if done.returncode != 0:
            sys.exit(f"wineboot -r failed ({done.returncode}):\n{done.stdout}{done.stderr}")
        self.settle()

    def pending_operations(self):
        """The (from, to) pairs of PendingFileRenameOperations, or [] when there is none."""
        with open(os.path.join(self.path, "system.reg"), encoding="utf-8",
                  errors="replace") as f:
            text = f.read()
        start = text.find(SESSION_MANAGER)
        if start < 0:
            return []
        end = text.find("\n[", start + 1)
        for line in text[start:end if end >= 0 else len(text)].splitlines():
            if not line.startswith(PENDING_VALUE):
                continue
            value = line[len(PENDING_VALUE):]
            quote = value.index('"')
            items = decode_registry_string(value[quote + 1:value.rindex('"')]).split("\0")
            pairs = []
            i = 0
            while i + 1 < len(items) and items[i]:
                pairs.append((items[i], items[i + 1]))
                i += 2
            return pairs
        return []


def decode_registry_string(text):
    """The characters of a quoted string as Wine writes it in system.reg."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        code = text[i + 1]
        if code == "x":
            j = i + 2
            while j < len(text) and j < i + 6 and text[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(chr(int(text[i + 2:j], 16)))
            i = j
            continue
        out.append({"0": "\0", "n": "\n", "r": "\r", "t": "\t"}.get(code, code))
        i += 2
    return "".join(out)
