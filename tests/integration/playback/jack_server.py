"""A JACK server of a test's own: the dummy driver at 48 kHz, a unique name,
no real-time rights. It is started once it takes clients and stopped with what
a killed server leaves in /dev/shm, so that the machine's other servers and
tests never see it."""
import os
import subprocess
import time


def wait_for(predicate, seconds, step=0.02):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


class JackServer:
    def __init__(self, name, period):
        self.name = name
        self.period = period
        self.killed = False
        self.process = self.start()

    def env(self):
        """The environment in which JACK clients use this server."""
        e = dict(os.environ)
        e["JACK_DEFAULT_SERVER"] = self.name
        return e

    def answers(self):
        """Whether the server takes a client (jack_lsp can hang while one
        comes or goes on a loaded machine: it is killed then)."""
        try:
            return subprocess.run(["jack_lsp"], env=self.env(), capture_output=True,
                                  timeout=10).returncode == 0
        except subprocess.TimeoutExpired:
            return False

    def start(self):
        """The server process, once it takes clients; RuntimeError if it does not."""
        p = subprocess.Popen(
            ["jackd", "--no-realtime", "-n", self.name, "-d", "dummy", "-r", "48000", "-p",
             str(self.period)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=self.env())
        if wait_for(lambda: p.poll() is not None or self.answers(), 10) and p.poll() is None:
            return p
        if p.poll() is None:
            p.kill()
        p.wait()
        raise RuntimeError("jackd did not start")

    def kill(self):
        """Kills the server as a crash would (SIGKILL)."""
        self.process.kill()
        self.process.wait()
        self.killed = True

    def stop(self):
        if self.killed:
            # A killed server keeps its entry in JACK's registry of servers,
            # which has room for 8: a server of the same name takes the entry
            # over and gives it back when it ends normally.
            self.process = self.start()
            self.killed = False
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for name in os.listdir("/dev/shm"):
            if name.startswith(("jack_sem.0_%s_" % self.name, "jack_%s_" % self.name)):
                os.remove(os.path.join("/dev/shm", name))
