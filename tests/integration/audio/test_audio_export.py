#!/usr/bin/env python3
"""Audio files written by zandrel-cli, read back by sox and opusdec (independent
readers): every format's length, rate and channels and the tone's frequency;
each tone's edges on the sample clock; no clicks (the energy outside the tone's
band); multimon-ng's CW decoder reads the files back to the text; bad input
leaves nothing behind."""
import os
import shutil
import struct
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from harness import Harness  # noqa: E402

h = Harness("audio_export")
for tool in ("sox", "soxi", "opusdec", "multimon-ng"):
    if shutil.which(tool) is None:
        h.skip("%s is not installed (scripts/install-deps.sh --test)" % tool)
try:
    import numpy as np  # noqa: F401
except ImportError:
    h.skip("python3-numpy is not installed (scripts/install-deps.sh --test)")
import audio_model as am  # noqa: E402

tmp = tempfile.mkdtemp(prefix="zandrel-audio-")
TEXT = "PARIS PARIS"
F5 = am.note_hz(77)  # 698.46 Hz


def export(name, args, text=TEXT):
    path = os.path.join(tmp, name)
    code, _, err = h.run(["export", "-o", path] + args + ["--", text])
    h.equal((code, err), (0, ""), "export %s %s" % (name, " ".join(args)))
    return path


# Every format: read back, its length, rate and channels, and the frequency
# of the longest steady tone within 1 Hz. MP3 adds the encoder's delay and
# padding (LAME: up to three frames).
FORMATS = [
    # file, options, rate, extra samples allowed
    ("t.wav", [], 44100, 0),
    ("t.flac", [], 44100, 0),
    ("t.ogg", [], 44100, 0),
    ("t.opus", [], 48000, 0),
    ("t.mp3", [], 44100, 3 * 1152),
    ("t22.ogg", ["--rate", "22050"], 22050, 0),
    ("t11.mp3", ["--rate", "11025"], 11025, 3 * 1152),
    ("t16.opus", ["--rate", "16000"], 16000, 0),
    ("fmt.bin", ["--format", "flac"], 44100, 0),
    ("upper.WAV", [], 44100, 0),
]
for name, args, rate, extra in FORMATS:
    path = export(name, args)
    samples, got_rate, channels = am.read_audio(path)
    tones, total = am.schedule(TEXT, 18, rate)
    h.equal((got_rate, channels), (rate, 1), "%s: rate and channels" % name)
    h.check(total <= len(samples) <= total + extra, "%s: length" % name,
            "%d samples, want %d (+%d)" % (len(samples), total, extra))
    hz = am.steady_tone_frequency(samples, rate, F5)
    h.check(abs(hz - F5) <= 1.0, "%s: tone frequency" % name, "%.3f Hz, want %.3f" % (hz, F5))

# WAV is plain PCM: format tag 1, 16-bit mono, a 44-byte header. Python's wave
# module, which reads no other kind, reads the same samples as sox.
for rate in (44100, 8000):
    path = export("plain.wav", ["--rate", str(rate)])
    with open(path, "rb") as f:
        head = f.read(44)
    riff, _, wave_fmt, fmt_size, tag, channels, got_rate = struct.unpack("<4sI8sIHHI", head[:28])
    h.equal((riff, wave_fmt, fmt_size, tag, channels, got_rate, head[36:40]),
            (b"RIFF", b"WAVEfmt ", 16, 1, 1, rate, b"data"),
            "WAV at %d Hz: a plain PCM header" % rate)
    try:
        with wave.open(path, "rb") as w:
            params = (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getcomptype())
            frames = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    except wave.Error as e:
        h.check(False, "WAV at %d Hz: read by Python's wave module" % rate, str(e))
        continue
    h.equal(params, (1, 2, rate, "NONE"), "WAV at %d Hz: read by Python's wave module" % rate)
    samples, _, _ = am.read_audio(path)
    h.check(np.array_equal(frames / 32768.0, samples),
            "WAV at %d Hz: wave and sox read the same samples" % rate)

