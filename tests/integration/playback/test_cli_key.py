"""zandrel-cli key as a whole program on a private JACK server (dummy driver):
a sender client presses the paddle's levers and the straight key as notes, a
recorder client receives what key sounds. Both clients are python-rtmidi ports
of this process; the server is started here (unique name) and stopped at the
end, even on failure.

Usage: test_cli_key.py PATH/zandrel-cli   (exits 77 when jackd or python3-rtmidi
is missing)

Tolerances: the server runs without real-time rights on a shared machine with
periods of 512 frames at 48 kHz (10.7 ms); a message leaves in a cycle, so its
time may be late by about two periods. The keyed rhythm is checked within
30 ms; the texts leave room of a third of a dot at least."""
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave
from array import array

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from pulse_sink import TOOLS as PULSE_TOOLS, PulseSink  # noqa: E402
from jack_server import JackServer  # noqa: E402

try:
    import mido
    import rtmidi
except ImportError:
    sys.exit(77)

CLI = None
SERVER = "zandrel-key-test-%d" % os.getpid()
SENDER = "keysender"
RECORDER = "keyrecorder"
TOLERANCE = 0.030  # seconds

# Morse of the test's texts: the letters used and the word space.
CODE = {"C": "-.-.", "Q": "--.-", "D": "-..", "E": ".", "T": "-", "S": "..."}
TEXT = "CQ CQ DE TEST"


def env():
    e = dict(os.environ)
    e["JACK_DEFAULT_SERVER"] = SERVER
    return e


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


def jack_ports(*options):
    """The server's ports; none when jack_lsp does not answer (it can hang
    while a client comes or goes on a loaded machine: it is killed)."""
    try:
        return subprocess.run(["jack_lsp"] + list(options), env=env(), capture_output=True,
                              text=True, timeout=10).stdout
    except subprocess.TimeoutExpired:
        return ""


def sender_connected():
    """Whether the sender's port is connected to key's input: the port shows
    before the connection is made, and a contact sent before it is lost."""
    lines = jack_ports("-c").splitlines()
    for i, line in enumerate(lines):
        if line == "%s:out" % SENDER:
            return any(l.startswith(" ") and l.endswith(":Keyer") for l in lines[i + 1:i + 4])
    return False


class Jack(JackServer):
    def __init__(self):
        super().__init__(SERVER, 512)


class Recorder:
    """A JACK MIDI input port that keeps each message with its arrival time."""

    def __init__(self):
        self.port = rtmidi.MidiIn(rtmidi.API_UNIX_JACK, name=RECORDER)
        self.lock = threading.Lock()
        self.got = []
        self.port.set_callback(self.receive)
        self.port.open_virtual_port("in")

    def receive(self, event, _data):
        with self.lock:
            self.got.append((time.monotonic(), event[0]))

    def messages(self):
        with self.lock:
            return list(self.got)

    def notes(self):
        """The tones received: (on, off) times in seconds from the first."""
        tones = []
        for t, m in self.messages():
            if m[0] & 0xF0 == 0x90 and m[2] > 0:
                tones.append([t, None])
            elif m[0] & 0xF0 in (0x80, 0x90) and tones and tones[-1][1] is None:
                tones[-1][1] = t
        return [(on - tones[0][0], off - tones[0][0]) for on, off in tones] if tones else []

    def close(self):
        self.port.close_port()
        del self.port


class Sender:
    """A JACK MIDI output port that presses levers and keys at given times."""

    def __init__(self):
        self.port = rtmidi.MidiOut(rtmidi.API_UNIX_JACK, name=SENDER)
        self.port.open_virtual_port("out")

    def send(self, message):
        self.port.send_message(message)

    def script(self, steps):
        """Sends (time, message) steps, times in seconds from now."""
        start = time.monotonic()
        for at, message in steps:
            delay = start + at - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            self.send(message)

    def close(self):
        self.port.close_port()
        del self.port


def press(note, channel=0):
    return [0x90 | channel, note, 100]


def release(note, channel=0):
    return [0x80 | channel, note, 0]


def paddle_script(text, dot):
    """Lever taps that key text exactly: the first element of a character is
    tapped on the idle keyer, each later one during the element before it (the
    keyer remembers it and starts it when that element's silence ends), so that
    a tap late by more than a dot still keys the same rhythm."""
    steps, t = [], 0.0  # t: when the element starts
    for w, word in enumerate(text.split(" ")):
        for c, char in enumerate(word):
            previous = None
            for sign in CODE[char]:
                lever = 1 if sign == "." else 2
                at = t if previous is None else previous + 0.5 * dot
                steps += [(at, press(lever)), (at + 0.2 * dot, release(lever))]
                previous = t
                t += (1 if sign == "." else 3) * dot + dot
            t += (2 if c + 1 < len(word) else 6) * dot  # to three or seven dots of silence
    steps.sort(key=lambda s: s[0])
    return steps


