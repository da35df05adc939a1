#!/usr/bin/env python3
"""Writes the golden files of tests/data: each .mid from the model (checked
against the worked examples' bytes where there are any) and its text twin.
Run it only when a golden is added; the tests then check that zandrel-cli
reproduces every golden byte for byte."""
import os
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import morse_model as mm  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data")

# name, what it shows, model arguments, command line (after "zandrel-cli"),
# the file's bytes where they are known independently (hex).
GOLDENS = [
    ("cli_e", "one dot with the window's saving parameters (42 bytes)",
     dict(text="E"), "export E",
     "4D54686400000006000000010" "1E0" "4D54726B00000014" "00FF510307A120" "00904D64" "40804D00"
     "8140FF2F00"),
    ("cli_e_space_e", "a word gap of 448 ticks between two dots",
     dict(text="E E"), "export E E",
     "4D54686400000006000000010" "1E0" "4D54726B0000001D" "00FF510307A120" "00904D64" "40804D00"
     "8340904D64" "40804D00" "8140FF2F00"),
    ("cli_sos", "SOS, three characters",
     dict(text="SOS"), "export SOS",
     "4D54686400000006000000010" "1E0" "4D54726B00000059" "00FF510307A120"
     "00904D64" "40804D00" "40904D64" "40804D00" "40904D64" "40804D00"
     "8140904D64" "8140804D00" "40904D64" "8140804D00" "40904D64" "8140804D00"
     "8140904D64" "40804D00" "40904D64" "40804D00" "40904D64" "40804D00" "8140FF2F00"),
    ("cli_options", "every option: program change, channel 10, a note name, Cyrillic, gaps",
     dict(text="Hi, \u041c\u0438\u0440 1!", wpm=25, ppq=96, bpm=100, channel=10, note=61,
          velocity=90, program=80),
     "export --wpm 25 --ppq 96 --bpm 100 --channel 10 --note C#4 --velocity 90 --program 80 "
     "-- 'Hi, \u041c\u0438\u0440 1!'", None),
    ("cli_tie", "a dot of exactly 12.5 ticks rounds to 12 (ties to even)",
     dict(text="ET", wpm=3, ppq=75, bpm=25), "export --wpm 3 --ppq 75 --bpm 25 ET", None),
]


def main():
    for name, about, model, command, known in GOLDENS:
        text = model.pop("text")
        ppq = model.get("ppq", 480)
        data = mm.midi_file(ppq, mm.track_events(text, **model))
        if known is not None:
            assert data == bytes.fromhex(known), name + ": the model disagrees with the known bytes"
        mid = os.path.join(DATA, name + ".mid")
        with open(mid, "wb") as f:
            f.write(data)
        shlex.split(command)  # must be a valid shell-like command line
        with open(os.path.join(DATA, name + ".txt"), "w", encoding="utf-8") as f:
            f.write("# %s.mid: %s\n" % (name, about))
            f.write("# command: %s\n" % command)
            f.write("# Read by mido; one event a line: delta (ticks), then status and data bytes.\n")
            f.write("\n".join(mm.twin_of(mid)) + "\n")
        print("wrote", mid)


if __name__ == "__main__":
    main()
