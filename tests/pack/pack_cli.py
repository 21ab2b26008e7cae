#!/usr/bin/env python3
"""plainsfx-pack from the outside, on the stand-in stubs.

  structure  the images it writes, read by pefile: every resource, RCDATA 1 (the input ZIP byte
             for byte, or the input folder's files as Info-ZIP unpacks them from it), the
             checksum, the stub's other sections unchanged, the headers that describe the
             layout; packing twice; stubs with a payload
             slot, without resources, with a COFF symbol table; the stub found beside the
             command, or else in the data folder of an installed one; stubs it refuses
  refusals   every payload it refuses, with its message, exit status 1, nothing written and an
             existing output untouched; the payloads it takes, with their warnings; usage errors;
             --help and --version
  signing    osslsigncode signs a packed installer and verifies it; one payload byte changed
             fails the verification; a signed installer packed again is no longer signed
  wine       packed stand-ins run under Wine's 32-bit loader and wine64: the loader accepts the
             image and the stand-in finds its payload (size, CRC-32) and the platform's
             CheckSumMappedFile agrees with the header
  stubs      the build's real stubs beside the command (plainsfx-stub-win32.exe,
             plainsfx-stub-win64.exe), found there without --stub: a folder packed into each
             passes the image checks above (tests/installer runs such installers under Wine)
  progress   on a pseudo-terminal, long work shows a progress line that is cleared before the
             last line, which stands alone on the screen; nothing of it with --quiet or when
             standard error is no terminal (native builds: a pseudo-terminal is a POSIX thing)

usage: pack_cli.py PART --packer PROGRAM --standins DIR --fixtures DIR
                   [--emulator PROGRAM --path-prefix PREFIX] [--sanitized]
                   [--stub-data-folder RELATIVE]
--stub-data-folder is where the packer looks for its stubs after its own folder, relative to
it (none when empty).
"""
import argparse
import fcntl
import os
import pty
import random
import re
import resource
import signal
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import pefile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from checks import check, exit_status  # noqa: E402

RT_RCDATA = 10
ARCHES = ("win32", "win64")
WINE_LOADERS = {"win32": "/usr/lib/wine/wine", "win64": "/usr/lib/wine/wine64"}
SECTION_EXECUTE = 0x20000000


def first_line(message):
    lines = message.strip().splitlines()
    return lines[0] if lines else "(no message)"


def program_bits(path):
    """32 or 64: the word size of a Windows (PE) or Linux (ELF) program."""
    with open(path, "rb") as f:
        head = f.read(5)
    if head[:2] == b"MZ":
        return 32 if pefile.PE(path, fast_load=True).FILE_HEADER.Machine == 0x14C else 64
    return 32 if head[4] == 1 else 64


class Packer:
    def __init__(self, args):
        self.program = args.packer
        self.emulator = args.emulator
        self.prefix = args.path_prefix
        self.standins = args.standins
        self.fixtures = args.fixtures
        self.bits = program_bits(self.program)
        self.sanitized = args.sanitized
        self.data_folder = args.stub_data_folder

    def path(self, path):
        """A path as the packer takes it (through Wine's Z: drive for a Windows build)."""
        return self.prefix + os.path.abspath(path) if self.prefix else path

    def run(self, payload, out, *options, stub=None, program=None, timeout=300,
            address_space=None):
        words = [self.path(payload), "-o", self.path(out), *options]
        if stub:
            words += ["--stub", self.path(stub)]
        return self.run_words(words, program, timeout, address_space)

    def run_words(self, words, program=None, timeout=300, address_space=None):
        """`address_space` (bytes) caps the program's virtual memory (RLIMIT_AS)."""
        command = ([self.emulator] if self.emulator else []) + [program or self.program] + words
        limit = None if address_space is None else lambda: resource.setrlimit(
            resource.RLIMIT_AS, (address_space, address_space))
        try:
            done = subprocess.run(command, capture_output=True, timeout=timeout, preexec_fn=limit)
        except subprocess.TimeoutExpired:
            return None, f"[still running after {timeout} s, stopped]"
        message = done.stderr.decode(errors="replace")
        # The packer itself exits with 0, 1 or 2; anything else is a crash or a loader that did
        # not start, which the message must show.
        if done.returncode not in (0, 1, 2):
            message += (f"[exit status {done.returncode}; standard output: "
                        f"{done.stdout.decode(errors='replace')!r}]")
        return done.returncode, message

    def standin(self, shape, arch):
        return os.path.join(self.standins, f"{shape}-{arch}.exe")

    def fixture(self, name):
        return os.path.join(self.fixtures, name)


# ---------------------------------------------------------------------------------------------
# Reading images with pefile.

def resources(path):
    """{(type, name, language): (data, code page, reserved)}; ids as ints, names as str."""
    pe = pefile.PE(path)
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found

    def key(entry):
        return str(entry.name) if entry.name is not None else entry.id

    for type_ in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in type_.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                found[(key(type_), key(name), language.id)] = (
                    pe.get_data(data.OffsetToData, data.Size), data.CodePage, data.Reserved)
    return found


def payload_of(path):
    slots = {k: v for k, v in resources(path).items() if k[0] == RT_RCDATA and k[1] == 1}
    return slots.get((RT_RCDATA, 1, 0), (None,))[0] if len(slots) == 1 else None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def section_data(pe, section):
    return pe.__data__[section.PointerToRawData:section.PointerToRawData + section.SizeOfRawData]


