#!/usr/bin/env python3
"""plainsfx from the side of the people who install it: each way of installing, used as they
would use it. Runs inside tests/gui/with_screen.py --wine (the installers run under Wine's
32-bit loader on a screen, in the prefix that with_screen.py chose).

  install  `cmake --install` of the native build into a new prefix: the files it holds, none
           naming the source or build tree; its plainsfx-pack finds the stubs in its data
           folder; tests/consumer configures against it with find_package(plainsfx) with and
           without a version (a version of another minor is refused), builds its installer, and
           that installer runs end to end (unpacks, starts setup.exe)
  tarball  the .tar.gz unpacked into a folder of another name and moved: the same
  deb      the .deb installed with apt-get: `dpkg -L` lists it, plainsfx-pack runs from the PATH
           (--version, and packs a folder), find_package finds it without a prefix path; then
           removed, with nothing left behind. It refuses to start when plainsfx is installed
           already, and removes the package even when a check fails
  zip      the Windows zip unpacked into the Wine prefix: its stubs are the native build's, its
           programs import no DLL beyond the system's, plainsfx-pack.exe packs a folder under the 32-bit loader with the stubs
           beside it, and the installer runs end to end
  again    the .deb and the tarball made again from the same build, with the same
           SOURCE_DATE_EPOCH (the one time the tarball's files carry), are the same bytes

usage: packages_check.py PART... --source DIR --build DIR --packages DIR
  --build is the native build the packages were made from (its version, its tree to keep out).
"""
import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import zipfile

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "installer"))
import installer_under_wine as installers  # noqa: E402
from checks import check, exit_status  # noqa: E402

LOADER_32 = "/usr/lib/wine/wine"
MINGW_32 = "i686-w64-mingw32-gcc"
CONSUMER = os.path.join(HERE, "..", "consumer")
# What a Windows program may import and still run from a folder of its own: the system's DLLs.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "advapi32.dll",
               "msvcrt.dll", "ole32.dll", "comctl32.dll", "imagehlp.dll", "version.dll"}


def run(command, **options):
    """Runs a host command; returns (exit status, its output)."""
    done = subprocess.run(command, capture_output=True, text=True, timeout=600, **options)
    return done.returncode, (done.stdout + done.stderr).strip()


def failed(ok, output, lines=6):
    """What a failed step said, for its check's line; nothing when it went well."""
    return "" if ok else " (" + "\n".join(output.splitlines()[-lines:]) + ")"