# Every file ends with at least a word gap of silence after its last tone: 7
# dots, or the Farnsworth word gap (20 WPM at 10: 7 nineteenths of 4.14 s).
for ext in ("wav", "flac"):
    for args, text, gap in [([], "PARIS", 7 * 1.2 / 18),
                            (["-w", "20", "-e", "10"], "TEST", 7 * 4.14 / 19),
                            ([], "E E ", 7 * 1.2 / 18), ([], "E  ", 14 * 1.2 / 18)]:
        samples, rate, _ = am.read_audio(export("g." + ext, args, text))
        last = np.nonzero(samples)[0][-1] + 1
        h.check(abs((len(samples) - last) / rate - gap) <= 0.005,
                ".%s %s %r: silence after the last tone" % (ext, " ".join(args), text),
                "%.4f s, want %.4f s" % ((len(samples) - last) / rate, gap))

# --volume 100 in the lossy formats: no sample of the decoded file reaches full
# scale, at rates and tones where the encoders overshoot the most.
CLIP = [
    ("ogg", ["--rate", "44100", "--tone", "1500"]),
    ("ogg", ["--rate", "11025", "--tone", "3000"]),
    ("mp3", ["--rate", "11025", "--tone", "3500"]),
    ("mp3", ["--rate", "22050", "--tone", "2000"]),
    ("opus", ["--rate", "8000", "--tone", "1500"]),
    ("opus", ["--rate", "48000", "--tone", "3000"]),
]
for ext, args in CLIP:
    samples, _, _ = am.read_audio(export("v." + ext, ["--volume", "100", "--wpm", "25"] + args,
                                         "PARIS CQ DE K1ABC 5NN TU 73 EISH"))
    full = int(np.sum(np.abs(samples) >= 32767 / 32768))
    peak = float(np.abs(samples).max())
    h.check(full == 0 and 0.5 < peak < 0.95,
            ".%s %s at volume 100: not clipped" % (ext, " ".join(args)),
            "%d samples at full scale, peak %.3f" % (full, peak))

# --tone HZ and --note set the frequency.
for args, want in [(["--tone", "600"], 600.0), (["--note", "A4"], 440.0),
                   (["--note", "A4", "--tone", "1000.5"], 1000.5)]:
    samples, rate, _ = am.read_audio(export("f.flac", args))
    hz = am.steady_tone_frequency(samples, rate, want)
    h.check(abs(hz - want) <= 1.0, "frequency with %s" % " ".join(args), "%.3f Hz" % hz)

# The edges on the sample clock. With no rise, a tone is a sine from phase 0:
# its first sample is 0 and the next one is not; every sample outside the
# tones is exactly 0. With the raised cosine, the tone's first and last
# audible samples lie within its span, at most a few samples in (the rise's
# first samples round to 0 in 16 bits). Rates where a dot is a whole number of
# samples and where it is not (8000 Hz: 533 1/3 at 18 WPM).
EDGE_TEXT = "SOS 73 QRZ? MORSE"
for wpm in (5, 18, 40):
    for rate in (44100, 8000):
        for ext, rise in (("wav", "0"), ("flac", "5")):
            path = export("e.%s" % ext, ["--wpm", str(wpm), "--rate", str(rate), "--rise", rise],
                          EDGE_TEXT)
            samples, _, _ = am.read_audio(path)
            tones, total = am.schedule(EDGE_TEXT, wpm, rate)
            what = "edges at %d WPM, %d Hz, rise %s ms" % (wpm, rate, rise)
            if not h.equal(len(samples), total, what + ": length"):
                continue
            mask = np.zeros(total, dtype=bool)
            bad = []
            for s, e in tones:
                mask[s:e] = True
                audible = np.nonzero(samples[s:e])[0]
                first, last = s + audible[0], s + audible[-1]
                if rise == "0":
                    ok = samples[s] == 0 and first == s + 1 and last >= e - 2
                else:
                    ok = s <= first <= s + 3 and e - 4 <= last <= e - 1
                if not ok:
                    bad.append((s, e, first, last))
            h.check(not bad, what + ": every tone on its samples", "(start, end, first, last): %r"
                    % bad[:3])
            h.check(not np.any(samples[~mask]), what + ": silence between the tones is 0")