def check_image(stub_path, out_path, payload, what):
    """The packed image against its stub and its input: resources, payload, checksum, sections,
    headers. `payload` is what was packed: a ZIP's bytes, which RCDATA 1 must be byte for byte,
    or a folder's files ({name: (bytes, write time, read-only)}), which RCDATA 1 must hold."""
    stub = pefile.PE(stub_path)
    out = pefile.PE(out_path)
    check(not out.get_warnings(), f"{what}: pefile reads the image without warnings "
                                  f"{out.get_warnings()[:2]}")
    held = payload_of(out_path)
    from_zip = isinstance(payload, bytes)
    expected = {k: v for k, v in resources(stub_path).items() if not (k[0] == RT_RCDATA and k[1] == 1)}
    # A folder's ZIP is the packer's own: its bytes are held against the folder's files below.
    expected[(RT_RCDATA, 1, 0)] = (payload if from_zip else held, 0, 0)
    got = resources(out_path)
    check(got.keys() == expected.keys(),
          f"{what}: resources by type, name and language {sorted(map(str, got))}")
    check(all(got[k] == expected[k] for k in expected if k in got),
          f"{what}: every resource's bytes, code page and reserved field as expected")
    if from_zip:
        check(held == payload, f"{what}: RCDATA 1 (language 0) is the input ZIP byte for byte")
    else:
        unpack_and_compare(held, payload, what)
    check(out.OPTIONAL_HEADER.CheckSum == out.generate_checksum(),
          f"{what}: checksum {out.OPTIONAL_HEADER.CheckSum:#x} as computed")

    rsrc_stub = stub.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
    rsrc_out = out.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
    kept = [(s, o) for s, o in zip(stub.sections, out.sections) if s.VirtualAddress != rsrc_stub]
    check(all(section_data(stub, s) == section_data(out, o) and s.Name == o.Name and
              s.Misc_VirtualSize == o.Misc_VirtualSize and s.Characteristics == o.Characteristics
              for s, o in kept),
          f"{what}: the stub's other {len(kept)} sections unchanged, byte for byte")
    before = [(s, o) for s, o in kept if s.VirtualAddress < (rsrc_stub or 1 << 32)]
    check(all(s.VirtualAddress == o.VirtualAddress for s, o in before),
          f"{what}: the sections before the resources at their addresses")
    check(stub.OPTIONAL_HEADER.AddressOfEntryPoint == out.OPTIONAL_HEADER.AddressOfEntryPoint,
          f"{what}: the entry point kept")
    align = out.OPTIONAL_HEADER.SectionAlignment
    last = out.sections[-1]
    end = -(-(last.VirtualAddress + max(last.Misc_VirtualSize, 1)) // align) * align
    check(out.OPTIONAL_HEADER.SizeOfImage == end, f"{what}: SizeOfImage {end:#x} ends the last section")
    adjacent = all(b.VirtualAddress == -(-(a.VirtualAddress + a.Misc_VirtualSize) // align) * align
                   for a, b in zip(out.sections, out.sections[1:]))
    check(adjacent, f"{what}: the sections follow one another without gaps")
    rsrc = next(s for s in out.sections if s.VirtualAddress == rsrc_out)
    old_raw = next((s.SizeOfRawData for s in stub.sections if s.VirtualAddress == rsrc_stub), 0)
    check(out.OPTIONAL_HEADER.SizeOfInitializedData ==
          stub.OPTIONAL_HEADER.SizeOfInitializedData + rsrc.SizeOfRawData - old_raw,
          f"{what}: SizeOfInitializedData follows the resource section's raw size")
    relocations = out.OPTIONAL_HEADER.DATA_DIRECTORY[5]
    reloc = [s for s in out.sections if s.Name.rstrip(b"\0") == b".reloc"]
    if reloc:
        check(relocations.VirtualAddress == reloc[0].VirtualAddress,
              f"{what}: the relocation directory points at .reloc ({relocations.VirtualAddress:#x})")
        stub.parse_data_directories([5])
        out.parse_data_directories([5])
        fixups = lambda pe: [(e.rva, e.type) for b in pe.DIRECTORY_ENTRY_BASERELOC for e in b.entries]
        check(fixups(stub) == fixups(out), f"{what}: the base relocations name the same places")
    check(out.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size == 0, f"{what}: no certificate table")
    return out


def with_two_data_directories(stub, out):
    """The stub with its optional header cut short behind its first two data directories and
    its section table moved up behind them, as a linker may lay out an image without
    resources."""
    data = bytearray(read(stub))
    coff = struct.unpack_from("<I", data, 0x3C)[0] + 4
    sections = struct.unpack_from("<H", data, coff + 2)[0]
    optional = coff + 20
    optional_size = struct.unpack_from("<H", data, coff + 16)[0]
    wide = struct.unpack_from("<H", data, optional)[0] == 0x20B
    directories = optional + (112 if wide else 96)
    table_from, table_to = optional + optional_size, directories + 16
    table = bytes(data[table_from:table_from + 40 * sections])
    data[table_to:table_from + 40 * sections] = bytes(table_from + 40 * sections - table_to)
    data[table_to:table_to + len(table)] = table
    struct.pack_into("<H", data, coff + 16, table_to - optional)
    struct.pack_into("<I", data, directories - 4, 2)
    write(out, data)


def with_wrapping_relocation_block(stub, out):
    """The stub with its second base relocation block's size made 2^32 less the first's: added
    to the walk's position in 32 bits, it carries the walk back to the first block."""
    pe = pefile.PE(stub)
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[5]
    start = pe.get_offset_from_rva(directory.VirtualAddress)
    data = bytearray(read(stub))
    first = struct.unpack_from("<I", data, start + 4)[0]
    check(first + 8 <= directory.Size, f"{os.path.basename(stub)}: two relocation blocks at least")
    struct.pack_into("<I", data, start + first + 4, (1 << 32) - first)
    write(out, data)


def zip_entries(data):
    """zipinfo's names in order, through a file."""
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "payload.zip")
        write(path, data)
        listed = subprocess.run(["zipinfo", "-1", path], capture_output=True, check=True)
        tested = subprocess.run(["unzip", "-tq", path], capture_output=True)
        return listed.stdout.decode().split(), tested.returncode == 0


# ---------------------------------------------------------------------------------------------
# Payloads.

def make_folder(root):
    """A payload folder; returns {name: (bytes, mtime, read-only)}."""
    rng = random.Random(11)
    files = {
        "setup.exe": (b"MZ" + bytes(rng.randrange(256) for _ in range(5000)), 1650000000, False),
        "readme.txt": (b"How to install.\n" * 300, 1650000100, False),
        "License.txt": (b"Terms.\n" * 50, 1650000200, True),
        "data.bin": (bytes(rng.randrange(256) for _ in range(20000)), 1650000300, False),
    }
    os.makedirs(root)
    for name, (data, mtime, read_only) in files.items():
        path = os.path.join(root, name)
        write(path, data)
        os.utime(path, (mtime, mtime))
        if read_only:
            os.chmod(path, 0o444)
    return files


def folder_files(root):
    """A payload folder's files as make_folder describes them."""
    files = {}
    for name in os.listdir(root):
        status = os.stat(os.path.join(root, name))
        files[name] = (read(os.path.join(root, name)), int(status.st_mtime),
                       not status.st_mode & stat.S_IWUSR)
    return files


def unpack_and_compare(payload, files, what):
    """RCDATA 1 (language 0) of an installer packed from a folder, unpacked by Info-ZIP."""
    if not check(payload is not None, f"{what}: one RCDATA 1, in language 0"):
        return
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "p.zip")
        write(path, payload)
        out = os.path.join(work, "out")
        done = subprocess.run(["unzip", "-q", path, "-d", out], capture_output=True)
        ok = done.returncode == 0 and sorted(os.listdir(out)) == sorted(files)
        for name, (data, mtime, read_only) in files.items():
            target = os.path.join(out, name)
            ok = ok and os.path.exists(target) and read(target) == data
            ok = ok and int(os.stat(target).st_mtime) == mtime
            writable = bool(os.stat(target).st_mode & stat.S_IWUSR)
            ok = ok and writable == (not read_only)
        check(ok, f"{what}: RCDATA 1 holds the folder's files and no others, with their bytes, "
                  f"write times and read-only bits (Info-ZIP unzip)")


