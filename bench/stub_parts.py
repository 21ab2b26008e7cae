#!/usr/bin/env python3
"""Where the stub's bytes go, and what each of its build choices saves.

  stub_parts.py BUILD_DIR STUB

BUILD_DIR is a configured and built Windows build (Ninja); STUB the stub's image in it (for
instance tools/plainsfx-stub-win32.exe). Its link is run again, from the build's own command,
with a link map. Prints:
  - the image's bytes by part: every input section of the link map is given to the part its
    file belongs to; headers and the padding of each section to the file alignment are parts of
    their own, so the parts add up to the file's size;
  - the same objects linked again the ordinary ways (MinGW's start-up code, libstdc++'s operator
    new and delete, the toolchain's own zlib), one at a time and all together;
  - the stub beside the overhead of the installers people use instead (reference figures).
"""
import collections
import os
import re
import shlex
import subprocess
import sys
import tempfile

import pefile

# Published sizes, not measured here: the stub that each of these puts in front of its data.
REFERENCES = [
    ("NSIS stub (exehead)", "about 34 KB"),
    ("7-Zip small SFX module", "about 30 KB"),
]

PARTS = [
    # (part, pattern on the input file's name), first match wins
    ("installer shell (run, window, disposal)", r"libplainsfx_installer\.a|libplainsfx_platform\.a"),
    ("archive reader", r"libplainsfx_archive\.a"),
    ("zlib (inflate, CRC-32, Adler-32)", r"libplainsfx_zlib\.a|libz\.a"),
    ("start-up and allocation (the stub's own)", r"stub_entry\.cpp|stub_allocation\.cpp"),
    ("resources (manifest, icons)", r"\.res(\.o|\.obj)?$|\.rc\.(res|obj)"),
    ("C runtime, static parts", r"libgcc|libstdc\+\+|libmingw|crt[0-9a-z]*\.o|libmoldname|libwinpthread|libpthread"),
    ("imports", r"lib(kernel32|user32|gdi32|shell32|msvcrt|advapi32)[a-z0-9_]*\.a|dll stuff"),
]
OWN_CODE = "installer shell (run, window, disposal)"  # the stub's own objects (the run)


def part_of(section, source):
    if section == ".reloc":
        return "relocations"
    if section == ".rsrc":
        return "resources (manifest, icons)"
    if section == ".idata":
        return "imports"
    for part, pattern in PARTS:
        if re.search(pattern, source):
            return part
    if source.endswith((".obj", ".o")) and "/" in source:
        return OWN_CODE
    return "other: " + source


