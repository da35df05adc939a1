#!/usr/bin/env python3
"""The best a decoder without a language model can do on cer.py's texts: the
Morse of each text on an exact grid of dots, known to the decoder (no speed,
pitch or level to find), each dot's stretch one complex sum with white
Gaussian noise at the SNR asked (in 3 kHz, 20 WPM: E/N0 of a dot = SNR x 3000 x
0.06 s), and the likeliest sequence of signs chosen by a Viterbi search over
the dot grid and the code tree (every sign equally likely). Noncoherent: each
element's carrier phase unknown (as in Zandrel's renders and ebook2cw's, which
start every element at phase 0); coherent: the phase known.

Usage: bound.py [--snr LIST] [--seeds N]   (numpy; a few minutes a point)"""
import argparse
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cer import cer, text_for  # noqa: E402

CODES = {
    'A': '.-', 'B': '-...', 'C': '-.-.', 'D': '-..', 'E': '.', 'F': '..-.', 'G': '--.',
    'H': '....', 'I': '..', 'J': '.---', 'K': '-.-', 'L': '.-..', 'M': '--', 'N': '-.',
    'O': '---', 'P': '.--.', 'Q': '--.-', 'R': '.-.', 'S': '...', 'T': '-', 'U': '..-',
    'V': '...-', 'W': '.--', 'X': '-..-', 'Y': '-.--', 'Z': '--..', '0': '-----',
    '1': '.----', '2': '..---', '3': '...--', '4': '....-', '5': '.....', '6': '-....',
    '7': '--...', '8': '---..', '9': '----.', '.': '.-.-.-', ',': '--..--', '?': '..--..',
    "'": '.----.', '!': '-.-.--', '/': '-..-.', '(': '-.--.', ')': '-.--.-', '&': '.-...',
    ':': '---...', ';': '-.-.-.', '=': '-...-', '+': '.-.-.', '-': '-....-', '_': '..--.-',
    '"': '.-..-.', '$': '...-..-', '@': '.--.-.'}
SIGN = {v: k for k, v in CODES.items()}
PREFIXES = {c[:i] for c in CODES.values() for i in range(1, len(c) + 1)}
NONE = -1e18
SNRS = [10, 6, 3, 0, -3, -6, -8, -10, -11, -12, -13, -14, -15]  # cer.py's points


def segments(text):
    """(keyed, dots) for each tone and gap of the text."""
    seg = []
    for wi, word in enumerate(text.split(' ')):
        if wi:
            seg.append((0, 7))
        for ci, c in enumerate(word):
            if ci:
                seg.append((0, 3))
            for ei, e in enumerate(CODES[c]):
                if ei:
                    seg.append((0, 1))
                seg.append((1, 1 if e == '.' else 3))
    return seg


def received(seg, esn0, rng, coherent):
    z = []
    for keyed, dots in seg:
        phase = 0.0 if coherent else rng.uniform(0, 2 * math.pi)
        z += [math.sqrt(esn0) * complex(math.cos(phase), math.sin(phase)) * keyed] * dots
    z = np.array(z)
    return z + (rng.standard_normal(len(z)) + 1j * rng.standard_normal(len(z))) / math.sqrt(2)


def log_i0(x):
    return math.log(np.i0(x)) if x < 500 else x - 0.5 * math.log(2 * math.pi * x)


def decode(z, esn0, coherent):
    n, a = len(z), math.sqrt(esn0)
    prefix = np.concatenate([[0], np.cumsum(z)])

    def tone(s, e):  # log-likelihood ratio of a tone from s to e against noise
        sz = prefix[e] - prefix[s]
        return (2 * a * sz.real if coherent else log_i0(2 * a * abs(sz))) - (e - s) * esn0

    between = [NONE] * (n + 1)  # after a gap between signs (or the start)
    word = [NONE] * (n + 1)     # after a gap between words
    between[0] = 0.0
    tones = [dict() for _ in range(n + 1)]   # code so far -> (score, code before or None)
    inside = [dict() for _ in range(n + 1)]  # after a gap inside a sign
    back_between, back_word = [None] * (n + 1), [None] * (n + 1)
    for t in range(1, n + 1):
        for dots, e in ((1, '.'), (3, '-')):
            s = t - dots
            if s < 0:
                continue
            m = tone(s, t)
            start = max(between[s], word[s])
            if start > NONE and start + m > tones[t].get(e, (NONE,))[0]:
                tones[t][e] = (start + m, None)
            for code, (g, _) in inside[s].items():
                if code + e in PREFIXES and g + m > tones[t].get(code + e, (NONE,))[0]:
                    tones[t][code + e] = (g + m, code)
        for code, (v, _) in tones[t - 1].items():
            inside[t][code] = (v, None)
        for dots, score, back in ((3, between, back_between), (7, word, back_word)):
            s = t - dots
            if s < 0:
                continue
            ends = [(v, code) for code, (v, _) in tones[s].items() if code in SIGN]
            if ends:
                score[t], back[t] = max(ends)
    _, code = max((v, c) for c, (v, _) in tones[n].items() if c in SIGN)
    out, t, kind = [SIGN[code]], n, 'tone'
    while t > 0:
        if kind == 'tone':
            _, before = tones[t][code]
            t -= 1 if code[-1] == '.' else 3
            kind = 'gap' if before is None else 'inside'
            code = before if before is not None else code
        elif kind == 'inside':
            t -= 1
            kind = 'tone'
        else:
            if between[t] >= word[t]:
                code, t = back_between[t], t - 3
            else:
                code, t = back_word[t], t - 7
                out.append(' ')
            out.append(SIGN[code])
            kind = 'tone'
    return ''.join(reversed(out))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--snr", default="-10,-11,-12")
    ap.add_argument("--seeds", type=int, default=3)
    a = ap.parse_args()
    rng = np.random.default_rng(5)
    for snr in (float(s) for s in a.snr.split(",")):
        esn0 = 10 ** (snr / 10) * 3000 * 0.06
        k = SNRS.index(snr) if snr in SNRS else 0
        for coherent in (False, True):
            errors = chars = 0
            for seed in range(1, a.seeds + 1):
                sent = text_for(seed * 1000 + k, 600)
                got = decode(received(segments(sent), esn0, rng, coherent), esn0, coherent)
                errors += cer(sent, got) * len(sent)
                chars += len(sent)
            print("SNR %+5.1f dB  %-11s  CER %5.2f %%  (%d characters, seeds 1-%d)" %
                  (snr, "coherent" if coherent else "noncoherent", 100 * errors / chars, chars,
                   a.seeds), flush=True)


if __name__ == "__main__":
    main()
