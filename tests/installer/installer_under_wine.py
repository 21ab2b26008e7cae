#!/usr/bin/env python3
"""Real installers, run end to end under Wine on a screen: the stub of a Windows build with a
payload written in by plainsfx-pack. Runs inside tests/gui/with_screen.py --wine, in a Wine
prefix that belongs to these checks alone (a restart touches the whole prefix).

  sample    the build's sample installer, branded (its own icon, version details, a manifest
            that asks for asInvoker), unpacks every file of the sample payload byte for byte
            into a new folder in the user's temporary folder, starts its setup.exe from there
            (which records where it was started and what it found), and leaves the folder's
            paths registered for deletion at the next start, the folder last; after
            "wineboot -r" the folder is gone
  message   an installer whose payload holds no setup.exe shows its message box, found by its
            caption with xdotool, read (Wine's msgbox trace), and answered with Return; the
            folder it unpacked to is gone afterwards and nothing is left for the restart
  packings  installers packed from the sample payload folder, from a ZIP of it made by Info-ZIP,
            packed twice (over an installer of another payload), signed with osslsigncode, and
            from a folder of the deflate shapes libdeflate writes (many blocks, stored blocks
            among compressed ones, the longest matches at the farthest distances): each runs
            and unpacks its payload byte for byte; after a restart all are gone
  large     a payload of 256 MiB, stored: the sample's files and large.bin, made afresh from a
            fixed seed at each run, zipped by Python's zipfile without compression and packed;
            the installer unpacks all of it byte for byte (large.bin by its SHA-256), and after
            a restart it is gone (run from the win32 build, under Wine's 32-bit loader)

usage: installer_under_wine.py PART --emulator WINE --payload FOLDER [--installer EXE]
           [--packer PROGRAM [--packer-emulator WINE] [--path-prefix Z:]] [--stub EXE]
           [--arch win32|win64] [--show]
--show prints what each step finds, for a person watching (the main job).
"""
import argparse
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "pack"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import wine_prefix  # noqa: E402
from checks import check, exit_status  # noqa: E402

RECORD_VARIABLE = "PLAINSFX_SAMPLE_RECORD"
LARGE_FILE_BYTES = 256 << 20
LARGE_FILE_SEED = 16
SETUP_WAIT_SECONDS = 60
BOX_WAIT_SECONDS = 60

show = False


def say(text=""):
    if show:
        print(text, flush=True)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Wine(wine_prefix.Prefix):
    """The emulator in the prefix with_screen.py chose, on its screen."""

    def __init__(self, emulator):
        super().__init__(emulator, dict(os.environ))
        users = os.path.join(self.path, "drive_c", "users")
        user = next(name for name in sorted(os.listdir(users))
                    if os.path.isdir(os.path.join(users, name, "Temp")))
        self.temp = os.path.join(users, user, "Temp")
        self.windows_temp = f"C:\\users\\{user}\\Temp"

    def start(self, *args, env=None, stderr=subprocess.DEVNULL):
        return subprocess.Popen([self.loader, *args], env=dict(self.env, **(env or {})),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=stderr)

    def run(self, *args, env=None, timeout=300):
        process = self.start(*args, env=env)
        return process.wait(timeout=timeout)

    def folders(self):
        return {name for name in os.listdir(self.temp) if re.fullmatch(r"zoi[0-9A-Fa-f]+\.tmp", name)}

    def windows_path(self, name):
        return f"{self.windows_temp}\\{name}"


def windows_named(pattern):
    """The ids of the screen's windows whose name matches `pattern`."""
    return subprocess.run(["xdotool", "search", "--name", pattern],
                          capture_output=True, text=True).stdout.split()


def answer_box(window, process):
    """Presses Return in the message box until it is gone, and returns how many presses that
    took (None if it stayed). A press can come before the box takes keys, and on a loaded
    machine be lost, so one press is not enough; the wait is bounded all the same."""
    presses = 0
    deadline = time.monotonic() + BOX_WAIT_SECONDS
    while time.monotonic() < deadline:
        if process.poll() is not None or window not in windows_named("^Error$"):
            return presses
        subprocess.run(["xdotool", "key", "--window", window, "Return"], check=False)
        presses += 1
        pressed = time.monotonic()
        while (time.monotonic() < min(pressed + 2, deadline) and process.poll() is None and
               window in windows_named("^Error$")):
            time.sleep(0.2)
    return None


def payload_files(payload):
    """{name: bytes} of a payload folder or ZIP archive (top-level files only)."""
    if os.path.isdir(payload):
        return {name: read(os.path.join(payload, name)) for name in sorted(os.listdir(payload))}
    with zipfile.ZipFile(payload) as archive:
        return {info.filename: archive.read(info) for info in archive.infolist()}


