#!/usr/bin/env python3
"""zandrel-cli decode: a seeded round trip decode(export(text)) over random
texts, speeds (with and without Farnsworth), divisions and tempos; files that
another writer made (format 1, tracks and channels apart, running status,
tempo changes, note on with velocity 0, SMPTE division); malformed and hostile
files; and the lyrics of --lyrics read back by mido."""
import os
import random
import sys
import tempfile

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Harness  # noqa: E402

OK, FAIL = 0, 1
# Characters that decode as themselves (their code is no other's).
CODED = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,?!:;-/'\"()@"
UNCODED = "#\u00e9\u0436%*\t"  # sent as word gaps


def expected(text):
    """What decode gives back: upper case, characters without a code as gaps,
    gaps folded to one space, nothing before the first or after the last sign."""
    out = []
    for ch in text.upper():
        out.append(ch if ch in CODED else " ")
    return " ".join("".join(out).split())


def random_text(rng):
    n = rng.randint(6, 40)
    chars = []
    for _ in range(n):
        r = rng.random()
        if r < 0.15:
            chars.append(" ")
        elif r < 0.2:
            chars.append(rng.choice(UNCODED))
        else:
            ch = rng.choice(CODED)
            chars.append(ch.lower() if rng.random() < 0.3 else ch)
    return "".join(chars)


def dot_ticks(wpm, ppq, bpm):
    return max(1, round(1200 / wpm * ppq * bpm / 60000))


def char_gap_ticks(c, s, ppq, bpm):
    ta = (60 * c - 37.2 * s) / (s * c)
    return max(3 * dot_ticks(c, ppq, bpm), round(3 * ta / 19 * ppq * bpm / 60))


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def smf(fmt, division, tracks, header_len=6):
    data = b"MThd" + header_len.to_bytes(4, "big") + fmt.to_bytes(2, "big") + \
        len(tracks).to_bytes(2, "big") + division.to_bytes(2, "big") + b"\0" * (header_len - 6)
    for t in tracks:
        data += b"MTrk" + len(t).to_bytes(4, "big") + t
    return data


def tones_of(path):
    """(start, end) of every note in seconds, read by mido."""
    mid = mido.MidiFile(path)
    t, on, tones = 0.0, None, []
    for msg in mid:
        t += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            on = t
        elif msg.type in ("note_off", "note_on"):
            tones.append((on, t))
    return tones, t


