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
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from harness import Harness  # noqa: E402

h = Harness("tone_live")
for tool in ("pulseaudio", "parec", "pactl", "multimon-ng"):
    if shutil.which(tool) is None:
        h.skip("%s is not installed (scripts/install-deps.sh --test)" % tool)

RATE = 22050  # multimon-ng's own rate: the recording needs no resampling
home = tempfile.mkdtemp(prefix="zandrel-pulse-")
socket = os.path.join(home, "native")
env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home, PULSE_RUNTIME_PATH=home,
           PULSE_SERVER="unix:" + socket, PULSE_STATE_PATH=home)
env.pop("DISPLAY", None)
server = subprocess.Popen(
    ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
     "--disable-shm=yes", "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % socket,
     "-L", "module-null-sink sink_name=zandrel_rec rate=%d channels=1" % RATE],
    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    deadline = time.monotonic() + 20
    while subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode != 0:
        if server.poll() is not None or time.monotonic() > deadline:
            h.skip("a PulseAudio server could not start here")
        time.sleep(0.1)

    def play_and_record(args, stop_after=None):
        """Plays with zandrel-cli while parec records the null sink's monitor;
        returns (exit status, stderr, the recording's bytes, seconds played)."""
        raw = os.path.join(home, "rec.raw")
        with open(raw, "wb") as out:
            rec = subprocess.Popen(["parec", "-d", "zandrel_rec.monitor", "--rate=%d" % RATE,
                                    "--channels=1", "--format=s16le", "--latency-msec=200"],
                                   env=env, stdout=out)
            # The recording is running once it has written a fifth of a second.
            deadline = time.monotonic() + 20
            while os.path.getsize(raw) < 2 * RATE // 5 and time.monotonic() < deadline:
                time.sleep(0.02)
            started = time.monotonic()
            p = subprocess.Popen([h.cli, "play", "--sound", "tone"] + args, env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if stop_after is not None:
                time.sleep(stop_after)
                p.send_signal(signal.SIGINT)
            _, err = p.communicate(timeout=120)
            took = time.monotonic() - started
            time.sleep(0.3)
            rec.terminate()
            rec.wait(timeout=10)
        with open(raw, "rb") as f:
            return p.returncode, err.decode("utf-8", "replace"), f.read(), took

    def decode(pcm, wpm):
        if os.environ.get("ZANDREL_KEEP_RAW"):
            with open("/tmp/tone_live_%d.raw" % wpm, "wb") as f:
                f.write(pcm)
        dot = str(int(1200 / wpm))
        out = subprocess.run(["multimon-ng", "-t", "raw", "-a", "MORSE_CW", "-q", "-d", dot, "-g",
                              dot, "-y", "-"], input=pcm + bytes(2 * 2 * RATE),
                             capture_output=True, timeout=60).stdout
        return " ".join(out.decode("utf-8", "replace").split())

    for text, wpm, extra in [("CQ TEST DE ZANDREL", 20, []), ("PARIS 73", 15, ["--rise", "8"]),
                             ("SOS", 28, ["--tone", "800"])]:
        code, err, pcm, _ = play_and_record(["--wpm", str(wpm)] + extra + [text])
        h.equal((code, err), (0, ""), "play --sound tone %s" % text)
        h.equal(decode(pcm, wpm), text, "the live tone decodes at %d WPM" % wpm)

    # Ctrl-C: the tone stops at once, with the shell's status for SIGINT.
    code, err, pcm, took = play_and_record(["--wpm", "10", "PARIS PARIS PARIS"], stop_after=1.5)
    h.check(code == 130 and took < 3.0, "Ctrl-C stops the tone", "status %d after %.2f s" %
            (code, took))

    # Tone options without --sound tone are a usage error.
    code, _, err = h.run(["play", "--tone", "600", "SOS"])
    h.check(code == 2 and "play --sound tone" in err, "--tone needs --sound tone", err)
finally:
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
    shutil.rmtree(home, ignore_errors=True)
h.finish()