def run_installer(wine, installer, work, label):
    """Runs an installer whose setup.exe is the sample's; returns (folder name, record lines)
    or (None, []) after reporting what went wrong."""
    record = os.path.join(work, f"record-{label}.txt".replace(" ", "-"))
    if os.path.exists(record):
        os.remove(record)
    before = wine.folders()
    started = time.monotonic()
    code = wine.run(installer, env={RECORD_VARIABLE: "Z:" + record}, timeout=300)
    check(code == 0, f"{label}: the installer ends with exit code 0 ({code})")
    deadline = time.monotonic() + SETUP_WAIT_SECONDS
    while not os.path.exists(record) and time.monotonic() < deadline:
        time.sleep(0.2)
    lines = read(record).decode(errors="replace").splitlines() if os.path.exists(record) else []
    if not check(lines[-1:] == ["end"], f"{label}: setup.exe ran and wrote its record"):
        return None, []
    say(f"  the installer and setup.exe took {time.monotonic() - started:.1f} s")
    made = wine.folders() - before
    if not check(len(made) == 1, f"{label}: one new folder in the temporary folder ({sorted(made)})"):
        return None, lines
    return made.pop(), lines


def check_unpacked(wine, folder, expected, lines, label):
    """The folder holds the payload byte for byte; setup.exe ran from it and saw it."""
    path = os.path.join(wine.temp, folder)
    found = sorted(os.listdir(path))
    check(found == sorted(expected), f"{label}: the folder holds every file of the payload ({found})")
    same = [name for name in expected if os.path.isfile(os.path.join(path, name)) and
            read(os.path.join(path, name)) == expected[name]]
    check(len(same) == len(expected), f"{label}: each file byte for byte ({len(same)} of {len(expected)})")
    program = wine.windows_path(folder) + "\\setup.exe"
    check(lines[:1] == [f"program {program}"] or lines[:1] == [f"program {program}".lower()],
          f"{label}: setup.exe was started from the new folder ({lines[:1]})")
    seen = sorted(line.split()[1] for line in lines if line.startswith("file "))
    check(seen == sorted(expected), f"{label}: setup.exe found the payload beside it")


def expected_registrations(wine, folder, names):
    """The folder's files as the platform must hold them, in lower case (the order is the
    listing's, which is the file system's under Wine)."""
    return {("\\??\\" + wine.windows_path(folder) + "\\" + name).lower() for name in names}


def check_registered(wine, folders, label):
    """Each folder's files, then the folder, are registered for deletion at the next start."""
    wine.settle()
    pending = wine.pending_operations()
    say("  registered for deletion at the next start:")
    for source, target in pending:
        say(f"    {source}" + (f" -> {target}" if target else ""))
    for folder, names in folders.items():
        own = [(s.lower(), t) for s, t in pending
               if s.lower().startswith(("\\??\\" + wine.windows_path(folder)).lower())]
        files = {s for s, _ in own[:-1]}
        check(bool(own) and own[-1][0] == ("\\??\\" + wine.windows_path(folder)).lower() and
              files == expected_registrations(wine, folder, names) and
              all(t == "" for _, t in own),
              f"{label}: {folder}: its {len(names)} files, then the folder, registered for deletion")


def check_restart(wine, folders, label):
    wine.restart()
    say("== wineboot -r")
    for folder in folders:
        gone = not os.path.exists(os.path.join(wine.temp, folder))
        say(f"  {folder}: {'gone' if gone else 'still there'}")
        check(gone, f"{label}: after Wine's restart {folder} is gone")
    check(not wine.pending_operations(), f"{label}: nothing is left registered")


# ---------------------------------------------------------------------------------------------
# The parts.

def part_sample(wine, args, work):
    wine.fresh_start()
    expected = payload_files(args.payload)
    say(f"== {os.path.basename(args.installer)} under {os.path.basename(wine.loader)}")
    folder, lines = run_installer(wine, args.installer, work, "sample")
    if folder is None:
        return
    path = os.path.join(wine.temp, folder)
    say(f"  unpacked into {wine.windows_path(folder)} ({path})")
    for name in sorted(os.listdir(path)):
        say(f"    {os.path.getsize(os.path.join(path, name)):8d}  {name}")
    say("  setup.exe recorded:")
    for line in lines:
        say(f"    {line}")
    check_unpacked(wine, folder, expected, lines, "sample")
    check_registered(wine, {folder: list(expected)}, "sample")
    check_restart(wine, [folder], "sample")


