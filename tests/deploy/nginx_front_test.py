#!/usr/bin/env python3
"""The nginx example (packaging/nginx/pollvane.conf) in front of two pollvane-server replicas, all
on loopback, with a certificate made here: HTTP/2 over TLS, gzip for SVG, the shared cache (the
second request for a chart is a HIT and the replicas draw it once; with every replica stopped it
is still served; the server's Cache-Control decides what is kept), If-None-Match answered 304, the
per-client rate limit (a burst past it gets 429, traffic within it never does, this machine is
never limited), and failover: under a bounded client loop one replica is killed with SIGKILL and
no request fails; started again, it takes requests again.

  nginx_front_test.py PATH/TO/pollvane-server PATH/TO/pollvane.conf
"""
import gzip
import http.client
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

import support
from support import Server, check, finish, request, sanitizer_environment

CLIENTS = 4


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def make_certificate(folder):
    key, certificate = os.path.join(folder, "tls.key"), os.path.join(folder, "tls.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                    "-keyout", key, "-out", certificate],
                   check=True, capture_output=True)
    return key, certificate


def configuration(example_path, folder, replicas, https_port, http_port, key, certificate):
    """The example with this test's ports, paths and certificate, each changed where the example
    has it: a change that finds nothing fails, so the example and the test cannot drift apart."""
    with open(example_path, encoding="utf-8") as example:
        text = example.read()
    changes = [
        ("/var/cache/nginx/pollvane", os.path.join(folder, "cache")),
        ("server 127.0.0.1:8080 ", f"server 127.0.0.1:{replicas[0]} "),
        ("server 127.0.0.1:8081 ", f"server 127.0.0.1:{replicas[1]} "),
        ("listen 80;", f"listen 127.0.0.1:{http_port};"),
        ("listen [::]:80;", ""),
        ("listen 443 ssl http2;", f"listen 127.0.0.1:{https_port} ssl http2;"),
        ("listen [::]:443 ssl http2;", ""),
        ("/etc/ssl/certs/charts.example.org.pem", certificate),
        ("/etc/ssl/private/charts.example.org.key", key),
    ]
    for old, new in changes:
        if text.count(old) != 1:
            raise SystemExit(f"the example does not have \"{old}\" once")
        text = text.replace(old, new)
    site = os.path.join(folder, "pollvane.conf")
    with open(site, "w", encoding="utf-8") as out:
        out.write(text)
    temporary = {name: os.path.join(folder, name) for name in ("body", "proxy", "fastcgi", "uwsgi", "scgi")}
    user = "user root root;\n" if os.geteuid() == 0 else ""
    main = os.path.join(folder, "nginx.conf")
    with open(main, "w", encoding="utf-8") as out:
        out.write(f"""{user}daemon off;
worker_processes 2;
pid {folder}/nginx.pid;
error_log {folder}/error.log notice;
events {{ worker_connections 512; }}
http {{
    include /etc/nginx/mime.types;
    access_log {folder}/access.log;
    client_body_temp_path {temporary['body']};
    proxy_temp_path {temporary['proxy']};
    fastcgi_temp_path {temporary['fastcgi']};
    uwsgi_temp_path {temporary['uwsgi']};
    scgi_temp_path {temporary['scgi']};
    include {site};
}}
""")
    return main


class Front:
    """HTTPS requests to nginx, on one kept-alive connection per Front, checked against the
    test's certificate."""

    def __init__(self, port, certificate, source="127.0.0.1"):
        self.port = port
        self.context = ssl.create_default_context(cafile=certificate)
        self.source = source
        self.connection = None

    def request(self, method, target, headers=None):
        if self.connection is None:
            self.connection = http.client.HTTPSConnection("localhost", self.port, context=self.context, timeout=20,
                                                          source_address=(self.source, 0))
        try:
            self.connection.request(method, target, headers=headers or {})
            response = self.connection.getresponse()
            body = response.read()
        except Exception:
            self.connection.close()
            self.connection = None
            raise
        if response.getheader("connection", "").lower() == "close":
            self.connection.close()
            self.connection = None
        return response.status, {k.lower(): v for k, v in response.getheaders()}, body

    def close(self):
        if self.connection is not None:
            self.connection.close()


