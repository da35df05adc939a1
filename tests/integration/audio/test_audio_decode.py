#!/usr/bin/env python3
"""zandrel-cli decode on audio: seeded renders with band conditions across
speeds, pitches, rates and formats; the noise, fading and fist measured from
the files they make; files of an independent generator (ebook2cw); the rhythm
as MIDI with its edges on the sample clock; and bad input refused."""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

import mido

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from harness import Harness  # noqa: E402

h = Harness("audio_decode")
tmp = tempfile.mkdtemp(prefix="zandrel-decode-")


def path(name):
    return os.path.join(tmp, name)


def export(name, args, text):
    code, _, err = h.run(["export", "-o", path(name)] + args + ["--", text])
    h.equal((code, err), (0, ""), "export %s %s" % (name, " ".join(args)))
    return path(name)


def decode(args):
    code, out, err = h.run(["decode"] + args)
    return code, out.decode("utf-8", "replace"), err


def samples16(p):
    """The samples and rate of a mono 16-bit WAV file (plain or extensible)."""
    with open(p, "rb") as f:
        data = f.read()
    pos, rate = 12, 0
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if kind == b"fmt ":
            rate = struct.unpack("<I", data[pos + 12:pos + 16])[0]
        if kind == b"data":
            n = size // 2
            return list(struct.unpack("<%dh" % n, data[pos + 8:pos + 8 + 2 * n])), rate
        pos += 8 + size + (size & 1)
    raise ValueError("no data chunk in " + p)


# The decoder on its own renders: speed x pitch x rate x format, each with band
# conditions (seeded, so every run hears the same file). The text must come back.
TABLE = [
    # wpm, tone Hz, rate, format, options, text
    (5, 300, 8000, "wav", ["--snr", "20"], "PARIS 5"),
    (12, 450, 11025, "mp3", ["--snr", "6", "--fading", "6", "--fading-rate", "0.3"],
     "CQ CQ DE K1ABC K"),
    (20, 700, 16000, "flac", ["--snr=-3"], "THE QUICK BROWN FOX 1234"),
    (25, 600, 48000, "opus", ["--fist", "10", "--snr", "10"], "HELLO WORLD 73"),
    (35, 1000, 22050, "ogg", ["--snr", "10"], "RST 599 QTH BERLIN"),
    (50, 1200, 44100, "wav", ["--rise", "2"], "ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
    (18, 1500, 44100, "ogg", ["-e", "8"], "SLOW GAPS FAST SIGNS"),
    (20, 160, 8000, "flac", ["--snr", "10"], "LOW PITCH"),
]
for wpm, tone, rate, fmt, opts, text in TABLE:
    name = "t%d_%d_%d.%s" % (wpm, tone, rate, fmt)
    f = export(name, ["--wpm", str(wpm), "--tone", str(tone), "--rate", str(rate), "--seed", "7"]
               + opts, text)
    code, out, err = decode([f])
    h.equal((code, out, err), (0, text + "\n", ""), "decode %s %s" % (name, " ".join(opts)))

# Hints: --pitch and --wpm lead the search; standard input reads alike.
f = export("hint.wav", ["--wpm", "22", "--tone", "800", "--snr", "0", "--seed", "3"], "HINT TEST")
h.equal(decode([f, "--pitch", "800", "--wpm", "22"])[:2], (0, "HINT TEST\n"), "hints")
with open(f, "rb") as src:
    code, out, err = h.run(["decode", "-"], stdin=src.read())
h.equal((code, out, err), (0, b"HINT TEST\n", ""), "standard input")

# Deep noise, where the keying is decided as a sequence: the character error
# rate (edit distance over the text's length) of a few seeded renders. At
# -10 dB in 3 kHz the decoder copies a ragchew at under 4 %; at -12 dB the
# threshold's first reading of this file takes its dashes for dots (a speed a
# third of the sender's), which the sequence's likelihood must set right.
def edit_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]


def cer(args, text):
    f = export("deep.wav", ["--wpm", "20", "--tone", "700"] + args, text)
    code, out, _ = decode([f])
    return edit_distance(text, " ".join(out.split()) if code == 0 else "") / len(text)


RAGCHEW = ("CQ CQ CQ DE DL1ABC DL1ABC PSE K THE RIG IS A HOMEBREW RX AND THE ANTENNA A DIPOLE "
           "UP TEN METRES WX IS COLD 73")
errors = [cer(["--rate", "8000", "--snr=-10", "--seed", str(seed)], RAGCHEW) for seed in (1, 2, 3, 4)]
h.check(sum(errors) / len(errors) <= 0.04,
        "-10 dB: CER %s %% (at most 4 %% on average)" % ", ".join("%.1f" % (100 * e) for e in errors))
