#!/usr/bin/env python3
"""Real failures of export: a target in a missing folder, a target that is a
folder, a full disk on standard output (/dev/full), invalid UTF-8, refused
parameters. Each exits non-zero with a message, leaves an existing file
byte-identical, and leaves no temporary file (.NAME.XXXXXX) behind."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Harness  # noqa: E402

OLD = b"the user's old file, not a MIDI file at all\n"


def leftovers(folder, name):
    return [f for f in os.listdir(folder) if f.startswith("." + name + ".")]


def main():
    h = Harness("cli failures")
    tmp = tempfile.mkdtemp(prefix="zandrel-failures-")
    target = os.path.join(tmp, "old.mid")

    # A target in a folder that does not exist.
    missing = os.path.join(tmp, "no-such-folder", "out.mid")
    rc, _, err = h.run(["export", "-o", missing, "SOS"])
    h.equal(rc, 1, "missing folder: exit status")
    h.check(h.has(err, "cannot create '%s': No such file or directory" % missing),
            "missing folder: message names the path and the reason", err)
    h.check(not os.path.exists(os.path.dirname(missing)), "missing folder: nothing created")

    # A target that is a folder.
    folder = os.path.join(tmp, "a-folder")
    os.mkdir(folder)
    with open(os.path.join(folder, "keep.txt"), "wb") as f:
        f.write(OLD)
    rc, _, err = h.run(["export", "-o", folder, "SOS"])
    h.equal(rc, 1, "target is a folder: exit status")
    h.check(h.has(err, "Is a directory"), "target is a folder: message", err)
    h.equal(sorted(os.listdir(folder)), ["keep.txt"], "target is a folder: folder unchanged")
    h.equal(leftovers(tmp, "a-folder"), [], "target is a folder: no temporary file")

    # Failures that must leave an existing target byte-identical.
    textfile = os.path.join(tmp, "bad.txt")
    with open(textfile, "wb") as f:
        f.write(b"SOS \xe2\x28\xa1 SOS\n")
    cases = [
        ("invalid UTF-8 in a file", ["-i", textfile], b"", 1, "byte offset 4"),
        ("invalid UTF-8 on standard input", [], b"SOS\xed\xa0\x80", 1, "byte offset 3"),
        ("invalid UTF-8 in TEXT", ["--", os.fsdecode(b"S\xc0\xafS")], b"", 1, "byte offset 1"),
        ("blank text", ["--", "  \t "], b"", 1, "Write text to Morse coding."),
        ("a missing input file", ["-i", os.path.join(tmp, "absent.txt")], b"", 1, "cannot open"),
        ("PPQ x BPM beyond 32 bits", ["--ppq", "32767", "--bpm", "65540", "SOS"], b"", 1,
         "too large"),
        ("a word gap beyond a variable-length quantity",
         ["--wpm", "1", "--ppq", "32767", "--bpm", "60000", "E E"], b"", 1, ""),
        ("a gap too long for 32 bits", ["--wpm", "1", "--ppq", "32767", "--bpm", "65000"],
         b"E" + b" " * 60 + b"E", 1, "too long"),
        ("a value out of range", ["--bpm", "2", "SOS"], b"", 2, "--bpm"),
    ]
    if h.windows:  # Windows arguments are UTF-16: they cannot hold invalid UTF-8
        cases = [c for c in cases if c[0] != "invalid UTF-8 in TEXT"]
    for what, args, stdin, status, message in cases:
        with open(target, "wb") as f:
            f.write(OLD)
        rc, _, err = h.run(["export", "-o", target] + args, stdin=stdin)
        h.equal(rc, status, what + ": exit status")
        h.check(message in err and err.startswith("zandrel-cli: "), what + ": message", err)
        with open(target, "rb") as f:
            h.equal(f.read(), OLD, what + ": the old file is byte-identical")
        h.equal(leftovers(tmp, "old.mid"), [], what + ": no temporary file")

    # Success replaces the old file and leaves nothing else.
    rc, _, err = h.run(["export", "-o", target, "E"])
    h.equal(rc, 0, "replace: exit status " + err)
    with open(target, "rb") as f:
        h.equal(len(f.read()), 42, "replace: the new file")
    h.equal(leftovers(tmp, "old.mid"), [], "replace: no temporary file")

    # A full disk on standard output.
    with open("/dev/full", "wb") as full:
        rc, _, err = h.run(["export", "-o", "-", "SOS"], stdout=full)
    h.equal(rc, 1, "-o - into /dev/full: exit status")
    h.check(h.has(err, "No space left on device"), "-o - into /dev/full: message", err)
    with open("/dev/full", "wb") as full:
        rc, _, err = h.run(["code", "SOS"], stdout=full)
    h.equal(rc, 1, "code into /dev/full: exit status")
    h.check(h.has(err, "No space left on device"), "code into /dev/full: message", err)

    shutil.rmtree(tmp)
    h.finish()


if __name__ == "__main__":
    main()
