#!/usr/bin/env python3
"""zandrel-cli.exe under Wine against the Linux zandrel-cli: for the same text
and options both write the same bytes, to a file and to standard output. The
texts include Cyrillic, symbols outside the Morse table and a character outside
the Basic Multilingual Plane; the file names are Cyrillic with a check mark, as
a Windows user would type them. Error messages name such paths in UTF-8.
Play without a MIDI device says "no MIDI output available".

usage: test_cli_wine.py WINDOWS_CLI.exe LINUX_CLI
The emulator comes from ZANDREL_CLI_EMULATOR (ctest sets it to Wine)."""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

TEXTS = [
    ["E"],
    ["SOS"],
    ["TEST", "TEST", "SOS", "SOS"],
    ["  sos  "],
    ["ПРИВЕТ", "МИР"],                       # Russian capitals: in the table
    ["CQ", "DE", "ЖЮЯ", "+", "73"],
    ["Zandrel", "№1", "—", "✓", "\U0001F600", "OK"],  # lower case, symbols, an emoji
]
OPTIONS = [
    [],
    ["--wpm", "25", "--bpm", "90", "--ppq", "96"],
    ["--channel", "10", "--note", "C#4", "--velocity", "127", "--program", "5"],
    ["--wpm", "3", "--ppq", "75", "--bpm", "25"],  # a dot of exactly 12.5 ticks
]
NAMES = ["Морзе ✓.mid", "out.mid", "файл с пробелом.mid"]