# ---------------------------------------------------------------------------------------------
# The parts.

def part_structure(packer, work):
    for arch in ARCHES:
        stub = packer.standin("standin", arch)
        folder = os.path.join(work, f"folder-{arch}")
        files = make_folder(folder)

        out = os.path.join(work, f"folder-{arch}.exe")
        code, message = packer.run(folder, out, "--arch", arch, stub=stub)
        if not check(code == 0, f"{arch}: a folder packs ({code}: {message.strip()})"):
            continue
        check_image(stub, out, files, f"{arch} folder")
        packed = payload_of(out)
        names, tested = zip_entries(packed) if packed else ([], False)
        check(names == ["License.txt", "data.bin", "readme.txt", "setup.exe"] and tested,
              f"{arch} folder: zipinfo lists the files in byte order and unzip -t passes ({names})")
        for jobs in ("1", "3"):
            again = os.path.join(work, f"folder-again-{arch}.exe")
            packer.run(folder, again, "--arch", arch, "--jobs", jobs, stub=stub)
            check(read(again) == read(out),
                  f"{arch} folder: packing the same folder again with --jobs {jobs} gives the same bytes")

        # A ZIP payload goes in byte for byte; packing the result again replaces it, and the
        # image is the one the new payload makes from the bare stub.
        first, second = packer.fixture("ok.zip"), packer.fixture("data-descriptors.zip")
        once = os.path.join(work, f"zip-{arch}.exe")
        twice = os.path.join(work, f"twice-{arch}.exe")
        direct = os.path.join(work, f"direct-{arch}.exe")
        packer.run(first, once, "--arch", arch, stub=stub)
        check_image(stub, once, read(first), f"{arch} zip")
        code, message = packer.run(second, twice, "--arch", arch, stub=once)
        check(code == 0, f"{arch}: an installer packs again ({message.strip()})")
        check_image(stub, twice, read(second), f"{arch} packed twice")
        packer.run(second, direct, "--arch", arch, stub=stub)
        check(read(twice) == read(direct), f"{arch}: packed twice is byte for byte packed once with the second payload")

        # A payload that outgrows the section's page moves .reloc behind it, and back.
        big_folder = os.path.join(work, f"big-{arch}")
        os.makedirs(big_folder)
        write(os.path.join(big_folder, "setup.exe"), random.Random(3).randbytes(300000))
        big = os.path.join(work, f"big-{arch}.exe")
        packer.run(big_folder, big, "--arch", arch, stub=stub)
        image = check_image(stub, big, folder_files(big_folder), f"{arch} big payload")
        reloc_stub = [s for s in pefile.PE(stub).sections if s.Name.startswith(b".reloc")][0]
        reloc_big = [s for s in image.sections if s.Name.startswith(b".reloc")][0]
        check(reloc_big.VirtualAddress > reloc_stub.VirtualAddress and
              reloc_big.PointerToRawData > reloc_stub.PointerToRawData,
              f"{arch} big payload: .reloc moved to {reloc_big.VirtualAddress:#x}")
        small = os.path.join(work, f"small-again-{arch}.exe")
        packer.run(first, small, "--arch", arch, stub=big)
        check(read(small) == read(once), f"{arch}: a big payload replaced by a small one gives the small one's image")

        # The payload slot of a stub that has one is replaced, in whatever language it was.
        slot = packer.standin("standin-slot", arch)
        slotted = os.path.join(work, f"slot-{arch}.exe")
        packer.run(first, slotted, "--arch", arch, stub=slot)
        check_image(slot, slotted, read(first), f"{arch} stub with a slot")
        english = os.path.join(work, f"slot-english-{arch}.exe")
        pe = pefile.PE(slot)
        rcdata = [e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if e.id == RT_RCDATA][0]
        rcdata.directory.entries[0].directory.entries[0].struct.Name = 1033
        pe.write(english)
        check((RT_RCDATA, 1, 1033) in resources(english), f"{arch}: a slot in US English made")
        packer.run(first, slotted, "--arch", arch, stub=english)
        check_image(english, slotted, read(first), f"{arch} stub with a slot in US English")

        # A stub without resources gets a resource section of its own, as its last section.
        bare = packer.standin("standin-bare", arch)
        bared = os.path.join(work, f"bare-{arch}.exe")
        code, message = packer.run(first, bared, "--arch", arch, stub=bare)
        if check(code == 0, f"{arch}: a stub without resources packs ({message.strip()})"):
            image = check_image(bare, bared, read(first), f"{arch} stub without resources")
            check(len(image.sections) == len(pefile.PE(bare).sections) + 1 and
                  image.sections[-1].Name.rstrip(b"\0") == b".rsrc",
                  f"{arch} stub without resources: a new .rsrc section comes last")

        # Debug information and the COFF symbol and string tables move behind the resources.
        symbols = packer.standin("standin-symbols", arch)
        symbolled = os.path.join(work, f"symbols-{arch}.exe")
        packer.run(big_folder, symbolled, "--arch", arch, stub=symbols)
        image = check_image(symbols, symbolled, folder_files(big_folder),
                            f"{arch} stub with symbols")
        old = pefile.PE(symbols)
        check(old.FILE_HEADER.PointerToSymbolTable != 0 and
              old.__data__[old.FILE_HEADER.PointerToSymbolTable:] ==
              image.__data__[image.FILE_HEADER.PointerToSymbolTable:],
              f"{arch} stub with symbols: the symbol and string tables moved whole "
              f"({image.FILE_HEADER.PointerToSymbolTable:#x})")
        objdump = shutil.which(("i686" if arch == "win32" else "x86_64") + "-w64-mingw32-objdump")
        if objdump:
            headers = subprocess.run([objdump, "-h", symbolled], capture_output=True, text=True)
            check(headers.returncode == 0 and ".debug_info" in headers.stdout,
                  f"{arch} stub with symbols: objdump still names the debug sections")

        # A code page and reserved field of the stub's own are kept.
        marked = os.path.join(work, f"codepage-{arch}.exe")
        pe = pefile.PE(stub)
        for type_ in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for name in type_.directory.entries:
                for language in name.directory.entries:
                    if language.id == 1031:
                        language.data.struct.CodePage = 1252
        pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
        pe.write(marked)
        marked_out = os.path.join(work, f"codepage-out-{arch}.exe")
        packer.run(first, marked_out, "--arch", arch, stub=marked)
        check_image(marked, marked_out, read(first), f"{arch} stub with a code page")
        check(any(v[1] == 1252 for v in resources(marked_out).values()),
              f"{arch} stub with a code page: code page 1252 kept")

        # A section behind the resources that is not known to be movable stops growth, but
        # not a payload that fits the resources' last page.
        fixed = os.path.join(work, f"fixed-{arch}.exe")
        pe = pefile.PE(stub)
        reloc = [s for s in pe.sections if s.Name.startswith(b".reloc")][0]
        reloc.Characteristics |= SECTION_EXECUTE
        pe.write(fixed)
        code, message = packer.run(big_folder, os.path.join(work, "never.exe"), "--arch", arch, stub=fixed)
        check(code == 1 and "section \".reloc\" follows its resources and holds code" in message,
              f"{arch}: a stub whose section behind the resources cannot move is refused ({message.strip()})")
        code, _ = packer.run(first, os.path.join(work, "fits.exe"), "--arch", arch, stub=fixed)
        check(code == 0, f"{arch}: that stub still takes a payload that needs no move")

    # Stubs refused: another architecture, not an image at all, missing.
    stub32 = packer.standin("standin", "win32")
    for words, text, what in (
            (["--arch", "win64", "--stub", packer.path(stub32)], "not a win64 stub: a 32-bit x86 image", "a win32 stub for win64"),
            (["--stub", packer.path(packer.fixture("ok.zip"))], "not a Windows executable", "a ZIP as the stub"),
            (["--stub", packer.path(os.path.join(work, "none.exe"))], "the stub cannot be read", "a missing stub")):
        out = os.path.join(work, "refused.exe")
        code, message = packer.run_words([packer.path(packer.fixture("ok.zip")), "-o", packer.path(out), *words])
        check(code == 1 and text in message and not os.path.exists(out),
              f"{what}: refused, nothing written ({first_line(message)})")

    # Stubs whose headers do not say what the packer would have to change: refused, nothing
    # written, and in time (a relocation walk that wraps around would never end).
    for arch in ARCHES:
        big_folder = os.path.join(work, f"big-{arch}")
        for what, shape, payload, text in (
                ("fewer than three data directories", with_two_data_directories,
                 packer.fixture("ok.zip"), "2 data directories, too few to hold the resource directory"),
                ("a relocation block past the table's end", with_wrapping_relocation_block,
                 big_folder, "base relocations are damaged (a block runs past their end)")):
            stub = os.path.join(work, f"shaped-{arch}.exe")
            shape(packer.standin("standin", arch), stub)
            out = os.path.join(work, "refused.exe")
            code, message = packer.run(payload, out, "--arch", arch, stub=stub, timeout=60)
            check(code == 1 and text in message and not os.path.exists(out),
                  f"{arch}, a stub with {what}: refused, nothing written ({first_line(message)})")

    # Without --stub: plainsfx-stub-win32.exe by default, plainsfx-stub-win64.exe for win64,
    # first beside the command, then in the data folder of an installed one (none in a Windows
    # build, whose installation keeps them beside it). Which stub was taken shows in the bytes:
    # each is packed again with --stub for comparison.
    prefix = os.path.join(work, "prefix")
    beside = os.path.join(prefix, "bin")
    os.makedirs(beside)
    program = os.path.join(beside, os.path.basename(packer.program))
    shutil.copy2(packer.program, program)
    data = os.path.normpath(os.path.join(beside, packer.data_folder)) if packer.data_folder else None
    out = os.path.join(work, "default.exe")
    zip_path = packer.path(packer.fixture("ok.zip"))
    code, message = packer.run_words([zip_path, "-o", packer.path(out)], program)
    check(code == 1 and "plainsfx-stub-win32.exe" in message and not os.path.exists(out) and
          (data is None or os.path.join(packer.data_folder, "plainsfx-stub-win32.exe") in
           message.replace("\\", "/")),
          f"no stub beside the command or in its data folder: refused, naming where it looked "
          f"({first_line(message)})")

    def packed_with(stub, words):
        expected = os.path.join(work, "expected.exe")
        packer.run_words([zip_path, "-o", packer.path(expected), *words, "--stub", packer.path(stub)])
        return read(expected)

    def place(folder, shape):
        os.makedirs(folder, exist_ok=True)
        for arch in ARCHES:
            shutil.copy2(packer.standin(shape, arch), os.path.join(folder, f"plainsfx-stub-{arch}.exe"))

    # Each row: where the stand-ins lie (folder, shape), the shape expected to be taken.
    rows = [("beside the command", [(beside, "standin")], "standin")]
    if data:
        rows = [("in the data folder", [(data, "standin-slot")], "standin-slot"),
                ("beside the command before the data folder",
                 [(data, "standin-slot"), (beside, "standin")], "standin")]
    for what, places, taken in rows:
        for folder in (beside, data):
            for arch in ARCHES:
                if folder and os.path.exists(os.path.join(folder, f"plainsfx-stub-{arch}.exe")):
                    os.remove(os.path.join(folder, f"plainsfx-stub-{arch}.exe"))
        for folder, shape in places:
            place(folder, shape)
        for arch, words in (("win32", []), ("win64", ["--arch", "win64"])):
            code, message = packer.run_words([zip_path, "-o", packer.path(out), *words], program)
            check(code == 0 and read(out) == packed_with(packer.standin(taken, arch), words),
                  f"the {arch} stub is found {what} ({message.strip()})")


