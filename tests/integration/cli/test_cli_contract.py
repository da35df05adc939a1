#!/usr/bin/env python3
"""The command-line contract of zandrel-cli as a table: exit statuses,
messages, and the output of code, selftest and note-name."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Harness  # noqa: E402

OK, FAIL, USAGE = 0, 1, 2
SELFTEST_OK = b"Morse map: OK (all 82 code match)\n"

# args, standard input, exit status, exact standard output (None: not checked),
# text that standard error must hold ("" : must be empty).
CASES = [
    # code: one token per code unit, "/" for a space or a code unit without a code
    (["code", "SOS", "SOS"], b"", OK, b"... --- ... / ... --- ...\n", ""),
    (["code", "SOS SOS"], b"", OK, b"... --- ... / ... --- ...\n", ""),
    (["code", "E  E"], b"", OK, b". / / .\n", ""),
    (["code", "E#E"], b"", OK, b". / .\n",
     "zandrel-cli: warning: no Morse code for '#' (U+0023), 1 time, first at character 2; sent as a "
     "word gap\n"),
    (["code", "sos"], b"", OK, b"... --- ...\n", ""),
    (["code", "E\tE"], b"", OK, b". / .\n", ""),
    (["code", "\u0415\u0401\u044f"], b"", OK, b". . /\n",  # Е, Ё, lower-case я
     "no Morse code for '\u044f' (U+044F), 1 time, first at character 3;"),
    (["code", "E\U0001F600E"], b"", OK, b". / / .\n",  # outside the BMP: two units, one warning
     "no Morse code for '\U0001F600' (U+1F600), 1 time, first at character 2;"),
    (["code", " E "], b"", OK, b"/ . /\n", ""),
    (["code", "--", "-5"], b"", OK, b"-....- .....\n", ""),
    (["code"], b"SOS\n", OK, b"... --- ...\n", ""),  # standard input, one LF dropped
    (["code"], b"SOS\r\n", OK, b"... --- ...\n", ""),  # CR LF dropped
    (["code"], b"SOS\n\n", OK, b"... --- ... /\n", ""),  # only one line ending dropped
    (["code"], b"SOS\r", OK, b"... --- ... /\n", ""),  # a lone CR stays
    (["code", "-i", "-"], b"E\n", OK, b".\n", ""),
    (["code"], b"", OK, b"\n", ""),
    (["code"], b"E\xff", FAIL, b"", "invalid UTF-8 in standard input at byte offset 1"),
    (["code", "E", "-i", "-"], b"", USAGE, b"", "not both"),
    # characters without a code: one warning each, exit 0; --quiet, --strict
    (["code", "SO\u00e9 \u00e9"], b"", OK, b"... --- / / /\n",
     "zandrel-cli: warning: no Morse code for '\u00e9' (U+00E9), 2 times, first at character 3; "
     "sent as a word gap\n"),
    (["export", "-o", "-", "\u00e9 \u0436"], b"", OK, None,
     "zandrel-cli: warning: no Morse code for '\u0436' (U+0436), 1 time, first at character 3; "
     "sent as a word gap\n"),
    (["export", "-o", "-", "\u00e9 \u0436"], b"", OK, None,
     "zandrel-cli: warning: no character of the text has a Morse code: only silence\n"),
    (["export", "-o", "-", "\u00a0"], b"", OK, None, "no character of the text has a Morse code"),
    (["export", "-o", "-", "--quiet", "\u00e9 \u0436"], b"", OK, None, ""),
    (["code", "--quiet", "E#E"], b"", OK, b". / .\n", ""),
    (["code", "E\tE\u00a0E\u2003E"], b"", OK, b". / . / . / .\n", ""),  # white space: no warning
    (["export", "-o", "-", "--strict", "E#E\u00e9#"], b"", FAIL, b"",
     "zandrel-cli: no Morse code for '#' (U+0023), 2 times, first at character 2, and for 1 other "
     "character; nothing written (--strict)\n"),
    (["export", "-o", "-", "--strict", "--quiet", "E#"], b"", FAIL, b"", "nothing written (--strict)"),
    (["export", "-o", "-", "--strict", "\u00a0"], b"", FAIL, b"",
     "no character of the text has a Morse code; nothing written (--strict)"),
    (["code", "--strict", "E#"], b"", FAIL, b"", "nothing printed (--strict)"),
    (["play", "--strict", "E#"], b"", FAIL, b"", "nothing played (--strict)"),
    (["export", "-o", "-", "--strict", "E E"], b"", OK, None, ""),
    # --extended: more signs, Unicode upper-casing, prosigns
    (["code", "--extended", "<AR> \u00e9\u00df=+ <sk>"], b"", OK,
     b".-.-. / ..-.. ...--.. -...- .-.-. / ...-.-\n", ""),
    (["code", "--extended", "\u044f\u00f1\u00e5"], b"", OK, b".-.- --.-- .--.-\n", ""),
    (["code", "--extended", "<E"], b"", OK, b"/ .\n", "no Morse code for '<' (U+003C)"),
    (["code", "<AR>"], b"", OK, b"/ .- .-. /\n", "no Morse code for '<' (U+003C)"),
    # --farnsworth (-e) up to --wpm (-w); code --timing
    (["code", "--timing", "SOS"], b"", OK,
     b"... --- ...\nlength in a file: 1920 ticks, 2.000 s (480 ticks per quarter note, 120 beats "
     b"per minute)\nlength in playback: 2010 ms\n"
     b"length in audio: 99960 samples, 2.267 s (44100 samples per second)\n", ""),
    # c 20, s 10: dot 58 ticks / 60 ms, character gap 628 / 654, word gap 1464 / 1525; audio
    # ends with a word gap after the last character (4 dots more than the file, stretched here)
    (["code", "--timing", "-w", "20", "-e", "10", "SOS SOS"], b"", OK,
     b"... --- ... / ... --- ...\nlength in a file: 7040 ticks, 7.333 s (480 ticks per quarter "
     b"note, 120 beats per minute)\nlength in playback: 7315 ms\n"
     b"length in audio: 360970 samples, 8.185 s (44100 samples per second)\n", ""),
    (["code", "--timing", "--wpm", "20", "--farnsworth", "20", "--ppq", "96", "--bpm", "60", "E"],
     b"", OK, b".\nlength in a file: 24 ticks, 0.250 s (96 ticks per quarter note, 60 beats per "
     b"minute)\nlength in playback: 240 ms\n"
     b"length in audio: 21168 samples, 0.480 s (44100 samples per second)\n", ""),
    (["export", "-o", "-", "-w", "18", "-e", "19", "E"], b"", USAGE, b"",
     "--farnsworth: 19 is out of range (1 to the speed of --wpm, 18)"),
    (["export", "-o", "-", "-e", "0", "E"], b"", USAGE, b"", "--farnsworth: 0 is out of range"),
    (["export", "-o", "-", "-e", "slow", "E"], b"", USAGE, b"", "not a whole number"),
    (["play", "-e", "30", "E"], b"", USAGE, b"", "--farnsworth"),
    (["export", "-o", "-", "-w", "0", "E"], b"", USAGE, b"", "--wpm: 0 is out of range"),
    # selftest
    (["selftest"], b"", OK, SELFTEST_OK, ""),
    # note-name: any integer
    (["note-name", "77"], b"", OK, b"F 5\n", ""),
    (["note-name", "60"], b"", OK, b"C 4\n", ""),
    (["note-name", "61"], b"", OK, b"C# 4\n", ""),
    (["note-name", "0"], b"", OK, b"C -1\n", ""),
    (["note-name", "127"], b"", OK, b"G 9\n", ""),
    (["note-name", "128"], b"", OK, b"Invalid Note\n", ""),
    (["note-name", "-1"], b"", OK, b"Invalid Note\n", ""),
    (["note-name", "99999999999999999999999"], b"", OK, b"Invalid Note\n", ""),
    (["note-name", "abc"], b"", USAGE, b"", "not an integer"),
    (["note-name"], b"", USAGE, b"", "N is required"),
    # version and help
    (["--version"], b"", OK, b"zandrel-cli 1.1.0\n", ""),
    (["--help"], b"", OK, None, ""),
    (["export", "--help"], b"", OK, None, ""),
    # usage errors: exit 2 with a message
    ([], b"", USAGE, b"", "a command is required"),
    (["frobnicate"], b"", USAGE, b"", "frobnicate"),
    (["export", "--frob", "-o", "-", "E"], b"", USAGE, b"", "--frob"),
    (["export", "E"], b"", USAGE, b"", "needs -o FILE"),
    (["export", "-o", "-", "--wpm", "0", "E"], b"", USAGE, b"", "--wpm: 0 is out of range"),
    (["export", "-o", "-", "--wpm", "fast", "E"], b"", USAGE, b"", "not a whole number"),
    (["export", "-o", "-", "--bpm", "3", "E"], b"", USAGE, b"", "--bpm: 3 is out of range"),
    (["export", "-o", "-", "--bpm", "60000001", "E"], b"", USAGE, b"", "--bpm"),
    (["export", "-o", "-", "--ppq", "0", "E"], b"", USAGE, b"", "--ppq"),
    (["export", "-o", "-", "--ppq", "32768", "E"], b"", USAGE, b"", "--ppq"),
    (["export", "-o", "-", "--channel", "0", "E"], b"", USAGE, b"", "--channel"),
    (["export", "-o", "-", "--channel", "17", "E"], b"", USAGE, b"", "--channel"),
    (["export", "-o", "-", "--note", "128", "E"], b"", USAGE, b"", "--note"),
    (["export", "-o", "-", "--note", "H2", "E"], b"", USAGE, b"", "not a note"),
    (["export", "-o", "-", "--note", "E#4", "E"], b"", USAGE, b"", "not a note"),
    (["export", "-o", "-", "--velocity", "0", "E"], b"", USAGE, b"", "--velocity"),
    (["export", "-o", "-", "--velocity", "128", "E"], b"", USAGE, b"", "--velocity"),
    (["export", "-o", "-", "--program", "128", "E"], b"", USAGE, b"", "--program"),
    (["export", "-o", "-", "--program", "-1", "E"], b"", USAGE, b"", "--program"),
    (["export", "-o", "-", "-i", "-", "E"], b"", USAGE, b"", "not both"),
    (["play", "-o", "x.mid", "E"], b"", USAGE, b"", "-o"),
    (["play", "--wpm", "0", "E"], b"", USAGE, b"", "--wpm"),
    # other failures: exit 1, the message on one line
    (["export", "-o", "-", " \t "], b"", FAIL, b"", "zandrel-cli: Write text to Morse coding.\n"),
    (["export", "-o", "-"], b"\n", FAIL, b"", "Write text to Morse coding."),
    (["export", "-o", "-"], b"", FAIL, b"", "Write text to Morse coding."),
    (["export", "-o", "-", "-i", "/nonexistent/text.txt"], b"", FAIL, b"",
     "cannot open '/nonexistent/text.txt': No such file or directory"),
    (["export", "-o", "-", "-i", "/"], b"", FAIL, b"", "Is a directory"),
    (["export", "-o", "-", "--ppq", "32767", "--bpm", "60000000", "E"], b"", FAIL, b"",
     "too large"),
    (["export", "-o", "-", "--wpm", "1", "--ppq", "32767", "--bpm", "65000", "E E"], b"", FAIL,
     b"", "zandrel-cli: "),  # a word gap longer than a variable-length quantity holds
    (["play", " \t "], b"", FAIL, b"", "zandrel-cli: Write text to Morse coding.\n"),
    (["play", "--note", "A0", "--program", "0", "--port", "no such port", "E"], b"", FAIL, b"",
     "no MIDI output named 'no such port'"),
    # decode -: the first bytes decide; no MIDI file is refused at once, a broken
    # audio file by the audio reader
    (["decode", "-"], b"\0" * 65536, FAIL, b"", "not a Standard MIDI File"),
    (["decode", "-"], b"", FAIL, b"", "not a Standard MIDI File"),
    (["decode", "-"], b"MTh", FAIL, b"", "not a Standard MIDI File"),
    (["decode", "-"], b"RIFF\x24\0\0\0WAVEfmt ", FAIL, b"", "standard input is not an audio file"),
    (["decode", "-"], b"fLaC\0\0\0\x22", FAIL, b"", "standard input is not an audio file"),
    (["decode", "-"], b"OggS\0\x02", FAIL, b"", "standard input is not an audio file"),
    (["decode", "-"], b"ID3\x04\0\0", FAIL, b"", "standard input is not an audio file"),
    (["decode"], b"hello", FAIL, b"", "not a Standard MIDI File"),
    # one rule for every number: a sign is allowed, any length is read, out of range says the range
    (["code", "--timing", "-w", "20", "-e", "+10", "E"], b"", OK, None, ""),
    (["export", "-o", "-", "--wpm", "+20", "--program", "+5", "E"], b"", OK, None, ""),
    (["export", "-o", "-", "--wpm", "99999999999999999999", "E"], b"", USAGE, b"",
     "--wpm: 99999999999999999999 is out of range (1 to 2147483647)"),
    (["export", "-o", "-", "-e", "99999999999999999999", "E"], b"", USAGE, b"",
     "--farnsworth: 99999999999999999999 is out of range (1 to the speed of --wpm)"),
    (["export", "-o", "-", "--channel", "-1", "E"], b"", USAGE, b"",
     "--channel: -1 is out of range (1 to 16)"),
    (["export", "-o", "-", "--ppq", "1.5", "E"], b"", USAGE, b"", "--ppq: '1.5' is not a whole number"),
    (["export", "-o", "x.wav", "--tone", "-5", "E"], b"", USAGE, b"",
     "--tone: -5 is out of range (20 to 96000 Hz)"),
    (["export", "-o", "x.wav", "--rate", "+8000", "--rise", "x", "E"], b"", USAGE, b"",
     "--rise: 'x' is not a number"),
    # options that would do nothing are refused, naming the option and why
    (["export", "-o", "x.wav", "--lyrics", "E"], b"", USAGE, b"",
     "zandrel-cli: --lyrics: an audio file has no lyrics (they are events of a MIDI file)\n"),
    (["export", "-o", "x.wav", "--velocity", "90", "E"], b"", USAGE, b"",
     "zandrel-cli: --velocity: a tone has no velocity (it is for MIDI and for --sound synth); "
     "give --volume for its level\n"),
    (["export", "-o", "x.flac", "--program", "5", "E"], b"", USAGE, b"",
     "zandrel-cli: --program: a tone has no instrument (it is for MIDI and for --sound synth)\n"),
    (["play", "--sound", "tone", "--velocity", "90", "E"], b"", USAGE, b"",
     "--velocity: a tone has no velocity"),
    (["play", "--sound", "tone", "--program", "0", "E"], b"", USAGE, b"",
     "--program: a tone has no instrument"),
    (["code", "-e", "10", "E"], b"", USAGE, b"",
     "zandrel-cli: --farnsworth: the effective speed changes only the length of the rhythm, not "
     "the code: give --timing to print it\n"),
    (["export", "-o", "x.wav", "--volume", "0", "E"], b"", USAGE, b"",
     "zandrel-cli: --volume: 0 is silence: give more than 0, up to 100 (percent of full scale)\n"),
    (["play", "--sound", "tone", "--volume", "0", "E"], b"", USAGE, b"", "--volume: 0 is silence"),
]

# The help: the commands with a pointer to each one's own help; every option of
# export with its range and default, audio included; none of the parser's marks.
HELP = [
    (["--help"], ["export", "play", "code", "decode", "selftest", "note-name",
                  "zandrel-cli COMMAND --help"]),
    (["export", "--help"], ["audio", "--wpm N", "(1 or more; default 18)", "--velocity N",
                            "--sound tone|synth", "--format FORMAT", "--tone HZ", "--rise MS",
                            "--rate HZ", "--volume N", "(above 0, up to 100; default 50)",
                            "--lyrics", "-o FILE", "TEXT"]),
    (["play", "--help"], ["--sound midi|tone", "--port NAME"]),
    (["code", "--help"], ["--timing", "-w,--wpm N", "--ppq N"]),
    (["decode", "--help"], ["FILE", "--extended"]),
    (["note-name", "--help"], ["N"]),
]
LEFTOVERS = [":{", "REQUIRED", "FILE FILE|-", "TEXT TEXT", "SUBCOMMAND"]

# Invalid UTF-8: each names the byte offset of the ill-formed sequence.
INVALID_UTF8 = [
    (b"\x80", 0, "stray continuation byte"),
    (b"AB\xbf", 2, "stray continuation byte"),
    (b"\xc0\x80", 0, "overlong"),
    (b"E\xc1\xbf", 1, "overlong"),
    (b"\xe0\x80\x80", 0, "overlong"),
    (b"EE\xf0\x80\x80\x80", 2, "overlong"),
    (b"\xed\xa0\x80", 0, "surrogate"),  # U+D800 encoded
    (b"E\xed\xbf\xbf", 1, "surrogate"),  # U+DFFF encoded
    (b"\xf4\x90\x80\x80", 0, "U+10FFFF"),
    (b"\xf5\x80\x80\x80", 0, "U+10FFFF"),
    (b"\xff", 0, ""),
    (b"SOS\xe2\x82", 3, "truncated"),  # the last character cut short
    (b"S\xe2\x82O", 1, "truncated"),
    (b"\xf0\x9f\x98", 0, "truncated"),
    (b"\xc3", 0, "truncated"),
]


def main():
    h = Harness("cli contract")
    for args, stdin, status, out, err in CASES:
        what = "zandrel-cli %s (stdin %r)" % (" ".join(args), stdin)
        rc, got_out, got_err = h.run(args, stdin)
        h.equal(rc, status, what + ": exit status")
        if out is not None:
            h.equal(got_out, out, what + ": standard output")
        if err == "":
            h.equal(got_err, "", what + ": standard error")
        else:
            h.check(h.has(got_err, err), what + ": message", "stderr %r lacks %r" % (got_err, err))
        if status == FAIL:
            h.check(got_err.startswith("zandrel-cli: ") and got_err.count("\n") == 1,
                    what + ": one line prefixed zandrel-cli:", repr(got_err))
        if status == USAGE:
            h.check(got_err.startswith("zandrel-cli: "), what + ": prefixed", repr(got_err))

    # decode - from an endless stream: refused at once, nothing left in TMPDIR;
    # an endless stream that begins like a MIDI file stops at 1 GiB.
    if not h.windows and not h.emulator:
        with tempfile.TemporaryDirectory() as tmpdir:
            env = dict(os.environ, TMPDIR=tmpdir)
            for source, want in ((["cat", "/dev/zero"], "not a Standard MIDI File"),
                                 (["sh", "-c", "printf MThd; exec cat /dev/zero"],
                                  "standard input is too large: more than 1 GiB")):
                feeder = subprocess.Popen(source, stdout=subprocess.PIPE)
                p = subprocess.run([h.cli, "decode", "-"], stdin=feeder.stdout,
                                   capture_output=True, env=env, timeout=300)
                feeder.stdout.close()
                feeder.kill()
                feeder.wait()
                err = p.stderr.decode("utf-8", "replace")
                what = "decode - < %s" % " ".join(source)
                h.equal((p.returncode, p.stdout), (FAIL, b""), what + ": exit status, output")
                h.check(want in err and err.count("\n") == 1, what + ": message", repr(err))
                h.equal(os.listdir(tmpdir), [], what + ": no temporary file left")
    for args, wanted in HELP:
        rc, got_out, got_err = h.run(args, b"")
        text = got_out.decode("utf-8", "replace")
        h.equal(rc, OK, "zandrel-cli %s: exit status" % " ".join(args))
        for want in wanted:
            h.check(want in text, "zandrel-cli %s shows %r" % (" ".join(args), want), text)
        for mark in LEFTOVERS:
            h.check(mark not in text, "zandrel-cli %s hides %r" % (" ".join(args), mark), text)

    for data, offset, reason in INVALID_UTF8:
        for args, stdin, origin in ((["code"], data, "standard input"),
                                    (["export", "-o", "-"], data, "standard input"),
                                    (["code", "--", os.fsdecode(data)], b"", "the TEXT arguments")):
            if h.windows and origin == "the TEXT arguments":
                continue  # Windows arguments are UTF-16: they cannot hold invalid UTF-8
            what = "invalid UTF-8 %r via %s" % (data, " ".join(args[:1]))
            rc, got_out, got_err = h.run(args, stdin)
            h.equal(rc, FAIL, what + ": exit status")
            h.equal(got_out, b"", what + ": nothing written")
            want = "invalid UTF-8 in %s at byte offset %d" % (origin, offset)
            h.check(want in got_err and reason in got_err, what + ": message",
                    "stderr %r lacks %r / %r" % (got_err, want, reason))
    h.finish()


if __name__ == "__main__":
    main()
