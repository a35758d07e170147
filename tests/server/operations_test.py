"""pollvane-server as operators run it, over real loopback sockets: its Prometheus metrics (checked
by promtool and scraped by a real Prometheus), /readyz, and the drain after SIGTERM.

Usage: operations_test.py POLLVANE_SERVER POLLVANE_CLI [unittest arguments, e.g. a class name]"""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import server_test  # noqa: E402  (its Server and helpers, with the programs set below)
from server_test import Server, ServerCase, chart  # noqa: E402

EXPOSITION = "text/plain; version=0.0.4; charset=utf-8"
RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "prometheus",
                     "pollvane-rules.yml")


class MetricsServer(Server):
    """A server with --metrics-listen on a free port of its own."""

    def __init__(self, *options):
        super().__init__("--metrics-listen", "127.0.0.1:0", *options)
        line = self.process.stdout.readline().decode()
        match = re.fullmatch(r"metrics on http://127\.0\.0\.1:(\d+)/metrics\n", line)
        if not match:
            self.process.kill()
            raise AssertionError(f"no metrics line, got {line!r}: {self.log()}")
        self.metrics_port = int(match.group(1))

    def scrape(self):
        """The exposition's text, checked for its status and type."""
        with urllib.request.urlopen(f"http://127.0.0.1:{self.metrics_port}/metrics", timeout=30) as response:
            assert response.status == 200 and response.headers["Content-Type"] == EXPOSITION, response.headers
            return response.read().decode()

    def sample(self, series, text=None):
        """The value of one series as written ('name{labels}'), 0 when it is not there yet."""
        for line in (text if text is not None else self.scrape()).splitlines():
            if line.startswith(series + " "):
                return float(line.split(" ")[1])
        return 0.0


