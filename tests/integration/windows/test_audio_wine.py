#!/usr/bin/env python3
"""Audio from zandrel-cli.exe under Wine against the Linux zandrel-cli (both
built with audio, without FluidSynth): every format exported by the Windows
program and read back here by independent readers (sox, opusdec). WAV and FLAC
are the same bytes as the Linux program's, band conditions (noise, fading,
fist) included; Ogg Vorbis, Opus and MP3 come from encoders whose floating
point may round otherwise, so they are compared as sound: the same length, the
same tone, the same keying. decode reads each of them under Wine to the same
text as on Linux, and what neither build can do is refused with the same
message.

usage: test_audio_wine.py WINDOWS_CLI.exe LINUX_CLI
The emulator comes from ZANDREL_CLI_EMULATOR (ctest sets it to Wine)."""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "audio"))
from test_cli_wine import SKIP, Runner, read  # noqa: E402

TEXT = ["PARIS", "CQ"]
F5 = 440.0 * 2 ** ((77 - 69) / 12)  # the default note's tone, 698.46 Hz
# Options each exact format is rendered with: the defaults, another rate,
# speed, pitch, rise and volume, an accent and a dah note, and seeded band
# conditions (random numbers, logarithms, square roots, sines and exponentials).
EXACT_OPTIONS = [
    [],
    ["--rate", "8000", "--wpm", "30", "--tone", "600.5", "--rise", "2", "--volume", "90"],
    ["--farnsworth", "10", "--note", "A4", "--dah-note", "E5", "--accent", "127"],
    ["--snr", "3", "--fading", "12", "--fading-rate", "0.7", "--fist", "20", "--seed", "7"],
    ["--rate", "192000", "--wpm", "5", "--tone", "9000.25"],  # long tones, large phases
]
LOSSY = [("ogg", 0), ("opus", 0), ("mp3", 3 * 1152)]  # format, extra samples allowed


def envelope(samples, rate):
    """The level in 10 ms steps."""
    import numpy as np
    win = rate // 100
    n = len(samples) // win
    return np.abs(samples[: n * win]).reshape(n, win).max(axis=1)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    r = Runner(sys.argv[1], sys.argv[2])
    if not os.access(r.host, os.X_OK):
        print("audio wine: SKIPPED: no Linux zandrel-cli at %s" % r.host)
        sys.exit(SKIP)
    missing = [t for t in ("sox", "soxi", "opusdec") if shutil.which(t) is None]
    try:
        import numpy as np
        import audio_model as am
    except ImportError:
        missing.append("python3-numpy")
    if missing:
        print("audio wine: SKIPPED: %s not installed (scripts/install-deps.sh --test)"
              % ", ".join(missing))
        sys.exit(SKIP)
    probe = r.run(False, ["export", "-o", "probe.wav", "E"], tempfile.gettempdir())
    if probe[0] != 0:
        print("audio wine: SKIPPED: the Linux zandrel-cli has no audio: %s" % probe[2].strip())
        sys.exit(SKIP)
    os.unlink(os.path.join(tempfile.gettempdir(), "probe.wav"))

    tmp = tempfile.mkdtemp(prefix="zandrel-audio-wine-")
    win_dir, lin_dir = os.path.join(tmp, "windows"), os.path.join(tmp, "linux")
    os.mkdir(win_dir)
    os.mkdir(lin_dir)

    def both(args, stdin=b""):
        return r.run(True, args, win_dir, stdin), r.run(False, args, lin_dir, stdin)

    def export(name, opts):
        rw, rl = both(["export", "-o", name] + opts + ["--"] + TEXT)
        ok = rw[0] == 0 and rl[0] == 0
        r.check(ok, "export %s %s: exit status" % (name, " ".join(opts)),
                "windows %d %r, linux %d %r" % (rw[0], rw[2], rl[0], rl[2]))
        return ok

    try:
        # WAV and FLAC: the same bytes.
        case = 0
        for opts in EXACT_OPTIONS:
            for ext in ("wav", "flac"):
                name = "exact%d.%s" % (case, ext)
                case += 1
                if export(name, opts):
                    r.check(read(os.path.join(win_dir, name)) == read(os.path.join(lin_dir, name)),
                            "%s %s: the same bytes as on Linux" % (name, " ".join(opts)))

        # The lossy formats: read back, the same length and tone as Linux's,
        # and the same keying (the level every 10 ms).
        for ext, extra in LOSSY:
            name = "lossy.%s" % ext
            if not export(name, []):
                continue
            got, rate, channels = am.read_audio(os.path.join(win_dir, name))
            want, want_rate, _ = am.read_audio(os.path.join(lin_dir, name))
            _, total = am.schedule(" ".join(TEXT), 18, want_rate)
            r.check((rate, channels) == (want_rate, 1), name + ": rate and channels",
                    "%d Hz, %d channels" % (rate, channels))
            r.check(total <= len(got) <= total + extra and len(got) == len(want), name + ": length",
                    "%d samples, Linux %d, want %d" % (len(got), len(want), total))
            hz = am.steady_tone_frequency(got, rate, F5)
            r.check(abs(hz - F5) <= 1.0, name + ": the tone", "%.3f Hz, want %.3f" % (hz, F5))
            a, b = envelope(got, rate), envelope(want, rate)
            n = min(len(a), len(b))
            diff = float(np.max(np.abs(a[:n] - b[:n]))) if n else 1.0
            r.check(n > 0 and diff < 0.05, name + ": the keying of Linux's file",
                    "level differs by up to %.3f" % diff)

        # decode under Wine: each format back to the same text as on Linux.
        for ext in ("wav", "flac", "ogg", "opus", "mp3"):
            name = "exact0.%s" % ext if ext in ("wav", "flac") else "lossy.%s" % ext
            if not os.path.exists(os.path.join(win_dir, name)):
                continue
            rw, rl = both(["decode", name])
            r.check(rw[0] == 0 and rw[:2] == rl[:2] and b"PARIS CQ" in rw[1].upper(),
                    "decode %s: the same text as on Linux" % name,
                    "windows %r %r, linux %r" % (rw[1], rw[2], rl[1]))
        rw, rl = both(["decode", "-"], read(os.path.join(win_dir, "exact0.wav")))
        r.check(rw[0] == 0 and rw[:2] == rl[:2], "decode - < a WAV file: the same text",
                "windows %r %r, linux %r" % (rw[1], rw[2], rl[1]))

        # What neither build can do: the same exit status and message.
        for args, stdin in ((["export", "--sound", "synth", "-o", "s.wav", "E"], b""),
                            (["export", "--format", "wav", "-o", "-", "E"], b""),
                            (["export", "--format", "aiff", "-o", "s.wav", "E"], b""),
                            (["export", "--rate", "7999", "-o", "s.wav", "E"], b""),
                            (["decode", "-"], b"RIFF\x24\0\0\0WAVEfmt "),
                            (["decode", "-"], b"OggS\0\x02")):
            rw, rl = both(args, stdin)
            r.check(rw == rl and rw[0] != 0, " ".join(args) + ": refused as on Linux",
                    "%r\n      %r" % (rw, rl))
        leftovers = sorted(set(os.listdir(win_dir)) - set(os.listdir(lin_dir)))
        r.check(leftovers == [], "no file left that Linux does not leave", repr(leftovers))
    finally:
        shutil.rmtree(tmp)
    print("audio wine: %d checks passed, %d failed" % (r.passed, r.failed))
    sys.exit(1 if r.failed else 0)


if __name__ == "__main__":
    main()
