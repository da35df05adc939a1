#!/usr/bin/env python3
"""export onto a full disk: a 64 KiB tmpfs mounted by the test (needs root, or
the right to mount; skipped with the reason otherwise). The write fails, the
old file stays byte-identical and no temporary file is left behind."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Harness  # noqa: E402

OLD = b"the user's old file\n" * 100


def main():
    h = Harness("cli full disk")
    if os.geteuid() != 0:
        h.skip("mounting a small tmpfs needs root")
    mnt = tempfile.mkdtemp(prefix="zandrel-fulldisk-")
    p = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mnt],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if p.returncode != 0:
        os.rmdir(mnt)
        h.skip("cannot mount a tmpfs here: " + p.stdout.decode(errors="replace").strip())
    try:
        target = os.path.join(mnt, "old.mid")
        with open(target, "wb") as f:
            f.write(OLD)
        # About 20 bytes of MIDI per character: far more than the disk holds.
        text = ("PARIS PARIS " * 2000).encode()
        for way, args, stdin in (("TEXT", ["--", text.decode()], b""),
                                 ("standard input", [], text)):
            rc, _, err = h.run(["export", "-o", target] + args, stdin=stdin)
            h.equal(rc, 1, "full disk (%s): exit status" % way)
            h.check(h.has(err, "No space left on device") and err.startswith("zandrel-cli: "),
                    "full disk (%s): message" % way, err)
            with open(target, "rb") as f:
                h.equal(f.read(), OLD, "full disk (%s): the old file is byte-identical" % way)
            h.equal(sorted(os.listdir(mnt)), ["old.mid"], "full disk (%s): no temporary file" % way)
        # A small file still fits: the disk was full only for the large one.
        rc, _, err = h.run(["export", "-o", target, "SOS"])
        h.equal(rc, 0, "small file after the failures: exit status " + err)
        h.equal(sorted(os.listdir(mnt)), ["old.mid"], "small file: nothing else left")
    finally:
        subprocess.run(["umount", mnt])
        os.rmdir(mnt)
    h.finish()


if __name__ == "__main__":
    main()
