#!/usr/bin/env python3
"""Character error rate of zandrel-cli decode against SNR, beside multimon-ng's
CW decoder on the same files.

Usage: cer.py ZANDREL_CLI [--out DIR] [--chars N] [--snr LIST] [--wpm N] [--tone HZ]
           [--rate HZ] [--fist PCT] [--fading DB --fading-rate HZ] [--no-multimon]
           [--drift FROM:TO] [--second DB:HZ]

--drift: the speed drifts from FROM to TO WPM over the text (the text in as
many pieces as whole speeds between, each exported at its speed, one after the
other). --second: a second signal, a different text at the same speed DB
weaker and HZ above the pitch (below when negative), added to the file
(without noise of its own; both quiet, so the noise never reaches full scale).

Each point: random words (seeded) of at least --chars characters, exported
with --snr (white noise, the key-down tone against the noise within 3 kHz),
decoded by both; CER = edit distance / length of the text sent. Writes
cer.csv and, with --plot, cer.png (plot_png.py: the Python library only)."""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile


WORDS = ("the of and to in is you that it he was for on are as with his they at be this "
         "have from or one had by word but not what all were we when your can said there use "
         "an each which she do how their if will up other about out many then them these so "
         "some her would make like him into time has look two more write go see number no way "
         "could people my than first water been call who oil its now find long down day did get "
         "come made may part over new sound take only little work know place year live me back "
         "give most very after thing our just name good sentence man think say great where help "
         "through much before line right too mean old any same tell boy follow came want show "
         "also around form three small set put end does another well large must big even such "
         "because turn here why ask went men read need land different home us move try kind hand "
         "picture again change off play spell air away animal house point page letter mother "
         "answer found study still learn should america world high every near add food between "
         "own below country plant last school father keep tree never start city earth eye light "
         "thought head under story saw left few while along might close something seem next hard "
         "open example begin life always those both paper together got group often run important "
         "until children side feet car mile night walk white sea began grow took river four carry "
         "state once book hear stop without second later miss idea enough eat face watch far "
         "radio antenna signal report copy station 73 599 qth qsl rig wx 5nn").upper().split()


def text_for(seed, chars):
    rng = random.Random(seed)
    words = []
    while len(" ".join(words)) < chars:
        words.append(rng.choice(WORDS))
    return " ".join(words)


def edit_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]


def cer(sent, got):
    got = " ".join(got.split())
    return edit_distance(sent, got) / len(sent)


def zandrel_decode(cli, path):
    r = subprocess.run([cli, "decode", path], capture_output=True, text=True, timeout=600)
    return r.stdout.strip() if r.returncode == 0 else ""


def multimon_decode(path, wpm):
    # Told the dot length, as an operator sets it; 22050 Hz as it wants; two
    # seconds of silence after the text let it finish the last word.
    dot_ms = str(int(1200 / wpm))
    raw = subprocess.run(["sox", path, "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16",
                          "-c", "1", "-", "pad", "0", "2"], check=True, capture_output=True).stdout
    out = subprocess.run(["multimon-ng", "-t", "raw", "-a", "MORSE_CW", "-q", "-d", dot_ms, "-g",
                          dot_ms, "-y", "-"], input=raw, capture_output=True, timeout=600).stdout
    return " ".join(out.decode("utf-8", "replace").split())


def read_wav(path):
    import numpy as np
    import wave
    with wave.open(path, "rb") as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float)


def write_wav(path, x, rate):
    import numpy as np
    import wave
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.clip(np.round(x), -32768, 32767).astype("<i2").tobytes())


SECOND_MAIN_VOLUME = 2  # percent of full scale