def status_of(port, path, method="GET"):
    """The status of one request on a new connection, or None when nothing answers."""
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", method=method)
    try:
        with urllib.request.urlopen(request, timeout=10) as response:
            response.read()
            return response.status
    except urllib.error.HTTPError as error:
        return error.code
    except (ConnectionError, urllib.error.URLError):
        return None


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"{what}: not within {timeout} s")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Metrics(ServerCase):
    @classmethod
    def setUpClass(cls):
        cls.server = MetricsServer("--threads", "2")

    @classmethod
    def tearDownClass(cls):
        try:
            server_test.stop_cleanly(cls.server)
        finally:
            cls.server.__exit__()

    def test_promtool_finds_nothing_to_object_to(self):
        self.server.request("GET", chart("chs=300x150&chd=t:1,2&chl=promtool"))
        self.server.request("GET", "/nowhere")
        text = self.server.scrape()
        result = subprocess.run(["promtool", "check", "metrics"], input=text.encode(), capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(result.stdout + result.stderr, b"", "no lint finding")
        for family, kind in [("pollvane_http_requests_total", "counter"),
                             ("pollvane_http_request_duration_seconds", "histogram"),
                             ("pollvane_render_duration_seconds", "histogram"),
                             ("pollvane_cache_hits_total", "counter"), ("pollvane_cache_misses_total", "counter"),
                             ("pollvane_cache_evictions_total", "counter"), ("pollvane_cache_bytes", "gauge"),
                             ("pollvane_cache_entries", "gauge"), ("pollvane_render_backlog", "gauge"),
                             ("pollvane_rejected_total", "counter"), ("pollvane_signature_failures_total", "counter"),
                             ("pollvane_build_info", "gauge")]:
            with self.subTest(family):
                self.assertIn(f"\n# TYPE {family} {kind}\n", text)
        self.assertIn('pollvane_http_request_duration_seconds_bucket{route="chart",le="0.0005"}', text)
        self.assertIn('pollvane_http_request_duration_seconds_bucket{route="chart",le="10"}', text)

    def test_the_example_alert_rules_pass_promtool(self):
        result = subprocess.run(["promtool", "check", "rules", RULES], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result)

    def test_build_info_names_the_version_and_the_fonts(self):
        version = subprocess.run([server_test.SERVER, "--version"], capture_output=True, timeout=30).stdout.decode().split()[1]
        match = re.search(r'^pollvane_build_info\{fonts="([0-9a-f]{16})",version="([^"]*)"\} 1$', self.server.scrape(), re.M)
        self.assertIsNotNone(match)
        self.assertEqual(match.group(2), version)

    def test_counters_move_as_requests_are_made(self):
        server = self.server
        before = server.scrape()
        target = chart("chs=300x150&chd=t:3,4&chl=counted")
        for _ in range(3):  # drawn once, then found in the cache twice
            self.assertEqual(server.request("GET", target)[0], 200)
        self.assertEqual(server.request("GET", chart("chs=10x10&chd=t:1"))[0], 400)
        self.assertEqual(server.request("GET", "/healthz")[0], 200)
        self.assertEqual(server.request("GET", "/readyz")[0], 200)
        self.assertEqual(server.request("GET", "/")[0], 200)
        self.assertEqual(server.request("GET", "/metrics")[0], 404)
        self.assertEqual(server.request("PUT", "/healthz")[0], 405)
        expected = [
            ('pollvane_http_requests_total{code="200",route="chart"}', 3),
            ('pollvane_http_requests_total{code="400",route="chart"}', 1),
            ('pollvane_http_requests_total{code="200",route="healthz"}', 1),
            ('pollvane_http_requests_total{code="405",route="healthz"}', 1),
            ('pollvane_http_requests_total{code="200",route="readyz"}', 1),
            ('pollvane_http_requests_total{code="200",route="editor"}', 1),
            ('pollvane_http_requests_total{code="404",route="other"}', 1),
            ('pollvane_http_request_duration_seconds_count{route="chart"}', 4),
            ("pollvane_render_duration_seconds_count", 1),
            ("pollvane_cache_hits_total", 2),
            ("pollvane_cache_misses_total", 1),
            ("pollvane_cache_entries", 1),
            ("pollvane_rejected_total", 0),
            ("pollvane_signature_failures_total", 0),
        ]
        # A request is counted once libmicrohttpd is done with it, which may be just after its
        # client has read the answer: the counts are read again until they have all moved.
        deadline = time.monotonic() + 5
        while True:
            after = server.scrape()
            moved = all(server.sample(series, after) - server.sample(series, before) >= delta for series, delta in expected)
            if moved or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        for series, delta in expected:
            with self.subTest(series):
                self.assertEqual(server.sample(series, after) - server.sample(series, before), delta)
        self.assertGreater(server.sample("pollvane_cache_bytes", after), server.sample("pollvane_cache_bytes", before))
        self.assertEqual(server.sample("pollvane_ready", after), 1)

    def test_the_metrics_listener_answers_metrics_only(self):
        port = self.server.metrics_port
        self.assertEqual(status_of(port, "/metrics", "HEAD"), 200)
        self.assertEqual(status_of(port, "/chart?chs=300x150&chd=t:1"), 404)
        self.assertEqual(status_of(port, "/healthz"), 404)
        self.assertEqual(status_of(port, "/metrics", "POST"), 405)
        self.assertEqual(status_of(self.server.port, "/metrics"), 404, "never on the public port")


class MetricsCounting(ServerCase):
    def test_a_full_backlog_is_counted_as_rejections(self):
        with MetricsServer("--threads", "1", "--cache-mib", "0") as server:
            clients = [socket.create_connection(("127.0.0.1", server.port), timeout=60) for _ in range(40)]
            for index, client in enumerate(clients):
                client.sendall(f"GET /chart?chs=4000x4000&chd=t:1,{index + 1} HTTP/1.1\r\nHost: x\r\n"
                               "Connection: close\r\n\r\n".encode())
            statuses = []
            for client in clients:
                reply = b""
                while chunk := client.recv(1 << 20):
                    reply += chunk
                client.close()
                statuses.append(int(reply[9:12]))
            text = server.scrape()
            self.assertGreater(statuses.count(503), 0, statuses)
            self.assertEqual(server.sample("pollvane_rejected_total", text), statuses.count(503))
            self.assertEqual(server.sample('pollvane_http_requests_total{code="503",route="chart"}', text),
                             statuses.count(503))
            self.assertEqual(server.sample("pollvane_render_duration_seconds_count", text), statuses.count(200))
            self.assertEqual(server.sample("pollvane_render_backlog", text), 0)
            self.assertStopsCleanly(server)

    def test_evictions_and_the_cache_size_stay_within_the_capacity(self):
        with MetricsServer("--threads", "1", "--cache-mib", "1") as server:
            for index in range(24):  # about 65 kB each: half as much again as the cache holds
                status, _, _ = server.request("GET", chart(f"chs=900x900&chd=t:1,{index + 1}&chf=bg,lg,45,FF0000,0,00FF00,1"))
                self.assertEqual(status, 200)
            text = server.scrape()
            self.assertGreater(server.sample("pollvane_cache_evictions_total", text), 0)
            self.assertLessEqual(server.sample("pollvane_cache_bytes", text), 1 << 20)
            self.assertEqual(server.sample("pollvane_cache_capacity_bytes", text), 1 << 20)
            self.assertStopsCleanly(server)

    def test_links_refused_for_their_signature_are_counted(self):
        with tempfile.TemporaryDirectory() as folder:
            keys = os.path.join(folder, "keys")
            with open(os.open(keys, os.O_WRONLY | os.O_CREAT, 0o600), "wb") as file:
                file.write(b"shop s3cret\n")
            with MetricsServer("--signing-keys", keys) as server:
                for query in ("chs=300x150&chd=t:1,2", "chs=300x150&chd=t:1,2&icac=shop&ichm=00",
                              "chs=300x150&chd=t:1,2&icac=nobody&ichm=00", "chs=300x150&chd=t:1,2&icac=shop"):
                    self.assertEqual(server.request("GET", chart(query))[0], 403, query)
                # A request is counted once its answer has gone out, which the client may see first.
                wait_for(lambda: server.sample('pollvane_http_requests_total{code="403",route="chart"}') == 4, 10,
                         "four 403s counted")
                self.assertEqual(server.sample("pollvane_signature_failures_total"), 4)
                self.assertStopsCleanly(server)


class RealPrometheus(ServerCase):
    def test_prometheus_scrapes_the_server(self):
        with tempfile.TemporaryDirectory() as folder, MetricsServer() as server:
            config = os.path.join(folder, "prometheus.yml")
            with open(config, "w") as out:
                out.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\n"
                          f"rule_files: ['{os.path.abspath(RULES)}']\n"
                          "scrape_configs:\n  - job_name: pollvane\n    static_configs:\n"
                          f"      - targets: ['127.0.0.1:{server.metrics_port}']\n")
            for _ in range(5):
                self.assertEqual(server.request("GET", chart("chs=300x150&chd=t:5,6&chl=scraped"))[0], 200)
            log = open(os.path.join(folder, "prometheus.log"), "w+")
            for attempt in range(5):  # the free port may be taken between the probe and the start
                port = free_port()
                prometheus = subprocess.Popen(
                    ["prometheus", f"--config.file={config}", f"--storage.tsdb.path={folder}/data",
                     f"--web.listen-address=127.0.0.1:{port}", "--log.level=warn"],
                    stdout=log, stderr=log)
                try:
                    wait_for(lambda: prometheus.poll() is not None or status_of(port, "/-/ready") == 200, 60,
                             "Prometheus ready")
                except AssertionError:
                    prometheus.kill()
                    raise
                if prometheus.poll() is None:
                    break
            try:
                self.assertIsNone(prometheus.poll(), "Prometheus did not start")

                def query(expression):
                    url = f"http://127.0.0.1:{port}/api/v1/query?" + urllib.parse.urlencode({"query": expression})
                    with urllib.request.urlopen(url, timeout=10) as response:
                        answer = json.load(response)
                    assert answer["status"] == "success", answer
                    return [float(result["value"][1]) for result in answer["data"]["result"]]

                self.assertEqual(wait_for(lambda: query('up{job="pollvane"}'), 60, "up"), [1.0])
                requests = 'pollvane_http_requests_total{job="pollvane",route="chart",code="200"}'
                self.assertEqual(wait_for(lambda: query(requests), 60, "the request count"), [5.0])
                self.assertEqual(query('pollvane_build_info{job="pollvane"}'), [1.0])

                # The README's example alerts load and evaluate against the real series.
                def rules():
                    with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/v1/rules", timeout=10) as response:
                        groups = json.load(response)["data"]["groups"]
                    found = [rule for group in groups for rule in group["rules"]]
                    return found if found and all(rule.get("lastEvaluation", "").startswith("2") and
                                                  not rule["lastEvaluation"].startswith("0001") for rule in found) else None
                evaluated = wait_for(rules, 30, "the rules evaluated")
                self.assertEqual(len(evaluated), 4)
                for rule in evaluated:
                    self.assertEqual((rule["name"], rule["health"], rule.get("lastError", "")), (rule["name"], "ok", ""))
                    self.assertEqual(rule["state"], "inactive", rule)
            except BaseException:
                log.seek(0)
                print("Prometheus:", log.read(), file=sys.stderr)
                raise
            finally:
                prometheus.terminate()
                prometheus.wait(30)
                log.close()
            self.assertStopsCleanly(server)