# Each row: payload fixture, options, texts the messages hold (exit status 1 or 0).
REFUSED = [
    ("not-a-zip.zip", [], ["not a ZIP archive the installer can open (ARC_CORRUPT)"]),
    ("no-entries.zip", [], ["the archive holds no entries"]),
    ("no-setup.zip", [], ["no file named \"setup.exe\" at the top level"]),
    ("setup-in-subfolder.zip", [], ["entry 0 \"bin/setup.exe\": in a subfolder", "no file named \"setup.exe\""]),
    ("setup-folder-entry.zip", [], ["entry 0 \"setup.exe\": a folder entry; the installer needs \"setup.exe\" to be a file"]),
    ("subfolders.zip", [], ["entry 2 \"docs/\": a folder entry", "entry 3 \"docs/guide.txt\": in a subfolder",
                            "--allow-subfolders"]),
    ("encrypted.zip", [], ["entry 0 \"setup.exe\": encrypted", "entry 1 \"readme.txt\": encrypted"]),
    ("zip64.zip", [], ["a ZIP64 archive"]),
    ("bzip2.zip", [], ["compressed with method 12 (bzip2)"]),
    ("bad-crc.zip", [], ["entry 1 \"readme.txt\": its data do not unpack or fail their CRC-32 check"]),
    ("overlapping.zip", [], ["entry 1 \"again.exe\" and entry 0 \"setup.exe\": their data overlap"]),
    ("long-name-184.zip", [], ["a name of 184 characters", "leave room for 183"]),
    ("nul-in-name.zip", [], ["\"readm\\x00.txt\": its name holds a NUL byte"]),
    ("device-names.zip", [], ["\"nul.txt\": Windows opens a device", "\"COM1.log\": Windows opens a device",
                              "\"con .txt\": Windows opens a device", "\"Aux\": Windows opens a device"]),
    ("reserved-characters.zip", [], ["'?' is reserved", "':' is reserved", "'|' is reserved", "'\"' is reserved",
                                     "'<' is reserved", "'*' is reserved", "code 9 is reserved"]),
    ("trailing-dot-space.zip", [], ["\"readme.\": Windows drops a name's trailing dots and spaces",
                                    "\"notes.txt \": Windows drops"]),
    ("case-duplicates.zip", [], ["entry 3 \"NOTES.TXT\" and entry 2 \"Notes.txt\": names that differ only in case"]),
]
ACCEPTED = [
    ("ok.zip", [], []),
    ("setup-upper-case.zip", [], []),
    ("data-descriptors.zip", [], []),
    ("long-name-183.zip", [], []),
    ("non-ascii-name.zip", [], ["warning: ", "\"caf\u00e9.txt\": a name outside printable ASCII"]),
    ("subfolders.zip", ["--allow-subfolders"], ["warning: ", "\"docs/\": a folder entry; the installer skips it",
                                                "\"docs/guide.txt\": in a subfolder; the installer skips it"]),
]


