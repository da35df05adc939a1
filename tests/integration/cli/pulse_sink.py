"""A PulseAudio server of a test's own whose only sink is a null sink: the
live tone is played to it, parec records the sink's monitor, and multimon-ng's
CW decoder reads the recording back to text. Used as a context manager, so
the server is stopped and its folder removed whatever happens."""
import os
import shutil
import subprocess
import tempfile
import time

RATE = 22050  # multimon-ng's own rate: the recording needs no resampling
TOOLS = ("pulseaudio", "parec", "pactl", "multimon-ng")


class PulseSink:
    def __init__(self, h, prefix):
        self.h = h
        self.home = tempfile.mkdtemp(prefix=prefix)
        self.socket = os.path.join(self.home, "native")
        # The server's own files all go to the private folder.
        self.env = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=self.home,
                        PULSE_RUNTIME_PATH=self.home, PULSE_STATE_PATH=self.home,
                        PULSE_SERVER="unix:" + self.socket)
        self.env.pop("DISPLAY", None)
        self.server = None

    def __enter__(self):
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "-L",
             "module-native-protocol-unix socket=%s auth-anonymous=1" % self.socket,
             "-L", "module-null-sink sink_name=zandrel_rec rate=%d channels=1" % RATE],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode:
            if self.server.poll() is not None or time.monotonic() > deadline:
                self.__exit__(None, None, None)
                self.h.skip("a PulseAudio server could not start here")
            time.sleep(0.1)
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        shutil.rmtree(self.home, ignore_errors=True)
        return False

    def record(self, play):
        """Calls play() while parec records the sink's monitor; returns what
        play returned and the recording's bytes (16-bit mono at RATE)."""
        raw = os.path.join(self.home, "rec.raw")
        with open(raw, "wb") as out:
            rec = subprocess.Popen(["parec", "-d", "zandrel_rec.monitor", "--rate=%d" % RATE,
                                    "--channels=1", "--format=s16le", "--latency-msec=200"],
                                   env=self.env, stdin=subprocess.DEVNULL, stdout=out)
            # The recording is running once it has written a fifth of a second.
            deadline = time.monotonic() + 20
            while os.path.getsize(raw) < 2 * RATE // 5 and time.monotonic() < deadline:
                time.sleep(0.02)
            result = play()
            time.sleep(0.3)
            rec.terminate()
            rec.wait(timeout=10)
        with open(raw, "rb") as f:
            return result, f.read()

    def decode(self, pcm, wpm):
        """multimon-ng's reading of a recording at wpm, one space between words
        (ZANDREL_KEEP_RAW keeps the recording in /tmp)."""
        if os.environ.get("ZANDREL_KEEP_RAW"):
            with open("/tmp/%s_%d.raw" % (self.h.name, wpm), "wb") as f:
                f.write(pcm)
        dot = str(int(1200 / wpm))
        out = subprocess.run(["multimon-ng", "-t", "raw", "-a", "MORSE_CW", "-q", "-d", dot, "-g",
                              dot, "-y", "-"], input=pcm + bytes(2 * 2 * RATE),
                             capture_output=True, timeout=60).stdout
        return " ".join(out.decode("utf-8", "replace").split())
