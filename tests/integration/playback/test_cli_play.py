"""zandrel-cli play as a whole program, through real MIDI: a JACK server with
its dummy driver and Debian's jack_midi_dump as the recording client, both
started here (unique server name) and stopped at the end, even on failure.

Usage: test_cli_play.py PATH/zandrel-cli   (exits 77 when jackd is missing)"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from jack_server import JackServer

CLI = None
# Large periods (21 ms): the server runs without real-time rights on a shared
# machine, and in a cycle it misses (an xrun) JACK may drop a message. These
# tests check messages, not their times.
SERVER = "zandrel-cli-test-%d" % os.getpid()
MONITOR_PORT = "midi-monitor:input"


def env(server=SERVER):
    e = dict(os.environ)
    e["JACK_DEFAULT_SERVER"] = server
    return e


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


class JackWithDump:
    """A JACK server of the given name and jack_midi_dump on it, writing to a file."""

    def __init__(self, server):
        self.server = server
        self.dump = None
        self.dump_file = None
        self.dump_path = "/tmp/%s.dump" % server
        self.jack = JackServer(server, 1024)
        try:
            self.dump_file = open(self.dump_path, "w")
            self.dump = subprocess.Popen(["stdbuf", "-oL", "jack_midi_dump"], env=env(server),
                                         stdout=self.dump_file, stderr=subprocess.DEVNULL)
            if not wait_for(lambda: MONITOR_PORT in subprocess.run(
                    ["jack_lsp"], env=env(server), capture_output=True, text=True).stdout, 10):
                raise RuntimeError("jack_midi_dump did not register its port")
        except BaseException:
            self.stop()
            raise

    def kill_server(self):
        """Kills the server as a crash would (SIGKILL)."""
        self.jack.kill()

    def stop(self):
        if self.dump is not None and self.dump.poll() is None:
            self.dump.terminate()
            try:
                self.dump.wait(15)
            except subprocess.TimeoutExpired:
                self.dump.kill()
                self.dump.wait()
        self.jack.stop()
        if self.dump_file:
            self.dump_file.close()
        if os.path.exists(self.dump_path):
            os.remove(self.dump_path)

    def messages(self):
        """The messages received so far, each as a list of byte values."""
        with open(self.dump_path) as f:
            return [[int(b, 16) for b in m.group(1).split()]
                    for m in map(re.compile(r"^\s*\d+:\s+((?:[0-9a-f]{2} ?)+)").match, f) if m]

    def wait_messages(self, count, seconds=30):
        """Waits until at least count messages have arrived."""
        return wait_for(lambda: len(self.messages()) >= count, seconds)


class CliPlay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.jack = JackWithDump(SERVER)

    @classmethod
    def tearDownClass(cls):
        cls.jack.stop()

    def received(self):
        """The messages received so far, each as a list of byte values."""
        time.sleep(0.2)
        return self.jack.messages()

    def play(self, *args, server=SERVER):
        return subprocess.run([CLI, "play"] + list(args), env=env(server), capture_output=True,
                              text=True, timeout=60)

    def test_list_outputs_names_the_jack_port(self):
        r = self.play("--list-outputs")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(MONITOR_PORT, r.stdout.splitlines())

    def test_plays_sos_to_the_named_port(self):
        before = len(self.received())
        r = self.play("--port", MONITOR_PORT, "--wpm", "200", "sos")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        got = self.received()[before:]
        on, off = [0x90, 0x4D, 0x64], [0x80, 0x4D, 0x00]
        self.assertEqual(got, [[0xC0, 0x50]] + [on, off] * 9)

    def test_options_reach_the_messages(self):
        before = len(self.received())
        r = self.play("--port", MONITOR_PORT, "--wpm", "3000", "--channel", "2", "--note", "C4",
                      "--velocity", "7", "--program", "0", "E")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.received()[before:], [[0xC1, 0x00], [0x91, 60, 7], [0x81, 60, 0]])

    def test_default_output_is_the_jack_port(self):
        before = len(self.received())
        r = self.play("--wpm", "3000", "E")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(self.received()) - before, 3)

    def test_ctrl_c_stops_with_the_note_off_sent(self):
        before = len(self.received())
        p = subprocess.Popen([CLI, "play", "--port", MONITOR_PORT, "OOOOOOOO"], env=env(),
                             stderr=subprocess.PIPE, text=True)
        # In the middle of a dash: its note on has arrived (a slow start, as
        # under a sanitizer, must not move the signal before the output opens).
        self.assertTrue(self.jack.wait_messages(before + 4), "no note arrived")
        sent = time.monotonic()
        p.send_signal(signal.SIGINT)
        _, err = p.communicate(timeout=10)
        self.assertLess(time.monotonic() - sent, 0.5)
        self.assertEqual(p.returncode, 130, err)
        got = self.received()[before:]
        self.assertGreater(len(got), 3)
        self.assertEqual(got[-1], [0x80, 0x4D, 0x00])
        self.assertEqual(len(got) % 2, 1)  # the program change, then whole notes

    def test_unknown_port_is_an_error(self):
        r = self.play("--port", "no such port", "E")
        self.assertEqual(r.returncode, 1)
        self.assertIn("no MIDI output named 'no such port'", r.stderr)

    def test_blank_text_is_an_error(self):
        r = self.play("  ")
        self.assertEqual(r.returncode, 1)
        self.assertIn("Write text to Morse coding.", r.stderr)

    def test_nothing_to_play_to(self):
        # No JACK server of that name; no sound card here, so the embedded
        # synthesizer cannot start either (on a desktop it would play: skip).
        r = self.play("--wpm", "3000", "E", server=SERVER + "-absent")
        if r.returncode == 0:
            self.skipTest("an output is available on this machine")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "zandrel-cli: no MIDI output available\n")

    def test_missing_modules_are_no_output(self):
        # The program alone in a folder of its own: its MIDI modules, looked for
        # beside its library folder, are not there. A JACK port is, but without
        # its module the program cannot reach it: the same answer as no device.
        with tempfile.TemporaryDirectory() as tmp:
            os.mkdir(os.path.join(tmp, "bin"))
            alone = os.path.join(tmp, "bin", "zandrel-cli")
            shutil.copy(CLI, alone)
            before = len(self.received())
            r = subprocess.run([alone, "play", "--wpm", "3000", "E"], env=env(),
                               capture_output=True, text=True, timeout=60)
            self.assertEqual((r.returncode, r.stderr), (1, "zandrel-cli: no MIDI output available\n"))
            r = subprocess.run([alone, "play", "--list-outputs"], env=env(), capture_output=True,
                               text=True, timeout=60)
            self.assertEqual((r.returncode, r.stdout), (1, ""))
            self.assertEqual(len(self.received()), before)


class CliPlayOutputLost(unittest.TestCase):
    """The output vanishes in the middle of a long text, the JACK server killed
    (SIGKILL) or the port it plays to gone: the playback ends there rather than
    sending into the void, without a crash or a hang, and the command says why
    with exit status 1."""

    CASES = [
        ("server killed", lambda jack: jack.kill_server(),
         "zandrel-cli: MIDI output lost: the JACK server has gone away\n"),
        ("port gone", lambda jack: (jack.dump.terminate(), jack.dump.wait()),
         "zandrel-cli: MIDI output lost: the JACK port 'midi-monitor:input' has gone away\n"),
    ]

    def test_output_lost_ends_the_playback(self):
        for i, (case, vanish, message) in enumerate(self.CASES):
            with self.subTest(case):
                jack = JackWithDump("%s-lost-%d" % (SERVER, i))
                p = None
                try:
                    p = subprocess.Popen([CLI, "play", "--port", MONITOR_PORT, "PARIS " * 100],
                                         env=env(jack.server), stderr=subprocess.PIPE, text=True)
                    self.assertTrue(jack.wait_messages(3), "no note arrived")
                    vanish(jack)
                    gone = time.monotonic()
                    _, err = p.communicate(timeout=30)
                    # The tone or gap under way, then up to a second for RtMidi
                    # to give up on the cycles of a server that has gone.
                    self.assertLess(time.monotonic() - gone, 5)
                    self.assertEqual((p.returncode, err), (1, message))
                finally:
                    if p is not None and p.poll() is None:
                        p.kill()
                        p.wait()
                    jack.stop()

if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CLI = os.path.abspath(sys.argv.pop(1))
    if not (shutil.which("jackd") and shutil.which("jack_midi_dump")):
        print("skipped: jackd2 is not installed")
        sys.exit(77)
    unittest.main(verbosity=2)
