#!/usr/bin/env python3
"""Character error rate of zandrel-cli decode against SNR, beside multimon-ng's
CW decoder on the same files.

Usage: cer.py ZANDREL_CLI [--out DIR] [--chars N] [--snr LIST] [--wpm N] [--tone HZ]
           [--rate HZ] [--fist PCT] [--fading DB --fading-rate HZ] [--no-multimon]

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
            args = [a.cli, "export", "-o", wav, "--wpm", str(a.wpm), "--tone", str(a.tone),
                    "--rate", str(a.rate), "--snr", str(snr), "--seed", str(a.seed * 1000 + k)]
            if a.fist > 0:
                args += ["--fist", str(a.fist)]
            if a.fading > 0:
                args += ["--fading", str(a.fading), "--fading-rate", str(a.fading_rate)]
            subprocess.run(args + ["--", sent], check=True)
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