def wait_exit(server, timeout):
    """The exit code and the seconds it took, failing when it takes longer than `timeout`."""
    started = time.monotonic()
    try:
        code = server.process.wait(timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"still running {timeout} s on: {server.log()}")
    return code, time.monotonic() - started


class Draining(ServerCase):
    def test_readyz_answers_200_while_the_server_takes_work(self):
        with Server() as server:
            for method, status, body in [("GET", 200, b"ready\n"), ("HEAD", 200, b""), ("POST", 405, None)]:
                with self.subTest(method):
                    got, headers, got_body = server.request(method, "/readyz")
                    self.assertEqual(got, status)
                    self.assertEqual(headers["content-type"], server_test.TEXT)
                    if body is not None:
                        self.assertEqual(got_body, body)
            self.assertStopsCleanly(server)

    def test_sigterm_drains_for_the_given_seconds_then_stops(self):
        # Four seconds: room for the requests below on a busy machine, under the sanitizers.
        with MetricsServer("--drain-seconds", "4", "--threads", "2") as server:
            self.assertEqual(server.request("GET", "/readyz")[0], 200)
            keep_alive = server.connection()
            keep_alive.request("GET", "/healthz")
            keep_alive.getresponse().read()
            server.process.send_signal(signal.SIGTERM)
            signalled = time.monotonic()
            wait_for(lambda: server.request("GET", "/readyz")[0] == 503, 1, "/readyz 503 at once")
            self.assertIsNone(server.process.poll(), "still running while it drains")
            # Everything else goes on, on new connections and on those already open.
            status, _, body = server.request("GET", "/readyz")
            self.assertEqual((status, body), (503, b"not ready: the server is stopping\n"))
            self.assertEqual(server.request("GET", chart("chs=300x150&chd=t:1,9&chl=draining"))[0], 200)
            self.assertEqual(server.request("GET", "/healthz")[0], 200)
            keep_alive.request("GET", chart("chs=300x150&chd=t:2,9"))
            self.assertEqual(keep_alive.getresponse().status, 200)
            keep_alive.close()
            self.assertEqual(server.sample("pollvane_ready"), 0)
            self.assertIsNone(server.process.poll(), "still running while it drains")
            code = server.process.wait(10)
            elapsed = time.monotonic() - signalled
            self.assertEqual(code, 0, server.log())
            self.assertGreaterEqual(elapsed, 3.9)
            self.assertLess(elapsed, 4 + 3.5)
            self.assertIn("draining for 4 s", server.log())
            self.assertIsNone(status_of(server.port, "/healthz"), "nothing answers after the stop")

    def test_a_second_signal_ends_the_drain_at_once(self):
        for second in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(second.name), Server("--drain-seconds", "3600") as server:
                server.process.send_signal(signal.SIGTERM)
                wait_for(lambda: server.request("GET", "/readyz")[0] == 503, 1, "/readyz 503")
                server.process.send_signal(second)
                code, elapsed = wait_exit(server, 5)
                self.assertEqual(code, 0, server.log())
                self.assertLess(elapsed, 2, "an idle server stops at once")

    def test_sigint_stops_without_a_drain(self):
        with Server("--drain-seconds", "3600") as server:
            server.process.send_signal(signal.SIGINT)
            code, elapsed = wait_exit(server, 5)
            self.assertEqual(code, 0, server.log())
            self.assertNotIn("draining", server.log())

    def test_without_a_drain_sigterm_stops_at_once(self):
        with Server() as server:
            server.process.send_signal(signal.SIGTERM)
            code, elapsed = wait_exit(server, 5)
            self.assertEqual(code, 0, server.log())
            self.assertLess(elapsed, 2, "an idle server stops at once")
            self.assertNotIn("draining", server.log())