def straight_script(text, dot, jitter, seed):
    """A straight key: every tone and gap off by up to jitter of its length."""
    rng = random.Random(seed)
    vary = lambda n: n * dot * (1 + rng.uniform(-jitter, jitter))
    steps, t = [], 0.0
    for w, word in enumerate(text.split(" ")):
        for c, char in enumerate(word):
            for e, sign in enumerate(CODE[char]):
                if e:
                    t += vary(1)
                steps.append((t, press(0)))
                t += vary(1 if sign == "." else 3)
                steps.append((t, release(0)))
            if c + 1 < len(word):
                t += vary(3) - vary(0)  # the gap before the next character
        t += vary(7)
    return steps


def midi_file_tones(path):
    """The tones of a MIDI file: (on, off) seconds from the first note on."""
    tones, now = [], 0.0
    for msg in mido.MidiFile(path):
        now += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            tones.append([now, None])
        elif msg.type in ("note_off", "note_on") and tones and tones[-1][1] is None:
            tones[-1][1] = now
    return [(on - tones[0][0], off - tones[0][0]) for on, off in tones] if tones else []


def wav_tones(path, rise):
    """The tones of a mono 16-bit WAV file: (on, off) seconds from the first,
    where the tone passes half its peak, moved out by half the rise and fall
    (a raised cosine is at half its height halfway up), so that they are the
    keyed times. An energy gate: a tone ends after 3 ms below the line."""
    with wave.open(path, "rb") as w:
        rate = w.getframerate()
        samples = array("h", w.readframes(w.getnframes()))
    line = max(abs(s) for s in samples) / 2
    tones, start, last = [], None, None
    for i, s in enumerate(samples):
        if abs(s) >= line:
            if start is None:
                start = i
            last = i
        elif start is not None and i - last > 0.003 * rate:
            tones.append((start, last))
            start = None
    if start is not None:
        tones.append((start, last))
    # The last sample above the line is within a half period of the tone's
    # own crossing of it.
    period = 1 / 698.46
    edges = [(a / rate - rise / 2, b / rate + rise / 2 + period / 4) for a, b in tones]
    return [(on - edges[0][0], off - edges[0][0]) for on, off in edges] if edges else []


class Case:
    """What PulseSink asks of its test: a name and a way to skip."""

    def __init__(self, name):
        self.name = name

    def skip(self, why):
        raise unittest.SkipTest(why)


