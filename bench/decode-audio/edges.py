#!/usr/bin/env python3
"""How near the notes of `zandrel-cli decode FILE -o OUT.mid` lie to the true
edges of the tones, on clean renders.

Usage: edges.py ZANDREL_CLI [--chars N] [--quick] [--no-ebook2cw] [--snr DB]

Each case: random words exported as audio (--sound tone, speed x pitch x rate x
format) and, as the truth, as a MIDI file of the same text at the same speed
with fine ticks (the audio's edges lie on the samples nearest the same times).
Files of ebook2cw (Debian) are measured against the edges of its own samples
(where their envelope stands out of the silence). Prints each
case's largest and 99th-percentile edge error and the same over all edges.
--snr adds white noise to Zandrel's renders (seeded), to see the edges where
the fine envelope is no longer trusted."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import wave

import mido
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cer import text_for  # noqa: E402

# wpm, tone Hz, rate, format, rise ms
CASES = [(w, t, r, f, 5) for w, t, r, f in (
    (5, 300, 8000, "wav"), (5, 1200, 48000, "mp3"), (10, 450, 11025, "ogg"),
    (13, 900, 22050, "wav"), (15, 600, 16000, "flac"), (20, 700, 16000, "wav"),
    (20, 700, 44100, "mp3"), (25, 300, 48000, "opus"), (30, 1000, 8000, "wav"),
    (35, 800, 44100, "ogg"), (40, 1200, 22050, "flac"), (50, 300, 16000, "wav"),
    (50, 1200, 8000, "mp3"), (50, 700, 48000, "opus"))] + [
    (20, 700, 16000, "wav", 0), (20, 700, 16000, "wav", 2), (20, 700, 16000, "wav", 10)]


def notes(path):
    """(start, end) in seconds of every note of a MIDI file, read by mido."""
    t, on, out = 0.0, None, []
    for msg in mido.MidiFile(path):
        t += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            on = t
        elif msg.type in ("note_off", "note_on") and on is not None:
            out.append((on, t))
            on = None
    return out


def true_tones(path, wpm):
    """The tones of the exporter's MIDI file at the ideal times: the file's dot
    is a whole number of ticks, the audio's edges lie on the samples nearest
    the ideal times (the dot of 1.2 / WPM seconds)."""
    tick = 0.5 / 32767  # 120 beats a minute, 32767 ticks a beat
    scale = (1.2 / wpm) / (round(1.2 / wpm / tick) * tick)
    return [(a * scale, b * scale) for a, b in notes(path)]


def sample_tones(path):
    """(start, end) in seconds of each tone of an audio file, measured on its
    envelope (the magnitude of the analytic signal, no smoothing): where it
    crosses half the tone's level, moved out by half the rise (the file's
    median 10-90 % span / 0.59, as for a raised cosine). Runs apart by less than
    2 ms are one tone, runs shorter than 10 ms (a lossy coder's echoes) none."""
    data = subprocess.run(["sox", path, "-t", "raw", "-e", "float", "-b", "32", "-c", "1", "-"],
                          check=True, capture_output=True).stdout
    rate = float(subprocess.run(["soxi", "-r", path], check=True, capture_output=True,
                                text=True).stdout)
    x = np.frombuffer(data, dtype=np.float32).astype(float)
    h = np.zeros(len(x))  # the analytic signal: the negative frequencies dropped
    h[0] = 1
    h[1:(len(x) + 1) // 2] = 2
    if len(x) % 2 == 0:
        h[len(x) // 2] = 1
    env = np.abs(np.fft.ifft(np.fft.fft(x) * h))
    env /= np.percentile(env, 99)
    loud = np.nonzero(env > 0.5)[0]
    breaks = np.nonzero(np.diff(loud) > rate * 0.002)[0]
    starts = np.concatenate(([loud[0]], loud[breaks + 1]))
    ends = np.concatenate((loud[breaks], [loud[-1]])) + 1
    runs = [(s, e) for s, e in zip(starts, ends) if e - s > rate * 0.01]

    def cross(i, step, level):
        # from inside the tone outward, the first sample below level
        while 0 <= i < len(env) and env[i] >= level:
            i += step
        return i

    spans = []
    for s, e in runs:
        spans.append(cross(s, -1, 0.9) - cross(s, -1, 0.1))
        spans.append(cross(e - 1, 1, 0.1) - cross(e - 1, 1, 0.9))
    half = np.median(spans) / 0.59 / 2
    return [((s - half) / rate, (e + half) / rate) for s, e in runs]


def errors(got, truth):
    """The edge errors (seconds) of notes against true tones, or None when the
    count differs."""
    if len(got) != len(truth):
        return None
    return np.abs(np.array(got) - np.array(truth)).ravel()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cli")
    ap.add_argument("--chars", type=int, default=150)
    ap.add_argument("--quick", action="store_true", help="the first, a middle and the last case")
    ap.add_argument("--no-ebook2cw", action="store_true")
    ap.add_argument("--snr", type=float, default=None)
    a = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="zandrel-edges-")
    every = []
    try:
        cases = CASES if not a.quick else [CASES[0], CASES[5], CASES[-4]]
        for k, (wpm, tone, rate, fmt, rise) in enumerate(cases):
            text = text_for(500 + k, a.chars)
            audio, mid, truth_mid = (os.path.join(tmp, n) for n in ("a." + fmt, "a.mid", "t.mid"))
            common = ["--wpm", str(wpm), "--"]
            noise = [] if a.snr is None else ["--snr=%g" % a.snr, "--seed", str(k + 1)]
            subprocess.run([a.cli, "export", "-o", audio, "--tone", str(tone), "--rate",
                            str(rate), "--rise", str(rise)] + noise + common + [text], check=True)
            subprocess.run([a.cli, "export", "--quiet", "-o", truth_mid, "--ppq", "32767"] +
                           common + [text], check=True)
            r = subprocess.run([a.cli, "decode", audio, "-o", mid], capture_output=True, text=True)
            ok = r.stdout.strip() == text
            e = errors(notes(mid), true_tones(truth_mid, wpm)) if r.returncode == 0 else None
            label = "%2d WPM %4d Hz %5d Hz %-4s rise %2d ms" % (wpm, tone, rate, fmt, rise)
            report(label, e, ok)
            if e is not None:
                every.append(e)
        if not a.no_ebook2cw and shutil.which("ebook2cw"):
            for args in (["-w", "25", "-f", "650"], ["-w", "15", "-f", "500", "-O"],
                         ["-w", "40", "-f", "900", "-s", "22050"], ["-w", "20", "-e", "10", "-f", "800"]):
                src = os.path.join(tmp, "eb.txt")
                text = text_for(900 + len(every), a.chars)
                with open(src, "w") as f:
                    f.write(text + "\n")
                for n in os.listdir(tmp):
                    if n.startswith("eb0"):
                        os.remove(os.path.join(tmp, n))
                subprocess.run(["ebook2cw"] + args + ["-o", os.path.join(tmp, "eb"), src], cwd=tmp,
                               capture_output=True, check=True)
                name = os.path.join(tmp, [n for n in os.listdir(tmp) if n.startswith("eb0")][0])
                # The independent reading of the samples needs a lossless copy.
                plain = os.path.join(tmp, "eb.wav")
                subprocess.run(["sox", name, plain], check=True)
                mid = os.path.join(tmp, "a.mid")
                r = subprocess.run([a.cli, "decode", name, "-o", mid], capture_output=True,
                                   text=True)
                ok = r.stdout.strip() == text
                e = errors(notes(mid), sample_tones(plain)) if r.returncode == 0 else None
                report("ebook2cw " + " ".join(args), e, ok)
                if e is not None:
                    every.append(e)
    finally:
        shutil.rmtree(tmp)
    if every:
        e = np.concatenate(every)
        print("all %d edges: max %.2f ms, p99 %.2f ms, median %.2f ms" %
              (len(e), 1000 * e.max(), 1000 * np.percentile(e, 99), 1000 * np.median(e)))


def report(label, e, ok):
    if e is None:
        print("%s  notes do not match the tones (text %s)" % (label, "ok" if ok else "wrong"),
              flush=True)
    else:
        print("%s  %4d edges  max %5.2f ms  p99 %5.2f ms  text %s" %
              (label, len(e), 1000 * e.max(), 1000 * np.percentile(e, 99), "ok" if ok else "WRONG"),
              flush=True)


if __name__ == "__main__":
    main()