# No clicks: with the 5 ms raised cosine, the energy more than 300 Hz from the
# tone stays 50 dB below the tone's; a hard-keyed tone (no rise) splatters far
# more, which shows that the measure sees clicks.
for wpm in (18, 40):
    samples, rate, _ = am.read_audio(export("c.wav", ["--wpm", str(wpm)]))
    db = am.band_ratio_db(samples, rate, F5, 300)
    h.check(db <= -50, "click-free at %d WPM" % wpm, "outside the band: %.1f dB" % db)
    samples, rate, _ = am.read_audio(export("c.wav", ["--wpm", str(wpm), "--rise", "0"]))
    db = am.band_ratio_db(samples, rate, F5, 300)
    h.check(db > -50, "hard keying at %d WPM is seen as clicks" % wpm, "%.1f dB" % db)

# multimon-ng's CW decoder reads the tone back to the text, 12 to 30 WPM, in
# lossless and lossy files, the last character too: the file's own silence at
# the end is enough (nothing is added after it).
DECODE = [
    ("PARIS PARIS", 12, "wav"),
    ("CQ CQ DE K1ABC K", 15, "ogg"),
    ("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG", 18, "mp3"),
    ("599 TU 73", 20, "flac"),
    ("HELLO, WORLD? 1234567890", 25, "opus"),
    ("SOS SOS", 30, "wav"),
    ("the quick brown fox", 30, "ogg"),
]
for text, wpm, ext in DECODE:
    samples, rate, _ = am.read_audio(export("d." + ext, ["--wpm", str(wpm)], text))
    got = am.multimon_decode(samples, rate, wpm, pad_seconds=0)
    h.equal(got, " ".join(text.upper().split()), "decoded at %d WPM from .%s" % (wpm, ext))

# Bad input: a clear message, exit 2 for usage, 1 for a failure, and no file
# (and no temporary file) left in the folder.
BAD = [
    (["-o", "x.wav", "--format", "aiff"], 2, "unknown audio format 'aiff'"),
    (["-o", "x.xyz", "--sound", "tone"], 2, "cannot tell the audio format of"),
    (["-o", "x.mid", "--rate", "8000"], 2, "are for audio files"),
    (["-o", "x.wav", "--rate", "7999"], 2, "out of range (8000 to 192000)"),
    (["-o", "x.wav", "--rate", "192001"], 2, "out of range"),
    (["-o", "x.wav", "--rate", "44.1"], 2, "not a whole number"),
    (["-o", "x.wav", "--tone", "19"], 2, "out of range"),
    (["-o", "x.wav", "--rate", "8000", "--tone", "4000"], 2, "below half the sample rate"),
    (["-o", "x.wav", "--rise", "101"], 2, "out of range"),
    (["-o", "x.wav", "--volume", "101"], 2, "out of range"),
    (["-o", "x.opus", "--rate", "44100"], 2, "Opus cannot have a sample rate of 44100 Hz"),
    (["-o", "x.mp3", "--rate", "96000"], 2, "MP3 cannot have a sample rate of 96000 Hz"),
    (["-o", "-", "--format", "wav"], 2, "cannot be written to standard output"),
    (["-o", "x.wav", "--sound", "noise"], 2, "--sound"),
    (["-o", "no/such/dir/x.wav"], 1, "No such file or directory"),
    (["-o", "."], 1, ""),
]
bad_dir = os.path.join(tmp, "bad")
os.mkdir(bad_dir)
for args, status, message in BAD:
    code, out, err = h.run(["export"] + args + ["SOS"], cwd=bad_dir)
    h.check(code == status and message in err and err.startswith("zandrel-cli: ")
            and err.count("\n") <= 2, "refused: %s" % " ".join(args), "%d %r" % (code, err))
    h.equal(sorted(os.listdir(bad_dir)), [], "nothing left by: %s" % " ".join(args))