class CommandLine(ServerCase):
    def run_server(self, *arguments):
        return subprocess.run([server_test.SERVER, *arguments], capture_output=True, timeout=30)

    def test_help_names_the_options_and_what_the_server_answers(self):
        result = self.run_server("--help")
        self.assertEqual(result.returncode, 0)
        text = result.stdout.decode()
        self.assertIn("--drain-seconds UINT:UINT in [0 - 3600]=0", text)
        for word in ("--metrics-listen ADDR:PORT", "/readyz", "/metrics"):
            self.assertIn(word, text)

    def test_bad_options_exit_2_naming_the_option(self):
        for arguments, named in [(["--drain-seconds", "3601"], b"--drain-seconds"),
                                 (["--drain-seconds", "-1"], b"--drain-seconds"),
                                 (["--drain-seconds", "soon"], b"--drain-seconds"),
                                 (["--metrics-listen", "9100"], b"--metrics-listen"),
                                 (["--metrics-listen", ""], b"--metrics-listen"),
                                 (["--metrics-listen", "localhost:9100"], b"--metrics-listen"),
                                 (["--metrics-listen", "127.0.0.1:65536"], b"--metrics-listen")]:
            with self.subTest(arguments):
                result = self.run_server("--listen", "127.0.0.1:0", *arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith(b"pollvane-server: "), result.stderr)
                self.assertIn(named, result.stderr)
                self.assertEqual(result.stdout, b"")

    def test_a_metrics_port_in_use_exits_1_naming_it(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            result = self.run_server("--listen", "127.0.0.1:0", "--metrics-listen", f"127.0.0.1:{port}")
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"127.0.0.1:{port}".encode(), result.stderr)
        self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    server_test.SERVER, server_test.CLI = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