def curl(port, certificate, target, *options):
    """(HTTP version, headers as a dict with lower-case names, body) through curl over HTTP/2."""
    result = subprocess.run(["curl", "--silent", "--show-error", "--http2", "--cacert", certificate,
                             "--dump-header", "-", "--write-out", "\n%{http_version}", *options,
                             f"https://localhost:{port}{target}"], capture_output=True, timeout=30)
    output = result.stdout
    head, _, rest = output.partition(b"\r\n\r\n")
    body, _, version = rest.rpartition(b"\n")
    headers = {}
    for line in head.decode("latin-1").split("\r\n")[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return version.decode(), headers, body


def chart(title, extra=""):
    return f"/chart?cht=p3&chs=400x180&chd=t:55,30,15&chl=Yes|No|Maybe&chtt={title}{extra}"


def check_protocols(port, http_port, certificate):
    version, headers, body = curl(port, certificate, chart("HTTP2"))
    check(version == "2" and body.startswith(b"\x89PNG"), "a chart over HTTP/2 and TLS", f"HTTP/{version}")
    version, headers, body = curl(port, certificate, chart("Packed", "&chof=svg"), "--header", "Accept-Encoding: gzip")
    unpacked = gzip.decompress(body) if headers.get("content-encoding") == "gzip" else b""
    check(b"<svg" in unpacked[:200] and "accept-encoding" in headers.get("vary", "").lower(),
          "SVG is sent packed with gzip", f"content-encoding {headers.get('content-encoding')}")
    version, headers, body = curl(port, certificate, chart("Packed"), "--header", "Accept-Encoding: gzip")
    check("content-encoding" not in headers and body.startswith(b"\x89PNG"), "PNG is sent as it is")
    status, headers, _ = request(http_port, "GET", chart("Plain"), headers={"Host": "localhost"})
    check(status == 301 and headers.get("location", "").startswith("https://localhost/chart?"),
          "plain HTTP sends the browser to HTTPS", f"{status} {headers.get('location')}")


def check_cache(front, replicas):
    target = chart("Cached+once")
    queried = "GET " + target + " 200"
    first = front.request("GET", target)
    second = front.request("GET", target)
    check(first[0] == 200 and first[1].get("x-cache-status") == "MISS", "the first request for a chart is a MISS",
          f"{first[0]} {first[1].get('x-cache-status')}")
    check(second[0] == 200 and second[1].get("x-cache-status") == "HIT" and second[2] == first[2],
          "the second request for it is a HIT, with the same picture", f"{second[0]} {second[1].get('x-cache-status')}")
    head = front.request("HEAD", target)
    check(head[0] == 200 and head[2] == b"" and head[1].get("x-cache-status") == "HIT", "HEAD is answered from the cache")
    drawn = sum(len(replica.log_lines(queried)) for replica in replicas)
    check(drawn == 1, "the replicas see that chart once", f"{drawn} times")

    tag = first[1].get("etag", "")
    status, headers, body = front.request("GET", target, {"If-None-Match": tag})
    check(tag and status == 304 and body == b"", "If-None-Match with the picture's ETag gets 304", f"{status}, ETag {tag!r}")
    # A chart not in the cache yet: its ETag straight from a replica, then asked through nginx.
    fresh = chart("Not+cached+yet")
    direct = request(replicas[1].port, "GET", fresh)
    status, headers, body = front.request("GET", fresh, {"If-None-Match": direct[1].get("etag", "")})
    check(status == 304 and body == b"" and headers.get("x-cache-status") == "MISS",
          "If-None-Match for a chart nginx does not have yet gets 304 too", f"{status} {headers.get('x-cache-status')}")
    status, headers, body = front.request("GET", target, {"If-None-Match": '"another"'})
    check(status == 200 and body == first[2], "another ETag gets the picture")

    # With every replica stopped, a request that reached one would wait for it: the kept picture
    # must come from nginx alone.
    for replica in replicas:
        replica.process.send_signal(signal.SIGSTOP)
    try:
        try:
            status, headers, body = front.request("GET", target)
        except OSError as error:
            status, headers, body = f"{type(error).__name__}: {error}", {}, b""
    finally:
        for replica in replicas:
            replica.process.send_signal(signal.SIGCONT)
    check(status == 200 and headers.get("x-cache-status") == "HIT" and body == first[2],
          "with every replica stopped, the kept picture is served from the cache",
          f"{status} {headers.get('x-cache-status')}")
    drawn = sum(len(replica.log_lines(queried)) for replica in replicas)
    check(drawn == 1, "and no replica saw those requests", f"{drawn} times")

    # What the server does not let a cache keep, nginx asks a replica for every time.
    for what, target in (("the health answer (no Cache-Control)", "/healthz"),
                         ("a refused chart (400, no Cache-Control)", "/chart?chs=300x150&cht=xx&chd=t:1"),
                         ("the editor page (no-cache)", "/")):
        statuses = [front.request("GET", target)[1].get("x-cache-status") for _ in range(2)]
        check(statuses == ["MISS", "MISS"], f"{what} is never kept", f"{statuses}")


def example_limits(example_path):
    """The rate (a second) and burst each client gets in the example."""
    with open(example_path, encoding="utf-8") as example:
        text = example.read()
    rate = re.search(r"^limit_req_zone .* rate=(\d+)r/s;", text, re.M)
    burst = re.search(r"^\s*limit_req zone=\S+ burst=(\d+) nodelay;", text, re.M)
    if not rate or not burst:
        raise SystemExit("the example has no limit_req_zone with a rate a second, or no limit_req with a burst")
    return int(rate.group(1)), int(burst.group(1))


def check_rate_limit(front_port, certificate, rate, burst):
    """Other loopback addresses stand for other clients: each has a bucket of its own, and none is
    this machine's own address, which the example never limits."""
    target = chart("Often+asked")
    Front(front_port, certificate).request("GET", target)  # kept, so that the test measures nginx alone

    page = Front(front_port, certificate, source="127.0.0.2")
    statuses = [page.request("GET", target)[0] for _ in range(burst)]
    # Well below the rate, paced from answer to answer, so that no wait can bunch requests up.
    for _ in range(max(10, rate)):
        time.sleep(2.0 / rate)
        statuses.append(page.request("GET", target)[0])
    page.close()
    check(statuses == [200] * len(statuses), f"a page's {burst} charts at once, then one every {2000 // rate} ms: "
          "never 429", f"{sorted(set(statuses))}")

    flood = Front(front_port, certificate, source="127.0.0.3")
    answers = []
    started = time.monotonic()
    for _ in range(4 * burst):
        status, headers, body = flood.request("GET", target)
        answers.append((status, headers.get("retry-after"), body))
    elapsed = time.monotonic() - started
    flood.close()
    statuses = [status for status, _, _ in answers]
    refused = [answer for answer in answers if answer[0] == 429]
    check(all(status == 200 for status in statuses[:burst + 1]), "a burst gets its first answers",
          f"{statuses[:burst + 1]}")
    # However slow this machine, fewer than these could have passed: the burst and the rate's share.
    check(statuses.count(200) <= burst + 1 + rate * elapsed + 1 and refused,
          f"{4 * burst} requests at once from one client: the rest get 429",
          f"{statuses.count(200)} answered in {elapsed:.1f} s")
    check(all(retry == "1" and b"too many requests" in body for _, retry, body in refused),
          "429 says when to ask again (Retry-After: 1) and why", f"{refused[:1]}")
    status, headers, body = Front(front_port, certificate).request("GET", target)
    check(status == 200, "this machine's own address is not limited meanwhile", f"{status}")


def check_failover(front_port, certificate, replicas, server, folder):
    results, lock, stop = [], threading.Lock(), threading.Event()
    started = time.monotonic()

    def client(number):
        front = Front(front_port, certificate)
        k = 0
        while not stop.is_set():
            k += 1
            # A new chart each time, so that every request goes past the cache to a replica.
            target = chart(f"Client+{number}+chart+{k}", "&chof=svg" if k % 3 == 0 else "")
            try:
                status, headers, body = front.request("GET", target)
                ok = status == 200 and (body.startswith(b"\x89PNG") or b"<svg" in body[:200])
                outcome = "ok" if ok else f"status {status}: {body[:80]!r}"
            except Exception as error:  # every failure is counted, none may end the loop
                outcome = f"{type(error).__name__}: {error}"
            with lock:
                results.append(outcome)
        front.close()

    def wait_for(count, seconds):
        deadline = time.monotonic() + seconds
        while len(results) < count and time.monotonic() < deadline:
            time.sleep(0.02)

    clients = [threading.Thread(target=client, args=(n,), daemon=True) for n in range(CLIENTS)]
    for thread in clients:
        thread.start()
    wait_for(60, 60)
    victim = replicas[0]
    before_kill = len(results)
    victim.process.send_signal(signal.SIGKILL)
    victim.process.wait()
    killed_at = time.monotonic()
    wait_for(before_kill + 80, 60)
    after_kill = len(results) - before_kill

    # Started again on its port, it is taken back once nginx tries it again (fail_timeout).
    restarted = Server([server, "--listen", f"127.0.0.1:{victim.port}", "--log-queries"],
                       os.path.join(folder, "replica-a-again.log"), env=sanitizer_environment())
    deadline = time.monotonic() + 30
    while not restarted.log_lines("GET /chart") and time.monotonic() < deadline:
        time.sleep(0.1)
    wait_for(len(results) + 20, 30)
    stop.set()
    for thread in clients:
        thread.join()
    elapsed = time.monotonic() - started
    taken_back = len(restarted.log_lines("GET /chart"))
    # What nginx did with the requests the killed replica could not take: each one is logged, and
    # was passed on to the other replica.
    with open(os.path.join(folder, "error.log"), encoding="utf-8", errors="replace") as log:
        passed_on = sum(1 for line in log if "upstream" in line and f":{victim.port}" in line)

    failed = [result for result in results if result != "ok"]
    print(f"    {len(results)} requests through nginx in {elapsed:.1f} s ({len(results) / elapsed:.0f} per second, "
          f"{CLIENTS} clients, every one a cache miss); {after_kill} after the SIGKILL, "
          f"{taken_back} answered by the restarted replica; nginx logged {passed_on} failures of the killed "
          f"replica and passed those requests on")
    check(after_kill >= 80, "requests went on after the SIGKILL", f"{after_kill}")
    check(passed_on > 0, "requests met the killed replica, and nginx passed them on")
    check(not failed, "no request failed while a replica was killed", f"{len(failed)}: " + "; ".join(sorted(set(failed))[:3]))
    check(taken_back > 0, "the restarted replica takes requests again",
          f"none within {time.monotonic() - killed_at:.0f} s of the kill")
    return restarted


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    server, example = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    folder = tempfile.mkdtemp(prefix="pollvane-nginx-")
    replicas, front_process, restarted = [], None, None
    try:
        key, certificate = make_certificate(folder)
        for name in ("a", "b"):
            replicas.append(Server([server, "--listen", "127.0.0.1:0", "--log-queries"],
                                   os.path.join(folder, f"replica-{name}.log"), env=sanitizer_environment()))
        https_port, http_port = free_port(), free_port()
        main_conf = configuration(example, folder, [r.port for r in replicas], https_port, http_port, key, certificate)
        tested = subprocess.run([nginx, "-t", "-q", "-p", folder, "-e", os.path.join(folder, "error.log"),
                                 "-c", main_conf], capture_output=True, text=True)
        if not check(tested.returncode == 0, "nginx -t accepts the example", tested.stderr.strip()[-400:]):
            return
        front_process = subprocess.Popen([nginx, "-p", folder, "-e", os.path.join(folder, "error.log"), "-c", main_conf],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        front = Front(https_port, certificate)
        deadline = time.monotonic() + 20
        while True:
            try:
                front.request("GET", "/healthz")
                break
            except OSError:
                if time.monotonic() > deadline or front_process.poll() is not None:
                    raise
                time.sleep(0.1)

        check_protocols(https_port, http_port, certificate)
        check_cache(front, replicas)
        check_rate_limit(https_port, certificate, *example_limits(example))
        front.close()
        restarted = check_failover(https_port, certificate, replicas, server, folder)
    finally:
        if front_process is not None and front_process.poll() is None:
            front_process.send_signal(signal.SIGQUIT)  # nginx's graceful stop
            try:
                front_process.wait(10)
            except subprocess.TimeoutExpired:
                front_process.kill()
                front_process.wait()
        for replica in replicas[1:] + ([restarted] if restarted else []):
            check(replica.stop() == 0, f"replica on port {replica.port} ends with 0 on SIGTERM")
        if replicas:
            replicas[0].stop(signal.SIGKILL)
        if support.failures:
            print(f"    the files of the run are kept in {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