def pack(args, payload, out, stub):
    command = ([args.packer_emulator] if args.packer_emulator else []) + [args.packer]
    prefix = args.path_prefix
    done = subprocess.run(command + [prefix + os.path.abspath(payload), "-o",
                                     prefix + os.path.abspath(out), "--arch", args.arch,
                                     "--stub", prefix + os.path.abspath(stub)],
                          capture_output=True, text=True, timeout=300)
    message = (done.stderr + done.stdout).strip()
    return check(done.returncode == 0, f"packed {os.path.basename(out)}" +
                 ("" if done.returncode == 0 else f" ({done.returncode}: {message})"))


def part_message(wine, args, work):
    wine.fresh_start()
    # The packer takes no payload without setup.exe, so one that has it is packed and the name
    # then changed inside the image, in both of the archive's headers (a name is not part of
    # the CRC-32).
    folder = os.path.join(work, "payload")
    os.makedirs(folder)
    for name in ("setup.exe", "welcome.txt"):
        shutil.copy(os.path.join(args.payload, name), folder)
    archive = os.path.join(work, "payload.zip")
    subprocess.run(["zip", "-X", "-q", "-j", archive, os.path.join(folder, "setup.exe"),
                    os.path.join(folder, "welcome.txt")], check=True)
    installer = os.path.join(work, "no-setup.exe")
    if not pack(args, archive, installer, args.stub):
        return
    image = bytearray(read(installer))
    payload = read(archive)
    at = bytes(image).find(payload)
    changed = payload.replace(b"setup.exe", b"setup.exf")
    check(at > 0 and payload.count(b"setup.exe") == 2, "the payload's two headers name setup.exe")
    image[at:at + len(payload)] = changed
    with open(installer, "wb") as f:
        f.write(image)

    before = wine.folders()
    trace = os.path.join(work, "trace.txt")
    with open(trace, "wb") as err:
        process = wine.start(installer, env={"WINEDEBUG": "-all,trace+msgbox"}, stderr=err)
        window = None
        deadline = time.monotonic() + BOX_WAIT_SECONDS
        while window is None and time.monotonic() < deadline and process.poll() is None:
            found = windows_named("^Error$")
            window = found[0] if found else None
            time.sleep(0.3)
        if not check(window is not None, "a message box captioned \"Error\" comes up"):
            process.kill()
            return
        texts = re.findall(r'MSGBOX_OnInit L"(.*?)"', read(trace).decode(errors="replace"))
        say(f"  the box captioned \"Error\" says: {texts}")
        check(texts == ["Did not find 'setup.exe' in payload"], f"it reads as expected ({texts})")
        square = windows_named(r"^Installing\.\.\.$")
        check(len(square) == 1, "the square is still there behind it")
        made = wine.folders() - before
        check(len(made) == 1, f"the payload was unpacked meanwhile ({sorted(made)})")
        presses = answer_box(window, process)
        pressed = "never" if presses is None else f"{presses} press" + "es" * (presses != 1)
        if not check(presses is not None,
                     f"Return answers the box within {BOX_WAIT_SECONDS} s ({pressed})"):
            process.kill()
            return
        code = process.wait(timeout=60)
    check(code == 0, f"answered, the installer ends with exit code 0 ({code})")
    check(wine.folders() == before, "and the folder it unpacked to is gone")
    wine.settle()
    check(not wine.pending_operations(), "nothing is registered for the restart")


def part_packings(wine, args, work):
    import pack_cli  # the signing machinery of the packer's own checks

    wine.fresh_start()
    folder = args.payload
    archive = os.path.join(work, "payload.zip")
    subprocess.run(["zip", "-X", "-q", "-r", "-j", archive, folder], check=True,
                   env=dict(os.environ, TZ="UTC"))
    other = os.path.join(work, "other")
    os.makedirs(other)
    with open(os.path.join(other, "setup.exe"), "wb") as f:
        f.write(b"MZ another payload\n" * 100)

    installers = {}
    made = os.path.join(work, "from-folder.exe")
    if pack(args, folder, made, args.stub):
        installers["from a folder"] = (made, folder)
    made = os.path.join(work, "from-zip.exe")
    if pack(args, archive, made, args.stub):
        installers["from a ZIP"] = (made, archive)
    first = os.path.join(work, "first.exe")
    made = os.path.join(work, "twice.exe")
    if pack(args, other, first, args.stub) and pack(args, folder, made, first):
        installers["packed twice"] = (made, folder)
    # Files whose deflate data take the shapes libdeflate writes, each of which the stub's
    # inflate must follow: prose over several blocks; prose and noise by turns, whose noise goes
    # into stored blocks; 32,000 bytes of noise again and again, matches of 258 bytes from
    # 32,000 bytes back.
    shapes = os.path.join(work, "shapes")
    os.makedirs(shapes)
    shutil.copy(os.path.join(folder, "setup.exe"), shapes)
    rng = random.Random(16)
    words = b"the installer unpacks every file into a new folder and starts setup".split()
    prose = b" ".join(rng.choices(words, k=200000))
    noise = rng.randbytes(400000)
    for name, data in (("prose.txt", prose), ("mixed.bin", prose + noise + prose),
                       ("repeats.bin", rng.randbytes(32000) * 40)):
        with open(os.path.join(shapes, name), "wb") as f:
            f.write(data)
    made = os.path.join(work, "shapes.exe")
    if pack(args, shapes, made, args.stub):
        installers["deflate shapes"] = (made, shapes)
    key, cert = pack_cli.make_certificate(work)
    made = os.path.join(work, "signed.exe")
    if "from a folder" in installers:
        unsigned = installers["from a folder"][0]
        if check(pack_cli.sign(key, cert, unsigned, made) and pack_cli.verify(cert, made),
                 "osslsigncode signs the installer made from a folder and verifies it"):
            installers["signed"] = (made, folder)

    left = {}
    for label, (installer, payload) in installers.items():
        expected = payload_files(payload)
        name, lines = run_installer(wine, installer, work, label)
        if name is None:
            continue
        check_unpacked(wine, name, expected, lines, label)
        left[name] = list(expected)
    check(len(left) == 5, f"all five installers ran ({sorted(installers)})")
    check_registered(wine, left, "packings")
    check_restart(wine, list(left), "packings")