WORDS = ("BEGIN KIND THESE PLANT THREE ALONG HAD TELL NO ANOTHER ON IN SIDE MOST BACK SCHOOL IN "
         "PLACE CHILDREN THAN KEEP ONE PLANT PAGE WATCH PLANT TO TAKE OVER TURN PAPER HEAD EACH "
         "LARGE THAT FOUND UNTIL THE FEW HOME HIS HOUSE CARRY EVEN UP WHITE THE HEAD CAN KEEP "
         "RADIO MADE BACK BE HOME SAW EVEN WATCH WHERE WHERE TRY FATHER TOOK AND RADIO TWO SAID "
         "SMALL WHO CITY EVEN WITHOUT PLACE LEARN CAME OPEN THE UP SAID FEET HIS IMPORTANT SAME "
         "LAST TREE IN LIVE MADE ASK CAR DO ADD ARE SHE QSL TWO SPELL MILE OWN BEEN GET COPY ANY "
         "DAY WILL THEM IT OFF WHITE ME DIFFERENT LEARN WORLD JUST SOUND LAND STOP FROM THE TAKE")
e = cer(["--rate", "16000", "--snr=-12", "--seed", "3009"], WORDS)
h.check(e <= 0.2, "-12 dB, the speed found again: CER %.1f %% (at most 20 %%)" % (100 * e))

# The band conditions measured from the files. Noise: the file with noise is
# scale * (clean + noise); the scale found by least squares, the noise is what
# is left, its power in 3 kHz against the tone's (peak^2 / 2).
TEXT = "PARIS PARIS"
clean, rate = samples16(export("clean.wav", ["--rate", "8000", "--tone", "700"], TEXT))
with open(path("clean.wav"), "rb") as a, \
        open(export("seeded.wav", ["--rate", "8000", "--tone", "700", "--seed", "9"], TEXT),
             "rb") as b:
    h.check(a.read() == b.read(), "--seed alone leaves the file as it was")
peak = max(abs(x) for x in clean)
for snr in (10, 0, -10):
    noisy, _ = samples16(export("snr%d.wav" % snr, ["--rate", "8000", "--tone", "700",
                                                    "--snr=%d" % snr, "--seed", "11"], TEXT))
    h.equal(len(noisy), len(clean), "SNR %d: length" % snr)
    scale = sum(a * b for a, b in zip(noisy, clean)) / sum(a * a for a in clean)
    var = sum((n - scale * c) ** 2 for n, c in zip(noisy, clean)) / len(clean) / scale ** 2
    tail = noisy[-200:]  # the silence after the last sign carries noise too
    got = 10 * math.log10((peak ** 2 / 2) / (var * 3000 / (rate / 2)))
    h.check(abs(got - snr) <= 0.5, "SNR %d dB measured" % snr, "measured %.2f dB" % got)
    h.check(max(abs(x) for x in tail) > 0, "SNR %d: noise to the end of the file" % snr)
    with open(path("snr%d.wav" % snr), "rb") as a, open(export(
            "again.wav", ["--rate", "8000", "--tone", "700", "--snr=%d" % snr, "--seed", "11"],
            TEXT), "rb") as b:
        h.check(a.read() == b.read(), "SNR %d: the same seed, the same file" % snr)

