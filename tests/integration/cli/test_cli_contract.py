#!/usr/bin/env python3
"""The command-line contract of zandrel-cli as a table: exit statuses,
messages, and the output of code, selftest and note-name."""
import os
import sys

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
    (["code", "E#E"], b"", OK, b". / .\n", ""),
    (["code", "sos"], b"", OK, b"... --- ...\n", ""),
    (["code", "E\tE"], b"", OK, b". / .\n", ""),
    (["code", "\u0415\u0401\u044f"], b"", OK, b". . /\n", ""),  # Е, Ё, lower-case я
    (["code", "E\U0001F600E"], b"", OK, b". / / .\n", ""),  # outside the BMP: two units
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
]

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
