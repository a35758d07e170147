"""What the deployment tests share: pollvane-server processes on loopback, and plain requests."""
import http.client
import os
import re
import select
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PASS_SOCKET = os.path.join(HERE, "pass-socket")
LISTENING = re.compile(rb"^listening on http://(\S+):(\d+)\n$")

failures = []


def check(condition, what, detail=""):
    """One line per check; the test fails at the end when any check failed."""
    print(("ok - " if condition else "FAILED - ") + what + (f" ({detail})" if detail and not condition else ""))
    sys.stdout.flush()
    if not condition:
        failures.append(what)
    return condition


def finish():
    if failures:
        print(f"{len(failures)} failed: " + "; ".join(failures))
        sys.exit(1)
    print("all passed")


def sanitizer_environment():
    """The environment of a server from the native tree, built with the sanitizers."""
    environment = dict(os.environ)
    suppressions = os.path.join(HERE, "..", "lsan_suppressions.txt")
    environment["LSAN_OPTIONS"] = f"suppressions={suppressions}:print_suppressions=0"
    environment.setdefault("LC_ALL", "C.UTF-8")
    return environment


class Server:
    """A pollvane-server process; its access log goes to a file, read with log_lines()."""

    def __init__(self, command, log_path, env=None, pass_fds=()):
        self.log_path = log_path
        self.log = open(log_path, "ab")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.log, env=env,
                                        pass_fds=pass_fds)
        self.port = None
        line = self._read_line(20)
        match = LISTENING.match(line)
        if not match:
            self.process.kill()
            self.process.wait()
            raise RuntimeError(f"{command[0]} did not report listening: {line!r}; log: {self.log_text()}")
        self.host, self.port = match.group(1).decode(), int(match.group(2))

    def _read_line(self, seconds):
        deadline = time.monotonic() + seconds
        line = b""
        descriptor = self.process.stdout.fileno()
        while not line.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([descriptor], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            chunk = os.read(descriptor, 1)
            if not chunk:
                break
            line += chunk
        return line

    def log_text(self):
        self.log.flush()
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def log_lines(self, needle):
        return [line for line in self.log_text().splitlines() if needle in line]

    def stop(self, sig=signal.SIGTERM, seconds=10):
        """Sends the signal and waits; the exit status, or None when it did not end in time. An
        end other than 0 after SIGTERM shows the end of the log, where the reason is."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            status = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            status = None
        self.process.stdout.close()
        if sig == signal.SIGTERM and status != 0:
            print(f"    the server on port {self.port} ended with {status}; the end of its log:")
            for line in self.log_text().splitlines()[-15:]:
                print("    | " + line)
        self.log.close()
        return status


def request(port, method, target, headers=None, host="127.0.0.1", timeout=10):
    """(status, headers as a dict with lower-case names, body) of one request on a new connection."""
    connection = http.client.HTTPConnection(host, port, timeout=timeout)
    try:
        connection.request(method, target, headers=headers or {})
        response = connection.getresponse()
        body = response.read()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, body
    finally:
        connection.close()
