#!/usr/bin/env python3
"""pollvane-server started the way systemd starts it from pollvane-server.socket: it answers on
the socket it is given, a restart on the same socket refuses no connection and loses no request,
and a socket it cannot answer on is refused with a clear message.

  socket_activation_test.py PATH/TO/pollvane-server
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from support import PASS_SOCKET, Server, check, finish, request, sanitizer_environment

CHART = "/chart?cht=p3&chs=320x160&chd=t:60,40&chl=Yes|No"


def passed_socket_is_answered(server, folder):
    # A free port of its own, bound by the helper as systemd binds ListenStream=.
    replica = Server([PASS_SOCKET, "--listen", "127.0.0.1:0", "--", server, "--listen", "127.0.0.1:1"],
                     os.path.join(folder, "passed.log"), env=sanitizer_environment())
    check(replica.port not in (0, 1), "the listening line names the passed socket, not --listen",
          f"port {replica.port}")
    status, headers, body = request(replica.port, "GET", CHART)
    check(status == 200 and headers.get("content-type") == "image/png" and body.startswith(b"\x89PNG"),
          "a chart from the passed socket", f"{status} {headers.get('content-type')}")
    status, _, body = request(replica.port, "GET", "/healthz")
    check((status, body.strip()) == (200, b"ok"), "/healthz on the passed socket")
    check(replica.stop() == 0, "SIGTERM ends it with 0")


def restart_on_the_same_socket_loses_no_request(server, folder):
    # The test holds the socket as systemd does, and starts one server after the other on it.
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(socket.SOMAXCONN)
    port = listener.getsockname()[1]
    command = [PASS_SOCKET, "--fd", str(listener.fileno()), "--", server]

    def start(name):
        return Server(command, os.path.join(folder, name), env=sanitizer_environment(),
                      pass_fds=[listener.fileno()])

    first = start("first.log")
    results, stop_loop = [], threading.Event()
    gap = {}  # when the first process was told to stop, and when the second was started

    def client(number):
        k = 0
        while not stop_loop.is_set():
            k += 1
            sent = time.monotonic()
            try:
                status, _, body = request(port, "GET", f"{CHART}&chtt=client+{number}+request+{k}", timeout=20)
                outcome = "ok" if status == 200 and body.startswith(b"\x89PNG") else f"status {status}"
            except OSError as error:
                outcome = f"{type(error).__name__}: {error}"
            results.append((sent, time.monotonic(), outcome))

    def wait_for(count):
        deadline = time.monotonic() + 60
        while len(results) < count and time.monotonic() < deadline:
            stop_loop.wait(0.05)

    clients = [threading.Thread(target=client, args=(n,), daemon=True) for n in range(3)]
    for thread in clients:
        thread.start()
    wait_for(30)
    before = len(results)
    gap["stop"] = time.monotonic()
    first_status = first.stop()
    # The gap between the two processes: connections made now wait in the socket's backlog.
    stop_loop.wait(0.5)
    gap["start"] = time.monotonic()
    second = start("second.log")
    wait_for(before + 30)
    stop_loop.set()
    for thread in clients:
        thread.join()
    second_served = len(second.log_lines("GET /chart"))
    second_status = second.stop()
    listener.close()

    failed = [outcome for _, _, outcome in results if outcome != "ok"]
    # Made after the first process was told to stop, answered only once the second had started.
    waited = [outcome for sent, done, outcome in results if gap["stop"] <= sent < gap["start"] <= done]
    print(f"    {len(results)} requests over a restart, {len(waited)} of them waited for the second process, "
          f"which answered {second_served}")
    check(first_status == 0, "the first process ends with 0 on SIGTERM")
    check(not failed, "no request refused or lost over the restart", "; ".join(sorted(set(failed))[:3]))
    check(waited and all(outcome == "ok" for outcome in waited),
          "requests made during the restart waited in the socket's backlog and were answered")
    check(second_served > 0, "the second process answers on the same socket")
    check(second_status == 0, "the second process ends with 0 on SIGTERM")


def spawn_with_descriptors(server, sockets, folder):
    """Starts the server with `sockets` as descriptors 3, 4... and LISTEN_PID its own process (a
    shell execs into it, keeping its process id), as systemd does; returns (exit status, output)."""
    moves = " ".join(f"{3 + k}<&{s.fileno()}" for k, s in enumerate(sockets))
    closes = " ".join(f"{s.fileno()}<&-" for s in sockets if s.fileno() >= 3 + len(sockets))
    script = f'exec {moves} {closes}; LISTEN_PID=$$ exec "$0" "$@"'
    environment = sanitizer_environment()
    environment["LISTEN_FDS"] = str(len(sockets))
    with open(os.path.join(folder, "refused.log"), "w+b") as log:
        process = subprocess.Popen(["/bin/sh", "-c", script, server, "--listen", "127.0.0.1:0"],
                                   stdout=subprocess.PIPE, stderr=log, env=environment,
                                   pass_fds=[s.fileno() for s in sockets])
        try:
            first_line = process.stdout.readline()
        finally:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
            status = process.wait(10)
            process.stdout.close()
        log.seek(0)
        return status, first_line.decode() + log.read().decode("utf-8", "replace")


def wrong_sockets_are_refused(server, folder):
    def tcp_listening():
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("127.0.0.1", 0))
        s.listen()
        return s

    def tcp_not_listening():
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("127.0.0.1", 0))
        return s

    def udp():
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        return s

    def unix_listening():
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(os.path.join(folder, "unix.sock"))
        s.listen()
        return s

    cases = [
        # (what, sockets, exit status, text in the output)
        ("a datagram socket (ListenDatagram=)", [udp], 1, "it is not a listening stream socket"),
        ("a stream socket that does not listen", [tcp_not_listening], 1, "it is not a listening stream socket"),
        ("a local socket (ListenStream=/path)", [unix_listening], 1, "it is not an IPv4 or IPv6 socket"),
        ("two sockets", [tcp_listening, tcp_listening], 1, "2 sockets were passed"),
        ("a file instead of a socket", [lambda: open(os.devnull, "rb")], 1, "descriptor 3 is not a socket"),
    ]
    for what, makers, expected_status, expected_text in cases:
        sockets = [make() for make in makers]
        status, output = spawn_with_descriptors(server, sockets, folder)
        for s in sockets:
            s.close()
        check(status == expected_status and "cannot take the socket systemd passed: " + expected_text in output,
              f"{what}: refused with exit {expected_status}", f"exit {status}: {output.strip()[:200]}")

    other = tcp_listening()
    status, output = spawn_other_pid(server, other, folder)
    other.close()
    check(status == 0 and "listening on http://127.0.0.1:" in output and "passed socket" not in output,
          "a socket meant for another process (LISTEN_PID) is left alone; --listen is used",
          f"exit {status}: {output.strip()[:200]}")


def spawn_other_pid(server, passed, folder):
    """A LISTEN_PID that names another process: the variables are not for this one, and it
    listens on --listen instead."""
    environment = sanitizer_environment()
    environment.update({"LISTEN_FDS": "1", "LISTEN_PID": "1"})
    with open(os.path.join(folder, "other.log"), "w+b") as log:
        process = subprocess.Popen([server, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE, stderr=log,
                                   env=environment, pass_fds=[passed.fileno()])
        first_line = process.stdout.readline().decode()
        port = first_line.strip().rsplit(":", 1)[-1]
        if port.isdigit() and int(port) == passed.getsockname()[1]:
            first_line += " (the passed socket's port)"
        process.send_signal(signal.SIGTERM)
        status = process.wait(10)
        process.stdout.close()
        log.seek(0)
        return status, first_line + log.read().decode("utf-8", "replace")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    server = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="pollvane-activation-") as folder:
        passed_socket_is_answered(server, folder)
        restart_on_the_same_socket_loses_no_request(server, folder)
        wrong_sockets_are_refused(server, folder)
    finish()


if __name__ == "__main__":
    main()
