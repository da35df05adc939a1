#!/usr/bin/env python3
"""zandrel-cli play --sound tone, heard for real: the test starts a PulseAudio
server of its own (a user-space server whose only sink is a null sink),
records the sink's monitor with parec while the tone plays, and multimon-ng's
CW decoder reads the recording back to the text. Ctrl-C stops the tone at once.
The server is stopped at the end, whatever happens."""
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from harness import Harness  # noqa: E402
from pulse_sink import TOOLS, PulseSink  # noqa: E402

h = Harness("tone_live")
for tool in TOOLS:
    if shutil.which(tool) is None:
        h.skip("%s is not installed (scripts/install-deps.sh --test)" % tool)

with PulseSink(h, "zandrel-pulse-") as sink:
    def play_and_record(args, stop_after=None):
        """Plays with zandrel-cli while the sink is recorded; returns (exit
        status, stderr, the recording's bytes, seconds played)."""
        def play():
            started = time.monotonic()
            p = subprocess.Popen([h.cli, "play", "--sound", "tone"] + args, env=sink.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if stop_after is not None:
                time.sleep(stop_after)
                p.send_signal(signal.SIGINT)
            _, err = p.communicate(timeout=120)
            return p.returncode, err.decode("utf-8", "replace"), time.monotonic() - started

        (code, err, took), pcm = sink.record(play)
        return code, err, pcm, took

    for text, wpm, extra in [("CQ TEST DE ZANDREL", 20, []), ("PARIS 73", 15, ["--rise", "8"]),
                             ("SOS", 28, ["--tone", "800"])]:
        code, err, pcm, _ = play_and_record(["--wpm", str(wpm)] + extra + [text])
        h.equal((code, err), (0, ""), "play --sound tone %s" % text)
        h.equal(sink.decode(pcm, wpm), text, "the live tone decodes at %d WPM" % wpm)

    # Ctrl-C: the tone stops at once, with the shell's status for SIGINT.
    code, err, pcm, took = play_and_record(["--wpm", "10", "PARIS PARIS PARIS"], stop_after=1.5)
    h.check(code == 130 and took < 3.0, "Ctrl-C stops the tone", "status %d after %.2f s" %
            (code, took))

    # Tone options without --sound tone are a usage error.
    code, _, err = h.run(["play", "--tone", "600", "SOS"])
    h.check(code == 2 and "play --sound tone" in err, "--tone needs --sound tone", err)
h.finish()
