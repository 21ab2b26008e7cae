#!/usr/bin/env python3
"""The installer stub's image as it ships, read with pefile.

  check_stub_image.py IMAGE --arch win32|win64 [--payload ZIP|FOLDER]
                      [--icon ICO] [--execution-level LEVEL] [--versioned]

Without --payload, IMAGE is the bare stub: it has no payload slot and must stay within 48 KiB.
With --payload, IMAGE is an installer whose RCDATA 1 (language neutral) holds that ZIP byte for
byte, or a ZIP of exactly that folder's files (read back with Python's zipfile). A branded
installer has, in place of the stub's, the icon of ICO (group 1 naming RT_ICON 1 and on, in US
English, the file's images byte for byte), a manifest that also asks for LEVEL, and with
--versioned a version resource (RT_VERSION 1, US English); branded, it keeps the record of the
stub's own resources (PLAINSFX_STUB 1, language neutral).
Either way: the machine and PE kind of its build, a GUI program, no time in its header (the
TimeDateStamp is 0: the link writes none, the packer keeps it), its manifest and icons (type,
name, language, size and content) and no other resource, imports from system libraries only,
marked for address-space randomisation and no-execute data with a relocation table to make
randomisation real, and no section both writable and executable.

Every check prints one line; the exit status is 1 when any failed.
"""
import argparse
import io
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, exit_status  # noqa: E402

STUB_LIMIT = 48 * 1024
RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_MANIFEST = 3, 10, 14, 24
US_ENGLISH, NEUTRAL = 1033, 0

ARCHES = {
    # arch: (machine, optional-header magic, manifest architecture)
    "win32": (0x014C, 0x10B, "X86"),
    "win64": (0x8664, 0x20B, "amd64"),
}

# What the loader takes from the system folder whatever lies beside the program.
SYSTEM_LIBRARIES = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "msvcrt.dll"}

ASSEMBLY = "{urn:schemas-microsoft-com:asm.v1}"
TRUST = "{urn:schemas-microsoft-com:asm.v3}"
RT_VERSION = 16
RECORD = ("PLAINSFX_STUB", 1, 0)
COMMON_CONTROLS_TOKEN = "6595b64144ccf1df"

