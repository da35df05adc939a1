#!/usr/bin/env python3
"""The audio module: zandrel-cli loads libsndfile and FluidSynth (in
libzandrel_audio.so) only for an audio command, never for a MIDI export; a
program without its module refuses audio with a message naming what is missing,
writes nothing, and still checks options and writes MIDI files as before."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from harness import Harness  # noqa: E402

h = Harness("audio_module")
if h.windows:
    h.skip("the Windows build has no modules")
tmp = tempfile.mkdtemp(prefix="zandrel-audio-module-")
AUDIO_LIBS = ("libsndfile", "libfluidsynth", "libzandrel_audio.so")


def loaded(cli, args):
    """The shared libraries the dynamic loader opened for one run."""
    env = dict(os.environ, LD_DEBUG="files")
    p = subprocess.run([cli] + args, capture_output=True, env=env, cwd=tmp, timeout=120)
    libs = set()
    for line in p.stderr.decode("utf-8", "replace").splitlines():
        if "file=" in line and ("dynamically loaded" in line or "needed by" in line):
            libs.add(os.path.basename(line.split("file=", 1)[1].split()[0]))
    return p.returncode, libs


# A MIDI export opens none of the audio libraries; an audio export opens them.
code, libs = loaded(h.cli, ["export", "-o", "x.mid", "SOS"])
h.check(code == 0 and not [l for l in libs if l.startswith(AUDIO_LIBS)],
        "a MIDI export loads no audio library", sorted(libs))
code, libs = loaded(h.cli, ["export", "-o", "x.wav", "SOS"])
h.check(code == 0 and "libzandrel_audio.so" in libs
        and any(l.startswith("libsndfile") for l in libs),
        "an audio export loads the audio module and libsndfile", sorted(libs))

# The same program alone in a folder: no module folder beside it.
alone = os.path.join(tmp, "alone", "bin")
os.makedirs(alone)
shutil.copy2(h.cli, alone)
lone = Harness("audio_module")
lone.cli = os.path.join(alone, os.path.basename(h.cli))
work = os.path.join(tmp, "work")
os.mkdir(work)
CASES = [
    # arguments, exit status, message
    (["export", "-o", "x.wav", "SOS"], 1, "audio files are not available: "),
    (["export", "-o", "x.mp3", "--sound", "synth", "SOS"], 1, "audio files are not available: "),
    (["play", "--sound", "tone", "SOS"], 1, "the audio output is not available: "),
    # Usage errors come before the module is looked for, as they always did.
    (["export", "-o", "x.wav", "--rate", "7999", "SOS"], 2, "out of range (8000 to 192000)"),
    (["export", "-o", "x.opus", "--rate", "44100", "SOS"], 2, "Opus cannot have a sample rate"),
    (["export", "-o", "x.wav", "--format", "aiff", "SOS"], 2, "unknown audio format 'aiff'"),
    (["play", "--tone", "600", "SOS"], 2, "are for play --sound tone"),
]
for args, status, message in CASES:
    code, _, err = lone.run(args, cwd=work)
    what = " ".join(args)
    h.check(code == status and err.startswith("zandrel-cli: " + (message if status == 1 else ""))
            and message in err, "without the module: %s" % what, "%d %r" % (code, err))
    if status == 1:
        h.check("libzandrel_audio.so" in err, "the message names the module: %s" % what, err)
    else:
        # Word for word what the whole program says.
        h.equal(err, h.run(args, cwd=work)[2], "the same usage error: %s" % what)
    h.equal(sorted(os.listdir(work)), [], "nothing written by: %s" % what)
code, _, err = lone.run(["export", "-o", "x.mid", "SOS"], cwd=work)
h.check(code == 0 and os.path.getsize(os.path.join(work, "x.mid")) > 0,
        "without the module a MIDI export works", err)

shutil.rmtree(tmp)
h.finish()