class CliKey(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.jack = Jack()
        os.environ["JACK_DEFAULT_SERVER"] = SERVER
        cls.recorder = Recorder()
        cls.sender = Sender()
        if not wait_for(lambda: "%s:out" % SENDER in jack_ports(), 10):
            raise RuntimeError("the sender's port did not appear")

    @classmethod
    def tearDownClass(cls):
        for c in (cls.sender, cls.recorder):
            if c is not None:
                c.close()
        cls.jack.stop()

    def start_key(self, *args):
        """key listening to the sender, sounding to the recorder; returns once
        its ports are there."""
        with self.recorder.lock:
            self.recorder.got.clear()
        p = subprocess.Popen([CLI, "key", "--input", "%s:out" % SENDER, "--port",
                              "%s:in" % RECORDER] + list(args), env=env(),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        # The program change comes once the output is open; the input opens next.
        if not wait_for(lambda: self.recorder.messages() or p.poll() is not None, 20):
            self.fail("key did not open its output")
        if not wait_for(lambda: sender_connected() or p.poll() is not None, 20):
            self.fail("key did not open its input")
        time.sleep(0.2)
        return p

    def stop_key(self, p):
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=30)
        return p.returncode, out, err

    def assert_saved_as_sounded(self, saved, sounded, dot):
        """Every note the recorder received is in the saved tones at its time
        and length, and each saved tone is as long as the keyer keys it from
        memory: a dit one dot, a dah three. In a cycle the server misses (an
        xrun, on a loaded machine) JACK may drop a message: up to two notes may
        be missing, so the first received may be any of the first three saved."""
        self.assertGreaterEqual(len(sounded), len(saved) - 2, "too many notes lost on the way")

        def matches(first):
            base = saved[first][0]
            return all(any(abs(s[0] - base - r[0]) < TOLERANCE and abs(s[1] - base - r[1])
                           < TOLERANCE for s in saved) for r in sounded)
        self.assertTrue(any(matches(k) for k in range(3)), (saved, sounded))
        for on, off in saved:
            self.assertTrue(abs(off - on - dot) < 0.003 or abs(off - on - 3 * dot) < 0.003,
                            off - on)

    def test_paddle_keys_the_text_and_saves_what_was_sounded(self):
        dot = 0.100
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "keyed.mid")
            p = self.start_key("--wpm", "12", "-o", path)
            self.sender.script(paddle_script(TEXT, dot))
            time.sleep(12 * dot)
            status, out, err = self.stop_key(p)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(out.rstrip(" \n"), TEXT)
            self.assertTrue(out.endswith("\n"))
            sounded = self.recorder.notes()
            saved = midi_file_tones(path)
        self.assertEqual(len(saved), sum(len(CODE[c]) for c in TEXT if c != " "))
        self.assert_saved_as_sounded(saved, sounded, dot)

    def test_straight_key_with_jitter_is_decoded(self):
        # 8 WPM: a late wake-up of the sender by up to a dot less the jitter
        # (135 ms) still leaves each length on its side of the decoder's lines.
        p = self.start_key("--wpm", "8")
        self.sender.script(straight_script(TEXT, 0.150, 0.10, seed=7))
        time.sleep(1.5)
        status, out, err = self.stop_key(p)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.rstrip(" \n"), TEXT)
        self.assertTrue(out.endswith("\n"))

    def test_other_notes_and_channels_are_ignored_and_speed_follows(self):
        p = self.start_key("--wpm", "20", "--follow-speed", "--keyer", "iambic-a")
        before = len(self.recorder.messages())
        for m in (press(1, 1), release(1, 1), press(5), release(5), press(0, 3), release(0, 3)):
            self.sender.send(m)
            time.sleep(0.05)
        time.sleep(0.3)
        self.assertEqual(self.recorder.messages()[before:], [])
        # The speed knob: 50 x 2 ms = a 100 ms dot; a dah tapped lasts 300 ms.
        self.sender.send([0xB0, 1, 50])
        time.sleep(0.1)
        self.sender.script([(0, press(2)), (0.05, release(2))])
        time.sleep(0.6)
        status, out, err = self.stop_key(p)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.rstrip(" \n"), "T")
        tones = self.recorder.notes()
        self.assertEqual(len(tones), 1)
        self.assertAlmostEqual(tones[0][1] - tones[0][0], 0.300, delta=TOLERANCE)
        self.assertEqual([m for _, m in self.recorder.messages()][0][0], 0xC0)

    def test_audio_file_has_the_keyed_rhythm(self):
        # The same keying saved as a WAV file: its tones, read back by Python's
        # own reader, are the notes the recorder received, at their lengths.
        dot = 0.100
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "keyed.wav")
            p = self.start_key("--wpm", "12", "--rise", "2", "-o", path)
            self.sender.script(paddle_script("TEST", dot))
            time.sleep(12 * dot)
            status, out, err = self.stop_key(p)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(out.rstrip(" \n"), "TEST")
            self.assertEqual(os.listdir(folder), ["keyed.wav"])  # no temporary file left
            sounded = self.recorder.notes()
            saved = wav_tones(path, 0.002)
        self.assertEqual(len(saved), sum(len(CODE[c]) for c in "TEST"), saved)
        self.assert_saved_as_sounded(saved, sounded, dot)

    def test_tone_on_the_audio_output(self):
        # --sound tone: the practice tone on a private PulseAudio sink, keyed
        # from the paddle; multimon-ng hears the text; Ctrl-C ends it with 0.
        if any(subprocess.run(["which", t], capture_output=True).returncode for t in PULSE_TOOLS):
            self.skipTest("PulseAudio or multimon-ng is missing")
        dot = 0.100
        with PulseSink(Case("key_tone"), "zandrel-key-pulse-") as sink:
            e = dict(sink.env, JACK_DEFAULT_SERVER=SERVER)
            p = subprocess.Popen([CLI, "key", "--input", "%s:out" % SENDER, "--sound", "tone",
                                  "--audio-driver", "pulseaudio", "--wpm", "12"], env=e,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
            if not wait_for(lambda: sender_connected() or p.poll() is not None, 20):
                self.fail("key did not open its input")
            time.sleep(0.5)

            def key():
                self.sender.script(paddle_script("CQ DE TEST", dot))
                time.sleep(12 * dot)
                return self.stop_key(p)
            (status, out, err), pcm = sink.record(key)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(out.rstrip(" \n"), "CQ DE TEST")
            self.assertEqual(sink.decode(pcm, 12), "CQ DE TEST")


class CliKeyServerKilled(unittest.TestCase):
    def test_server_killed_while_keying(self):
        jack = Jack()
        try:
            os.environ["JACK_DEFAULT_SERVER"] = SERVER
            sender = Sender()
            recorder = Recorder()
            self.assertTrue(wait_for(lambda: "%s:out" % SENDER in jack_ports(), 10))
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "keyed.mid")
                p = subprocess.Popen([CLI, "key", "--input", "%s:out" % SENDER, "--port",
                                      "%s:in" % RECORDER, "-o", path],
                                     env=env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
                try:
                    self.assertTrue(wait_for(sender_connected, 20))
                    time.sleep(0.2)
                    sender.port.send_message(press(2))  # a dah, held: dahs go on
                    time.sleep(1.0)
                    jack.kill()
                    out, err = p.communicate(timeout=30)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                self.assertEqual(p.returncode, 1, err)
                self.assertRegex(err, r"^zandrel-cli: MIDI (input|output) lost: .+\n$")
                self.assertGreater(len(midi_file_tones(path)), 1)
            del sender, recorder
        finally:
            jack.stop()


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv[1])
    if subprocess.run(["which", "jackd"], capture_output=True).returncode != 0:
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
