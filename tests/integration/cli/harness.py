"""Runs zandrel-cli as a whole program and keeps score for the test scripts.

Each script takes the path of zandrel-cli as its first argument, runs its
cases, prints one line per failure and a summary, and exits 1 when any case
failed, 77 when it was skipped (ctest's SKIP_RETURN_CODE)."""
import os
import shlex
import subprocess
import sys

SKIP = 77
# How often a run under the emulator is tried when it fails without a word.
EMULATOR_ATTEMPTS = 3

# The system's reasons as Windows words them (Windows itself, then Wine), for the
# POSIX wordings that the scripts look for.
WINDOWS_REASONS = {
    "No such file or directory": ("cannot find the path", "cannot find the file",
                                  "Path not found", "File not found"),
    "Is a directory": ("it is a folder", "Permission denied", "Access denied",
                       "Access is denied"),
    "No space left on device": ("not enough space on the disk", "Disk full"),
}


class Harness:
    def __init__(self, name):
        if len(sys.argv) < 2:
            sys.exit("usage: %s PATH/zandrel-cli [DATA_DIR]" % sys.argv[0])
        self.cli = os.path.abspath(sys.argv[1])
        self.data = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
        self.name = name
        # A Windows build (zandrel-cli.exe) runs under the emulator that ctest
        # names, Wine; its arguments are UTF-16, its stderr a text stream.
        self.emulator = shlex.split(os.environ.get("ZANDREL_CLI_EMULATOR", ""))
        self.windows = self.cli.lower().endswith(".exe")
        self.passed = 0
        self.failed = []

    def run(self, args, stdin=b"", cwd=None, stdout=None):
        """Runs zandrel-cli; returns (exit status, stdout bytes, stderr text)."""
        for attempt in range(EMULATOR_ATTEMPTS if self.emulator else 1):
            p = subprocess.run(self.emulator + [self.cli] + list(args),
                               input=stdin if stdout is None else None,
                               stdin=None if stdout is None else subprocess.DEVNULL,
                               stdout=stdout if stdout is not None else subprocess.PIPE,
                               stderr=subprocess.PIPE, cwd=cwd, timeout=120)
            # Every failure of zandrel-cli says why on stderr. Under Wine, now and
            # then a run ends with status 1 and no word on either stream while
            # other tests load the machine (never seen natively): run such a run
            # again, and say so in the log. The cause is Wine's start-up, before
            # any code of the program runs: caught with WINEDEBUG=+process,+seh
            # (once in 6,949 runs of export to stdout, with the Windows ctest
            # as load), such a run's whole stderr is Wine's
            #   err:virtual:virtual_alloc_first_teb wine: failed to map the
            #   shared user data: c0000018
            # (the fixed page every Windows process shares was already taken in
            # the new Unix process's address space), then status 1; with
            # WINEDEBUG=-all even that line is silent. zandrel-cli.exe itself has
            # no silent way out (its reading of the wide command line says so
            # when it fails).
            # The same for a run that Wine's own loader ends while the process
            # exits ("Inconsistency detected by ld.so: dl-fini.c", status 127):
            # zandrel-cli.exe has no ld.so; that line and status are glibc's
            # dynamic loader's, in the Unix process Wine runs the program in.
            wine_exit = bool(self.emulator) and b"Inconsistency detected by ld.so" in p.stderr
            if wine_exit:
                if attempt + 1 == EMULATOR_ATTEMPTS:
                    break
            elif p.returncode == 0 or p.stderr or (stdout is None and p.stdout):
                break
            print("NOTE: %s %s: exit status %d with no output (or only Wine's loader's) under %s;"
                  " run again"
                  % (os.path.basename(self.cli), shlex.join(list(args))[:200], p.returncode,
                     self.emulator[0]))
        err = p.stderr.decode("utf-8", "replace")
        if self.windows:
            err = err.replace("\r\n", "\n")
        return p.returncode, p.stdout if stdout is None else b"", err

    def has(self, text, want):
        """Whether text holds want; on Windows, also with the system's own
        wording of a reason in place of the POSIX one."""
        if want in text:
            return True
        if self.windows:
            for posix, words in WINDOWS_REASONS.items():
                if posix in want and any(want.replace(posix, w) in text for w in words):
                    return True
        return False

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed.append(what)
            print("FAIL: %s%s" % (what, ("\n      " + detail) if detail else ""))
        return ok

    def equal(self, got, want, what):
        return self.check(got == want, what, "got  %r\n      want %r" % (got, want))

    def finish(self):
        print("%s: %d checks passed, %d failed" % (self.name, self.passed, len(self.failed)))
        sys.exit(1 if self.failed else 0)

    def skip(self, reason):
        print("%s: SKIPPED: %s" % (self.name, reason))
        sys.exit(SKIP)