# A noise peak beyond the room the scale leaves is clipped at full scale: the
# same seeded noise written as FLAC (whose encoder stops at a sample out of
# range) and as WAV gives the same samples (libsndfile scales floats to 16 bits
# by 32768 for FLAC and 32767 for WAV: one step apart), some at full scale.
PEAKS = ["--rate", "16000", "--wpm", "15", "--tone", "600", "--snr=3", "--seed", "1"]
PEAK_TEXT = "LIFE PAGE WATER HOUSE MONEY STORY NIGHT WORLD PAPER"
loud, _ = samples16(export("peaks.wav", PEAKS, PEAK_TEXT))
export("peaks.flac", PEAKS, PEAK_TEXT)
if shutil.which("sox"):
    raw = subprocess.run(["sox", path("peaks.flac"), "-t", "raw", "-e", "signed", "-b", "16",
                          "-L", "-"], capture_output=True, check=True).stdout
    flac = struct.unpack("<%dh" % (len(raw) // 2), raw)
    h.check(len(flac) == len(loud) and all(abs(a - b) <= 1 for a, b in zip(flac, loud)),
            "noise peaks: FLAC and WAV hold the same samples")
h.check(max(abs(x) for x in loud) >= 32767, "noise peaks: clipped at full scale",
        "largest %d" % max(abs(x) for x in loud))

# Fading: the tone against the clean one sinks by the depth asked, and no lower.
faded, _ = samples16(export("fade.wav", ["--rate", "8000", "--tone", "700", "--fading", "10",
                                         "--fading-rate", "2", "--seed", "4"], TEXT))
gains = [f / c for f, c in zip(faded, clean) if abs(c) > peak * 0.9]
low = 20 * math.log10(min(gains))
h.check(-10.5 <= low <= -9.0 and max(gains) <= 1.01, "fading 10 dB measured",
        "lowest %.2f dB, highest %.3f" % (low, max(gains)))


# Fist: with no rise, each tone is a run of samples that are not 0; the runs
# against the clean file's differ with a deviation near the asked share of a dot.
def runs(xs):
    out, start = [], None
    for i, x in enumerate(xs + [0, 0, 0]):
        if x != 0 and start is None:
            start = i
        if x == 0 and start is not None and all(v == 0 for v in xs[i:i + 3]):
            out.append(i - start)
            start = None
    return out


LONG = "PARIS " * 8
plain, _ = samples16(export("fist0.wav", ["--rate", "8000", "--rise", "0", "--wpm", "20"], LONG))
fisted, _ = samples16(export("fist.wav", ["--rate", "8000", "--rise", "0", "--wpm", "20",
                                          "--fist", "20", "--seed", "2"], LONG))
a, b = runs(plain), runs(fisted)
h.equal(len(a), len(b), "fist: as many tones")
dot = 0.06 * 8000
sd = math.sqrt(sum((x - y) ** 2 for x, y in zip(a, b)) / max(1, len(a))) / dot
h.check(0.14 <= sd <= 0.26, "fist 20 %: tone lengths vary by about a fifth of a dot",
        "deviation %.3f dots" % sd)

# The rhythm as MIDI: one note a tone, each edge within 2 ms of the file's.
f = export("edges.wav", ["--rate", "8000", "--rise", "0", "--wpm", "20", "--tone", "700"],
           "PARIS 73")
code, out, err = decode([f, "-o", path("edges.mid")])
h.equal((code, out, err), (0, "PARIS 73\n", ""), "decode -o: the text")
with open(path("edges.mid"), "rb") as m:
    smf = m.read()
h.equal(smf[:4], b"MThd", "decode -o: a Standard MIDI File")
division = struct.unpack(">H", smf[12:14])[0]
trk, pos, tick, notes, on = smf[22:], 0, 0, [], None
tempo = 500000
while pos < len(trk):
    delta = 0
    while True:
        byte = trk[pos]
        pos += 1
        delta = (delta << 7) | (byte & 0x7F)
        if byte < 0x80:
            break
    tick += delta
    status = trk[pos]
    if status == 0xFF:
        kind, length = trk[pos + 1], trk[pos + 2]
        if kind == 0x51:
            tempo = int.from_bytes(trk[pos + 3:pos + 6], "big")
        pos += 3 + length
    else:
        if status & 0xF0 == 0x90:
            on = tick
        else:
            notes.append((on, tick))
        pos += 3
sec = tempo / 1e6 / division
pcm, _ = samples16(f)
truth, start = [], None
for i, x in enumerate(pcm + [0] * 3):
    if x != 0 and start is None:
        start = i
    if x == 0 and start is not None and all(v == 0 for v in pcm[i:i + 3]):
        truth.append((start / 8000, i / 8000))
        start = None
h.equal(len(notes), len(truth), "decode -o: one note a tone")
worst = max((max(abs(n[0] * sec - t[0]), abs(n[1] * sec - t[1])) for n, t in zip(notes, truth)),
            default=1)
h.check(worst <= 0.002, "decode -o: edges within 2 ms", "worst %.2f ms" % (worst * 1000))
code, out, err = decode([path("edges.mid")])
h.equal((code, out), (0, "PARIS 73\n"), "decode -o: the MIDI file reads back")


def midi_tones(p):
    """(start, end) in seconds of each note of a MIDI file, read by mido."""
    t, on, out = 0.0, None, []
    for msg in mido.MidiFile(p):
        t += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            on = t
        elif msg.type in ("note_off", "note_on") and on is not None:
            out.append((on, t))
            on = None
    return out


# Every edge within 2 ms of the true one, the tones shaped by the usual rise
# (the key goes down where the rise begins): speed x pitch x rate x format
# against the exporter's MIDI file of the same text with fine ticks. That
# file's dot is a whole number of ticks, the audio's edges lie on the samples
# nearest the ideal times: its times are scaled to the ideal dot.
EDGES = [
    # wpm, tone Hz, rate, format, rise ms
    (5, 300, 8000, "wav", 5), (13, 1200, 48000, "flac", 5), (20, 700, 16000, "mp3", 5),
    (30, 450, 22050, "ogg", 10), (50, 1000, 44100, "wav", 2), (50, 600, 12000, "opus", 5),
]
TICK = 0.5 / 32767  # 120 beats a minute, 32767 ticks a beat
for wpm, tone, rate, fmt, rise in EDGES:
    text = "CQ DE K1ABC 73"
    name = "e%d_%d_%d.%s" % (wpm, tone, rate, fmt)
    f = export(name, ["--wpm", str(wpm), "--tone", str(tone), "--rate", str(rate), "--rise",
                      str(rise)], text)
    truth_mid = export(name + ".mid", ["--wpm", str(wpm), "--ppq", "32767"], text)
    code, out, err = decode([f, "-o", path("e.mid")])
    h.equal((code, out, err), (0, text + "\n", ""), "decode -o %s: the text" % name)
    scale = (1.2 / wpm) / (round(1.2 / wpm / TICK) * TICK)
    truth = [(a * scale, b * scale) for a, b in midi_tones(truth_mid)]
    notes = midi_tones(path("e.mid"))
    h.equal(len(notes), len(truth), "decode -o %s: one note a tone" % name)
    worst = max((max(abs(n[0] - t[0]), abs(n[1] - t[1])) for n, t in zip(notes, truth)),
                default=1)
    h.check(worst <= 0.002, "decode -o %s: edges within 2 ms" % name,
            "worst %.2f ms" % (worst * 1000))

# An independent generator: ebook2cw's MP3 and, with Farnsworth gaps, Ogg and
# MP3. The long text has character gaps of eleven dots, in which the tone level
# sinks: a tone that then rises past a halfway level already below it must
# start where it rises, not where the tone before it started.
if shutil.which("ebook2cw"):
    SHORT = "CQ CQ DE DJ1YFK TEST 73"
    LONG_FW = " ".join(["THEY WOULD WORD ABOUT THE NUMBER COME THEM OR PART RST USE THAT WHICH "
                        "THESE HOW HER YOU WHO INTO PEOPLE"] * 3)
    for args, out_name, text in ((["-w", "25", "-f", "650"], "eb", SHORT),
                                 (["-w", "20", "-e", "10", "-f", "800", "-O"], "ef", SHORT),
                                 (["-w", "20", "-e", "10", "-f", "800"], "el", LONG_FW)):
        src = path(out_name + ".txt")
        with open(src, "w") as t:
            t.write(text + "\n")
        subprocess.run(["ebook2cw"] + args + ["-o", path(out_name), src], cwd=tmp,
                       capture_output=True, check=True)
        name = [n for n in os.listdir(tmp) if n.startswith(out_name + "0000")][0]
        code, out, err = decode([path(name)])
        h.equal((code, out), (0, text + "\n"), "ebook2cw %s" % " ".join(args))
else:
    print("NOTE: ebook2cw is not installed; its files are not tried")

# Bad input: a message on stderr, exit 1, nothing on stdout, no file left.
with open(path("text.txt"), "w") as t:
    t.write("not audio at all\n")
with open(path("clean.wav"), "rb") as a:
    whole = a.read()
with open(path("cut.wav"), "wb") as t:
    t.write(whole[:3000])
with open(path("head.wav"), "wb") as t:
    t.write(whole[:20])
open(path("empty.wav"), "wb").close()
os.mkdir(path("folder"))
with wave.open(path("silence.wav"), "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(8000)
    w.writeframes(b"\0\0" * 8000 * 3)
noise_only = export("noise.wav", ["--rate", "8000", "--snr=-60", "--seed", "1"],
                    "NOTHING")
for name in ("text.txt", "cut.wav", "head.wav", "empty.wav", "folder", "silence.wav", "noise.wav"):
    code, out, err = decode([path(name), "-o", path("bad.mid")])
    h.check(code == 1 and out == "" and err.count("\n") == 1 and "zandrel-cli: " in err,
            "bad input %s: exit 1 with one line" % name, "status %d, stdout %r, stderr %r"
            % (code, out, err))
    h.check(not os.path.exists(path("bad.mid")), "bad input %s: no MIDI file" % name)

shutil.rmtree(tmp)
h.finish()
