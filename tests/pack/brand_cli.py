#!/usr/bin/env python3
"""plainsfx-pack's branding from the outside: --icon, the version details and
--execution-level, on the stand-in stubs, read back by referees other than the packer.

  structure  wrestool and icotool (icoutils) take the icon group out of each branded installer:
             the .ico file's images byte for byte; wrestool lists the version resource; pefile
             reads the version resource (the string table, the translation, the fixed part) to
             the values given and the manifest to XML that asks for the level given, the stub's
             manifest otherwise byte for byte; every other resource of the stub kept. Packing
             again: the same branding and payload give the same bytes; no branding gives the
             stub's own icon and manifest and no version resource; other branding gives what it
             gives on the stub. A stub with a named icon group beside another, its own
             trustInfo and a German version resource; a stub without resources.
  refusals   one table of bad .ico files, versions and execution levels: each refused with its
             message, exit status 1, nothing written and an existing output untouched
  wine       (Windows builds) installer_details, under the build's own loader, reads branded
             installers as Windows does: every string and the fixed versions through the
             version library, the icon through ExtractIconExA, SHGetFileInfoA (with .exe files
             associated as Windows has them) and LoadImageA in each size of the .ico file; the
             same for the sample installer, against pefile

usage: brand_cli.py PART --packer PROGRAM --standins DIR --fixtures DIR --icons DIR
                   [--emulator PROGRAM --path-prefix PREFIX]
                   [--arch win32|win64 --details PROGRAM [--sample EXE --sample-icon ICO]]
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import pack_cli  # noqa: E402  the packer's own checks: running it, reading resources
from pack_cli import ARCHES, first_line, read, resources, write  # noqa: E402
from checks import check, exit_status  # noqa: E402

RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24
US_ENGLISH, GERMAN = 1033, 1031
RECORD = ("PLAINSFX_STUB", 1, 0)
ASSEMBLY = "{urn:schemas-microsoft-com:asm.v1}"
TRUST = "{urn:schemas-microsoft-com:asm.v3}"

# The branding most checks use, and what its version details come to.
STRINGS = {
    "ProductName": "Lantern Lamp \u00a9",
    "ProductVersion": "2.5",
    "FileVersion": "2.5.1.7",
    "CompanyName": "Zo Quillet Lichtwerk",
    "FileDescription": "Installs Lantern Lamp \u2013 \u706f\u7b3c",
    "LegalCopyright": "\u00a9 2024 Zo Quillet",
    "OriginalFilename": "LanternSetup.exe",
    "Comments": "A = B, and the emoji \U0001F56F",
    "InternalName": "lantern",
}
OPTION_KEYS = {"--product-name": "ProductName", "--product-version": "ProductVersion",
               "--file-version": "FileVersion", "--company": "CompanyName",
               "--description": "FileDescription", "--copyright": "LegalCopyright",
               "--original-filename": "OriginalFilename"}


def branding(icon, strings=STRINGS, level="asInvoker"):
    words = ["--icon", icon] if icon else []
    for option, key in OPTION_KEYS.items():
        if key in strings:
            words += [option, strings[key]]
    for key, value in strings.items():
        if key not in OPTION_KEYS.values():
            words += ["--version-string", f"{key}={value}"]
    return words + (["--execution-level", level] if level else [])


class Packer(pack_cli.Packer):
    def brand(self, payload, out, stub, arch, words):
        """Packs with branding; icon paths among `words` are made the packer's own."""
        words = [self.path(w) if i > 0 and words[i - 1] == "--icon" else w
                 for i, w in enumerate(words)]
        return self.run(payload, out, "--arch", arch, *words, stub=stub)


# ---------------------------------------------------------------------------------------------
# Reading what was written.

def icon_images(data):
    """[(directory entry without its offset, image bytes)] of an .ico file, and where its last
    image ends."""
    _, _, count = struct.unpack_from("<HHH", data)
    images, end = [], 6 + 16 * count
    for i in range(count):
        fields = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        size, offset = fields[6], fields[7]
        images.append((fields[:7], data[offset:offset + size]))
        end = max(end, offset + size)
    return images, end