def rewrite(tones, end, division, tempos, smpte=None, chords=False):
    """A format 1 file of the same rhythm: a tempo track with tempo changes,
    the notes spread over two tracks and three channels, running status, note
    off as note on with velocity 0. tempos: [(seconds, microseconds per quarter)].
    chords: every tone on both tracks, the second note starting later and ending
    at the same time (overlapping notes that make one tone)."""
    def tick_at(sec):
        if smpte:
            fps, tpf = smpte
            return round(sec * fps * tpf)
        ticks, last_sec, tempo = 0.0, 0.0, 500000
        for at, new in tempos:
            if at >= sec:
                break
            ticks += (at - last_sec) * 1e6 / tempo * division
            last_sec, tempo = at, new
        return round(ticks + (sec - last_sec) * 1e6 / tempo * division)

    tempo_track, last = b"", 0
    if not smpte:
        for at, new in tempos:
            tk = tick_at(at)
            tempo_track += vlq(tk - last) + b"\xff\x51\x03" + new.to_bytes(3, "big")
            last = tk
    tempo_track += vlq(max(0, tick_at(end) - last)) + b"\xff\x2f\x00"
    note_tracks = []
    for part in (0, 1):
        body, last, running = b"", 0, None
        for i, (a, b) in enumerate(tones):
            if i % 2 != part and not chords:
                continue
            if chords and part == 1:
                a = (a + b) / 2
            ch = (i // 2) % 3
            for tk, status, vel in ((tick_at(a), 0x90 | ch, 100), (tick_at(b), 0x90 | ch, 0)):
                body += vlq(tk - last) + (b"" if status == running else bytes([status]))
                body += bytes([60 + ch, vel])
                running, last = status, tk
        body += b"\x00\xff\x2f\x00"
        note_tracks.append(body)
    div = division if not smpte else ((256 - smpte[0]) << 8) | smpte[1]
    return smf(1, div, [tempo_track] + note_tracks)


def main():
    h = Harness("cli decode")
    rng = random.Random(11)
    with tempfile.TemporaryDirectory() as tmp:
        mid = os.path.join(tmp, "x.mid")
        # The seeded round trip.
        for case in range(80):
            text = random_text(rng)
            if not expected(text) or not set(expected(text)) - set("TMO0 "):
                continue  # no sign, or dashes only: as like dots at another speed
            wpm = rng.randint(5, 60)
            ppq = rng.choice([24, 48, 96, 120, 192, 384, 480, 960, 1000, 32767])
            bpm = rng.randint(30, 300)
            if ppq * bpm < 500 * wpm:  # keep the dot at 10 ticks or more
                bpm = (500 * wpm) // ppq + 1
            args = ["export", "--quiet", "-o", mid, "--wpm", str(wpm), "--ppq", str(ppq),
                    "--bpm", str(bpm)]
            if case % 2:
                farnsworth = rng.randint(1, wpm)
                if char_gap_ticks(wpm, farnsworth, ppq, bpm) == 7 * dot_ticks(wpm, ppq, bpm):
                    farnsworth = wpm  # a stretched gap of seven dots: as a standard word gap
                args += ["--farnsworth", str(farnsworth)]
            rc, _, err = h.run(args + ["--", text])
            if not h.equal(rc, OK, "export %r: %s" % (text, err)):
                continue
            rc, out, err = h.run(["decode", mid])
            h.equal((rc, out.decode("utf-8"), err),
                    (OK, expected(text) + "\n", ""), "round trip %r %s" % (text, args[4:]))

        # Another writer's files: tempo changes, format 1, running status, SMPTE.
        for text, farnsworth in (("CQ CQ DE ZANDREL 73", None), ("PARIS PARIS", "8"),
                                 ("HELLO, WORLD?", None)):
            args = ["export", "-o", mid, "--wpm", "20"] + (["-e", farnsworth] if farnsworth else [])
            h.run(args + [text])
            tones, end = tones_of(mid)
            for label, data in (
                    ("tempo changes", rewrite(tones, end, 960, [(0.0, 400000), (1.3, 650000),
                                                                (2.71, 300000), (4.0, 1000000)])),
                    ("SMPTE 25 fps", rewrite(tones, end, 0, [], smpte=(25, 80))),
                    ("division 7", rewrite(tones, end, 7, [(0.0, 10000)])),
                    ("overlapping notes", rewrite(tones, end, 480, [], chords=True))):
                with open(mid, "wb") as f:
                    f.write(data)
                rc, out, err = h.run(["decode", "-"], stdin=data)
                h.equal((rc, out.decode("utf-8"), err), (OK, expected(text) + "\n", ""),
                        "%s: %r" % (label, text))

        # Silence after the last note (or before the first) changes nothing, with
        # Farnsworth's stretched gaps too.
        for text, args in (("CQ CQ DE ZANDREL", ["-w", "20", "-e", "8"]),
                           ("PARIS PARIS", ["-w", "25", "-e", "10"]),
                           ("SOS", ["-w", "18", "-e", "5"]),
                           ("E T E", ["-w", "20"]), ("CQ DE K", ["-w", "30"])):
            h.run(["export", "-o", mid] + args + [text])
            tones, end = tones_of(mid)
            last = tones[-1][1]
            for before, after in ((0, 0.2), (0, 0.5), (0, 1.0), (0, 10.0), (2.0, 0.0), (3.0, 3.0)):
                moved = [(a + before, b + before) for a, b in tones]
                data = rewrite(moved, last + before + after, 480, [])
                rc, out, err = h.run(["decode", "-"], stdin=data)
                h.equal((rc, out.decode("utf-8"), err), (OK, expected(text) + "\n", ""),
                        "%r %s with %.1f s before and %.1f s after" % (text, args, before, after))

        # Long texts whose first four thousand tones and gaps say otherwise than
        # the whole file: dashes only at first (read as dots), then a dot.
        for text in ("T " * 2100 + "E", "E" * 2100 + " EE  T", "TM " * 900 + "E"):
            h.run(["export", "-o", mid, text])
            rc, out, err = h.run(["decode", mid])
            h.equal((rc, out.decode("utf-8"), err), (OK, expected(text) + "\n", ""),
                    "long text %r..." % text[:12])

        # Signs without a character are printed as their code; --extended.
        h.run(["export", "-o", mid, "--extended", "<AR> \u00e9 <sos>\u00df"])
        rc, out, _ = h.run(["decode", mid])
        h.equal(out.decode("utf-8"), "<.-.-.> \u042d <...---...><...--..>\n", "unknown signs")
        rc, out, _ = h.run(["decode", "--extended", mid])
        h.equal(out.decode("utf-8"), "+ \u00c9 <SOS>\u00df\n", "decode --extended")
        h.run(["export", "-o", mid, "--extended", "CQ <SK> <sos>"])
        rc, out, _ = h.run(["decode", "--extended", mid])
        h.equal(out.decode("utf-8"), "CQ <SK> <SOS>\n", "decode --extended: prosigns")

        # Malformed and hostile files: a clear message, exit 1, nothing printed.
        good = open(os.path.join(h.data, "cli_sos.mid"), "rb").read()
        track = good[22:]
        bad = [
            (b"", "not a Standard MIDI File"),
            (b"hello world, not MIDI", "not a Standard MIDI File"),
            (good[:30], "past the end of the file"),
            (good[:-1], "past the end of the file"),
            (good[:14], "announces 1 tracks"),
            (good[:18] + b"\x7f\xff\xff\xff" + track, "past the end of the file"),
            (smf(2, 480, [track[8:]]), "format 2"),
            (smf(0, 480, [track[8:], track[8:]]), "format 0 with 2 tracks"),
            (smf(0, 0, [track[8:]]), "division of 0"),
            (smf(0, 480, [track[8:]], header_len=3), "shorter than 6"),
            (smf(0, 480, [b"\x00\xff\x2f\x00"]), "no notes"),
            (smf(0, 480, [b""]), "empty track chunk"),
            (smf(0, 480, [b"\x00\x90\x40\x40\x40\x80\x40\x00"]), "before its End of Track"),
            (smf(0, 480, [b"\x00\x40\x40" * 1000]), "no status byte to run on"),
            (smf(0, 480, [b"\x00\x90\x40\x40" + b"\x10\x40\x00\x10\x40\x40" * 5000]),
             "before its End of Track"),  # endless running status
            (smf(0, 480, [b"\x8f\xff\xff\xff\x7f\x90\x40\x40"]), "longer than four bytes"),
            (smf(0, 480, [b"\x00\xff\x51\x02\x07\xa1\x00\xff\x2f\x00"]), "not 3 bytes"),
            (smf(0, 480, [b"\x00\xff\x01\x7f\x41\xff\x2f\x00"]), "longer than the rest"),
            (smf(0, 480, [b"\x00\xf2\x00\x00\x00\xff\x2f\x00"]), "system message"),
            (smf(0, 480, [b"\x00\x90\x40\xc0\x00\xff\x2f\x00"]), "status byte where a data"),
            # notes of 1, 2 and 5 units: no Morse rhythm
            (smf(0, 480, [b"\x00\x90\x40\x40\x40\x80\x40\x00\x40\x90\x40\x40\x81\x00\x80\x40\x00"
                          b"\x40\x90\x40\x40\x82\x40\x80\x40\x00\x00\xff\x2f\x00"]), "not Morse"),
            # a note straight after another: a gap of no length
            (smf(0, 480, [b"\x00\x90\x40\x40\x40\x80\x40\x00\x00\x90\x41\x40\x40\x80\x41\x00"
                          b"\x00\xff\x2f\x00"]), "not Morse"),
        ]
        for data, want in bad:
            with open(mid, "wb") as f:
                f.write(data)
            rc, out, err = h.run(["decode", mid])
            what = "decode of %r" % data[:40]
            h.equal(rc, FAIL, what + ": exit status")
            h.equal(out, b"", what + ": nothing printed")
            h.check(want in err and err.startswith("zandrel-cli: ") and err.count("\n") == 1,
                    what + ": message", "stderr %r lacks %r" % (err, want))
        rc, _, err = h.run(["decode", os.path.join(tmp, "missing.mid")])
        h.check(rc == FAIL and "cannot open" in err and "No such file" in err, "a missing file",
                err)

        # Lyrics: one per sign, at its first note on, read back by mido.
        for args, text, signs in ((["--lyrics"], "Sos, e\u00e9!", ["S", "o", "s", ",", "e", "!"]),
                                  (["--lyrics", "--extended", "-w", "25", "-e", "12"],
                                   "<AR> \u00e9\u00df <k", ["<AR>", "\u00e9", "\u00df", "k"])):
            rc, _, _ = h.run(["export", "--quiet", "-o", mid] + args + [text])
            got, t, lyric_at = [], 0, None
            for msg in mido.MidiFile(mid).tracks[0]:
                t += msg.time
                if msg.type == "lyrics":
                    # mido reads meta text as Latin-1; the bytes are UTF-8
                    got.append(msg.text.encode("latin-1").decode("utf-8"))
                    lyric_at = t
                elif msg.type == "note_on" and lyric_at is not None:
                    h.equal(t, lyric_at, "lyric %r at its first note on" % got[-1])
                    lyric_at = None
            h.equal(got, signs, "lyrics of %r" % text)
            # Nothing else changes: the same notes at the same times without --lyrics.
            h.run(["export", "--quiet", "-o", mid + "2"] + args[1:] + [text])
            def timed(path, keep_lyrics):
                t, out = 0, []
                for m in mido.MidiFile(path).tracks[0]:
                    t += m.time
                    if m.type != "lyrics" or keep_lyrics:
                        out.append((m.type, t))
                return out
            h.equal(timed(mid, False), timed(mid + "2", True),
                    "lyrics change nothing else: %r" % text)
    h.finish()


if __name__ == "__main__":
    main()
