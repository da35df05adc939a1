#!/usr/bin/env python3
"""export decodes its text while it writes: a file or standard input is read in
64 KiB blocks. Characters, line endings and faults that fall on a block edge
give exactly the file (or the error) of the same text given whole as TEXT, and
a text read once from a pipe reaches standard output through a temporary file
with the same bytes."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Harness  # noqa: E402

BLOCK = 1 << 16
OLD = b"the old file\n"


def main():
    h = Harness("cli streaming")
    if h.windows:
        # The reference is the same text given as one TEXT argument of 64 KiB,
        # longer than a Windows command line may be.
        h.skip("a 64 KiB TEXT argument exceeds the Windows command line")
    tmp = tempfile.mkdtemp(prefix="zandrel-streaming-")
    try:
        def export_text(text):
            out = os.path.join(tmp, "arg.mid")
            rc, _, err = h.run(["export", "-o", out, "--", text])
            with open(out, "rb") as f:
                return rc, f.read(), err

        # (what, bytes of the input, the text it stands for)
        zhe = "\u0416".encode()  # two bytes
        emoji = "\U0001F600".encode()  # four bytes
        cases = [
            ("two-byte letter across the edge", b"E" * (BLOCK - 1) + zhe + b" SOS",
             "E" * (BLOCK - 1) + "\u0416 SOS"),
            ("four-byte character across the edge", b"T" * (BLOCK - 2) + emoji + b"E",
             "T" * (BLOCK - 2) + "\U0001F600E"),
            ("CR LF split by the edge is the final line ending", b"E" * (BLOCK - 1) + b"\r\n",
             "E" * (BLOCK - 1)),
            ("LF last in a block, more after it", b"E" * (BLOCK - 1) + b"\nT",
             "E" * (BLOCK - 1) + "\nT"),
            ("only one of two final LFs dropped", b"S" * BLOCK + b"\n\n", "S" * BLOCK + "\n"),
            ("a lone final CR stays", b"E" * 10 + b"\r", "E" * 10 + "\r"),
        ]
        for what, data, text in cases:
            rc, want, err = export_text(text)
            h.equal(rc, 0, what + ": TEXT export")
            src = os.path.join(tmp, "in.txt")
            with open(src, "wb") as f:
                f.write(data)
            for how, args, stdin in (("file", ["-i", src], b""), ("pipe", [], data)):
                out = os.path.join(tmp, "got.mid")
                rc, _, err = h.run(["export", "-o", out] + args, stdin=stdin)
                h.equal(rc, 0, "%s (%s): exit status" % (what, how))
                with open(out, "rb") as f:
                    h.check(f.read() == want, "%s (%s): same bytes as TEXT" % (what, how))
                # Standard output: a file is walked twice, a pipe spills.
                rc, got, err = h.run(["export", "-o", "-"] + args, stdin=stdin)
                h.check(rc == 0 and got == want, "%s (%s, -o -): same bytes" % (what, how), err)

        # Faults past the first block: the offset in the whole input, nothing written.
        target = os.path.join(tmp, "old.mid")
        faults = [
            ("stray continuation byte", b"E" * 70000 + b"\x80E", 70000),
            ("truncated sequence at the very end", b"E" * BLOCK + b"\xe2\x82", BLOCK),
            ("truncated sequence at the edge", b"E" * (BLOCK - 1) + b"\xd0E", BLOCK - 1),
        ]
        for what, data, offset in faults:
            for how, args, stdin in (("file", ["-i", os.path.join(tmp, "bad.txt")], b""),
                                     ("pipe", [], data)):
                with open(os.path.join(tmp, "bad.txt"), "wb") as f:
                    f.write(data)
                with open(target, "wb") as f:
                    f.write(OLD)
                rc, _, err = h.run(["export", "-o", target] + args, stdin=stdin)
                h.equal(rc, 1, "%s (%s): exit status" % (what, how))
                h.check("at byte offset %d:" % offset in err, "%s (%s): offset" % (what, how), err)
                with open(target, "rb") as f:
                    h.check(f.read() == OLD, "%s (%s): old file kept" % (what, how))
                rc, got, err = h.run(["export", "-o", "-"] + args, stdin=stdin)
                h.check(rc == 1 and got == b"", "%s (%s, -o -): nothing on stdout" % (what, how), err)

        # A long blank text is refused at its end, before the file is complete.
        with open(target, "wb") as f:
            f.write(OLD)
        rc, _, err = h.run(["export", "-o", target], stdin=b" \t" * 100000 + b"\n")
        h.equal(rc, 1, "blank text: exit status")
        h.check("Write text to Morse coding." in err, "blank text: message", err)
        with open(target, "rb") as f:
            h.check(f.read() == OLD, "blank text: old file kept")
        leftovers = [n for n in os.listdir(tmp) if n.startswith(".")]
        h.equal(leftovers, [], "no temporary file left")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    h.finish()


if __name__ == "__main__":
    main()