# A blank text writes no file either.
code, _, err = h.run(["export", "-o", "x.ogg", " "], cwd=bad_dir)
h.check(code == 1 and "Write text to Morse coding." in err, "blank text refused", err)
h.equal(sorted(os.listdir(bad_dir)), [], "nothing left by a blank text")
# Characters without a code: audio files are told and refused as MIDI files are
# (the same warning, the same --strict and --quiet), and --strict leaves no file.
code, _, midi_err = h.run(["export", "-o", "-", "CQ \u00e9"])
code, _, err = h.run(["export", "-o", "w.wav", "CQ \u00e9"], cwd=bad_dir)
h.check(code == 0 and err == midi_err and "no Morse code for '\u00e9' (U+00E9)" in err,
        "an audio file warns as a MIDI file does", "%d %r / %r" % (code, err, midi_err))
os.remove(os.path.join(bad_dir, "w.wav"))
code, _, err = h.run(["export", "-o", "w.wav", "--quiet", "CQ \u00e9"], cwd=bad_dir)
h.equal((code, err), (0, ""), "--quiet silences an audio file's warnings")
os.remove(os.path.join(bad_dir, "w.wav"))
for strict_path in ("s.wav", "s.mp3"):
    code, _, midi_err = h.run(["export", "-o", "-", "--strict", "CQ \u00e9"])
    code, _, err = h.run(["export", "-o", strict_path, "--strict", "CQ \u00e9"], cwd=bad_dir)
    h.check(code == 1 and err == midi_err and "nothing written (--strict)" in err,
            "--strict refuses %s as a MIDI file" % strict_path, "%d %r" % (code, err))
    h.equal(sorted(os.listdir(bad_dir)), [], "nothing left by --strict: %s" % strict_path)
# A failed export leaves an existing file as it was.
keep = os.path.join(bad_dir, "keep.wav")
with open(keep, "wb") as f:
    f.write(b"old")
code, _, _ = h.run(["export", "-o", keep, "--rate", "1", "SOS"])
h.check(code == 2 and open(keep, "rb").read() == b"old", "an existing file is kept")
os.remove(keep)
# MIDI options make no difference to audio (PPQ, BPM, channel), and give no error.
a = open(export("m1.wav", []), "rb").read()
b = open(export("m2.wav", ["--ppq", "96", "--bpm", "60", "--channel", "10"]), "rb").read()
h.check(a == b, "PPQ, BPM and channel leave the audio as it was")

# The progress bar: on a terminal (script gives the program one) once the
# render takes more than a moment, ending full; never on a pipe.
long_text = "PARIS " * 3000  # about 5 hours of Morse: a few seconds of work
path = os.path.join(tmp, "p.flac")
if shutil.which("script") and not h.windows:
    import shlex
    import subprocess
    cmd = " ".join(shlex.quote(a) for a in [h.cli, "export", "-o", path, long_text])
    p = subprocess.run(["script", "-qec", cmd, "/dev/null"], capture_output=True, timeout=300)
    shown = p.stdout.decode("utf-8", "replace").replace("\r", "\n")
    h.check(p.returncode == 0 and "] 100%" in shown and "[####" in shown,
            "a progress bar on a terminal, ending full", shown[-200:])
code, _, err = h.run(["export", "-o", path, long_text])
h.equal((code, err), (0, ""), "no progress bar when standard error is not a terminal")

shutil.rmtree(tmp)
h.finish()
