#!/usr/bin/env python3
"""The character error rate of `zandrel-cli decode` on files of an independent
generator, Debian's ebook2cw (run as a black box), with and without Farnsworth
spacing: six texts of about 600 characters of common words, one per setting.

Usage: ebook2cw_cer.py ZANDREL_CLI [DECODE OPTIONS...]
"""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cer import edit_distance  # noqa: E402

WORDS = ("THE OF AND TO IN IS YOU THAT IT HE WAS FOR ON ARE AS WITH HIS THEY AT BE THIS HAVE FROM "
         "OR ONE HAD BY WORD BUT NOT WHAT ALL WERE WE WHEN YOUR CAN SAID THERE USE AN EACH WHICH "
         "SHE DO HOW THEIR IF WILL UP OTHER ABOUT OUT MANY THEN THEM THESE SO SOME HER WOULD MAKE "
         "LIKE HIM INTO TIME HAS LOOK TWO MORE WRITE GO SEE NUMBER NO WAY COULD PEOPLE MY THAN "
         "FIRST WATER BEEN CALL WHO OIL ITS NOW FIND LONG DOWN DAY DID GET COME MADE MAY PART "
         "RADIO ANTENNA QTH RST 599 73 CQ DE").split()

# ebook2cw's options: speed, Farnsworth speed (-e), pitch, Ogg (-O) or MP3.
SETTINGS = [["-w", "20", "-f", "700"], ["-w", "20", "-e", "10", "-f", "800"],
            ["-w", "25", "-e", "15", "-f", "600", "-O"], ["-w", "15", "-e", "8", "-f", "500", "-O"],
            ["-w", "30", "-f", "900"], ["-w", "18", "-e", "12", "-f", "650", "-O"]]


def main():
    cli, extra = sys.argv[1], sys.argv[2:]
    errors = chars = 0
    with tempfile.TemporaryDirectory() as tmp:
        for i, args in enumerate(SETTINGS):
            r = random.Random(100 + i)
            text = ""
            while len(text) < 600:
                text += r.choice(WORDS) + " "
            text = text.strip()
            with open(os.path.join(tmp, "t%d.txt" % i), "w") as f:
                f.write(text + "\n")  # ebook2cw leaves out a last line with no line ending
            subprocess.run(["ebook2cw"] + args + ["-o", "eb%d_" % i, "t%d.txt" % i], cwd=tmp,
                           capture_output=True, check=True)
            name = [n for n in os.listdir(tmp) if n.startswith("eb%d_" % i)][0]
            out = subprocess.run([cli, "decode"] + extra + [os.path.join(tmp, name)],
                                 capture_output=True, text=True)
            got = " ".join(out.stdout.split())
            e = edit_distance(got, text)
            errors += e
            chars += len(text)
            print("ebook2cw %-28s CER %5.2f %%  %s" % (" ".join(args), 100 * e / len(text),
                                                       out.stderr.strip()))
    print("all %d characters: CER %.2f %%" % (chars, 100 * errors / chars))


if __name__ == "__main__":
    main()
