#!/usr/bin/env python3
"""Morse for musicians and long texts, through zandrel-cli: --grid against a
table of note times worked out by hand, with -e and at several PPQ and BPM;
the refusals (not whole ticks, with --wpm, bad values) leaving the target as
it was; decode of grid files; --dah-note, --accent and --markers read back by
mido; audio edges on the grid; --split-minutes to MIDI and audio, and a
failure midway; the line and column of characters without a code."""
import os
import shutil
import subprocess
import sys
import tempfile

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Harness  # noqa: E402

OK, FAIL, USAGE = 0, 1, 2
OLD = b"the user's old file\n"

# The dot in ticks of each note value, by hand: 4 x PPQ / denominator, 2/3 of
# it for a triplet, 3/2 dotted. None: not a whole number of ticks.
GRID_TICKS = {
    480: {"1/4": 480, "1/8": 240, "1/16": 120, "1/32": 60, "1/64": 30,
          "1/4t": 320, "1/8t": 160, "1/16t": 80, "1/32t": 40, "1/64t": 20,
          "1/4.": 720, "1/8.": 360, "1/16.": 180, "1/32.": 90, "1/64.": 45},
    96: {"1/4": 96, "1/8": 48, "1/16": 24, "1/32": 12, "1/64": 6,
         "1/4t": 64, "1/8t": 32, "1/16t": 16, "1/32t": 8, "1/64t": 4,
         "1/4.": 144, "1/8.": 72, "1/16.": 36, "1/32.": 18, "1/64.": 9},
    100: {"1/4": 100, "1/8": 50, "1/16": 25, "1/32": None, "1/64": None,
          "1/4t": None, "1/8t": None, "1/16t": None, "1/32t": None, "1/64t": None,
          "1/4.": 150, "1/8.": 75, "1/16.": None, "1/32.": None, "1/64.": None},
}

# "ET E" in dots: E at 0-1; the character gap 3; T at 4-7; the word gap 7; E
# at 14-15; the character gap 3 before End of Track at 18.
ET_E = ([(0, 1), (4, 7), (14, 15)], 18)


def notes(path):
    """(on tick, off tick, note, velocity of the note on) of every note, and
    the tick of End of Track."""
    t, on, out, end = 0, {}, [], None
    for m in mido.MidiFile(path).tracks[0]:
        t += m.time
        if m.type == "note_on" and m.velocity > 0:
            on[m.note] = (t, m.velocity)
        elif m.type in ("note_off", "note_on"):
            start, vel = on.pop(m.note)
            out.append((start, t, m.note, vel))
        elif m.type == "end_of_track":
            end = t
    return out, end


def meta(path, kind):
    """(tick, text) of each meta event of a kind, the text as UTF-8."""
    t, out = 0, []
    for m in mido.MidiFile(path).tracks[0]:
        t += m.time
        if m.type == kind:
            out.append((t, m.text.encode("latin-1").decode("utf-8")))
    return out