class Runner:
    def __init__(self, exe, host):
        self.emulator = shlex.split(os.environ.get("ZANDREL_CLI_EMULATOR", "wine"))
        self.exe = os.path.abspath(exe)
        self.host = os.path.abspath(host)
        self.passed = 0
        self.failed = 0

    def run(self, windows, args, cwd, stdin=b""):
        cmd = (self.emulator + [self.exe]) if windows else [self.host]
        for _ in range(3 if windows else 1):
            p = subprocess.run(cmd + args, input=stdin, capture_output=True, cwd=cwd, timeout=120)
            # A failure of zandrel-cli always says why; a silent one under
            # Wine (now and then, under load) is run again (see harness.py).
            if p.returncode == 0 or p.stdout or p.stderr:
                break
            print("NOTE: %s: exit status %d with no output under Wine; run again"
                  % (" ".join(args)[:200], p.returncode))
        return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL: %s%s" % (what, ("\n      " + detail) if detail else ""))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    r = Runner(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "")
    if not sys.argv[2:] or not os.access(r.host, os.X_OK):
        print("cli wine: SKIPPED: no Linux zandrel-cli at %s" % r.host)
        sys.exit(SKIP)
    tmp = tempfile.mkdtemp(prefix="zandrel-wine-")
    win_dir = os.path.join(tmp, "windows")
    lin_dir = os.path.join(tmp, "linux")
    os.mkdir(win_dir)
    os.mkdir(lin_dir)
    try:
        case = 0
        for text in TEXTS:
            for opts in OPTIONS:
                name = NAMES[case % len(NAMES)]
                case += 1
                what = "%s %s" % (" ".join(opts), " ".join(text))
                # To a file named in the folder, and to standard output.
                args = ["export"] + opts + ["-o", name, "--"] + text
                rw = r.run(True, args, win_dir)
                rl = r.run(False, args, lin_dir)
                r.check(rw[0] == 0 and rl[0] == 0, what + ": exit status",
                        "windows %d %r, linux %d %r" % (rw[0], rw[2], rl[0], rl[2]))
                got, want = os.path.join(win_dir, name), os.path.join(lin_dir, name)
                if os.path.exists(got) and os.path.exists(want):
                    r.check(read(got) == read(want), what + ": the same file as " + name)
                else:
                    r.check(False, what + ": " + name + " written",
                            "windows folder %r" % os.listdir(win_dir))
                args = ["export"] + opts + ["-o", "-", "--"] + text
                rw, rl = r.run(True, args, win_dir), r.run(False, args, lin_dir)
                r.check(rw[1] == rl[1] and rw[1][:4] == b"MThd", what + ": the same standard output")
            args = ["code", "--"] + text
            rw, rl = r.run(True, args, win_dir), r.run(False, args, lin_dir)
            r.check(rw[:2] == rl[:2], "code " + " ".join(text), "%r\n      %r" % (rw, rl))

        # The text from a file with a Cyrillic name, and from standard input.
        source = "текст ✓.txt"
        body = "SOS ЖЮ\r\nCQ DE 73\n".encode()
        for d in (win_dir, lin_dir):
            with open(os.path.join(d, source), "wb") as f:
                f.write(body)
        for args, stdin in ((["export", "-o", "-", "-i", source], b""),
                            (["export", "-o", "-"], body), (["code", "-i", source], b"")):
            rw, rl = r.run(True, args, win_dir, stdin), r.run(False, args, lin_dir, stdin)
            r.check(rw[0] == 0 and rw[:2] == rl[:2], " ".join(args) + ": the same output",
                    "%r\n      %r" % (rw[2], rl[2]))

        # Messages name a Cyrillic path as the user wrote it, in UTF-8.
        missing = os.path.join("нет папки", "x.mid")
        rc, out, err = r.run(True, ["export", "-o", missing, "E"], win_dir)
        r.check(rc == 1 and out == b"" and ("cannot create '%s': " % missing) in err,
                "a missing folder: exit status and message", "%d %r" % (rc, err))
        rc, out, err = r.run(True, ["code", "-i", "нет.txt"], win_dir)
        r.check(rc == 1 and "cannot open 'нет.txt': " in err, "a missing input: message", err)

        # A device name is never replaced by a file.
        for device in ("NUL", "CON"):
            rc, out, err = r.run(True, ["export", "-o", device, "E"], win_dir)
            r.check(rc == 1 and ("'%s': " % device) in err, "the device %s as target" % device,
                    "%d %r" % (rc, err))

        # Play goes to the MIDI mapper through WinMM. Wine here has no sound
        # device, so the open fails: the player stays silent and the command
        # says so. (Wine's own sound drivers may add lines of their own.)
        rc, out, err = r.run(True, ["play", "SOS"], win_dir)
        r.check(rc == 1 and out == b"" and "zandrel-cli: no MIDI output available\n" in err,
                "play without a MIDI device: exit status and message", "%d %r" % (rc, err))
        rc, out, err = r.run(True, ["play", "--list-outputs"], win_dir)
        r.check(rc == 0 and out.replace(b"\r\n", b"\n") == b"MIDI Mapper\n",
                "play --list-outputs: the MIDI mapper", "%d %r" % (rc, out))

        # key listens through WinMM's midiIn, and Wine here has no MIDI device:
        # the same refusals as a Linux build without one. (Wine's ALSA driver,
        # looking for a sequencer, prints lines of its own.)
        for args in (["key", "--list-inputs"], ["key", "--wpm", "20"]):
            rc, out, err = r.run(True, args, win_dir)
            err = "".join(line for line in err.splitlines(True) if not line.startswith("ALSA lib "))
            r.check((rc, out, err) == r.run(False, args, lin_dir), " ".join(args) +
                    ": the same refusal", "%d %r %r" % (rc, out, err))

        # The other commands print the same.
        for args in (["selftest"], ["note-name", "77"], ["note-name", "21"], ["--version"]):
            rw, rl = r.run(True, args, win_dir), r.run(False, args, lin_dir)
            r.check(rw == rl, " ".join(args) + ": the same output", "%r\n      %r" % (rw, rl))

        leftovers = [f for f in os.listdir(win_dir) if f.startswith(".")]
        r.check(leftovers == [], "no temporary file left", repr(leftovers))
    finally:
        shutil.rmtree(tmp)
    print("cli wine: %d checks passed, %d failed" % (r.passed, r.failed))
    sys.exit(1 if r.failed else 0)


if __name__ == "__main__":
    main()
