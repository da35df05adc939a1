"""Runs zandrel-cli as a whole program and keeps score for the test scripts.

Each script takes the path of zandrel-cli as its first argument, runs its
cases, prints one line per failure and a summary, and exits 1 when any case
failed, 77 when it was skipped (ctest's SKIP_RETURN_CODE)."""
import os
import subprocess
import sys

SKIP = 77


class Harness:
    def __init__(self, name):
        if len(sys.argv) < 2:
            sys.exit("usage: %s PATH/zandrel-cli [DATA_DIR]" % sys.argv[0])
        self.cli = os.path.abspath(sys.argv[1])
        self.data = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
        self.name = name
        self.passed = 0
        self.failed = []

    def run(self, args, stdin=b"", cwd=None, stdout=None):
        """Runs zandrel-cli; returns (exit status, stdout bytes, stderr text)."""
        p = subprocess.run([self.cli] + list(args), input=stdin if stdout is None else None,
                           stdin=None if stdout is None else subprocess.DEVNULL,
                           stdout=stdout if stdout is not None else subprocess.PIPE,
                           stderr=subprocess.PIPE, cwd=cwd, timeout=120)
        return p.returncode, p.stdout if stdout is None else b"", p.stderr.decode("utf-8", "replace")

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