def group_of(found, group_key):
    """[(entry fields without the id, RT_ICON id)] of an icon group resource."""
    data = found[group_key][0]
    _, _, count = struct.unpack_from("<HHH", data)
    return [(struct.unpack_from("<BBBBHHI", data, 6 + 14 * i),
             struct.unpack_from("<H", data, 6 + 14 * i + 12)[0]) for i in range(count)]


def wrestool(*words):
    return subprocess.run(["wrestool", *words], capture_output=True)


def check_icon(installer, ico_path, what, group=(1, US_ENGLISH)):
    """wrestool takes the group out as an .ico: the file's images, in its order, byte for byte;
    icotool lists it as it lists the file."""
    ico = read(ico_path)
    with tempfile.TemporaryDirectory() as work:
        done = wrestool("-x", "-t14", f"--name={group[0]}", f"--language={group[1]}", "-o", work,
                        installer)
        made = [os.path.join(work, f) for f in os.listdir(work)]
        if not check(done.returncode == 0 and len(made) == 1,
                     f"{what}: wrestool takes one icon group out ({done.stderr.decode().strip()})"):
            return
        extracted = read(made[0])
        # wrestool writes as many bytes again as the group resource holds behind the file it
        # makes; the file ends where its last image does.
        images, end = icon_images(extracted)
        check(images == icon_images(ico)[0] and extracted[:end] == ico,
              f"{what}: it is {os.path.basename(ico_path)}, every image byte for byte "
              f"({len(images)} images)")
        listed = [subprocess.run(["icotool", "-l", p], capture_output=True, text=True).stdout
                  .replace(p, "") for p in (made[0], ico_path)]
        check(listed[0] == listed[1] and listed[0].count("--icon") == len(images),
              f"{what}: icotool lists the same images")


def as_pefile_reads(text):
    """pefile gives each half of a UTF-16 surrogate pair as an escape of its own."""
    return "".join(c if ord(c) < 0x10000 else
                   "\\u%04x\\u%04x" % (0xD800 + ((ord(c) - 0x10000) >> 10), 0xDC00 + ((ord(c) - 0x10000) & 0x3FF))
                   for c in text)


def version_of(path):
    """(strings, language and code page of the table, translations, fixed) as pefile reads the
    version resource, or None."""
    pe = pefile.PE(path)
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return None
    strings, tables, translations = {}, [], []
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            tables.append(table.LangID.decode())
            strings.update({k.decode("utf-8"): v.decode("utf-8") for k, v in table.entries.items()})
        for var in getattr(info, "Var", []):
            translations += list(var.entry.items())
    fixed = pe.VS_FIXEDFILEINFO[0]
    return strings, tables, translations, fixed


def version_numbers(text):
    parts = [int(p) for p in text.split(".")] + [0] * (4 - len(text.split(".")))
    return (parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])


def check_version(path, strings, what):
    found = version_of(path)
    if not check(found is not None, f"{what}: pefile finds a version resource"):
        return
    table, tables, translations, fixed = found
    strings = {k: as_pefile_reads(v) for k, v in strings.items()}
    check(table == strings, f"{what}: the string table holds every field given, as given"
          + ("" if table == strings else f" ({table})"))
    check(tables == ["040904B0"] and translations == [(b"Translation", "0x0409 0x04b0")],
          f"{what}: one table 040904B0, translation 0x0409 1200 ({tables}, {translations})")
    keys = {k.lower(): v for k, v in strings.items()}
    file_text = keys.get("fileversion", keys.get("productversion", "0"))
    product_text = keys.get("productversion", keys.get("fileversion", "0"))
    got = ((fixed.FileVersionMS, fixed.FileVersionLS), (fixed.ProductVersionMS, fixed.ProductVersionLS))
    check(got == (version_numbers(file_text), version_numbers(product_text)),
          f"{what}: the fixed part holds file version {file_text} and product version {product_text}")
    check((fixed.Signature, fixed.StrucVersion, fixed.FileFlagsMask, fixed.FileFlags, fixed.FileOS,
           fixed.FileType) == (0xFEEF04BD, 0x10000, 0x3F, 0, 0x40004, 1),
          f"{what}: signature, structure version, flags, VOS_NT_WINDOWS32 and VFT_APP")
    listed = wrestool("-l", "-t16", path).stdout.decode()
    check("--type=16 --name=1 --language=1033" in listed and "type=version" in listed,
          f"{what}: wrestool lists the version resource ({listed.strip()})")


