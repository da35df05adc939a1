#!/usr/bin/env python3
"""zandrel-cli play --sound tone where no audio output is: one line on stderr,
nothing on stdout, exit status 1, and no sound server started on the way (JACK
and PulseAudio would each start one of their own). The environment hides every
output the machine may have: an empty ALSA configuration, a JACK server name
that no server has, and a PulseAudio server that is not there."""
import os
import shutil
import subprocess
import sys
import tempfile
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from harness import Harness  # noqa: E402

h = Harness("tone_no_device")
MESSAGE = "zandrel-cli: no audio output available\n"
SERVERS = ("jackd", "jackdbus", "pulseaudio", "pipewire")


def pulse_listening():
    """Whether a PulseAudio server listens where the client library looks."""
    import socket
    for path in ("/run/user/%d/pulse/native" % os.getuid(), "/run/pulse/native"):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(path)
            return True
        except OSError:
            pass
        finally:
            s.close()
    return False


def servers_started_by(marker):
    """Sound servers whose environment carries the marker: started by the run."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/comm" % pid) as f:
                name = f.read().strip()
            if name not in SERVERS:
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if marker.encode() in f.read():
                    found.append("%s (%s)" % (name, pid))
        except OSError:
            continue
    return found


home = tempfile.mkdtemp(prefix="zandrel-nodev-")
alsa_conf = os.path.join(home, "asound.conf")
open(alsa_conf, "w").close()
marker = "ZANDREL_NO_DEVICE_RUN=" + uuid.uuid4().hex
base = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home, PULSE_RUNTIME_PATH=home,
            ALSA_CONFIG_PATH=alsa_conf, JACK_DEFAULT_SERVER="zandrel-none-" + marker[-8:])
base[marker.split("=")[0]] = marker.split("=")[1]
for name in ("PULSE_SERVER", "JACK_NO_START_SERVER", "DISPLAY", "SDL_AUDIODRIVER"):
    base.pop(name, None)

# Rows: what, extra environment, arguments.
ROWS = [
    ("a PulseAudio server named but not there", {"PULSE_SERVER": "unix:" + home + "/none"},
     ["--wpm", "30", "E"]),
    ("an hour of text, at another rate", {"PULSE_SERVER": "unix:" + home + "/none"},
     ["--rate", "22050", "PARIS " * 900]),
]
# No server named: the client library would look in the usual places and start
# one when none listens there. Only where no server listens there already.
if not pulse_listening():
    ROWS.append(("no PulseAudio server anywhere", {}, ["PARIS"]))

for what, extra, args in ROWS:
    env = dict(base, **extra)
    try:
        p = subprocess.run([h.cli, "play", "--sound", "tone"] + args, env=env, cwd=home,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        h.check(False, what + ": ends")
        continue
    err = p.stderr.decode("utf-8", "replace")
    h.equal(p.returncode, 1, what + ": exit status")
    h.equal(p.stdout, b"", what + ": nothing on stdout")
    h.equal(err, MESSAGE, what + ": one line on stderr")
    h.equal(servers_started_by(marker), [], what + ": no sound server started")

shutil.rmtree(home, ignore_errors=True)
h.finish()