def part_refusals(packer, work):
    stub = packer.standin("standin", "win32")
    out_folder = os.path.join(work, "out")
    os.makedirs(out_folder)
    out = os.path.join(out_folder, "installer.exe")
    previous = b"the installer that was here before"

    def expect(payload, options, status, texts, label, **run_options):
        """Packs `payload` over an existing output: refused (1), it stays as it was; taken (0),
        it holds the payload, with a warning exactly when `texts` name one."""
        write(out, previous)
        os.utime(out, (1500000000, 1500000000))
        code, message = packer.run(payload, out, *options, stub=stub, **run_options)
        untouched = read(out) == previous and int(os.stat(out).st_mtime) == 1500000000
        missing = [t for t in texts if t not in message]
        ok = code == status and not missing and os.listdir(out_folder) == ["installer.exe"]
        if status == 1:
            ok = ok and "nothing written" in message and untouched
        else:
            warned = any(t.startswith("warning") for t in texts)
            ok = ok and ("warning" in message) == warned and not untouched
            if os.path.isfile(payload):
                ok = ok and payload_of(out) == read(payload)
        outcome = "refused, the output untouched" if status == 1 else "packed"
        check(ok, f"{label} {' '.join(options)}: {outcome}, with its messages"
              + ("" if ok else f" (exit {code}, missing {missing}: {message.strip()})"))

    for name, options, texts in REFUSED:
        expect(packer.fixture(name), options, 1, texts, name)
    for name, options, texts in ACCEPTED:
        expect(packer.fixture(name), options, 0, texts, name)

    # Folders go through the same check.
    def folder(name, files):
        root = os.path.join(work, name)
        for relative, data in files.items():
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            write(path, data)
        return root

    def sparse(root, name, size):
        """A file of `size` bytes that takes no room on the disk: nothing is written into it."""
        os.makedirs(root, exist_ok=True)
        with open(os.path.join(root, name), "wb") as f:
            f.truncate(size)
        return root

    for root, options, status, texts in (
            (sparse(folder("huge-file", {"setup.exe": b"s"}), "disk.img", 1 << 32), [], 1,
             ["disk.img\": 4294967296 bytes, 4 GiB or more, more than a ZIP archive without its "
              "64-bit extensions holds in one entry"]),
            (folder("no-setup", {"readme.txt": b"r"}), [], 1, ["no file named \"setup.exe\""]),
            (folder("device", {"setup.exe": b"s", "nul.txt": b"n"}), [], 1, ["\"nul.txt\": Windows opens a device"]),
            (folder("nested", {"setup.exe": b"s", "docs/a.txt": b"a"}), [], 1, ["\"docs/a.txt\": in a subfolder"]),
            (folder("nested2", {"setup.exe": b"s", "docs/a.txt": b"a"}), ["--allow-subfolders"], 0,
             ["warning: ", "\"docs/a.txt\": in a subfolder; the installer skips it"]),
            (os.path.join(work, "no-such-folder"), [], 1, ["neither a folder nor a file"])):
        expect(root, options, status, texts, "folder " + os.path.basename(root))

    # Files larger than a 32-bit packer can hold in memory (less than 2 GiB) are refused by name
    # and size before they are read; a file of 4 GiB and a little was once read as its last
    # 4 KiB. (A 64-bit packer would read them whole: 2 GiB and more of memory for a check.)
    if packer.bits == 32:
        huge = os.path.join(work, "huge")
        for payload, texts in (
                (os.path.join(sparse(huge, "huge.zip", (1 << 32) + 4096), "huge.zip"),
                 ["huge.zip: cannot be read: 4294971392 bytes, more than a 32-bit plainsfx-pack "
                  "can hold in memory"]),
                (sparse(folder("three-gib", {"setup.exe": b"s"}), "big.dat", 3 << 30),
                 ["big.dat\": cannot be read: 3221225472 bytes, more than a 32-bit plainsfx-pack "
                  "can hold in memory"])):
            expect(payload, [], 1, texts, f"{os.path.basename(payload)} to a 32-bit packer")

    # Memory that runs out ends in a message, exit status 1 and nothing written: a 32-bit packer
    # finds no room for a file of 2 GiB less 2 bytes, and a native one is given less address
    # space than its file needs (not under the sanitizers, whose shadow memory takes more address
    # space than any such limit leaves).
    out_of_memory = ["plainsfx-pack: out of memory: the payload and the installer are held in "
                     "memory together"]
    if packer.bits == 32:
        expect(sparse(folder("almost-2-gib", {"setup.exe": b"s"}), "big.dat", (1 << 31) - 2), [],
               1, out_of_memory, "a file of 2 GiB less 2 bytes to a 32-bit packer")
    elif not packer.emulator and not packer.sanitized:
        expect(sparse(folder("one-gib", {"setup.exe": b"s"}), "big.dat", 1 << 30), [], 1,
               out_of_memory, "a file of 1 GiB to a packer limited to 256 MiB",
               address_space=256 << 20)

    # The output never takes the payload's place, and a folder that is not there is an error.
    copy = os.path.join(work, "self.zip")
    shutil.copy2(packer.fixture("ok.zip"), copy)
    code, message = packer.run(copy, copy, stub=stub)
    check(code == 1 and "would overwrite the payload" in message and read(copy) == read(packer.fixture("ok.zip")),
          f"the payload as the output: refused, the payload kept ({first_line(message)})")
    code, message = packer.run(packer.fixture("ok.zip"), os.path.join(work, "no-folder", "x.exe"), stub=stub)
    check(code == 1 and "cannot be written" in message,
          f"an output folder that does not exist: exit 1 ({first_line(message)})")

    for words in ([], ["ok.zip"], ["ok.zip", "-o"], ["ok.zip", "-o", "x.exe", "--arch", "win16"],
                  ["ok.zip", "-o", "x.exe", "--compress"], ["a.zip", "b.zip", "-o", "x.exe"],
                  ["ok.zip", "-o", "x.exe", "--jobs"], ["ok.zip", "-o", "x.exe", "--jobs", "0"],
                  ["ok.zip", "-o", "x.exe", "--jobs", "257"], ["ok.zip", "-o", "x.exe", "--jobs", "two"],
                  ["ok.zip", "-o", "x.exe", "--jobs", "-1"]):
        code, message = packer.run_words(words)
        check(code == 2 and "usage: plainsfx-pack" in message, f"usage error {words}: exit 2 with the usage")

    # --help and --version answer on standard output with exit 0, wherever they stand; the
    # version is the project's, which the build hands over.
    version = os.environ.get("PLAINSFX_VERSION", "(not given)")
    check(re.fullmatch(r"\d+\.\d+\.\d+", version), f"the project's version is x.y.z ({version})")
    for words, expected, whole in ((["--help"], "usage: plainsfx-pack PAYLOAD", False),
                                   (["ok.zip", "-o", "x.exe", "--help"], "usage: plainsfx-pack PAYLOAD", False),
                                   (["--version"], f"plainsfx-pack {version}\n", True)):
        command = ([packer.emulator] if packer.emulator else []) + [packer.program] + words
        done = subprocess.run(command, capture_output=True, timeout=300)
        out = done.stdout.decode(errors="replace").replace("\r\n", "\n")
        shown = out == expected if whole else out.startswith(expected)
        check(done.returncode == 0 and shown and b"usage" not in done.stderr,
              f"{words}: exit 0, {expected.strip()!r} on standard output ({done.returncode}: {out[:40]!r})")


