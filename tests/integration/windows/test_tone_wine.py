#!/usr/bin/env python3
"""zandrel-cli.exe play --sound tone under Wine, heard for real: the test starts
a PulseAudio server of its own whose only sink is a null sink, Wine plays to it
through its PulseAudio driver (winepulse) from the wave mapper, parec records
the sink's monitor, and multimon-ng's CW decoder reads the recording back to
the text. Ctrl-C stops the tone. With no server to play to, the command says
so as on Linux. The server is stopped at the end, whatever happens."""
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from harness import Harness  # noqa: E402
from pulse_sink import RATE, TOOLS, PulseSink  # noqa: E402

h = Harness("tone_wine")
for tool in TOOLS:
    if shutil.which(tool) is None:
        h.skip("%s is not installed (scripts/install-deps.sh --windows)" % tool)
if not h.emulator:
    h.skip("no emulator to run zandrel-cli.exe (ZANDREL_CLI_EMULATOR)")

with PulseSink(h, "zandrel-wine-pulse-") as sink:
    # Wine keeps its own prefix (WINEPREFIX) and finds the server by PULSE_SERVER.
    env = dict(os.environ, PULSE_SERVER=sink.env["PULSE_SERVER"], PULSE_RUNTIME_PATH=sink.home)

    def play(args, stop_after=None, environment=None):
        """Runs zandrel-cli.exe play --sound tone; returns (exit status, stderr
        text, seconds it took)."""
        started = time.monotonic()
        p = subprocess.Popen(h.emulator + [h.cli, "play", "--sound", "tone"] + args,
                             env=environment or env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if stop_after is not None:
            time.sleep(stop_after)
            p.send_signal(signal.SIGINT)
        _, err = p.communicate(timeout=180)
        return (p.returncode, err.decode("utf-8", "replace").replace("\r\n", "\n"),
                time.monotonic() - started)

    def play_and_record(args, stop_after=None):
        """Plays while the sink is recorded; returns (exit status, stderr, the
        recording's bytes, seconds played)."""
        (code, err, took), pcm = sink.record(lambda: play(args, stop_after))
        return code, err, pcm, took

    def dropouts(pcm, wpm):
        """The silences inside the sound shorter than half a dot, in ms: where
        the sound stopped in the middle of a tone (Wine's PulseAudio driver
        writes late on a loaded machine, and the server plays silence there)."""
        samples = memoryview(pcm[: len(pcm) // 2 * 2]).cast("h")
        step = RATE // 200  # 5 ms
        runs = []  # [loud, ms] of each stretch of sound or silence
        for i in range(0, len(samples) - step + 1, step):
            loud = max(abs(s) for s in samples[i:i + step]) > 2000
            if runs and runs[-1][0] == loud:
                runs[-1][1] += 5
            else:
                runs.append([loud, 5])
        return [ms for loud, ms in runs[1:-1] if not loud and ms < 600 / wpm]

    def loudest(pcm):
        samples = memoryview(pcm[: len(pcm) // 2 * 2]).cast("h")
        return max((abs(s) for s in samples), default=0)

    for text, wpm, extra in [("CQ TEST DE ZANDREL", 20, []), ("SOS 73", 28, ["--tone", "800"])]:
        for attempt in range(3):
            code, err, pcm, _ = play_and_record(["--wpm", str(wpm)] + extra + [text])
            got = sink.decode(pcm, wpm)
            gaps = dropouts(pcm, wpm)
            if got == text or not gaps or attempt == 2:
                break
            # Only a recording with the sound cut inside a tone is played again.
            print("NOTE: %s at %d WPM decoded as %r: the sound dropped out for %s ms inside "
                  "tones (Wine's PulseAudio driver under load); play again" % (text, wpm, got, gaps))
        h.equal((code, err), (0, ""), "play --sound tone %s: exit status and stderr" % text)
        h.equal(got, text, "the tone played under Wine decodes at %d WPM" % wpm)

    # Ctrl-C (SIGINT, which Wine hands the console as Ctrl-C): the tone stops
    # soon, with the shell's status for SIGINT, and the recording ends in silence.
    code, err, pcm, took = play_and_record(["--wpm", "10", "PARIS PARIS PARIS"], stop_after=2.5)
    h.check(code == 130 and took < 5.0, "Ctrl-C stops the tone",
            "status %d after %.2f s, stderr %r" % (code, took, err))
    h.check(loudest(pcm) > 1000 and loudest(pcm[-2 * RATE // 10:]) == 0,
            "the tone was heard, then silence", "peak %d, last 0.1 s peak %d"
            % (loudest(pcm), loudest(pcm[-2 * RATE // 10:])))

    # No sound server to play to: the same refusal as on Linux.
    gone = dict(env, PULSE_SERVER="unix:" + os.path.join(sink.home, "none"))
    code, err, _ = play(["SOS"], environment=gone)
    h.check(code == 1 and "zandrel-cli: no audio output available\n" in err,
            "no audio output: exit status and message", "%d %r" % (code, err))

    # key --sound tone starts the live tone's output before it opens its input
    # (Wine has no MIDI source here: keying itself is tested on Linux), and
    # closes it cleanly when there is none; with no output it says so first.
    for environment, message in [(env, "no MIDI input available"),
                                 (gone, "no audio output available")]:
        p = subprocess.run(h.emulator + [h.cli, "key", "--sound", "tone"], env=environment,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
        err = p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        h.check(p.returncode == 1 and err.endswith("zandrel-cli: %s\n" % message),
                "key --sound tone: %s" % message, "%d %r" % (p.returncode, err))
h.finish()
