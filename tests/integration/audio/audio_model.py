"""An independent model of Zandrel's Morse audio, for the audio tests: where
each tone starts and ends on the sample clock, and ways to read a rendered file
back (sox, opusdec) as numbers. It shares no code with the program."""
import os
import subprocess
import sys
import tempfile
from fractions import Fraction

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import morse_model as mm  # noqa: E402


def round_half_up(x):
    return int((x + Fraction(1, 2)).__floor__())


def units_of(text):
    """The walk of a text in dot units: a list of (is_tone, units). An audio
    file ends with a word gap: a text that ends on a character gets the 4 units
    that make its 3 a word gap."""
    out = []
    after_char = False
    for unit in mm.utf16_units(text):
        code = mm.CODE_OF.get(mm.upcase(unit))
        if code is None:
            out.append((False, 4 if after_char else 7))
            after_char = False
            continue
        for sym in code:
            out.append((True, 1 if sym == "." else 3))
            out.append((False, 1))
        out.append((False, 2))
        after_char = True
    if after_char:
        out.append((False, 4))
    return out


def schedule(text, wpm, rate):
    """The tones of a text as (first sample, end sample) and the total length in
    samples (the word gap after the last character included): every edge on the
    sample nearest its ideal time, 1.2 / WPM seconds a unit."""
    dot = Fraction(12, 10) / wpm * rate
    tones = []
    units = 0
    for tone, n in units_of(text):
        start = round_half_up(units * dot)
        units += n
        if tone:
            tones.append((start, round_half_up(units * dot)))
    return tones, round_half_up(units * dot)


def note_hz(note):
    return 440.0 * 2 ** ((note - 69) / 12)


def read_audio(path):
    """The samples of a file as floats (-1..1), and its rate and channels, as an
    independent reader sees them: sox, or opusdec for Opus."""
    if path.endswith(".opus"):
        with tempfile.TemporaryDirectory() as d:
            wav = os.path.join(d, "dec.wav")
            subprocess.run(["opusdec", "--quiet", "--force-wav", path, wav], check=True)
            return read_audio(wav)
    info = subprocess.run(["soxi", path], check=True, capture_output=True, text=True).stdout
    fields = {}
    for line in info.splitlines():
        if ":" in line:
            k, v = line.split(":", 1)
            fields[k.strip()] = v.strip()
    rate = int(float(fields["Sample Rate"]))
    channels = int(fields["Channels"])
    raw = subprocess.run(["sox", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.float32).astype(np.float64), rate, channels


def tone_frequency(samples, rate, start, end):
    """The frequency of the tone in samples[start:end], from its zero crossings
    (interpolated between samples) in the steady middle."""
    x = samples[start:end]
    s = np.sign(x)
    idx = np.nonzero((s[:-1] < 0) & (s[1:] >= 0))[0]
    if len(idx) < 3:
        return 0.0
    t = idx + x[idx] / (x[idx] - x[idx + 1])
    return (len(t) - 1) / ((t[-1] - t[0]) / rate)


def steady_tone_frequency(samples, rate, hz_guess):
    """The frequency of the longest steady tone in the samples, wherever it
    lies (a lossy codec shifts the audio by its own delay): the middle half of
    the longest stretch whose level stays above half the peak."""
    win = max(2, int(2 * rate / hz_guess))
    n = len(samples) // win
    level = np.abs(samples[: n * win]).reshape(n, win).max(axis=1)
    loud = level > 0.5 * level.max()
    best, run, best_end = 0, 0, 0
    for i, v in enumerate(loud):
        run = run + 1 if v else 0
        if run > best:
            best, best_end = run, i + 1
    start, end = (best_end - best) * win, best_end * win
    return tone_frequency(samples, rate, start + (end - start) // 4, end - (end - start) // 4)


def band_ratio_db(samples, rate, hz, half_width):
    """Energy outside hz ± half_width against the energy inside, in dB."""
    spec = np.abs(np.fft.rfft(samples)) ** 2
    freqs = np.fft.rfftfreq(len(samples), 1.0 / rate)
    inside = np.abs(freqs - hz) <= half_width
    return 10 * np.log10(spec[~inside].sum() / spec[inside].sum())


def multimon_decode(samples, rate, wpm, pad_seconds=2):
    """What multimon-ng's CW decoder reads in the samples, told the speed (its
    dot and gap length) as an operator sets a decoder; pad_seconds of silence
    after the text let it finish the last word (0: the file's own silence must)."""
    dot_ms = str(int(1200 / wpm))
    pcm = np.clip(samples, -1, 1)
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "in.raw")
        (pcm * 32767).astype("<i2").tofile(src)
        raw = subprocess.run(["sox", "-t", "raw", "-r", str(rate), "-e", "signed", "-b", "16",
                              "-c", "1", src, "-t", "raw", "-r", "22050", "-e", "signed", "-b",
                              "16", "-c", "1", "-", "pad", "0", str(pad_seconds)],
                             check=True, capture_output=True).stdout
    out = subprocess.run(["multimon-ng", "-t", "raw", "-a", "MORSE_CW", "-q", "-d", dot_ms, "-g",
                          dot_ms, "-y", "-"], input=raw, capture_output=True, timeout=120).stdout
    return " ".join(out.decode("utf-8", "replace").split())