def read_wav(path):
    """The 16-bit mono samples and the rate of a WAV file (its format tag may
    be the extensible one, which the wave module does not read)."""
    with open(path, "rb") as f:
        raw = f.read()
    at, rate, data = 12, None, b""
    while at + 8 <= len(raw):
        kind, size = raw[at:at + 4], int.from_bytes(raw[at + 4:at + 8], "little")
        if kind == b"fmt ":
            rate = int.from_bytes(raw[at + 12:at + 16], "little")
        elif kind == b"data":
            data = raw[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    samples = [int.from_bytes(data[i:i + 2], "little", signed=True)
               for i in range(0, len(data), 2)]
    return samples, rate


def tone_spans(samples):
    """(first, last) sample index of each run of non-zero samples, with runs
    apart by fewer than 3 zeros joined (a sine crosses zero)."""
    spans, start, last = [], None, None
    for i, s in enumerate(samples):
        if s != 0:
            if start is None:
                start = i
            elif i - last > 3:
                spans.append((start, last))
                start = i
            last = i
    if start is not None:
        spans.append((start, last))
    return spans


def main():
    h = Harness("cli music")
    tmp = tempfile.mkdtemp(prefix="zandrel-music-")
    mid = os.path.join(tmp, "out.mid")

    # --grid: every note value at several PPQ (the ticks do not depend on the
    # tempo, which only sets the file's tempo event), against the table.
    for ppq, table in GRID_TICKS.items():
        for value, dot in table.items():
            for bpm in (120, 97):
                what = "--grid %s --ppq %d --bpm %d" % (value, ppq, bpm)
                with open(mid, "wb") as f:
                    f.write(OLD)
                rc, _, err = h.run(["export", "-o", mid, "--grid", value, "--ppq", str(ppq),
                                    "--bpm", str(bpm), "ET E"])
                if dot is None:
                    h.check(rc == USAGE and ("--grid: %s is not a whole number of ticks at "
                                             "--ppq %d" % (value, ppq)) in err,
                            what + ": refused", err)
                    with open(mid, "rb") as f:
                        h.equal(f.read(), OLD, what + ": the target is untouched")
                    continue
                if not h.equal((rc, err), (OK, ""), what):
                    continue
                got, end = notes(mid)
                want = [(a * dot, b * dot, 77, 100) for a, b in ET_E[0]]
                h.equal((got, end), (want, ET_E[1] * dot), what + ": note times")
                tempo = [m.tempo for m in mido.MidiFile(mid).tracks[0] if m.type == "set_tempo"]
                h.equal(tempo, [60000000 // bpm], what + ": tempo")
                # decode reads the file back to its text.
                rc, out, err = h.run(["decode", mid])
                h.equal((rc, out), (OK, b"ET E\n"), what + ": decode")

    # -e with --grid: the gaps stretched by the effective-speed rule with the
    # grid's speed (1/16 at 120 BPM: a dot of 125 ms, 9.6 WPM), rounded up to
    # whole dots. -e 5: ta = (60 x 9.6 - 37.2 x 5) / (5 x 9.6) = 8.125 s; the
    # character gap 3/19 of it, 1.2829 s = 10.26 dots: 11; the word gap 7/19,
    # 2.9934 s = 23.95 dots: 24. -e 9: ta = 2.7917 s: 3.53 dots: 4, 8.23: 9.
    for e, c, w in ((5, 11, 24), (9, 4, 9)):
        rc, _, err = h.run(["export", "-o", mid, "--grid", "1/16", "-e", str(e), "EE E"])
        h.equal((rc, err), (OK, ""), "--grid 1/16 -e %d" % e)
        got, end = notes(mid)
        d = 120
        second = 1 + c
        third = second + 1 + w
        want = [(0, d, 77, 100), (second * d, (second + 1) * d, 77, 100),
                (third * d, (third + 1) * d, 77, 100)]
        h.equal((got, end), (want, (third + 1 + c) * d), "--grid 1/16 -e %d: note times" % e)
        rc, out, _ = h.run(["decode", mid])
        h.equal(out, b"EE E\n", "--grid 1/16 -e %d: decode" % e)

    # code --timing on the grid: ticks and the playback's milliseconds.
    rc, out, err = h.run(["code", "--timing", "--grid", "1/8t", "--bpm", "90", "ET E"])
    # 1/8t at 90 BPM: 2/3 of an 8th of 1/3 s = 222.2 ms and 160 ticks; 18 dots.
    h.check(rc == OK and b"length in a file: 2880 ticks" in out and
            b"length in playback: 4000 ms" in out, "code --timing --grid 1/8t", repr(out) + err)
    rc, out, err = h.run(["code", "--timing", "--grid", "1/16t", "--bpm", "120", "ET"])
    # 1/16t at 120 BPM: 83.33 ms; "ET" 10 dots: 833 ms (rounded once, at the end).
    h.check(rc == OK and b"length in a file: 800 ticks" in out and
            b"length in playback: 833 ms" in out, "code --timing --grid 1/16t", repr(out) + err)

    # Refusals: a usage error, nothing written, the target as it was.
    for args, want in ((["--grid", "1/16", "--wpm", "20"], "--grid and --wpm"),
                       (["--grid", "1/12"], "'1/12' is not a note value"),
                       (["--grid", "1/16x"], "is not a note value"),
                       (["--grid", "16"], "is not a note value"),
                       (["--grid", "1/16", "-e", "10"], "--farnsworth: 10 is out of range"),
                       (["--dah-note", "H5"], "is not a note"),
                       (["--dah-note", "128"], "out of range"),
                       (["--accent", "0"], "out of range"),
                       (["--accent", "128"], "out of range"),
                       (["--accent", "loud"], "not a whole number"),
                       (["--split-minutes", "0"], "out of range")):
        with open(mid, "wb") as f:
            f.write(OLD)
        rc, out, err = h.run(["export", "-o", mid] + args + ["SOS"])
        what = "export " + " ".join(args)
        h.check(rc == USAGE and want in err and err.startswith("zandrel-cli: "), what, err)
        with open(mid, "rb") as f:
            h.equal(f.read(), OLD, what + ": the target is untouched")
    rc, out, err = h.run(["export", "-o", "-", "--split-minutes", "2", "SOS"])
    h.check(rc == USAGE and "several files" in err and out == b"", "--split-minutes -o -", err)
    rc, _, err = h.run(["play", "--grid", "1/16", "-w", "20", "SOS"])
    h.check(rc == USAGE and "--grid and --wpm" in err, "play --grid with --wpm", err)
    rc, _, err = h.run(["code", "--timing", "--grid", "1/64", "--ppq", "8", "SOS"])
    h.check(rc == USAGE and "--ppq 8" in err, "code --timing --grid not whole", err)

    # --dah-note and --accent: the exact events, read back by mido. "AN": A is
    # dot dash, N dash dot; at 18 WPM a dot is 64 ticks.
    rc, _, err = h.run(["export", "-o", mid, "--dah-note", "D5", "--accent", "120", "AN"])
    h.equal((rc, err), (OK, ""), "export --dah-note D5 --accent 120")
    got, end = notes(mid)
    d = 64
    h.equal(got, [(0, d, 77, 120), (2 * d, 5 * d, 74, 100),
                  (8 * d, 11 * d, 74, 120), (12 * d, 13 * d, 77, 100)],
            "--dah-note D5 --accent 120: notes and velocities")
    h.equal(end, 16 * d, "--dah-note --accent: End of Track")
    rc, out, _ = h.run(["decode", mid])
    h.equal(out, b"AN\n", "--dah-note --accent: decode")
    # Each alone, and a dah note given as a number.
    rc, _, _ = h.run(["export", "-o", mid, "--dah-note", "60", "T"])
    h.equal(notes(mid)[0], [(0, 3 * d, 60, 100)], "--dah-note 60")
    rc, _, _ = h.run(["export", "-o", mid, "--accent", "1", "EE"])
    h.equal(notes(mid)[0], [(0, d, 77, 1), (4 * d, 5 * d, 77, 1)], "--accent 1: each E is first")

    # --markers: each word as written at its first note on; with --lyrics too;
    # nothing else changes.
    text = "Wie gehts, \u00e9t\u00e9?  \U0001F600 ok \u00e9"
    plain = os.path.join(tmp, "plain.mid")
    h.run(["export", "--quiet", "-o", plain, text])
    for extra in ([], ["--lyrics"]):
        rc, _, err = h.run(["export", "--quiet", "-o", mid, "--markers"] + extra + [text])
        what = "--markers " + " ".join(extra)
        h.equal((rc, err), (OK, ""), what)
        starts = [a for a, _, _, _ in notes(mid)[0]]
        # "été?" starts with an uncoded é: its marker is at the t; the emoji
        # has no code and no note: no marker; the last é neither.
        markers = meta(mid, "marker")
        h.equal([m[1] for m in markers], ["Wie", "gehts,", "\u00e9t\u00e9?", "ok"],
                what + ": the words")
        h.check(all(t in starts for t, _ in markers), what + ": at note ons", repr(markers))
        h.equal(markers[0][0], 0, what + ": the first word at 0")
        h.equal(notes(mid), notes(plain), what + ": the notes unchanged")
        if extra:
            lyrics = meta(mid, "lyrics")
            h.equal(len(lyrics), len("Wiegehts,t?ok"), what + ": the lyrics kept")
            # At the same tick the marker comes before the lyric.
            order = [m.type for m in mido.MidiFile(mid).tracks[0] if m.type in ("marker", "lyrics")]
            h.equal(order[:2], ["marker", "lyrics"], what + ": the marker first")
    # The marker of "gehts," is at the note on of its g, after the 3 + 2 + 1
    # notes of W, i and e.
    markers = meta(mid, "marker")
    h.equal(markers[1][0], notes(mid)[0][6][0], "--markers: gehts, at the note on of its g")
    rc, _, err = h.run(["export", "-o", os.path.join(tmp, "m.wav"), "--markers", "SOS"])
    h.check(rc == USAGE and "--markers: an audio file has no markers" in err, "--markers to audio",
            err)

    audio = h.run(["export", "-o", os.path.join(tmp, "probe.wav"), "E"])[0] == OK

    # Audio on the grid: every tone starts and ends within a sample of its
    # grid line. 1/16t at 100 BPM: a dot of 0.1 s, 4410 samples at 44100 Hz;
    # without a rise the tone starts at phase 0 (its first sample 0) and its
    # second sample is already far from 0.
    if audio:
        wav = os.path.join(tmp, "grid.wav")
        rc, _, err = h.run(["export", "-o", wav, "--grid", "1/16t", "--bpm", "100", "--rise", "0",
                            "ET E"])
        h.equal((rc, err), (OK, ""), "export grid.wav")
        samples, rate = read_wav(wav)
        dot = 60.0 / 100 / 4 * 2 / 3 * rate  # 4410 samples
        spans = tone_spans(samples)
        want = [(round(a * dot), round(b * dot)) for a, b in ET_E[0]]
        h.equal(len(spans), len(want), "grid.wav: three tones")
        for (first, last), (a, b) in zip(spans, want):
            h.check(abs(first - 1 - a) <= 1 and abs(last + 1 - b) <= 1,
                    "grid.wav: tone on the grid", "tone %d..%d, grid %d..%d" % (first, last, a, b))
        # An audio file ends with the rest of a word gap (4 dots) after the text.
        want_len = round((ET_E[1] + 4) * dot)
        h.check(abs(len(samples) - want_len) <= 1, "grid.wav: length",
                "%d samples, want %d" % (len(samples), want_len))

    # --split-minutes: 1/64 at 600 BPM is a dot of 6.25 ms (30 ticks), so a
    # minute is 9600 dots and "PARIS " 50: 192 words a minute. 450 words make
    # three files, each ending at the first word gap after a minute.
    words = ["W%d" % i if i % 50 == 0 else "PARIS" for i in range(450)]
    text = " ".join(words)
    book = os.path.join(tmp, "book.mid")
    rc, _, err = h.run(["export", "-o", book, "--grid", "1/64", "--bpm", "600",
                        "--split-minutes", "1", text])
    h.equal((rc, err), (OK, ""), "--split-minutes to MIDI")
    names = sorted(n for n in os.listdir(tmp) if n.startswith("book"))
    h.equal(names, ["book-001.mid", "book-002.mid", "book-003.mid"], "--split-minutes: names")
    decoded = []
    for i, n in enumerate(names):
        path = os.path.join(tmp, n)
        rc, out, err = h.run(["decode", path])
        decoded.append(out.decode().strip())
        got, end = notes(path)
        seconds = end * 6.25e-3 / 30
        if i < len(names) - 1:
            # Past a minute, by less than the longest word with the gap
            # before it (W150: 70 dots, 0.4375 s).
            h.check(60 <= seconds < 60 + 0.4375, "%s: a minute and part of a word" % n,
                    "%.3f s" % seconds)
        h.equal(got[0][0], 0, "%s: starts at its word" % n)
    h.equal(" ".join(decoded), text, "--split-minutes: the set decodes to the text")
    h.check(all(not p.startswith(" ") and not p.endswith(" ") for p in decoded),
            "--split-minutes: never inside a word", repr([p[:10] for p in decoded]))

    # A short text makes one file of the set.
    rc, _, err = h.run(["export", "-o", os.path.join(tmp, "short.mid"), "--split-minutes", "5",
                        "SOS"])
    h.check(rc == OK and os.path.exists(os.path.join(tmp, "short-001.mid")),
            "--split-minutes: a short text", err)

    # A failure midway: book-002 cannot be replaced (a folder of that name).
    # book-001 is complete and named in the message; nothing half-written.
    fail = os.path.join(tmp, "fail")
    os.mkdir(fail)
    os.mkdir(os.path.join(fail, "book-002.mid"))
    rc, _, err = h.run(["export", "-o", os.path.join(fail, "book.mid"), "--grid", "1/64",
                        "--bpm", "600", "--split-minutes", "1", text])
    h.check(rc == FAIL and "book-002.mid" in err and "completed before it" in err and
            "book-001.mid" in err and err.count("\n") == 1, "--split-minutes: failure midway",
            err)
    h.equal(sorted(os.listdir(fail)), ["book-001.mid", "book-002.mid"],
            "--split-minutes failure: no temporary file, nothing after it")
    with open(os.path.join(fail, "book-001.mid"), "rb") as f, \
            open(os.path.join(tmp, "book-001.mid"), "rb") as g:
        h.equal(f.read(), g.read(), "--split-minutes failure: the first file complete")

    # A full folder midway, where the test may mount one (root): the first
    # file fits, the second does not.
    if os.geteuid() == 0:
        mnt = tempfile.mkdtemp(prefix="zandrel-music-full-")
        size = os.path.getsize(os.path.join(tmp, "book-001.mid"))
        p = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % (size * 3 // 2 // 1024 + 8),
                            "tmpfs", mnt], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if p.returncode == 0:
            try:
                rc, _, err = h.run(["export", "-o", os.path.join(mnt, "book.mid"), "--grid",
                                    "1/64", "--bpm", "600", "--split-minutes", "1", text])
                h.check(rc == FAIL and h.has(err, "No space left on device") and
                        # Windows joins the part's name with its own separator.
                        "completed before it: '%s'" % os.path.join(mnt, "book-001.mid")
                        in err.replace("\\", "/"),
                        "--split-minutes: a full folder midway", err)
                h.equal(sorted(os.listdir(mnt)), ["book-001.mid"],
                        "--split-minutes full folder: only the completed file")
            finally:
                subprocess.run(["umount", mnt])
                os.rmdir(mnt)

    # To audio: the same cuts, each file as long as its MIDI twin (a sample)
    # and the rest of a word gap (4 dots of 30 ticks) that ends an audio file.
    if audio:
        rc, _, err = h.run(["export", "-o", os.path.join(tmp, "book.wav"), "--grid", "1/64",
                            "--bpm", "600", "--split-minutes", "1", text])
        h.equal((rc, err), (OK, ""), "--split-minutes to WAV")
        wavs = sorted(n for n in os.listdir(tmp) if n.startswith("book") and n.endswith(".wav"))
        h.equal(wavs, ["book-001.wav", "book-002.wav", "book-003.wav"], "WAV set: names")
        for w, m in zip(wavs, names):
            samples, rate = read_wav(os.path.join(tmp, w))
            end = notes(os.path.join(tmp, m))[1]
            want = (end + 4 * 30) / 30 * 6.25e-3 * rate
            h.check(abs(len(samples) - want) <= 1, "%s: as long as %s" % (w, m),
                    "%d samples, want %.1f" % (len(samples), want))

    # Characters without a code: line and column in a text of several lines,
    # the character's place in a text of one (the final line feed ends it).
    src = os.path.join(tmp, "text.txt")
    for data, want in (
            ("ab\ncd\nef g\u00e9h \u00e9\n".encode(),
             "zandrel-cli: warning: no Morse code for '\u00e9' (U+00E9), 2 times, first at line "
             "3, column 5; sent as a word gap\n"),
            ("x\r\n\U0001F600\u00e9# #\n".encode(),
             "zandrel-cli: warning: no Morse code for '\U0001F600' (U+1F600), 1 time, first at "
             "line 2, column 1; sent as a word gap\n"),
            ("ab \u00e9\n".encode(),
             "zandrel-cli: warning: no Morse code for '\u00e9' (U+00E9), 1 time, first at "
             "character 4; sent as a word gap\n")):
        with open(src, "wb") as f:
            f.write(data)
        for cmd in (["export", "-o", mid], ["code"]):
            rc, _, err = h.run(cmd + ["-i", src])
            h.check(rc == OK and err.startswith(want), "%s warning for %r" % (cmd[0], data),
                    err)
    # --strict names the line and column too.
    with open(src, "wb") as f:
        f.write("ab\ncd\u00e9\n".encode())
    rc, _, err = h.run(["export", "--strict", "-o", mid, "-i", src])
    h.check(rc == FAIL and "first at line 2, column 3" in err, "--strict: line and column", err)

    shutil.rmtree(tmp)
    h.finish()


if __name__ == "__main__":
    main()
