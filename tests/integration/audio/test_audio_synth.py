#!/usr/bin/env python3
"""export --sound synth: the notes rendered by the embedded synthesizer, read
back by sox. Every note's onset lies on the schedule (the same attack after
each scheduled start), the gaps are dry, and the file is as long as the text."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from harness import Harness  # noqa: E402

h = Harness("audio_synth")
if shutil.which("sox") is None:
    h.skip("sox is not installed (scripts/install-deps.sh --test)")
if not any(os.path.exists(p) for p in ("/usr/share/sounds/sf2/default-GM.sf2",
                                       "/usr/share/sounds/sf2/FluidR3_GM.sf2")):
    h.skip("no General MIDI soundfont (fluid-soundfont-gm)")
try:
    import numpy as np
except ImportError:
    h.skip("python3-numpy is not installed (scripts/install-deps.sh --test)")
import audio_model as am  # noqa: E402


def onsets(x, rate):
    """Where tones start, in samples: the steepest point of each climb of the
    RMS level (1.5 ms windows every 0.25 ms) by more than a fifth of its peak
    within 1 ms. Every note has the same attack, so that point lies at the same
    distance from each note on."""
    hop, width = rate // 4000, rate * 3 // 2000
    power = np.convolve(x * x, np.ones(width) / width, "valid")[::hop]
    env = np.sqrt(power)
    climb = env[4:] - env[:-4]
    found = []
    k = 0
    while k < len(climb):
        if climb[k] >= env.max() / 5:
            j = k + int(np.argmax(climb[k:k + 20]))
            found.append((j + 4) * hop)
            k = j + int(0.02 * rate / hop)  # tones start at least 20 ms apart here
        else:
            k += 1
    return found


tmp = tempfile.mkdtemp(prefix="zandrel-synth-")
for text, wpm, ext in [("PARIS SOS", 18, "wav"), ("TEST 5NN", 30, "flac"), ("EISH", 12, "ogg")]:
    path = os.path.join(tmp, "s." + ext)
    code, _, err = h.run(["export", "-o", path, "--sound", "synth", "--wpm", str(wpm), text])
    if not h.equal((code, err), (0, ""), "synth export %s" % text):
        continue
    x, rate, channels = am.read_audio(path)
    tones, total = am.schedule(text, wpm, rate)
    h.equal((rate, channels, len(x)), (44100, 1, total), "%s: rate, channels, length" % text)
    got = onsets(x, rate)
    if not h.equal(len(got), len(tones), "%s: one onset per tone" % text):
        continue
    lag = np.array(got) - np.array([s for s, _ in tones])
    attack = np.median(lag)
    # The same attack for every note: within 1 ms of each other, and short.
    h.check(np.all(np.abs(lag - attack) <= rate / 1000) and 0 <= attack <= rate * 0.010,
            "%s: every onset on the schedule" % text,
            "onset minus scheduled start, ms: %r" % [round(v * 1000 / rate, 2) for v in lag])
    peak = np.abs(x).max()
    h.check(0.1 < peak < 1.0, "%s: a clear level without clipping" % text, "peak %.3f" % peak)

# The synthesizer's sound is its own program: 80 unless --program says.
a = os.path.join(tmp, "a.wav")
b = os.path.join(tmp, "b.wav")
h.run(["export", "-o", a, "--sound", "synth", "E"])
h.run(["export", "-o", b, "--sound", "synth", "--program", "0", "E"])
h.check(open(a, "rb").read() != open(b, "rb").read(), "--program changes the instrument")

shutil.rmtree(tmp)
h.finish()