# The standard 16-colour palette, as RGBQUAD (blue, green, red, 0).
STANDARD_PALETTE = bytes().join(
    bytes((b, g, r, 0))
    for r, g, b in [
        (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
        (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
        (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
        (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
    ]
)

def resources(pe):
    """{(type, name, language): bytes} for every resource with numeric identifiers; names given
    as strings appear under their string."""
    found = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in root.entries if root else []:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                key = (
                    kind.id if kind.name is None else str(kind.name),
                    name.id if name.name is None else str(name.name),
                    language.id,
                )
                found[key] = pe.get_data(data.OffsetToData, data.Size)
    return found


def check_icon_image(data, side, what):
    """A 16-colour icon image: BITMAPINFOHEADER, the standard palette, the colour bits and the
    1-bit mask, rows padded to 32 bits."""
    (header_size, width, height, planes, bits, compression) = struct.unpack_from("<IiiHHI", data)
    check((header_size, width, height, planes, bits, compression) == (40, side, 2 * side, 1, 4, 0),
          f"{what}: a {side} x {side} image of 4 bits per pixel, 1 plane, uncompressed, with its"
          f" mask (header {header_size}, {width} x {height}, {planes} plane, {bits} bits,"
          f" compression {compression})")
    check(data[40:104] == STANDARD_PALETTE, f"{what}: the standard 16-colour palette")
    colour = side * side // 2
    mask = side * ((side + 31) // 32 * 4)
    check(len(data) == 40 + 64 + colour + mask,
          f"{what}: header, palette, {colour} bytes of colour and {mask} of mask ({len(data)})")


def check_icon_group(data, icons):
    reserved, kind, count = struct.unpack_from("<HHH", data)
    check((reserved, kind, count, len(data)) == (0, 1, len(icons), 6 + 14 * len(icons)),
          f"icon group: a directory of {len(icons)} icons ({count}, {len(data)} bytes)")
    for position, (identifier, side, size) in enumerate(icons):
        if len(data) < 6 + 14 * (position + 1):
            break
        entry = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * position)
        check(entry == (side, side, 16, 0, 1, 4, size, identifier),
              f"icon group entry {position + 1}: icon {identifier}, {side} x {side}, 16 colours,"
              f" 1 plane, 4 bits, {size} bytes (found {entry})")


def check_manifest(data, architecture, level=None):
    declaration = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    check(data.startswith(declaration), "manifest: XML 1.0, UTF-8, standalone")
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        check(False, f"manifest: well-formed XML ({error})")
        return
    check(root.tag == ASSEMBLY + "assembly" and root.attrib == {"manifestVersion": "1.0"},
          f"manifest: an assembly of manifest version 1.0 in the assembly namespace ({root.tag})")
    children = [child.tag.removeprefix(ASSEMBLY) for child in root]
    expected = ["assemblyIdentity", "description", "dependency"]
    if level:
        expected.append(TRUST + "trustInfo")
    check(children == expected,
          f"manifest: {', '.join(expected)} in this order ({children})")
    if len(root) != len(expected):
        return
    if level:
        requested = root[3].find(f"{TRUST}security/{TRUST}requestedPrivileges/"
                                 f"{TRUST}requestedExecutionLevel")
        check(requested is not None and
              requested.attrib == {"level": level, "uiAccess": "false"},
              f"manifest: it asks for {level} ({None if requested is None else requested.attrib})")
    identity, description, dependency = root[:3]
    check(identity.attrib == {"version": "3.6.4.0", "processorArchitecture": architecture,
                              "name": "Zo.Quillet.Brevolt", "type": "win32"},
          f"manifest: the program's identity, for {architecture} ({identity.attrib})")
    check(description.text == "Installs the program, can be deleted when done",
          f"manifest: the description ({description.text!r})")
    inner = dependency.find(f"{ASSEMBLY}dependentAssembly/{ASSEMBLY}assemblyIdentity")
    check(len(dependency) == 1 and len(dependency[0]) == 1 and inner is not None and
          inner.attrib == {"type": "win32", "name": "Microsoft.Windows.Common-Controls",
                           "version": "6.0.0.0", "processorArchitecture": architecture,
                           "publicKeyToken": COMMON_CONTROLS_TOKEN, "language": "*"},
          "manifest: one dependency, on Common-Controls 6.0 for the same architecture"
          f" ({None if inner is None else inner.attrib})")


def check_folder_payload(data, folder):
    """RCDATA 1 is a ZIP of the folder's files, each byte for byte, and nothing else."""
    try:
        archive = zipfile.ZipFile(io.BytesIO(data))
    except zipfile.BadZipFile as error:
        check(False, f"RCDATA 1 is a ZIP archive ({error})")
        return
    names = sorted(archive.namelist())
    files = sorted(os.listdir(folder))
    check(names == files, f"RCDATA 1 holds the payload folder's files ({names})")
    for name in sorted(set(names) & set(files)):
        with open(os.path.join(folder, name), "rb") as original:
            check(archive.read(name) == original.read(), f"RCDATA 1: {name} byte for byte")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("image")
    parser.add_argument("--arch", choices=sorted(ARCHES), required=True)
    parser.add_argument("--payload", help="the ZIP that RCDATA 1 must hold, or the folder it zips")
    parser.add_argument("--icon", help="the .ico file of a branded installer")
    parser.add_argument("--execution-level", help="the level a branded installer asks for")
    parser.add_argument("--versioned", action="store_true", help="a branded installer's version")
    args = parser.parse_args()
    machine, magic, architecture = ARCHES[args.arch]

    with open(args.image, "rb") as image:
        raw = image.read()
    pe = pefile.PE(data=raw)
    header, optional = pe.FILE_HEADER, pe.OPTIONAL_HEADER

    kind = {0x10B: "PE32", 0x20B: "PE32+"}
    check((header.Machine, optional.Magic) == (machine, magic),
          f"{kind[magic]} for machine {machine:#06x}"
          f" (found {kind.get(optional.Magic, hex(optional.Magic))}, {header.Machine:#06x})")
    check(optional.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
          f"a GUI program (subsystem {optional.Subsystem})")
    # No build time: the same commit gives the same stub, and the packer keeps the header.
    check(header.TimeDateStamp == 0, f"no time in the header (TimeDateStamp {header.TimeDateStamp})")

    # Resources: exactly these, and nothing else.
    expected = {
        (RT_MANIFEST, 1, US_ENGLISH): 700 + 2 * (len(architecture) - len("X86")),
        (RT_ICON, 1, US_ENGLISH): 744,
        (RT_ICON, 2, US_ENGLISH): 296,
        (RT_GROUP_ICON, 1, US_ENGLISH): 34,
    }
    found = resources(pe)
    payload = None
    if args.payload and os.path.isdir(args.payload):
        payload = found.get((RT_RCDATA, 1, NEUTRAL), b"")
        check_folder_payload(payload, args.payload)
    elif args.payload:
        with open(args.payload, "rb") as zip_file:
            payload = zip_file.read()
        check(found.get((RT_RCDATA, 1, NEUTRAL)) == payload, "RCDATA 1 holds the payload byte for byte")
    if payload is not None:
        expected[(RT_RCDATA, 1, NEUTRAL)] = len(payload)
    icon_images = []
    if args.icon:
        with open(args.icon, "rb") as icon:
            ico = icon.read()
        for i in range(struct.unpack_from("<H", ico, 4)[0]):
            entry = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
            icon_images.append((entry[:7], ico[entry[7]:entry[7] + entry[6]]))
        del expected[(RT_ICON, 1, US_ENGLISH)], expected[(RT_ICON, 2, US_ENGLISH)]
        for i, (_, image) in enumerate(icon_images):
            expected[(RT_ICON, i + 1, US_ENGLISH)] = len(image)
        expected[(RT_GROUP_ICON, 1, US_ENGLISH)] = 6 + 14 * len(icon_images)
    if args.execution_level:
        del expected[(RT_MANIFEST, 1, US_ENGLISH)]
    if args.versioned:
        expected[(RT_VERSION, 1, US_ENGLISH)] = len(found.get((RT_VERSION, 1, US_ENGLISH), b""))
    if args.icon or args.execution_level or args.versioned:
        expected[RECORD] = len(found.get(RECORD, b""))
        check(RECORD in found, "the record of the stub's own resources")
    for key, size in expected.items():
        check(key in found and len(found[key]) == size,
              f"resource type {key[0]}, name {key[1]}, language {key[2]}: {size} bytes"
              f" ({len(found[key]) if key in found else 'missing'})")
    extra = sorted(set(found) - set(expected) - {(RT_MANIFEST, 1, US_ENGLISH)}, key=str)
    check(not extra, f"no other resources ({extra or 'none'})")
    if (RT_MANIFEST, 1, US_ENGLISH) in found:
        check_manifest(found[(RT_MANIFEST, 1, US_ENGLISH)], architecture, args.execution_level)
    else:
        check(False, "resource type 24, name 1, language 1033: the manifest (missing)")
    if args.icon:
        group = found.get((RT_GROUP_ICON, 1, US_ENGLISH), b"")
        entries = [(struct.unpack_from("<BBBBHHI", group, 6 + 14 * i),
                    struct.unpack_from("<H", group, 18 + 14 * i)[0])
                   for i in range(len(icon_images)) if len(group) >= 20 + 14 * i]
        check(entries == [(fields, i + 1) for i, (fields, _) in enumerate(icon_images)],
              f"icon group: the entries of {os.path.basename(args.icon)}, naming RT_ICON 1 to "
              f"{len(icon_images)}")
        check(all(found.get((RT_ICON, i + 1, US_ENGLISH)) == image
                  for i, (_, image) in enumerate(icon_images)),
              f"icons: the images of {os.path.basename(args.icon)} byte for byte")
    else:
        for identifier, side in ((1, 32), (2, 16)):
            if (RT_ICON, identifier, US_ENGLISH) in found:
                check_icon_image(found[(RT_ICON, identifier, US_ENGLISH)], side,
                                 f"icon {identifier}")
        if (RT_GROUP_ICON, 1, US_ENGLISH) in found:
            check_icon_group(found[(RT_GROUP_ICON, 1, US_ENGLISH)], [(1, 32, 744), (2, 16, 296)])

    # Imports: system libraries only, none delayed.
    imported = sorted(entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    check(imported and set(imported) <= SYSTEM_LIBRARIES,
          f"imports from {', '.join(sorted(SYSTEM_LIBRARIES))} only ({', '.join(imported)})")
    check(not hasattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT"), "no delay-loaded imports")

    # Hardening.
    flags = pefile.DLL_CHARACTERISTICS
    wanted = ["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"]
    if args.arch == "win64":
        wanted.append("IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA")
    for name in wanted:
        check(optional.DllCharacteristics & flags[name], f"{name.removeprefix('IMAGE_DLLCHARACTERISTICS_')} set")
    check(not header.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"],
          "relocations not stripped")
    relocations = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
    check(sum(len(block.entries) for block in relocations) > 0,
          f"a relocation table ({len(relocations)} blocks)")
    writable = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_WRITE"]
    executable = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]
    both = [s.Name.rstrip(b"\0").decode() for s in pe.sections
            if s.Characteristics & writable and s.Characteristics & executable]
    check(not both, f"no section both writable and executable ({both or 'none'})")

    if payload is None:
        check(len(raw) <= STUB_LIMIT, f"within {STUB_LIMIT} bytes ({len(raw)})")

    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