def render(a, path, args, sent, seed):
    """Exports sent to the WAV file path with the band options of a and args;
    with --drift and --second, made from pieces and mixed."""
    band = ["--tone", str(a.tone), "--rate", str(a.rate)] + args
    if a.second:
        # Quiet enough that the noise never reaches full scale (where the
        # exporter would scale tone and noise down), so the second signal
        # stays as much weaker as asked.
        band += ["--volume", "%g" % SECOND_MAIN_VOLUME]
    if a.fist > 0:
        band += ["--fist", str(a.fist)]
    if a.fading > 0:
        band += ["--fading", str(a.fading), "--fading-rate", str(a.fading_rate)]
    if not a.drift and not a.second:
        subprocess.run([a.cli, "export", "-o", path, "--wpm", str(a.wpm), "--seed", str(seed)] +
                       band + ["--", sent], check=True)
        return
    import numpy as np
    piece = path + ".piece.wav"
    speeds = [a.wpm]
    if a.drift:
        lo, hi = (int(v) for v in a.drift.split(":"))
        speeds = list(range(lo, hi + 1)) if hi >= lo else list(range(lo, hi - 1, -1))
    words = sent.split()
    parts = []
    for k, wpm in enumerate(speeds):
        chunk = words[len(words) * k // len(speeds):len(words) * (k + 1) // len(speeds)]
        if not chunk:
            continue
        subprocess.run([a.cli, "export", "-o", piece, "--wpm", str(wpm), "--seed",
                        str(seed * 100 + k)] + band + ["--", " ".join(chunk)], check=True)
        parts.append(read_wav(piece))
    x = np.concatenate(parts)
    if a.second:
        db, hz = (float(v) for v in a.second.split(":"))
        other = text_for(seed + 77777, len(sent))
        subprocess.run([a.cli, "export", "-o", piece, "--wpm", str(a.wpm), "--tone",
                        str(a.tone + hz), "--rate", str(a.rate), "--volume",
                        "%g" % (SECOND_MAIN_VOLUME * 10 ** (-db / 20)), "--", other], check=True)
        y = read_wav(piece)
        y = np.resize(y, len(x))  # as long as the first, repeated if shorter
        x = x + y
    os.remove(piece)
    write_wav(path, x, a.rate)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cli")
    ap.add_argument("--out", default=".")
    ap.add_argument("--chars", type=int, default=600)
    ap.add_argument("--snr", default="10,6,3,0,-3,-6,-8,-10,-11,-12,-13,-14,-15")
    ap.add_argument("--wpm", type=int, default=20)
    ap.add_argument("--tone", type=float, default=700)
    ap.add_argument("--rate", type=int, default=16000)
    ap.add_argument("--fist", type=float, default=0)
    ap.add_argument("--fading", type=float, default=0)
    ap.add_argument("--fading-rate", type=float, default=0.3)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--drift", default="", help="FROM:TO WPM over the text")
    ap.add_argument("--second", default="", help="DB:HZ, a second signal this much weaker, "
                    "this far above")
    ap.add_argument("--no-multimon", action="store_true")
    ap.add_argument("--plot", action="store_true")
    a = ap.parse_args()
    use_mm = not a.no_multimon and shutil.which("multimon-ng") and shutil.which("sox")
    rows = []
    tmp = tempfile.mkdtemp(prefix="zandrel-cer-")
    try:
        for k, snr in enumerate(float(s) for s in a.snr.split(",")):
            sent = text_for(a.seed * 1000 + k, a.chars)
            wav = os.path.join(tmp, "p.wav")
            render(a, wav, ["--snr", str(snr)], sent, a.seed * 1000 + k)
            z = cer(sent, zandrel_decode(a.cli, wav))
            m = cer(sent, multimon_decode(wav, a.wpm)) if use_mm else float("nan")
            rows.append((snr, len(sent), z, m))
            print("SNR %+6.1f dB  %4d chars  zandrel CER %6.2f %%  multimon-ng CER %6.2f %%" %
                  (snr, len(sent), 100 * z, 100 * m), flush=True)
    finally:
        shutil.rmtree(tmp)
    os.makedirs(a.out, exist_ok=True)
    with open(os.path.join(a.out, "cer.csv"), "w") as f:
        f.write("snr_db,chars,zandrel_cer,multimon_cer\n")
        for r in rows:
            f.write("%g,%d,%.5f,%.5f\n" % r)
    if a.plot:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from plot_png import plot
        plot(os.path.join(a.out, "cer.png"), rows)


if __name__ == "__main__":
    main()