def read_map(path):
    """[(output section, input file, size)] from a GNU ld map, and the size of each output
    section as laid out (before file alignment)."""
    pieces, sections = [], {}
    current, layout = None, False
    with open(path) as lines:
        for line in lines:
            if line.startswith("Linker script and memory map"):
                layout = True
                continue
            if not layout:
                continue
            heading = re.match(r"^(\.\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)", line)
            if heading:
                current = heading.group(1)
                sections[current] = int(heading.group(2), 16)
                continue
            if line.startswith("/DISCARD/") or re.match(r"^\S", line):
                current = None
                continue
            piece = re.match(r"^ (\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if piece and current:
                source = piece.group(3).strip()
                if not (source.startswith("LONG") or source.startswith("QUAD")):
                    pieces.append((current, source, int(piece.group(2), 16)))
    return pieces, sections


def parts_of(image, map_path):
    pe = pefile.PE(image, fast_load=True)
    pieces, laid_out = read_map(map_path)
    raw = {s.Name.rstrip(b"\0").decode(): s.SizeOfRawData for s in pe.sections}
    memory = {s.Name.rstrip(b"\0").decode(): s.Misc_VirtualSize for s in pe.sections}
    sizes = collections.Counter()
    in_file = collections.Counter()
    for section, source, size in pieces:
        # ld names the section .eh_fram in the image (eight characters at most).
        name = section[:8]
        if raw.get(name, 0) == 0:
            continue  # .bss: room in memory only
        sizes[part_of(section, source)] += size
        in_file[name] += size
    for name, size in raw.items():
        if size:
            sizes["padding to the file alignment (512)"] += size - in_file[name]
    sizes["headers"] = pe.OPTIONAL_HEADER.SizeOfHeaders
    bss = sum(size for name, size in memory.items() if raw.get(name, 0) == 0)
    return sizes, os.path.getsize(image), bss


def link_command(build_dir, image):
    commands = subprocess.run(["ninja", "-C", build_dir, "-t", "commands", image],
                              capture_output=True, text=True, check=True).stdout
    line = commands.strip().splitlines()[-1]
    words = shlex.split(line)
    # ": && COMPILER ... && :"
    start = words.index("&&") + 1
    end = len(words) - 1 - words[::-1].index("&&")
    return words[start:end]


def relink(build_dir, words, out_dir, name, drop=(), replace=None):
    out = os.path.join(out_dir, name + ".exe")
    result = []
    skip_next = False
    for word in words:
        if skip_next:
            skip_next = False
            continue
        if word == "-o":
            result += ["-o", out, f"-Wl,-Map={out}.map"]
            skip_next = True
        elif word.startswith("-Wl,--out-implib"):
            continue
        elif any(re.search(pattern, word) for pattern in drop):
            continue
        elif replace and word in replace:
            result.append(replace[word])
        else:
            result.append(word)
    done = subprocess.run(result, cwd=build_dir, capture_output=True, text=True)
    if done.returncode != 0:
        return None, done.stderr.strip().splitlines()[-1:]
    return os.path.getsize(out), []


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    build_dir, stub = sys.argv[1], sys.argv[2]
    words = link_command(build_dir, stub)
    with tempfile.TemporaryDirectory() as out_dir:
        shipped, error = relink(build_dir, words, out_dir, "shipped")
        if shipped != os.path.getsize(os.path.join(build_dir, stub)):
            sys.exit(f"the stub's link, run again, gives {shipped} bytes: {' '.join(error)}")
        image = os.path.join(out_dir, "shipped.exe")
        sizes, total, bss = parts_of(image, image + ".map")

    print(f"\nThe stub ({stub}, stripped, without payload): {total:,} bytes ({total / 1024:.1f} KiB);"
          f" limit 48 KiB (49,152 bytes), aim below 34 KiB")
    print(f"\n  {'part':44} {'bytes':>7} {'share':>6}")
    for part, size in sorted(sizes.items(), key=lambda item: -item[1]):
        print(f"  {part:44} {size:7,} {100 * size / total:5.1f}%")
    print(f"  {'total':44} {sum(sizes.values()):7,}")
    print(f"  (and {bss:,} bytes of memory that the image does not carry: zlib's tables, built on"
          " first use, and zeroed data)")

    zlib_archive = next(word for word in words if word.endswith("libplainsfx_zlib.a"))
    triple = os.path.basename(words[0]).split("-g++")[0]
    toolchain_zlib = f"/usr/{triple}/lib/libz.a"
    ordinary_start = [r"^-nostartfiles$", r"^-Wl,--entry=", r"stub-no-constructors\.ld$",
                      r"^-Wl,--disable-runtime-pseudo-reloc$", r"^-Wl,--disable-auto-import$"]
    ordinary_new = [r"stub_allocation\.cpp\.obj$"]
    # libstdc++'s operator new comes with a static constructor (its exception emergency pool),
    # which only MinGW's start-up code runs: the stub's link refuses it alone.
    variants = [
        ("MinGW's start-up code", ordinary_start, None),
        ("  and libstdc++'s operator new and delete", ordinary_start + ordinary_new, None),
        ("the toolchain's zlib (Debian's libz.a)", [], {zlib_archive: toolchain_zlib}),
        ("all three", ordinary_start + ordinary_new, {zlib_archive: toolchain_zlib}),
    ]
    print("\n  The same objects linked with the ordinary pieces instead")
    print(f"  {'linked with':44} {'bytes':>7} {'more':>7}")
    print(f"  {'(as shipped)':44} {total:7,}")
    with tempfile.TemporaryDirectory() as out_dir:
        for number, (label, drop, replace) in enumerate(variants):
            if replace and not os.path.exists(toolchain_zlib):
                print(f"  {label:44} {'(no ' + toolchain_zlib + ')':>15}")
                continue
            size, error = relink(build_dir, words, out_dir, f"variant{number}", drop, replace)
            if size is None:
                print(f"  {label:44} link failed: {' '.join(error)}")
            else:
                print(f"  {label:44} {size:7,} {size - total:+7,}")

    print("\n  Beside the overhead of the installers people use instead (reference figures, not"
          " measured here)")
    print(f"  {'plainsfx stub (' + os.path.basename(stub) + ')':44} {total / 1000:5.1f} KB")
    for label, size in REFERENCES:
        print(f"  {label:44} {size}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
