#!/usr/bin/env python3
"""zipread extract against Info-ZIP's unzip on the real-world corpus.

Every archive in tests/fixtures/corpus that Info-ZIP extracts (its MANIFEST.tsv line says so)
is extracted by both tools into fresh folders; every file must come out byte-identical under
the same name, with the same folders and the same modification time. The exceptions below are
where this tool decides otherwise by design; even there, nothing may be written outside the
target folder.

usage: extract_like_unzip.py CORPUS_DIR ZIPREAD [--emulator PROGRAM] [--path-prefix PREFIX]
                             [--windows]
  --windows  ZIPREAD is a Windows build: it hands each name's stored bytes to the ANSI calls,
             as the installer does, so a name outside ASCII lands as those bytes read in the
             ANSI code page (Windows-1252 under Wine in the locale set here, C.UTF-8)
"""
import argparse
import csv
import os
import shutil
import stat
import subprocess
import sys
import tempfile

# Archives Info-ZIP extracts that this reader does not open or read, by design.
NOT_READ = {
    "comment-max-65535.zip": "end record beyond the last 65,535 bytes searched",
    "empty-archive-eocd-only.zip": "its only end record is at position 0",
    "multidisk-claim.zip": "disk numbers must be 0",
    "pkzip-shrunk-method1.zip": "only stored and deflated entries are read",
    "zip64-small-go.zip": "ZIP64 is not read",
    "broken-cd-offset-beyond-eof.zip": "the directory would reach past the end record",
}
# Archives whose times differ from Info-ZIP's, by design.
OTHER_TIMES = {
    # Old Unix "UX" blocks are not read; the DOS time stands.
    "macos-archive-utility-emptyfile.zip", "macos-utf8-name-no-flag.zip",
    "macos-archive-utility-macosx-dd.zip",
    # A DOS date that is not a date gives no time; the file keeps the time it was written.
    "android-apk-zipalign.apk", "office-pptx-invalid-dos-date.pptx",
    "comment-length-exceeds-file.zip",
    # The "UT" block's flags are read whatever its damaged data size says.
    "broken-bad-extra-field-length.zip",
}
# Entries zipread refuses to write (names that could leave the target folder), per archive.
REFUSED = {
    "path-traversal-dotdot.zip": 1,
    "path-traversal-inner-dotdot.zip": 1,
    "path-traversal-absolute.zip": 1,
}
# Archives whose names Info-ZIP on Linux writes differently, so only the contents are compared:
# backslashes are separators here (Info-ZIP keeps them in the names of Unix-made entries), and
# names are written as stored (Info-ZIP converts OEM names and uses Unicode path fields).
CONTENTS_ONLY = {"backslash-names-mixed-hosts.zip", "winzip-dirs-unicode-path.zip"}
# unzip restores symbolic links; zipread, for Windows, writes the link's text as a file.
LINKS_AS_FILES = {"symlink-target-dotdot.zip"}
# Both tools run in this locale: unzip writes stored UTF-8 names as they are, and Wine takes its
# ANSI code page (Windows-1252) from it and writes the names it gets in UTF-8 on this side.
LOCALE = "C.UTF-8"
ANSI_CODE_PAGE = "cp1252"


def ansi_reading(rel):
    """The name that the stored bytes `rel` (as unzip wrote them) give through the ANSI calls:
    each byte is one character of the code page; the five bytes Windows-1252 leaves undefined
    stand for the characters of the same number."""
    def character(byte):
        try:
            return bytes([byte]).decode(ANSI_CODE_PAGE)
        except UnicodeDecodeError:
            return chr(byte)
    return "".join(character(byte) for byte in os.fsencode(rel))


