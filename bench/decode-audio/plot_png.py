#!/usr/bin/env python3
"""A small PNG line plot of CER against SNR with the Python library only
(zlib): axes, grid, one line per decoder, tick labels and a legend in a 3x5
pixel font, scaled up."""
import math
import struct
import zlib

FONT = {  # 3x5, rows top to bottom, 3 bits each
    "0": "111101101101111", "1": "010110010010111", "2": "111001111100111",
    "3": "111001111001111", "4": "101101111001001", "5": "111100111001111",
    "6": "111100111101111", "7": "111001010010010", "8": "111101111101111",
    "9": "111101111001111", "-": "000000111000000", "+": "000010111010000",
    "%": "101001010100101", ".": "000000000000010", " ": "000000000000000",
    "A": "010101111101101", "B": "110101110101110", "C": "011100100100011",
    "D": "110101101101110", "E": "111100110100111", "G": "011100101101011",
    "I": "111010010010111", "L": "100100100100111", "M": "101111111101101",
    "N": "110101101101101", "O": "010101101101010", "R": "110101110101101",
    "S": "011100010001110", "T": "111010010010010", "U": "101101101101111",
    "W": "101101111111101", "Z": "111001010100111", "P": "110101110100100",
    "F": "111100110100100", "H": "101101111101101", "K": "101101110101101",
    "V": "101101101101010", "Y": "101101010010010", "(": "010100100100010",
    ")": "010001001001010", "/": "001001010100100", ",": "000000000010100",
}


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = bytearray(b"\xff" * (w * h * 3))

    def dot(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 3
            self.px[i:i + 3] = bytes(c)

    def line(self, x0, y0, x1, y1, c, width=1):
        n = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for k in range(n + 1):
            x = x0 + (x1 - x0) * k / n
            y = y0 + (y1 - y0) * k / n
            for dx in range(-(width // 2), width - width // 2):
                for dy in range(-(width // 2), width - width // 2):
                    self.dot(int(round(x)) + dx, int(round(y)) + dy, c)

    def text(self, x, y, s, c=(0, 0, 0), scale=2):
        for ch in s.upper():
            bits = FONT.get(ch, FONT[" "])
            for r in range(5):
                for q in range(3):
                    if bits[r * 3 + q] == "1":
                        for a in range(scale):
                            for b in range(scale):
                                self.dot(x + q * scale + a, y + r * scale + b, c)
            x += 4 * scale

    def save(self, path):
        raw = b"".join(b"\0" + bytes(self.px[y * self.w * 3:(y + 1) * self.w * 3])
                       for y in range(self.h))

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data +
                    struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
        png = (b"\x89PNG\r\n\x1a\n" +
               chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0)) +
               chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
        with open(path, "wb") as f:
            f.write(png)


def plot(path, rows):
    """rows: (snr dB, chars, zandrel CER, multimon CER); CER on a log scale
    from 0.1 % to 100 % (0 drawn at the bottom)."""
    W, H, L, R, T, B = 760, 480, 80, 20, 50, 60
    cv = Canvas(W, H)
    snrs = [r[0] for r in rows]
    x_lo, x_hi = min(snrs), max(snrs)

    def X(s):
        return L + (s - x_lo) / (x_hi - x_lo or 1) * (W - L - R)

    def Y(cer):
        v = min(max(cer * 100, 0.1), 100)
        return T + (2 - math.log10(v)) / 3 * (H - T - B)
    grey, black = (215, 215, 215), (0, 0, 0)
    for p in (0.1, 1, 10, 100):
        y = int(Y(p / 100))
        cv.line(L, y, W - R, y, grey)
        cv.text(8, y - 5, ("%g%%" % p))
    cv.line(L, int(Y(0.02)), W - R, int(Y(0.02)), (250, 200, 200))  # the 2 % target
    cv.text(W - R - 120, int(Y(0.02)) - 14, "2% TARGET", (200, 60, 60))
    s = math.ceil(x_lo)
    while s <= x_hi:
        if int(s) % 5 == 0:
            x = int(X(s))
            cv.line(x, T, x, H - B, grey)
            cv.text(x - 8, H - B + 8, "%+d" % s if s else "0")
        s += 1
    cv.line(L, T, L, H - B, black)
    cv.line(L, H - B, W - R, H - B, black)
    cv.text(L + 150, H - 24, "SNR IN 3 KHZ (DB), 20 WPM, 700 HZ")
    cv.text(L, 14, "CHARACTER ERROR RATE (CER)")
    for idx, color, name in ((2, (20, 90, 200), "ZANDREL"), (3, (220, 120, 20), "MULTIMON-NG")):
        pts = [(X(r[0]), Y(r[idx])) for r in rows if r[idx] == r[idx]]
        for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
            cv.line(x0, y0, x1, y1, color, 3)
        for x, y in pts:
            cv.line(x - 3, y, x + 3, y, color, 5)
        ly = 14 + (idx - 2) * 16
        cv.line(W - 260, ly + 5, W - 230, ly + 5, color, 3)
        cv.text(W - 220, ly, name, color)
    cv.save(path)


if __name__ == "__main__":
    import csv
    import sys
    with open(sys.argv[1]) as f:
        rows = [(float(r["snr_db"]), int(r["chars"]), float(r["zandrel_cer"]),
                 float(r["multimon_cer"])) for r in csv.DictReader(f)]
    plot(sys.argv[2], rows)