def large_file_pieces(size, piece=1 << 20):
    """The large file's bytes, in pieces: incompressible, and the same at every run."""
    generator = random.Random(LARGE_FILE_SEED)
    for done in range(0, size, piece):
        yield generator.randbytes(min(piece, size - done))


def sha256_of_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            digest.update(piece)
    return digest.hexdigest()


def part_large(wine, args, work):
    wine.fresh_start()
    files = payload_files(args.payload)
    archive = os.path.join(work, "large.zip")
    digest = hashlib.sha256()
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as out:
        for name in files:
            out.write(os.path.join(args.payload, name), name)
        info = zipfile.ZipInfo("large.bin", date_time=(2024, 5, 6, 7, 8, 10))
        info.file_size = LARGE_FILE_BYTES
        info.external_attr = 0o644 << 16
        with out.open(info, "w") as entry:
            for piece in large_file_pieces(LARGE_FILE_BYTES):
                entry.write(piece)
                digest.update(piece)
    installer = os.path.join(work, "large.exe")
    started = time.monotonic()
    packed = pack(args, archive, installer, args.stub)
    say(f"  packed {os.path.getsize(archive)} bytes in {time.monotonic() - started:.1f} s")
    os.remove(archive)
    if not packed:
        return
    folder, lines = run_installer(wine, installer, work, "large payload")
    os.remove(installer)
    if folder is None:
        return
    path = os.path.join(wine.temp, folder)
    names = sorted([*files, "large.bin"])
    check(sorted(os.listdir(path)) == names, f"large payload: the folder holds {names}")
    same = [name for name in files if os.path.isfile(os.path.join(path, name)) and
            read(os.path.join(path, name)) == files[name]]
    check(len(same) == len(files), f"large payload: the sample's files byte for byte "
                                   f"({len(same)} of {len(files)})")
    unpacked = os.path.join(path, "large.bin")
    size = os.path.getsize(unpacked) if os.path.isfile(unpacked) else None
    check(size == LARGE_FILE_BYTES and sha256_of_file(unpacked) == digest.hexdigest(),
          f"large payload: large.bin byte for byte ({size} bytes, SHA-256 {digest.hexdigest()[:16]}...)")
    seen = sorted(line.split()[1] for line in lines if line.startswith("file "))
    check(seen == names, "large payload: setup.exe found the payload beside it")
    check_registered(wine, {folder: names}, "large payload")
    check_restart(wine, [folder], "large payload")


def main():
    global show
    parser = argparse.ArgumentParser()
    parser.add_argument("part", choices=["sample", "message", "packings", "large"])
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--payload", required=True, help="the sample payload folder")
    parser.add_argument("--installer", help="the sample installer")
    parser.add_argument("--packer")
    parser.add_argument("--packer-emulator", default="")
    parser.add_argument("--path-prefix", default="")
    parser.add_argument("--stub")
    parser.add_argument("--arch", default="win32", help="the stub's")
    parser.add_argument("--show", action="store_true")
    args = parser.parse_args()
    show = args.show
    if "WINEPREFIX" not in os.environ or "DISPLAY" not in os.environ:
        sys.exit("run this inside tests/gui/with_screen.py --wine")
    wine = Wine(args.emulator)
    with tempfile.TemporaryDirectory(prefix="plainsfx-installer-") as work:
        globals()["part_" + args.part](wine, args, work)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