def without_block(text):
    """A manifest with the block that the packer adds taken out, with the lines it has."""
    begin = text.index(b"<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">")
    end = text.index(b"</trustInfo>", begin) + len(b"</trustInfo>")
    while begin > 0 and text[begin - 1:begin] in b" \t":
        begin -= 1
    if text[end:end + 2] == b"\r\n":
        end += 2
    elif text[end:end + 1] == b"\n":
        end += 1
    return text[:begin] + text[end:]


def check_manifest(manifest, stub_manifest, level, what):
    """XML that asks for `level` in the standard block; the stub's own elements, and with the
    block taken out every byte, as the stub has them."""
    try:
        root = ElementTree.fromstring(manifest)
    except ElementTree.ParseError as error:
        check(False, f"{what}: the manifest is well-formed XML ({error})")
        return
    trust = root.findall(f"{TRUST}trustInfo")
    requested = root.findall(f"{TRUST}trustInfo/{TRUST}security/{TRUST}requestedPrivileges/"
                             f"{TRUST}requestedExecutionLevel")
    check(len(trust) == 1 and len(requested) == 1 and
          requested[0].attrib == {"level": level, "uiAccess": "false"},
          f"{what}: the manifest asks for {level} in one trustInfo block "
          f"({[r.attrib for r in requested]})")
    if stub_manifest is None:
        check(root.tag == ASSEMBLY + "assembly" and len(root) == 1,
              f"{what}: a manifest of the block alone for a stub without one")
        return
    stub_root = ElementTree.fromstring(stub_manifest)
    def elements(parent):  # without the text that follows each, which the block moves
        for element in parent:
            element.tail = None
        return [ElementTree.tostring(e) for e in parent if not e.tag.endswith("trustInfo")]

    own, stub_own = elements(root), elements(stub_root)
    check(own == stub_own and root.attrib == stub_root.attrib,
          f"{what}: the stub's other {len(stub_own)} elements as they were, element for element")
    if b"trustInfo" not in stub_manifest:
        check(without_block(manifest) == stub_manifest,
              f"{what}: without the block, the stub's manifest byte for byte")


def part_structure(packer, args, work):
    lantern = os.path.join(args.icons, "lantern.ico")
    sprout = os.path.join(args.icons, "sprout.ico")
    payload, other = packer.fixture("ok.zip"), packer.fixture("data-descriptors.zip")
    lantern_images = icon_images(read(lantern))[0]
    for arch in ARCHES:
        stub = packer.standin("standin", arch)
        stub_found = resources(stub)
        stub_manifest = stub_found[(RT_MANIFEST, 1, US_ENGLISH)][0]

        out = os.path.join(work, f"branded-{arch}.exe")
        code, message = packer.brand(payload, out, stub, arch, branding(lantern))
        if not check(code == 0, f"{arch}: a stand-in packs with an icon, version details and a "
                                f"level ({first_line(message)})"):
            continue
        # pefile's full parse changes its copy of the bytes where it decodes a surrogate pair
        # of the version strings, so the checksum is taken from a quick one.
        quick = pefile.PE(out, fast_load=True)
        check(not pefile.PE(out).get_warnings() and
              quick.OPTIONAL_HEADER.CheckSum == quick.generate_checksum(),
              f"{arch}: pefile reads the branded image without warnings, its checksum as computed")
        check_icon(out, lantern, f"{arch}")
        check_version(out, STRINGS, f"{arch}")
        found = resources(out)
        check_manifest(found[(RT_MANIFEST, 1, US_ENGLISH)][0], stub_manifest, "asInvoker", arch)
        group = group_of(found, (RT_GROUP_ICON, 1, US_ENGLISH))
        check([fields for fields, _ in group] == [fields for fields, _ in lantern_images] and
              [i for _, i in group] == [1, 2, 3, 4, 5],
              f"{arch}: group 1 (US English, as the stub's) names RT_ICON 1 to 5 with the "
              f"file's entries ({[i for _, i in group]})")
        check(all(found[(RT_ICON, i, US_ENGLISH)][0] == lantern_images[i - 1][1] for i in range(1, 6)),
              f"{arch}: RT_ICON 1 to 5 hold the file's images byte for byte, the 256 x 256 one "
              f"as PNG ({found[(RT_ICON, 5, US_ENGLISH)][0][:4]!r})")
        kept = {k: v for k, v in stub_found.items() if k[0] not in (RT_ICON, RT_GROUP_ICON, RT_MANIFEST)}
        added = {(RT_ICON, i, US_ENGLISH) for i in range(1, 6)} | {
            (RT_GROUP_ICON, 1, US_ENGLISH), (RT_VERSION, 1, US_ENGLISH), (RT_MANIFEST, 1, US_ENGLISH),
            (RT_RCDATA, 1, 0), RECORD}
        check(set(found) == set(kept) | added and all(found[k] == v for k, v in kept.items()),
              f"{arch}: the stub's other resources kept exactly, the record added "
              f"({sorted(map(str, set(found) - set(kept) - added))})")

        # Packing again starts from the stub's own resources.
        again = os.path.join(work, f"again-{arch}.exe")
        packer.brand(payload, again, out, arch, branding(lantern))
        check(read(again) == read(out), f"{arch}: packed again with the same branding and "
                                        "payload, the same bytes")
        between = os.path.join(work, f"between-{arch}.exe")
        packer.brand(other, between, out, arch, branding(lantern))
        packer.brand(payload, again, between, arch, branding(lantern))
        check(read(again) == read(out), f"{arch}: and so after a packing with another payload")
        plain, unbranded = os.path.join(work, f"plain-{arch}.exe"), os.path.join(work, f"unbranded-{arch}.exe")
        packer.run(payload, plain, "--arch", arch, stub=stub)
        code, _ = packer.run(payload, unbranded, "--arch", arch, stub=out)
        check(code == 0 and read(unbranded) == read(plain),
              f"{arch}: packed again without branding, the stub packed once: its icon and "
              "manifest byte for byte, no version resource, no record")
        for words, label in (
                (branding(sprout, {"FileVersion": "3"}, "requireAdministrator"), "other branding"),
                (["--execution-level", "highestAvailable"], "an execution level alone"),
                (["--file-version", "1.2.3"], "a file version alone"),
                (["--icon", sprout], "an icon alone")):
            direct, over = os.path.join(work, f"direct-{arch}.exe"), os.path.join(work, f"over-{arch}.exe")
            packer.brand(payload, direct, stub, arch, words)
            code, message = packer.brand(payload, over, out, arch, words)
            check(code == 0 and read(over) == read(direct),
                  f"{arch}: {label} over a branded installer gives what it gives on the stub")
            made = resources(direct)
            icon_kept = all(made.get(k) == v for k, v in stub_found.items() if k[0] in (RT_ICON, RT_GROUP_ICON))
            manifest_kept = made.get((RT_MANIFEST, 1, US_ENGLISH)) == stub_found[(RT_MANIFEST, 1, US_ENGLISH)]
            check(icon_kept == ("--icon" not in words) and manifest_kept == ("--execution-level" not in words)
                  and ((RT_VERSION, 1, US_ENGLISH) in made) == any(w.startswith("--file") for w in words),
                  f"{arch}: {label} changes only what it names")
            if label == "a file version alone":
                check_version(direct, {"FileVersion": "1.2.3"}, f"{arch} {label}")

        check_rich(packer, arch, work, lantern)
        check_bare(packer, arch, work, lantern)


def check_rich(packer, arch, work, lantern):
    """A stub with a named group APPICON (first) beside group 7, its own trustInfo and a German
    version resource."""
    stub = packer.standin("standin-rich", arch)
    before = resources(stub)
    out = os.path.join(work, f"rich-{arch}.exe")
    code, message = packer.brand(packer.fixture("ok.zip"), out, stub, arch, branding(lantern))
    if not check(code == 0, f"{arch} rich stub: it packs with branding ({first_line(message)})"):
        return
    found = resources(out)
    what = f"{arch} rich stub"
    check_icon(out, lantern, what, group=("APPICON", US_ENGLISH))
    group = group_of(found, (RT_GROUP_ICON, "APPICON", US_ENGLISH))
    check([i for _, i in group] == [1, 2, 5, 6, 7],
          f"{what}: the new APPICON names RT_ICON 1, 2, 5, 6, 7: group 7 keeps 3 and 4 "
          f"({[i for _, i in group]})")
    check(all(found.get(k) == v for k, v in before.items()
              if k[:2] in ((RT_GROUP_ICON, 7), (RT_ICON, 3), (RT_ICON, 4))),
          f"{what}: group 7 and its images byte for byte")
    check((RT_VERSION, 1, GERMAN) not in found, f"{what}: the stub's German version resource gives way")
    check_version(out, STRINGS, what)
    manifest = found[(RT_MANIFEST, 1, US_ENGLISH)][0]
    stub_manifest = before[(RT_MANIFEST, 1, US_ENGLISH)][0]
    check_manifest(manifest, stub_manifest, "asInvoker", what)
    old_block = stub_manifest[stub_manifest.index(b"\t<ms_asmv2:trustInfo"):
                              stub_manifest.index(b"</ms_asmv2:trustInfo>\r\n") + 23]
    new_block = (b"\t<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n\t\t<security>\r\n"
                 b"\t\t\t<requestedPrivileges>\r\n\t\t\t\t<requestedExecutionLevel level=\"asInvoker\" "
                 b"uiAccess=\"false\"/>\r\n\t\t\t</requestedPrivileges>\r\n\t\t</security>\r\n"
                 b"\t</trustInfo>\r\n")
    check(manifest == stub_manifest.replace(old_block, new_block),
          f"{what}: the stub's trustInfo replaced in its place, in its tabs and CR LF line ends")
    plain, unbranded = os.path.join(work, f"rich-plain-{arch}.exe"), os.path.join(work, f"rich-unbranded-{arch}.exe")
    packer.run(packer.fixture("ok.zip"), plain, "--arch", arch, stub=stub)
    packer.run(packer.fixture("ok.zip"), unbranded, "--arch", arch, stub=out)
    check(read(unbranded) == read(plain),
          f"{what}: packed again without branding, the stub packed once, German version included")


def check_bare(packer, arch, work, lantern):
    stub = packer.standin("standin-bare", arch)
    out = os.path.join(work, f"bare-{arch}.exe")
    code, message = packer.brand(packer.fixture("ok.zip"), out, stub, arch, branding(lantern))
    if not check(code == 0, f"{arch} stub without resources: it packs with branding ({first_line(message)})"):
        return
    found = resources(out)
    check_icon(out, lantern, f"{arch} stub without resources")
    check_manifest(found[(RT_MANIFEST, 1, US_ENGLISH)][0], None, "asInvoker", f"{arch} stub without resources")
    plain, unbranded = os.path.join(work, f"bare-plain-{arch}.exe"), os.path.join(work, f"bare-unbranded-{arch}.exe")
    packer.run(packer.fixture("ok.zip"), plain, "--arch", arch, stub=stub)
    packer.run(packer.fixture("ok.zip"), unbranded, "--arch", arch, stub=out)
    check(read(unbranded) == read(plain), f"{arch} stub without resources: packed again without "
                                          "branding, the stub packed once")


# ---------------------------------------------------------------------------------------------
# Refusals.

def changed(data, **fields):
    """The .ico `data` with header or entry fields set: reserved, type, count, or
    size<N>/offset<N> for image N (from 1)."""
    data = bytearray(data)
    for name, value in fields.items():
        if name in ("reserved", "type", "count"):
            struct.pack_into("<H", data, ("reserved", "type", "count").index(name) * 2, value)
        else:
            image = int(name[-1])
            struct.pack_into("<I", data, 6 + 16 * (image - 1) + (8 if name.startswith("size") else 12), value)
    return bytes(data)


def part_refusals(packer, args, work):
    lantern = read(os.path.join(args.icons, "lantern.ico"))
    images, _ = icon_images(lantern)
    second_offset = struct.unpack_from("<I", lantern, 6 + 16 + 12)[0]
    not_image = bytearray(lantern)
    not_image[second_offset:second_offset + 4] = b"\0\0\0\0"
    png = images[4][1]
    entry = lambda image, field: struct.unpack_from("<I", lantern, 6 + 16 * (image - 1) + field)[0]
    half = len(lantern) // 2
    cut = next(i for i in range(1, 6) if entry(i, 12) + entry(i, 8) > half)
    icons = {
        "cursor.ico": (changed(lantern, type=2), "not an icon file: its header has reserved 0 and type 2 where an icon has 0 and 1 (type 2 is a cursor)"),
        "reserved.ico": (changed(lantern, reserved=1), "not an icon file: its header has reserved 1 and type 1"),
        "png-file.ico": (png, "not an icon file: its header has reserved 20617 and type 18254"),
        "no-images.ico": (changed(lantern, count=0), "an icon file without images"),
        "header-only.ico": (lantern[:4], "cut short: 4 bytes, less than an icon file's 6-byte header"),
        "short-directory.ico": (lantern[:40], "cut short: its directory of 5 images takes 86 bytes, the file has 40"),
        "truncated.ico": (lantern[:half], f"image {cut} of 5 ({entry(cut, 8)} bytes at {entry(cut, 12)}) reaches past the end of the file ({half} bytes)"),
        "past-end.ico": (changed(lantern, offset2=len(lantern) - 10), f"image 2 of 5 ({entry(2, 8)} bytes at {len(lantern) - 10}) reaches past the end of the file"),
        "huge-size.ico": (changed(lantern, size3=0xFFFFFFFF), f"image 3 of 5 (4294967295 bytes at {entry(3, 12)}) reaches past the end"),
        "in-directory.ico": (changed(lantern, offset1=20), "image 1 of 5 starts at 20, inside the icon file's header and directory"),
        "empty-image.ico": (changed(lantern, size4=0), "image 4 of 5 is empty"),
        "not-an-image.ico": (bytes(not_image), "image 2 of 5 is neither a PNG image nor a bitmap (DIB)"),
        "too-large.ico": (lantern + bytes(1024 * 1024), f"an icon file of {len(lantern) + 1024 * 1024} bytes, more than the 1048576 an installer's icon may take"),
    }
    folder = os.path.join(work, "icons")
    os.makedirs(folder)
    rows = []
    for name, (data, text) in icons.items():
        write(os.path.join(folder, name), data)
        rows.append((name, ["--icon", os.path.join(folder, name)], [f"{name}: {text}"]))
    rows.append(("a missing icon", ["--icon", os.path.join(folder, "none.ico")], ["none.ico: cannot be read"]))
    too_long = "x" * 33000
    bad_number = ": not one to four numbers from 0 to 65535 separated by dots"
    rows += [
        ("a word for a version", ["--file-version", "1.2.x"], [f"version details: FileVersion \"1.2.x\"{bad_number}"]),
        ("five numbers", ["--product-version", "1.2.3.4.5"], [f"ProductVersion \"1.2.3.4.5\"{bad_number}"]),
        ("a number over 65535", ["--file-version", "1.65536"], [f"FileVersion \"1.65536\"{bad_number}"]),
        ("an empty version", ["--file-version", ""], [f"FileVersion \"\"{bad_number}"]),
        ("an empty number", ["--product-version", "1..2"], [f"ProductVersion \"1..2\"{bad_number}"]),
        ("a sign", ["--product-version", "+1"], [f"ProductVersion \"+1\"{bad_number}"]),
        ("a version through --version-string", ["--version-string", "fileversion=v2"], [f"fileversion \"v2\"{bad_number}"]),
        ("a version string without =", ["--version-string", "Comments"], ["--version-string Comments: not KEY=VALUE"]),
        ("a version string without a key", ["--version-string", "=x"], ["a version string without a key (\"=x\")"]),
        ("a key given twice", ["--file-version", "1", "--version-string", "FILEVERSION=2"],
         ["version string \"FileVersion\" is given twice (as \"FILEVERSION\")"]),
        ("an unknown level", ["--execution-level", "admin"],
         ["--execution-level admin: not asInvoker, highestAvailable or requireAdministrator"]),
        ("a level in the wrong case", ["--execution-level", "asinvoker"], ["--execution-level asinvoker: not asInvoker"]),
    ]
    if not packer.emulator:
        # Wine hands a Windows program its command line as UTF-16, so such bytes reach only the
        # native command as they are; and a Windows command line ends at 32,767 characters,
        # before version details outgrow the 65,535 bytes of a version resource.
        rows.append(("text that is not UTF-8", ["--company", "caf\udce9"], ["version string \"CompanyName\": not UTF-8 text"]))
        rows.append(("details too long", ["--version-string", f"Comments={too_long}"],
                     ["the version details take 66", "more than the 65535 a version resource holds"]))

    stub = packer.standin("standin", "win32")
    out_folder = os.path.join(work, "out")
    os.makedirs(out_folder)
    out = os.path.join(out_folder, "installer.exe")
    previous = b"the installer that was here before"
    for label, words, texts in rows:
        write(out, previous)
        os.utime(out, (1500000000, 1500000000))
        code, message = packer.brand(packer.fixture("ok.zip"), out, stub, "win32", words)
        missing = [t for t in texts if t not in message]
        ok = (code == 1 and not missing and "nothing written" in message and read(out) == previous
              and int(os.stat(out).st_mtime) == 1500000000 and os.listdir(out_folder) == ["installer.exe"])
        check(ok, f"{label}: refused, the output untouched" +
              ("" if ok else f" (exit {code}, missing {missing}: {message.strip()})"))

    # Stubs whose own resources branding cannot work on.
    branded = os.path.join(work, "branded.exe")
    packer.brand(packer.fixture("ok.zip"), branded, stub, "win32", ["--file-version", "1"])
    pe = pefile.PE(branded)
    record_type = next(e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if str(e.name) == RECORD[0])
    entry = record_type.directory.entries[0].directory.entries[0].data.struct
    damaged = bytearray(read(branded))
    damaged[pe.get_offset_from_rva(entry.OffsetToData)] ^= 0x20
    write(os.path.join(work, "damaged.exe"), damaged)
    pe = pefile.PE(stub)
    manifest = [e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if e.id == RT_MANIFEST][0]
    entry = manifest.directory.entries[0].directory.entries[0].data.struct
    at = pe.get_offset_from_rva(entry.OffsetToData)
    broken = bytearray(read(stub))
    text = bytes(broken[at:at + entry.Size])
    broken[at:at + entry.Size] = text.replace(b"</assembly>", b"</assemblx>")
    write(os.path.join(work, "broken-manifest.exe"), broken)
    for base, words, text in (
            ("damaged.exe", [], "the record of the stub's own resources (resource type PLAINSFX_STUB) is damaged"),
            ("broken-manifest.exe", ["--execution-level", "asInvoker"],
             "the stub's manifest is not well-formed XML (</assemblx> closes no open <assemblx>)")):
        write(out, previous)
        code, message = packer.brand(packer.fixture("ok.zip"), out, os.path.join(work, base), "win32", words)
        check(code == 1 and text in message and read(out) == previous,
              f"a stub {base}: refused, the output untouched ({first_line(message)})")
    code, message = packer.brand(packer.fixture("ok.zip"), out, os.path.join(work, "broken-manifest.exe"), "win32", [])
    check(code == 0, f"that stub packs without an execution level ({first_line(message)})")

    for words in (["--icon"], ["--execution-level"], ["--version-string"], ["--company"]):
        code, message = packer.run_words([packer.path(packer.fixture("ok.zip")), "-o", "x.exe", *words])
        check(code == 2 and "usage: plainsfx-pack" in message, f"usage error {words}: exit 2 with the usage")


# ---------------------------------------------------------------------------------------------
# Under Wine.

def details(args, installer, keys):
    # The shell takes a path apart by backslashes.
    path = "Z:" + os.path.abspath(installer).replace("/", "\\")
    done = subprocess.run([args.emulator, args.details, path, *keys],
                          capture_output=True, timeout=300, stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout.decode("utf-8", errors="replace").splitlines()


def check_details(args, installer, strings, ico, what):
    keys = list(strings) + ["Comments" if "Comments" not in strings else "PrivateBuild"]
    code, lines = details(args, installer, keys)
    if not check(code == 0 and lines, f"{what}: installer_details runs under "
                                      f"{os.path.basename(args.emulator)} ({code})"):
        return
    check(lines[0].startswith("version-size ") and int(lines[0].split()[1]) > 0,
          f"{what}: GetFileVersionInfoSizeA finds the version resource ({lines[0]})")
    lowered = {k.lower(): v for k, v in strings.items()}
    file_text = lowered.get("fileversion", lowered.get("productversion", "0"))
    product_text = lowered.get("productversion", lowered.get("fileversion", "0"))
    four = lambda t: ".".join((t.split(".") + ["0"] * 4)[:4])
    fixed = f"fixed feef04bd 00010000 {four(file_text)} {four(product_text)} 0000003f 00000000 00040004 00000001 00000000"
    check(fixed in lines, f"{what}: VerQueryValueA gives the fixed part ({fixed})")
    check("translation 0409 04b0" in lines, f"{what}: VerQueryValueA gives the translation 0409 04b0")
    got = {line.split(" ", 2)[1]: line.split(" ", 2)[2] if line.count(" ") > 1 else ""
           for line in lines if line.startswith("string ")}
    check(got == strings, f"{what}: VerQueryValue gives every string as given"
          + ("" if got == strings else f" ({got})"))
    ansi = {line.split(" ", 2)[1]: line.split(" ", 2)[2] if line.count(" ") > 1 else ""
            for line in lines if line.startswith("ansi ")}
    plain = {k: v for k, v in strings.items() if v.isascii()}
    check(all(ansi.get(k) == v for k, v in plain.items()),
          f"{what}: VerQueryValueA gives the ASCII ones as they are ({len(plain)})")
    check(f"missing {keys[-1]}" in lines, f"{what}: a key not given is not there")
    sizes = [(e[0] or 256, e[1] or 256, e[5]) for e, _ in icon_images(read(ico))[0]]
    check("extract 1 32x32 16x16" in lines and "shell 32x32 own" in lines,
          f"{what}: ExtractIconExA finds one icon, in 32 x 32 and 16 x 16; SHGetFileInfoA shows "
          f"it ({[l for l in lines if l.startswith(('extract', 'shell'))]})")
    images = [l for l in lines if l.startswith("image ")]
    expected = [f"image {w}x{h} {bits} {w}x{h}" for w, h, bits in sizes]
    check(f"group {len(sizes)}" in lines and images == expected,
          f"{what}: LoadImageA gives the icon in each size of the .ico file ({images})")


def part_wine(packer, args, work):
    # Windows shows a program's own icon for it: .exe files are "exefile", whose icon is "%1",
    # the file's first icon group. A Wine prefix has the second part only.
    subprocess.run([args.emulator, "reg", "add", "HKCR\\.exe", "/ve", "/d", "exefile", "/f"],
                   capture_output=True, stdin=subprocess.DEVNULL, timeout=300)
    lantern = os.path.join(args.icons, "lantern.ico")
    beside = os.path.join(os.path.dirname(os.path.abspath(args.packer)), f"plainsfx-stub-{args.arch}.exe")
    for label, stub in ((f"{args.arch} stand-in", packer.standin("standin", args.arch)),
                        (f"{args.arch} stub", beside)):
        out = os.path.join(work, f"{label.replace(' ', '-')}.exe")
        code, message = packer.brand(packer.fixture("ok.zip"), out, stub, args.arch, branding(lantern))
        if check(code == 0, f"{label}: packed with branding ({first_line(message)})"):
            check_details(args, out, STRINGS, lantern, f"branded {label}")
    if args.sample:
        found = version_of(args.sample)
        if check(found is not None, "the sample installer has a version resource (pefile)"):
            check_details(args, args.sample, found[0], args.sample_icon, "the sample installer")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("part", choices=["structure", "refusals", "wine"])
    parser.add_argument("--packer", required=True)
    parser.add_argument("--standins", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--icons", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--path-prefix", default="")
    # What pack_cli.py's packer takes too, from the same command line.
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--stub-data-folder", default="")
    parser.add_argument("--arch", choices=ARCHES)
    parser.add_argument("--details")
    parser.add_argument("--sample")
    parser.add_argument("--sample-icon")
    args = parser.parse_args()
    # Wine reads a program's command line in the locale's character set: UTF-8 here.
    os.environ["LC_ALL"] = "C.UTF-8"
    packer = Packer(args)
    if args.emulator:
        pack_cli.ensure_wine_prefix()
    with tempfile.TemporaryDirectory(prefix="plainsfx-brand-") as work:
        globals()["part_" + args.part](packer, args, work)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