def make_certificate(work):
    key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=plainsfx test signer",
                    "-addext", "extendedKeyUsage=codeSigning"], capture_output=True, check=True)
    return key, cert


def sign(key, cert, unsigned, signed):
    done = subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "plainsfx test",
                           "-in", unsigned, "-out", signed], capture_output=True, text=True)
    return done.returncode == 0


def verify(cert, path):
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", path],
                          capture_output=True, text=True)
    return done.returncode == 0


def part_signing(packer, work):
    key, cert = make_certificate(work)
    for arch in ARCHES:
        unsigned = os.path.join(work, f"unsigned-{arch}.exe")
        signed = os.path.join(work, f"signed-{arch}.exe")
        packer.run(packer.fixture("ok.zip"), unsigned, "--arch", arch, stub=packer.standin("standin", arch))
        check(sign(key, cert, unsigned, signed) and verify(cert, signed),
              f"{arch}: osslsigncode signs the packed installer and verifies it")

        # One byte of the payload changed inside the signed file.
        pe = pefile.PE(signed)
        rcdata = [e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if e.id == RT_RCDATA][0]
        entry = rcdata.directory.entries[0].directory.entries[0].data.struct
        offset = pe.get_offset_from_rva(entry.OffsetToData) + entry.Size // 2
        tampered = bytearray(read(signed))
        tampered[offset] ^= 0x01
        tampered_path = os.path.join(work, f"tampered-{arch}.exe")
        write(tampered_path, tampered)
        check(not verify(cert, tampered_path), f"{arch}: one payload byte changed fails the verification")

        # Packed again, the signature is gone, the image is whole, and it signs again.
        repacked = os.path.join(work, f"repacked-{arch}.exe")
        code, message = packer.run(packer.fixture("data-descriptors.zip"), repacked, "--arch", arch, stub=signed)
        check(code == 0, f"{arch}: a signed installer packs again ({message.strip()})")
        check_image(unsigned, repacked, read(packer.fixture("data-descriptors.zip")), f"{arch} signed, packed again")
        check(not verify(cert, repacked), f"{arch}: the installer packed again is no longer signed")
        resigned = os.path.join(work, f"resigned-{arch}.exe")
        check(sign(key, cert, repacked, resigned) and verify(cert, resigned), f"{arch}: and signs again")