def project_version(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", f.read(), re.M).group(1)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def files_under(root):
    for folder, _, names in os.walk(root):
        for name in names:
            yield os.path.join(folder, name)


def payload_folder(work, name):
    """A folder for plainsfx-pack: setup.exe (the consumer's, built here) and the consumer's
    payload files."""
    folder = os.path.join(work, name)
    shutil.copytree(os.path.join(CONSUMER, "payload"), folder)
    code, output = run([MINGW_32, "-Os", "-s", "-mwindows", os.path.join(CONSUMER, "setup.c"),
                        "-o", os.path.join(folder, "setup.exe")])
    check(code == 0, f"the consumer's setup.exe builds{failed(code == 0, output)}")
    return folder


def run_end_to_end(wine, installer, payload, work, label):
    """The installer unpacks `payload` (a folder) into a new temporary folder and starts its
    setup.exe from there."""
    if not check(os.path.isfile(installer), f"{label}: {os.path.basename(installer)} was made"):
        return
    folder, lines = installers.run_installer(wine, installer, work, label)
    if folder is not None:
        installers.check_unpacked(wine, folder, installers.payload_files(payload), lines, label)


# ---------------------------------------------------------------------------------------------
# The consumer project.

def consumer(prefix, work, label, version=None, expect_failure=False):
    """Configures and builds tests/consumer against `prefix` (None: the system's own places);
    returns (its build folder, the payload folder the installer carries) or None."""
    build = os.path.join(work, "consumer-" + re.sub(r"\W+", "-", label))
    command = ["cmake", "-S", CONSUMER, "-B", build, "-G", "Ninja",
               "-DCMAKE_SYSTEM_NAME=Windows", f"-DCMAKE_C_COMPILER={MINGW_32}"]
    if prefix:
        command.append(f"-DCMAKE_PREFIX_PATH={prefix}")
    if version:
        command.append(f"-DCONSUMER_PLAINSFX_VERSION={version}")
    code, output = run(command)
    if expect_failure:
        refused = code != 0 and "plainsfx" in output and version in output
        check(refused, f"{label}: find_package(plainsfx {version}) is refused"
                       f"{failed(refused, output)}")
        return None
    if not check(code == 0, f"{label}: the consumer configures with find_package(plainsfx"
                            f"{' ' + version if version else ''}){failed(code == 0, output)}"):
        return None
    # The package it found is the one under test, not another plainsfx on this machine.
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        found = re.search(r"^plainsfx_DIR:PATH=(.*)$", f.read(), re.M).group(1)
    expected = os.path.join(prefix or "/usr", "lib", "cmake", "plainsfx")
    check(os.path.realpath(found) == os.path.realpath(expected),
          f"{label}: the package found is {expected} ({found})")
    code, output = run(["cmake", "--build", build])
    if not check(code == 0, f"{label}: the consumer builds its installer"
                            f"{failed(code == 0, output)}"):
        return None
    return build, os.path.join(build, "payload")


def check_consumer(prefix, wine, work, label, version):
    """find_package with and without a version, one of another minor refused, and the
    installer run end to end."""
    major, minor = version.split(".")[:2]
    made = consumer(prefix, work, label + " unversioned")
    built = consumer(prefix, work, label + " versioned", version=f"{major}.{minor}")
    consumer(prefix, work, label + " next minor", version=f"{major}.{int(minor) + 1}",
             expect_failure=True)
    for result, what in ((made, "unversioned"), (built, "versioned")):
        if result:
            build, payload = result
            run_end_to_end(wine, os.path.join(build, "ConsumerSetup.exe"), payload, work,
                           f"{label} {what}")


def check_packer_defaults(packer, work, label):
    """The installed plainsfx-pack packs a folder without --stub, for both architectures."""
    folder = payload_folder(work, f"payload-{label}")
    for arch, machine in (("win32", 0x14C), ("win64", 0x8664)):
        out = os.path.join(work, f"{label}-{arch}.exe")
        code, output = run([packer, folder, "-o", out, "--arch", arch])
        ok = code == 0 and pefile.PE(out, fast_load=True).FILE_HEADER.Machine == machine
        check(ok, f"{label}: plainsfx-pack finds its {arch} stub without --stub"
                  f"{failed(ok, output)}")


def check_tree(root, label, args, files=None):
    """The installed tree holds what it should, and nothing in it (or in `files`, the tree's
    own files where it is shared) names the source or build tree."""
    expected = ["bin/plainsfx-pack", "bin/zipread",
                "share/plainsfx/plainsfx-stub-win32.exe", "share/plainsfx/plainsfx-stub-win64.exe",
                "lib/cmake/plainsfx/plainsfxConfig.cmake",
                "lib/cmake/plainsfx/plainsfxConfigVersion.cmake",
                "lib/cmake/plainsfx/plainsfxTargets.cmake",
                "lib/cmake/plainsfx/PlainsfxInstaller.cmake",
                "share/doc/plainsfx/README.md", "share/doc/plainsfx/LICENSE",
                "share/doc/plainsfx/copyright", "share/doc/plainsfx/changelog.gz",
                "share/man/man1/plainsfx-pack.1.gz", "share/man/man1/zipread.1.gz"]
    missing = [name for name in expected if not os.path.isfile(os.path.join(root, name))]
    check(not missing, f"{label}: the tree holds the programs, stubs, CMake package, documents "
                       "and manual pages"
                       + (f" (missing: {missing})" if missing else ""))
    files = [path for path in (files or files_under(root)) if os.path.isfile(path)]
    trees = [os.path.realpath(args.source).encode(), os.path.realpath(args.build).encode()]
    naming = [path for path in files if any(tree in read(path) for tree in trees)]
    check(bool(files) and not naming,
          f"{label}: none of its {len(files)} files names the source or build tree"
          + (f" ({naming})" if naming else ""))
    for name in ("plainsfx-pack", "zipread"):
        code, output = run(["readelf", "--section-headers", os.path.join(root, "bin", name)])
        check(code == 0 and ".symtab" not in output and ".debug_info" not in output,
              f"{label}: {name} is stripped")


# ---------------------------------------------------------------------------------------------
# The parts.

def part_install(args, wine, work, version):
    prefix = os.path.join(work, "prefix")
    code, output = run(["cmake", "--install", args.build, "--prefix", prefix, "--strip"])
    if not check(code == 0, f"cmake --install into a new prefix{failed(code == 0, output)}"):
        return
    check_tree(prefix, "cmake --install", args)
    check_packer_defaults(os.path.join(prefix, "bin", "plainsfx-pack"), work, "installed")
    check_consumer(prefix, wine, work, "installed prefix", version)


def part_tarball(args, wine, work, version):
    found = glob.glob(os.path.join(args.packages, "plainsfx-*-linux-*.tar.gz"))
    if not check(len(found) == 1, f"one tarball in {args.packages} ({found})"):
        return
    unpacked = os.path.join(work, "unpacked")
    with tarfile.open(found[0]) as archive:
        archive.extractall(unpacked)
    tops = os.listdir(unpacked)
    check(tops == [os.path.basename(found[0])[:-len(".tar.gz")]],
          f"the tarball holds one folder named as itself ({tops})")
    # Moved after unpacking, and under another name: every path is found from where it is.
    moved = os.path.join(work, "elsewhere", "plainsfx tools")
    os.makedirs(os.path.dirname(moved))
    shutil.move(os.path.join(unpacked, tops[0]), moved)
    check_tree(moved, "tarball", args)
    check_packer_defaults(os.path.join(moved, "bin", "plainsfx-pack"), work, "tarball")
    check_consumer(moved, wine, work, "moved tarball", version)


def installed_elsewhere():
    """Why plainsfx may already be on this machine, or None."""
    code, output = run(["dpkg-query", "-W", "-f=${Status}", "plainsfx"])
    if code == 0 and "installed" in output.split():
        return "the Debian package plainsfx is installed"
    for place in (shutil.which("plainsfx-pack"), "/usr/lib/cmake/plainsfx", "/usr/share/plainsfx"):
        if place and os.path.exists(place):
            return f"{place} exists"
    return None


def part_deb(args, wine, work, version):
    found = glob.glob(os.path.join(args.packages, "plainsfx_*_amd64.deb"))
    if not check(len(found) == 1, f"one .deb in {args.packages} ({found})"):
        return
    deb = os.path.abspath(found[0])
    check(os.path.basename(deb) == f"plainsfx_{version}_amd64.deb",
          f"the .deb is named by the project's version ({os.path.basename(deb)})")
    already = installed_elsewhere()
    if not check(already is None, "plainsfx is not on this machine yet" +
                 (f" ({already}): the check installs nothing over it; remove it first"
                  if already else "")):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    # A stop from CTest or a person still removes what was installed.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    listed = []
    try:
        code, output = run(sudo + ["apt-get", "install", "-y", "--no-install-recommends", deb],
                           env=env)
        if not check(code == 0, f"apt-get install {os.path.basename(deb)}"
                                f"{failed(code == 0, output)}"):
            return
        code, output = run(["dpkg", "-L", "plainsfx"])
        listed = output.splitlines()
        check(code == 0 and "/usr/bin/plainsfx-pack" in listed and
              "/usr/share/plainsfx/plainsfx-stub-win32.exe" in listed and
              "/usr/lib/cmake/plainsfx/plainsfxConfig.cmake" in listed,
              f"dpkg -L lists the programs, the stubs and the CMake package ({len(listed)} paths)")
        check_tree("/usr", "the .deb", args, files=listed)
        check(shutil.which("plainsfx-pack") == "/usr/bin/plainsfx-pack",
              f"plainsfx-pack is on the PATH ({shutil.which('plainsfx-pack')})")
        code, output = run(["plainsfx-pack", "--version"])
        check(code == 0 and version in output,
              f"plainsfx-pack --version from the PATH prints {version} ({output[:200]})")
        check_packer_defaults("plainsfx-pack", work, "from the PATH")
        consumer(None, work, "system", version=".".join(version.split(".")[:2]))
    finally:
        code, output = run(sudo + ["apt-get", "remove", "--purge", "-y", "plainsfx"], env=env)
        check(code == 0, f"apt-get remove --purge plainsfx{failed(code == 0, output)}")
    left = [path for path in listed if os.path.isfile(path) or os.path.islink(path)]
    check(bool(listed) and not left, f"every file dpkg listed is gone ({left[:5]})")
    for folder in ("/usr/share/plainsfx", "/usr/lib/cmake/plainsfx", "/usr/share/doc/plainsfx"):
        check(not os.path.exists(folder), f"{folder} is gone")
    check(installed_elsewhere() is None, "plainsfx is no longer installed")


def part_zip(args, wine, work, version):
    found = glob.glob(os.path.join(args.packages, "plainsfx-*-windows.zip"))
    if not check(len(found) == 1, f"one Windows zip in {args.packages} ({found})"):
        return
    # Unpacked into the prefix's C: drive, as a Windows user unpacks it.
    target = os.path.join(wine.path, "drive_c", "plainsfx-zip-check")
    shutil.rmtree(target, ignore_errors=True)
    with zipfile.ZipFile(found[0]) as archive:
        archive.extractall(target)
    tops = os.listdir(target)
    folder = os.path.join(target, tops[0]) if len(tops) == 1 else target
    names = sorted(os.listdir(folder))
    expected = ["LICENSE", "README.md", "copyright", "plainsfx-pack.exe",
                "plainsfx-stub-win32.exe", "plainsfx-stub-win64.exe", "zipread.exe"]
    check(len(tops) == 1 and names == expected,
          f"the zip holds one folder with the programs, both stubs and the documents ({names})")
    same = [arch for arch in ("win32", "win64")
            if read(os.path.join(folder, f"plainsfx-stub-{arch}.exe")) ==
            read(os.path.join(args.build, "tools", f"plainsfx-stub-{arch}.exe"))]
    check(same == ["win32", "win64"], f"its stubs are the native build's, as in the other "
                                      f"packages (the same: {same})")
    for name in ("plainsfx-pack.exe", "zipread.exe"):
        pe = pefile.PE(os.path.join(folder, name))
        imported = sorted(entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT)
        check(pe.FILE_HEADER.Machine == 0x14C and set(imported) <= SYSTEM_DLLS,
              f"{name}: a win32 program importing only the system's DLLs ({imported})")

    windows_folder = "C:\\plainsfx-zip-check\\" + tops[0]
    payload = payload_folder(target, "payload")
    installer = os.path.join(target, "ZipSetup.exe")
    code, output = run([LOADER_32, windows_folder + "\\plainsfx-pack.exe",
                        "C:\\plainsfx-zip-check\\payload", "-o",
                        "C:\\plainsfx-zip-check\\ZipSetup.exe"], env=wine.env)
    check(code == 0, f"plainsfx-pack.exe packs a folder under the 32-bit loader, with the stub "
                     f"beside it{failed(code == 0, output)}")
    run_end_to_end(wine, installer, payload, work, "from the zip")
    code, output = run([LOADER_32, windows_folder + "\\zipread.exe", "list",
                        windows_folder + "\\plainsfx-pack.exe"], env=wine.env)
    check(code == 1 and "ARC_" in output,
          f"zipread.exe runs from the folder and refuses a file that is no ZIP ({output[:200]})")
    shutil.rmtree(target, ignore_errors=True)


def part_again(args, wine, work, version):
    """CPack run again over the same builds, with the SOURCE_DATE_EPOCH that scripts/package.sh
    gave it (the time every file in the tarball carries), writes the same bytes."""
    found = glob.glob(os.path.join(args.packages, "plainsfx-*-linux-*.tar.gz"))
    if not check(len(found) == 1, f"one tarball in {args.packages} ({found})"):
        return
    with tarfile.open(found[0]) as archive:
        times = {member.mtime for member in archive.getmembers()}
    if not check(len(times) == 1, f"every file in the tarball carries one time ({sorted(times)})"):
        return
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(times.pop()))
    config = os.path.join(args.build, "CPackConfig.cmake")
    code, output = run(["cpack", "--config", config, "-B", work], env=env)
    if not check(code == 0, f"cpack runs again{failed(code == 0, output)}"):
        return
    for pattern in ("plainsfx_*_amd64.deb", "plainsfx-*-linux-*.tar.gz"):
        made = glob.glob(os.path.join(args.packages, pattern))
        again = glob.glob(os.path.join(work, pattern))
        check(len(made) == 1 and len(again) == 1 and read(made[0]) == read(again[0]),
              f"{pattern} made again is the same, byte for byte")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("parts", nargs="+", choices=["install", "tarball", "deb", "zip", "again"])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--packages", required=True)
    args = parser.parse_args()
    if "WINEPREFIX" not in os.environ or "DISPLAY" not in os.environ:
        sys.exit("run this inside tests/gui/with_screen.py --wine")
    version = project_version(args.build)
    wine = installers.Wine(LOADER_32)
    wine.fresh_start()
    with tempfile.TemporaryDirectory(prefix="plainsfx-packages-") as work:
        for part in args.parts:
            print(f"== {part}", flush=True)
            folder = os.path.join(work, part)
            os.makedirs(folder)
            globals()["part_" + part](args, wine, folder, version)
    # What the installers left for the next start goes now, so that the prefix stays small.
    wine.restart()
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
