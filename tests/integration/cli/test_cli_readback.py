#!/usr/bin/env python3
"""Files written by zandrel-cli, read back by mido (an independent reader):
the header, the tempo, every event and every delta as the model says; and the
golden files of tests/data reproduced byte for byte."""
import glob
import os
import shlex
import sys
import tempfile

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import morse_model as mm  # noqa: E402
from harness import Harness  # noqa: E402

# Options of zandrel-cli and the model's parameters they give.
PARAMS = [
    ([], {}),
    (["--wpm", "20"], dict(wpm=20)),  # 57.6 ticks: 58
    (["--wpm", "25"], dict(wpm=25)),  # 46.08 ticks: 46
    (["--wpm", "3", "--ppq", "75", "--bpm", "25"], dict(wpm=3, ppq=75, bpm=25)),  # 12.5: 12
    (["--wpm", "15", "--ppq", "75", "--bpm", "25"], dict(wpm=15, ppq=75, bpm=25)),  # 2.5: 2
    (["--wpm", "32", "--ppq", "96", "--bpm", "225"], dict(wpm=32, ppq=96, bpm=225)),
    (["--ppq", "1", "--bpm", "4"], dict(ppq=1, bpm=4)),  # the dot rounds below 1: 1 tick
    (["--wpm", "1", "--ppq", "32767", "--bpm", "4"], dict(wpm=1, ppq=32767, bpm=4)),
    (["--bpm", "60000000", "--ppq", "1"], dict(bpm=60000000, ppq=1)),  # tempo 1 microsecond
    (["--bpm", "4"], dict(bpm=4)),  # tempo 15000000, the most three bytes hold here
    (["--channel", "16", "--note", "0", "--velocity", "1", "--program", "0"],
     dict(channel=16, note=0, velocity=1, program=0)),
    (["--channel", "2", "--note", "C-1", "--velocity", "127", "--program", "127"],
     dict(channel=2, note=0, velocity=127, program=127)),
    (["--note", "G9"], dict(note=127)),
    (["--note", "a0"], dict(note=21)),
    (["--note", "F#5"], dict(note=78)),
]
TEXTS = ["E", "SOS", "sos", "E E", "E  E", "E#E", " E", "E ", "Hello, World!",
         "\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440", "\u0401\u0416\u042f",
         "a\U0001F600b", "1234567890 .,?!:;-/'\"()@", "\tE\t", "+E+",
         "\u00a0"]  # a no-break space is not blank: a file of silence only


def main():
    h = Harness("cli read-back")
    tmp = tempfile.mkdtemp(prefix="zandrel-readback-")
    out = os.path.join(tmp, "out.mid")

    for opts, model in PARAMS:
        for text in TEXTS:
            what = "export %s %r" % (" ".join(opts), text)
            rc, _, err = h.run(["export", "-o", out] + opts + ["--", text])
            if not h.equal(rc, 0, what + ": exit status " + err):
                continue
            mid = mido.MidiFile(out)
            ppq = model.get("ppq", 480)
            h.equal((mid.type, len(mid.tracks), mid.ticks_per_beat), (0, 1, ppq),
                    what + ": format, tracks, division")
            tempo = [m.tempo for m in mid.tracks[0] if m.type == "set_tempo"]
            h.equal(tempo, [60000000 // model.get("bpm", 120)], what + ": tempo")
            got = [(m.time, list(m.bytes())) for m in mid.tracks[0]]
            want = mm.track_events(text, **model)
            h.equal(got, want, what + ": events and deltas")
            # The same bytes through standard output (streamed in two passes).
            rc, data, err = h.run(["export", "-o", "-"] + opts + ["--", text])
            with open(out, "rb") as f:
                h.equal(data, f.read(), what + ": -o - writes the same bytes")

    # Text from a file and from standard input: one final line ending dropped.
    ref = os.path.join(tmp, "ref.mid")
    h.run(["export", "-o", ref, "SOS"])
    with open(ref, "rb") as f:
        sos = f.read()
    textfile = os.path.join(tmp, "text.txt")
    for data in (b"SOS", b"SOS\n", b"SOS\r\n"):
        with open(textfile, "wb") as f:
            f.write(data)
        rc, got, _ = h.run(["export", "-o", "-", "-i", textfile])
        h.equal(got, sos, "export -i FILE holding %r" % data)
        rc, got, _ = h.run(["export", "-o", "-"], stdin=data)
        h.equal(got, sos, "export from standard input %r" % data)
        rc, got, _ = h.run(["export", "-o", "-", "-i", "-"], stdin=data)
        h.equal(got, sos, "export -i - from standard input %r" % data)
    # The second line ending stays: it is a gap, like a space.
    rc, spaced, _ = h.run(["export", "-o", "-", "SOS "])
    rc, got, _ = h.run(["export", "-o", "-"], stdin=b"SOS\n\n")
    h.equal(got, spaced, "two line endings: one dropped, one a word gap")
    # The words of TEXT are joined by single spaces.
    rc, joined, _ = h.run(["export", "-o", "-", "SOS SOS"])
    rc, got, _ = h.run(["export", "-o", "-", "SOS", "SOS"])
    h.equal(got, joined, "TEXT words joined by one space")

    # Golden files: the command in each twin reproduces the .mid byte for byte,
    # and the twin is what mido reads from the golden.
    goldens = sorted(glob.glob(os.path.join(h.data, "cli_*.mid")))
    h.check(len(goldens) >= 5, "golden files found in %s" % h.data)
    for golden in goldens:
        twin = golden[:-4] + ".txt"
        lines, command = mm.read_twin(twin)
        name = os.path.basename(golden)
        h.equal(mm.twin_of(golden), lines, name + ": the twin matches the file")
        args = shlex.split(command)
        rc, _, err = h.run([args[0], "-o", out] + args[1:])
        h.equal(rc, 0, name + ": exit status " + err)
        with open(golden, "rb") as f, open(out, "rb") as g:
            h.equal(g.read(), f.read(), name + ": zandrel-cli %s reproduces it" % command)

    for f in os.listdir(tmp):
        os.unlink(os.path.join(tmp, f))
    os.rmdir(tmp)
    h.finish()


if __name__ == "__main__":
    main()
