#!/usr/bin/env python3
"""Seeded round trip over random texts: the notes that mido reads back from
zandrel-cli's file, decoded by the Morse table, give the upper-cased text with
every run of gaps as one word break; and every gap has its exact length.

The seed is printed; ZANDREL_SEED=N repeats a run, ZANDREL_CASES=N sets its size."""
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import morse_model as mm  # noqa: E402
from harness import Harness  # noqa: E402

LATIN = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
CYRILLIC = "".join(chr(c) for c in range(0x0410, 0x0450)) + "\u0401\u0451"
PUNCTUATION = ".,?!:;-/'\"()@#+&*%$=_[]{}<>~`^|\\"
GAPS = [" ", " ", " ", "\t", "\u00a0", "\u3000"]
ASTRAL = ["\U0001F600", "\U0001D11E", "\U00010348", "\U0010FFFD"]

PARAMS = [([], {}), (["--wpm", "25", "--ppq", "96", "--bpm", "100"], dict(wpm=25, ppq=96, bpm=100)),
          (["--wpm", "7", "--ppq", "1000", "--bpm", "33"], dict(wpm=7, ppq=1000, bpm=33))]


def random_text(rng):
    pools = [LATIN, CYRILLIC, PUNCTUATION]
    out = []
    for _ in range(rng.randint(1, 40)):
        r = rng.random()
        if r < 0.6:
            out.append(rng.choice(rng.choice(pools)))
        elif r < 0.9:
            out.append(rng.choice(GAPS))
        else:
            out.append(rng.choice(ASTRAL))
    text = "".join(out)
    # Text that is blank once trimmed is refused by design; keep one letter.
    return text if text.strip(" \t") else text + "E"


def expected(text):
    """Upper-cased, each character as its code, every run of gaps one break:
    a list of words, each a list of codes. Also the units of silence before
    the first tone, between tones, and after the last."""
    words, word = [], []
    for unit in mm.utf16_units(text):
        code = mm.CODE_OF.get(mm.upcase(unit))
        if code is None:
            if word:
                words.append(word)
            word = []
        else:
            word.append(code)
    if word:
        words.append(word)
    return words


def silences(text):
    """The silence before each tone and after the last, in dot units, by the
    walk: 1 inside a character, 3 between characters, 7 per gap after one."""
    out, pending, after_char = [], 0, False
    for unit in mm.utf16_units(text):
        code = mm.CODE_OF.get(mm.upcase(unit))
        if code is None:
            pending += 4 if after_char else 7
            after_char = False
            continue
        for sym in code:
            out.append(pending)
            pending = 1
        pending += 2
        after_char = True
    out.append(pending)
    return out


def decode(tones, end, dot):
    """Notes back to words of codes, by the lengths: a 1-dot tone is ".", a
    3-dot tone "-"; a silence of 1 dot joins symbols, 3 dots ends a
    character, 7 or more a word. Also the silences in dot units."""
    words, word, code = [], [], ""
    gaps, last_end = [], 0
    for start, stop in tones:
        gap = start - last_end
        gaps.append(gap // dot if gap % dot == 0 else gap / dot)
        if code and gap >= 3 * dot:
            word.append(code)
            code = ""
        if word and gap >= 7 * dot:
            words.append(word)
            word = []
        length = stop - start
        code += "." if length == dot else "-" if length == 3 * dot else "?"
        last_end = stop
    if code:
        word.append(code)
    if word:
        words.append(word)
    tail = end - last_end
    gaps.append(tail // dot if tail % dot == 0 else tail / dot)
    return words, gaps


def main():
    h = Harness("cli round trip")
    seed = int(os.environ.get("ZANDREL_SEED", "20240611"))
    cases = int(os.environ.get("ZANDREL_CASES", "150"))
    print("seed %d, %d texts (repeat with ZANDREL_SEED=%d)" % (seed, cases, seed))
    rng = random.Random(seed)
    tmp = tempfile.mkdtemp(prefix="zandrel-roundtrip-")
    out = os.path.join(tmp, "out.mid")
    textfile = os.path.join(tmp, "text.txt")

    for i in range(cases):
        text = random_text(rng)
        opts, model = PARAMS[i % len(PARAMS)]
        way = i % 3
        if way == 0:  # TEXT argument
            rc, _, err = h.run(["export", "-o", out] + opts + ["--", text])
        elif way == 1:  # a file, with a final line ending that is dropped
            with open(textfile, "wb") as f:
                f.write(text.encode("utf-8") + rng.choice([b"", b"\n", b"\r\n"]))
            rc, _, err = h.run(["export", "-o", out, "-i", textfile] + opts)
        else:  # standard input
            rc, _, err = h.run(["export", "-o", out] + opts, stdin=text.encode("utf-8") + b"\n")
        what = "text %d %r (%s)" % (i, text, ["argument", "file", "stdin"][way])
        if not h.equal(rc, 0, what + ": exit status " + err):
            continue
        dot = mm.dot_ticks(**model) if model else mm.dot_ticks(18, 480, 120)
        tones, end = mm.decode_notes(out)
        words, gaps = decode(tones, end, dot)
        want = expected(text)
        as_text = lambda ws: " ".join("".join(mm.CHAR_OF.get(c, "?") for c in w) for w in ws)
        h.equal(as_text(words), as_text(want), what + ": decoded text")
        h.equal(words, want, what + ": codes")
        h.equal(gaps, silences(text), what + ": every silence, in dots")

    for f in os.listdir(tmp):
        os.unlink(os.path.join(tmp, f))
    os.rmdir(tmp)
    h.finish()


if __name__ == "__main__":
    main()