def ensure_wine_prefix():
    """The shared prefix, readied as scripts/wine-env.sh readies it for the Windows builds' tests
    (made when missing, one server for all the runs, Wine's services started), for a run in which
    it was not sourced first; one check at a time, as it may be made here. The server and the
    services outlive the script, so it gets no pipes of this captured run."""
    prefix = os.environ.setdefault("WINEPREFIX", os.path.join(ROOT, "build", "wineprefix"))
    os.makedirs(os.path.dirname(os.path.abspath(prefix)), exist_ok=True)
    with open(prefix.rstrip("/") + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "wine-env.sh")], cwd=ROOT,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=600, check=False)


def run_standin(arch, exe, work):
    report = os.path.join(work, "report.txt")
    if os.path.exists(report):
        os.remove(report)
    done = subprocess.run([WINE_LOADERS[arch], exe, "Z:" + report], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    lines = read(report).decode().splitlines() if os.path.exists(report) else []
    return done.returncode, lines


def part_wine(packer, work):
    key, cert = make_certificate(work)
    big = os.path.join(work, "big")
    os.makedirs(big)
    write(os.path.join(big, "setup.exe"), random.Random(5).randbytes(400000))
    for arch in ARCHES:
        stub = packer.standin("standin", arch)
        code, lines = run_standin(arch, stub, work)
        check(code == 0 and lines[:1] == ["payload none"],
              f"{arch}: the bare stand-in runs and finds no payload ({code}: {lines})")

        made = {}
        made["from a folder"] = (big, stub)
        made["from a ZIP"] = (packer.fixture("ok.zip"), stub)
        made["into a slot"] = (packer.fixture("ok.zip"), packer.standin("standin-slot", arch))
        made["without resources before"] = (packer.fixture("ok.zip"), packer.standin("standin-bare", arch))
        made["with symbols"] = (big, packer.standin("standin-symbols", arch))
        images = {}
        for what, (payload, base) in made.items():
            out = os.path.join(work, f"{arch}-{len(images)}.exe")
            packer.run(payload, out, "--arch", arch, stub=base)
            images[what] = out
        twice = os.path.join(work, f"{arch}-twice.exe")
        packer.run(packer.fixture("data-descriptors.zip"), twice, "--arch", arch, stub=images["from a folder"])
        images["packed twice"] = twice
        signed = os.path.join(work, f"{arch}-signed.exe")
        if sign(key, cert, images["from a ZIP"], signed):
            images["signed"] = signed

        for what, exe in images.items():
            payload = payload_of(exe)
            code, lines = run_standin(arch, exe, work)
            expected = f"payload {len(payload)} {zlib.crc32(payload):08x}" if payload else "?"
            checksum = lines[1].split() if len(lines) > 1 else []
            check(code == 0 and lines[:1] == [expected],
                  f"{arch} {what}: runs under Wine and finds its payload ({expected}; {lines[:1]})")
            check(len(checksum) == 4 and checksum[1] == "0" and checksum[2] == checksum[3],
                  f"{arch} {what}: MapFileAndCheckSumA agrees with the header ({' '.join(checksum)})")
        check(len(images) == 7, f"{arch}: all seven installers were made and run")


def part_stubs(packer, work):
    beside = os.path.dirname(os.path.abspath(packer.program))
    found = [arch for arch in ARCHES
             if os.path.exists(os.path.join(beside, f"plainsfx-stub-{arch}.exe"))]
    check(bool(found), f"a real stub lies beside the command ({found})")
    for arch in found:
        stub = os.path.join(beside, f"plainsfx-stub-{arch}.exe")
        folder = os.path.join(work, f"folder-{arch}")
        files = make_folder(folder)
        out = os.path.join(work, f"installer-{arch}.exe")
        code, message = packer.run_words([packer.path(folder), "-o", packer.path(out), "--arch", arch])
        if check(code == 0, f"{arch}: the stub beside the command takes a folder ({message.strip()})"):
            check_image(stub, out, files, f"{arch} real stub")


def screen_of(output):
    """The lines a terminal shows after `output`: carriage returns go back to the line's start
    and overwrite, line feeds start a new line; trailing blanks dropped."""
    lines, line, column = [], [], 0
    for char in output:
        if char == "\r":
            column = 0
        elif char == "\n":
            lines.append("".join(line).rstrip())
            line, column = [], 0
        else:
            line[column:column + 1] = [char]
            column += 1
    if line:
        lines.append("".join(line).rstrip())
    return lines


def run_on_terminal(command, pause):
    """Runs `command` with its standard output and error on a new pseudo-terminal; returns its
    exit status and everything it wrote there. With `pause`, the command is stopped for that
    many seconds a moment after it starts: its clock runs on while its work does not, so that
    the work outlasts the progress line's first second on any machine."""
    master, slave = pty.openpty()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
    os.close(slave)
    if pause:
        time.sleep(0.1)
        process.send_signal(signal.SIGSTOP)
        time.sleep(pause)
        process.send_signal(signal.SIGCONT)
    output = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the terminal's last writer is gone
            break
        if not chunk:
            break
        output += chunk
    os.close(master)
    return process.wait(timeout=300), output.decode(errors="replace")


def part_progress(packer, work):
    # Some seconds of work: words at random compress, slowly, at the best level.
    folder = os.path.join(work, "prose")
    os.makedirs(folder)
    rng = random.Random(5)
    words = b"the installer unpacks every file into a new folder and starts setup from there".split()
    for index in range(4):
        write(os.path.join(folder, f"part{index}.txt"), b" ".join(rng.choices(words, k=150000)))
    shutil.copy(os.path.join(folder, "part0.txt"), os.path.join(folder, "setup.exe"))
    stub = packer.standin("standin", "win32")
    out = os.path.join(work, "prose.exe")
    command = [packer.program, folder, "-o", out, "--stub", stub, "--jobs", "1"]
    last = f"plainsfx-pack: wrote {out} ("

    code, output = run_on_terminal(command, pause=1.5)
    screen = [line for line in screen_of(output) if line]
    check(code == 0 and "of 5 files," in output and "MiB/s" in output,
          f"on a terminal: a progress line with files, bytes and rate ({output[:100]!r}...)")
    check(len(screen) == 1 and screen[0].startswith(last),
          f"on a terminal: the progress line is cleared and the last line stands alone ({screen})")
    check(output.rstrip("\r\n").endswith(")") and output.count(last) == 1,
          "on a terminal: the last line comes after the progress line, once")

    code, output = run_on_terminal(command + ["--quiet"], pause=1.5)
    check(code == 0 and "\r" not in output.replace("\r\n", "\n") and
          screen_of(output) == screen[:1],
          f"--quiet on a terminal: no progress line, the last line as without it ({output!r})")

    done = subprocess.run(command, capture_output=True, timeout=300)
    check(done.returncode == 0 and done.stderr == b"" and
          done.stdout.decode().startswith(last),
          f"standard error not a terminal: nothing but the last line ({done.stderr[:120]!r})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("part", choices=["structure", "refusals", "signing", "wine", "stubs",
                                         "progress"])
    parser.add_argument("--packer", required=True)
    parser.add_argument("--standins", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--path-prefix", default="")
    parser.add_argument("--sanitized", action="store_true",
                        help="the packer runs under AddressSanitizer")
    parser.add_argument("--stub-data-folder", default="")
    args = parser.parse_args()
    packer = Packer(args)
    if args.emulator or args.part == "wine":
        ensure_wine_prefix()
    with tempfile.TemporaryDirectory(prefix="plainsfx-pack-") as work:
        globals()["part_" + args.part](packer, work)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