def tree(root):
    """{relative path: ("dir",) or ("file", bytes, mtime) or ("link", target)}."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                found[rel] = ("link", os.readlink(path).encode())
            elif os.path.isdir(path):
                found[rel] = ("dir",)
            else:
                with open(path, "rb") as f:
                    found[rel] = ("file", f.read(), int(os.stat(path).st_mtime))
    return found


def make_writable(root):
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                os.chmod(path, os.stat(path).st_mode | stat.S_IWUSR | stat.S_IXUSR)


def compare(name, ours, theirs):
    if name in CONTENTS_ONLY:
        files = lambda t: sorted(v[1] for v in t.values() if v[0] == "file")
        return [] if files(ours) == files(theirs) else ["file contents differ"]
    problems = []
    for rel, what in sorted(theirs.items()):
        mine = ours.get(rel)
        if what[0] == "link" and name in LINKS_AS_FILES:
            if mine is None or mine[0] != "file" or mine[1] != what[1]:
                problems.append(f"{rel}: not written as a file holding the link's text")
        elif mine is None:
            problems.append(f"{rel}: missing")
        elif mine[0] != what[0]:
            problems.append(f"{rel}: a {mine[0]}, unzip made a {what[0]}")
        elif what[0] == "file" and mine[1] != what[1]:
            problems.append(f"{rel}: contents differ")
        elif what[0] == "file" and mine[2] != what[2] and name not in OTHER_TIMES:
            problems.append(f"{rel}: modification time {mine[2]}, unzip {what[2]}")
    problems += [f"{rel}: not written by unzip" for rel in sorted(set(ours) - set(theirs))]
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("corpus")
    parser.add_argument("zipread")
    parser.add_argument("--emulator")
    parser.add_argument("--path-prefix", default="")
    parser.add_argument("--windows", action="store_true")
    args = parser.parse_args()
    command = ([args.emulator] if args.emulator else []) + [args.zipread]
    # unzip reads DOS times as local time.
    env = dict(os.environ, TZ="UTC", LC_ALL=LOCALE)

    with open(os.path.join(args.corpus, "MANIFEST.tsv"), newline="") as manifest:
        rows = list(csv.DictReader(manifest, delimiter="\t"))
    failures = []
    work = tempfile.mkdtemp(prefix="plainsfx-extract-")
    try:
        for row in rows:
            name = row["file"]
            if not row["unzip_extract"].startswith(("exit 0", "exit 1")):
                continue
            archive = os.path.join(os.path.abspath(args.corpus), name)
            base = os.path.join(work, name)
            ours_dir, theirs_dir = os.path.join(base, "zipread", "out"), os.path.join(base, "unzip")
            os.makedirs(os.path.dirname(ours_dir))
            subprocess.run(["unzip", "-q", "-o", archive, "-d", theirs_dir], env=env,
                           capture_output=True)
            done = subprocess.run(command + ["extract", args.path_prefix + archive,
                                             args.path_prefix + ours_dir],
                                  env=env, capture_output=True, timeout=120)
            message = done.stderr.decode(errors="replace").strip()
            refused = message.count("refused")
            problems = []
            if os.listdir(os.path.dirname(ours_dir)) not in (["out"], []):
                problems.append("wrote beside its target folder")
            if name in NOT_READ:
                if done.returncode != 1 or "ARC_" not in message:
                    problems.append(f"expected a status ({NOT_READ[name]}): {message}")
            elif refused != REFUSED.get(name, 0):
                problems.append(f"{refused} entries refused: {message}")
            elif done.returncode != (1 if refused else 0):
                problems.append(f"exit {done.returncode}: {message}")
            elif not refused:
                theirs = tree(theirs_dir)
                if args.windows:
                    theirs = {ansi_reading(rel): what for rel, what in theirs.items()}
                problems += compare(name, tree(ours_dir), theirs)
            if problems:
                failures.append(f"{name}: " + "; ".join(problems))
            else:
                verdict = ("not read: " + NOT_READ[name] if name in NOT_READ else
                           "refused as it must" if refused else "same as unzip")
                print(f"{name}: {verdict}")
            make_writable(base)
    finally:
        make_writable(work)
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL " + failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
