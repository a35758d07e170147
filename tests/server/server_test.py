"""pollvane-server as a real process over real loopback sockets: its answers, its command line,
its behaviour under abuse and load, and its memory.

Usage: server_test.py POLLVANE_SERVER POLLVANE_CLI [unittest arguments, e.g. a class name]"""

import http.client
import json
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

SERVER = CLI = None
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
TEXT = "text/plain; charset=utf-8"


class Server:
    """One pollvane-server process on a free port, stopped with SIGTERM at the end."""

    def __init__(self, *options, env=None, unset=()):
        self.stderr = tempfile.TemporaryFile()
        environment = {name: value for name, value in os.environ.items() if name not in unset}
        self.process = subprocess.Popen(
            [SERVER, "--listen", "127.0.0.1:0", *options], stdout=subprocess.PIPE,
            stderr=self.stderr, env={**environment, **(env or {})})
        line = self.process.stdout.readline().decode()
        match = re.fullmatch(r"listening on http://127\.0\.0\.1:(\d+)\n", line)
        if not match:
            self.process.kill()
            raise AssertionError(f"no listening line, got {line!r}: {self.log()}")
        self.port = int(match.group(1))

    def connection(self, timeout=30):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, target, body=None, headers=None):
        """(status, headers as a dict with lower-case names, body) on a connection of its own."""
        connection = self.connection()
        try:
            connection.request(method, target, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    def stop(self, timeout=5):
        """Sends SIGTERM and returns the exit code; fails when the process takes longer."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"no exit within {timeout} s of SIGTERM")

    def log(self):
        self.stderr.seek(0)
        return self.stderr.read().decode(errors="replace")

    def memory(self, field):
        """VmRSS or VmHWM of the process, in bytes."""
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
        raise AssertionError(field)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


def stop_cleanly(server):
    """Stops the server; fails unless it exits 0 within 5 s with no sanitizer report."""
    code = server.stop()
    log = server.log()
    for report in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", "ThreadSanitizer"):
        if report in log:
            raise AssertionError(log)
    if code != 0:
        raise AssertionError(f"exit {code}: {log}")


class ServerCase(unittest.TestCase):
    def assertStopsCleanly(self, server):
        stop_cleanly(server)


def png_size(body):
    """(width, height) from a PNG's header; fails on anything else."""
    assert body[:8] == PNG_SIGNATURE and body[12:16] == b"IHDR", body[:40]
    return struct.unpack(">II", body[16:24])


def png_whole(body):
    """Whether the PNG runs from its signature to its end chunk."""
    return body.startswith(PNG_SIGNATURE) and body.endswith(b"\0\0\0\0IEND\xaeB`\x82")


def browser_target(path, query):
    """The request target a browser sends for a link: bytes that may not stand in a target
    percent-encoded, everything else (a lone "%" included) as it is."""
    kept = set(range(0x21, 0x7F)) - set(b'"#<>')
    return path + "?" + "".join(chr(b) if b in kept else f"%{b:02X}" for b in query)


def chart(query):
    return "/chart?" + query


# Good requests for every parameter and encoding: each must draw at its size, in its format.
GOOD = [
    ("t: data", "chs=300x150&chd=t:60,40"),
    ("3D pie", "cht=p3&chs=300x150&chd=t:60,40&chl=Yes|No"),
    ("flat pie", "cht=p&chs=300x150&chd=t:60,40"),
    ("concentric rings", "cht=pc&chs=300x150&chd=t:60,40|20,80"),
    ("s: simple encoding", "chs=300x150&chd=s:Af9"),
    ("e: extended encoding", "chs=300x150&chd=e:AAzz.."),
    ("t: scaled by chds pairs", "chs=300x150&chd=t:5,10&chds=0,20"),
    ("t: scaled by chds=a", "chs=300x150&chd=t:5,10&chds=a"),
    ("t: above 100 is a share", "chs=300x150&chd=t:250,750"),
    ("zero and negative values get no slice", "chs=300x150&chd=t:0,-5,10"),
    ("labels", "chs=300x150&chd=t:1,2,3&chl=one|two|three"),
    ("two-line title, colour and size", "chs=300x150&chd=t:1,2&chtt=First|Second&chts=FF0000,14"),
    ("slice colours", "chs=300x150&chd=t:1,2,3&chco=FF0000|00FF00|0000FF"),
    ("series colours", "chs=300x150&cht=pc&chd=t:1,2|3,4&chco=FF0000,0000FF"),
    ("one colour gives shades", "chs=300x150&chd=t:1,2,3&chco=3366CC"),
    ("solid background", "chs=300x150&chd=t:1,2&chf=bg,s,EFEFEF"),
    ("chart area and transparency", "chs=300x150&chd=t:1,2&chf=c,s,FFFFFF|a,s,000000AA"),
    ("linear gradient", "chs=300x150&chd=t:1,2&chf=bg,lg,0,FFFFFF,0,CCCCCC,1"),
    ("linear stripes", "chs=300x150&chd=t:1,2&chf=bg,ls,90,FFFFFF,0.2,EEEEEE,0.2"),
    ("legend", "chs=300x150&chd=t:1,2&chdl=A|B"),
    ("legend at the bottom, styled", "chs=300x150&chd=t:1,2&chdl=A|B&chdlp=b&chdls=0000FF,12"),
    ("rotation", "chs=300x150&chd=t:1,2&chp=1.57"),
    ("margins", "chs=300x150&chd=t:1,2&chma=10,10,10,10"),
    ("explicit png", "chs=300x150&chd=t:1,2&chof=png"),
    ("plus is a space, lone percent is literal", "chs=300x150&chd=t:1,2&chl=5%+yes|(5%)"),
    ("Windows-1252 bytes", "chs=300x150&chd=t:1,2&chtt=Gr%FC%DFe&chl=%E4|%F6"),
    ("UTF-8 bytes", "chs=300x150&chd=t:1,2&chtt=Gr%C3%BC%C3%9Fe"),
    ("unknown parameters are ignored", "chs=300x150&chd=t:1,2&foo=bar&chxt=x"),
    ("no slice at all", "chs=300x150&chd=t:0,0"),
    ("smallest picture", "chs=16x16&chd=t:1"),
    ("a: plain decimals", "chs=300x150&chd=a:2.5,5,8.3"),
    ("gif is answered with the PNG", "chs=300x150&chd=t:1,2&chof=gif"),
    ("jpg is answered with the PNG", "chs=300x150&chd=t:1,2&chof=jpg"),
]

# Bad requests: 400, one line that names the parameter.
BAD = [
    ("size too small", "chs=10x150&chd=t:1,2", "chs"),
    ("size too large", "chs=4001x150&chd=t:1,2", "chs"),
    ("size not a size", "chs=wide&chd=t:1,2", "chs"),
    ("unknown chart type", "cht=bvs&chs=300x150&chd=t:1,2", "cht"),
    ("unknown data encoding", "chs=300x150&chd=x:1,2", "chd"),
    ("t: value not a number", "chs=300x150&chd=t:1,abc", "chd"),
    ("s: character outside the alphabet", "chs=300x150&chd=s:A*", "chd"),
    ("e: odd length", "chs=300x150&chd=e:AAA", "chd"),
    ("a size with two image endings", "chs=300x150.png.png&chd=t:1,2", "chs"),
]

# Decorations that cannot be read: the picture the link would draw without them, and each named
# in an X-Chart-Warning header in chof=validate's words.
PASSED_OVER = [
    ("colour not hex", "chco=XYZXYZ", "", ['chco: "XYZXYZ" is not a colour RRGGBB']),
    ("unknown fill", "chf=bg,zz,FFFFFF|c,s,EEEEEE", "chf=c,s,EEEEEE", ['chf: a fill is s, lg or ls, not "zz"']),
    ("five-digit background", "chf=bg,s,FFFFF", "", ['chf: "bg,s,FFFFF" is not a solid fill: bg,s,RRGGBB']),
    ("rotation not a number", "chp=east", "", ['chp: "east" is not an angle in radians']),
    ("unknown output format", "chof=bmp", "", ['chof: the output format must be png, svg, json, gif, jpg or validate, not "bmp"']),
    ("title style", "chtt=T&chts=zz,abc", "chtt=T",
     ['chts: "zz" is not a colour RRGGBB', "chts: the font size must be a number from 1 to 500"]),
    ("legend position", "chdl=a|b&chdlp=q", "chdl=a|b", ['chdlp: the legend position must be r, l, t, b, tv or bv, not "q"']),
    ("control bytes are not sent", "chco=%0D%0AX-Injected:+1", "", ['chco: "??X-Injected: 1" is not a colour RRGGBB']),
    ("forum tails are no decoration", "chf=bg,s,FFFFFF.png&chco=FF0000|0000FF.png", "chf=bg,s,FFFFFF&chco=FF0000|0000FF", []),
]


class Requests(ServerCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server("--threads", "2", "--cache-mib", "8", "--max-request-bytes", "4096")

    @classmethod
    def tearDownClass(cls):
        try:
            stop_cleanly(cls.server)
        finally:
            cls.server.__exit__()

    def test_good_requests_draw_pictures(self):
        for name, query in GOOD:
            with self.subTest(name):
                status, headers, body = self.server.request("GET", chart(query))
                self.assertEqual(status, 200, body[:200])
                self.assertEqual(headers["content-type"], "image/png")
                width, height = (int(side) for side in urllib.parse.parse_qs(query)["chs"][0].split("x"))
                self.assertEqual(png_size(body), (width, height))
                self.assertTrue(png_whole(body))
                self.assertEqual(int(headers["content-length"]), len(body))

    def test_svg(self):
        status, headers, body = self.server.request("GET", chart("chs=320x160&chd=t:1,2&chtt=A+%26+B&chof=svg"))
        self.assertEqual((status, headers["content-type"]), (200, "image/svg+xml"))
        self.assertIn(b"<svg", body)
        self.assertIn(b'width="320"', body)
        self.assertIn(b"A &amp; B", body)
        self.assertNotIn(b"<script", body)

    def test_image_map(self):
        """chof=json: the picture's image map, as JSON, tagged and cached as the pictures are."""
        links = [
            ("flat pie with a gap", "chs=300x150&cht=p&chd=t:1,_,2&chl=a|b|c", {"pie0_0", "pie0_2", "label0_0", "label0_2"}),
            ("3D pie, legend reversed, title", "chs=400x200&chd=t:1,2,3&chdl=x|y|z&chdlp=l|r&chtt=T+%22%3C%26",
             {"pie0_0", "pie0_1", "pie0_2", "legend0", "legend1", "legend2", "title"}),
            ("rings", "chs=300x300&cht=pc&chd=t:1,2|3,0,4", {"pie0_0", "pie0_1", "pie1_0", "pie1_2"}),
        ]
        for name, query, names in links:
            with self.subTest(name):
                status, headers, body = self.server.request("GET", chart(query + "&chof=json"))
                self.assertEqual((status, headers["content-type"]), (200, "application/json"), body[:200])
                shapes = json.loads(body.decode("utf-8"))["chartshape"]
                self.assertEqual({shape["name"] for shape in shapes}, names)
                width, height = (int(side) for side in urllib.parse.parse_qs(query)["chs"][0].split("x"))
                for shape in shapes:
                    self.assertEqual(shape["type"], "POLY" if shape["name"].startswith("pie") else "RECT")
                    coords = shape["coords"]
                    self.assertTrue(all(isinstance(c, int) for c in coords), shape)
                    self.assertTrue(all(0 <= x < width for x in coords[0::2]), shape)
                    self.assertTrue(all(0 <= y < height for y in coords[1::2]), shape)
                # Its own tag, apart from the picture's, and a 304 for it.
                _, png_headers, _ = self.server.request("GET", chart(query))
                self.assertNotEqual(headers["etag"], png_headers["etag"])
                status, _, _ = self.server.request("GET", chart(query + "&chof=json"), headers={"If-None-Match": headers["etag"]})
                self.assertEqual(status, 304)
        status, headers, body = self.server.request("GET", chart("chs=10x10&chd=t:1&chof=json"))
        self.assertEqual((status, headers["content-type"]), (400, TEXT))

    def test_bad_requests_name_the_parameter(self):
        for name, query, parameter in BAD:
            with self.subTest(name):
                status, headers, body = self.server.request("GET", chart(query))
                self.assertEqual((status, headers["content-type"]), (400, TEXT), body[:200])
                text = body.decode("utf-8")
                self.assertRegex(text, rf"\A{parameter}: [^\n]+\n\Z")

    def test_unreadable_decorations_are_passed_over_and_named(self):
        def get(query, headers=None):
            connection = self.server.connection()
            try:
                connection.request("GET", chart(query), headers=headers or {})
                response = connection.getresponse()
                return response.status, response.msg, response.read()
            finally:
                connection.close()

        base = "chs=300x150&chd=t:1,2&"
        for name, query, meant, warnings in PASSED_OVER:
            with self.subTest(name):
                _, _, picture = get(base + meant)
                status, headers, body = get(base + query)
                self.assertEqual((status, headers["content-type"]), (200, "image/png"), body[:200])
                self.assertEqual(body, picture)
                self.assertEqual(headers.get_all("X-Chart-Warning") or [], warnings)
                self.assertIsNone(headers["X-Injected"])
                # From the cache, and in a 304, the same names: the link is read on every request.
                self.assertEqual(get(base + query)[1].get_all("X-Chart-Warning") or [], warnings)
                status, headers, _ = get(base + query, {"If-None-Match": headers["etag"]})
                self.assertEqual(status, 304)
                self.assertEqual(headers.get_all("X-Chart-Warning") or [], warnings)
                if "chof=" in query:
                    continue  # the later chof, validate, would replace it
                _, _, listed = get(base + query + "&chof=validate")
                self.assertEqual(listed.decode(), "".join(line + "\n" for line in warnings))
        # A link of many unreadable parts names no more than sixteen in its headers.
        many = base + "chco=" + "|".join(["zz"] * 40)
        self.assertEqual(len(get(many)[1].get_all("X-Chart-Warning")), 16)
        self.assertEqual(len(get(many + "&chof=validate")[2].decode().splitlines()), 40)

    def test_the_size_message_is_the_window_s(self):
        _, _, body = self.server.request("GET", chart("chs=4001x150&chd=t:1,2"))
        self.assertEqual(body, b"chs: the chart size must be between 16 and 4000 pixels on each side\n")

    def test_max_pixels(self):
        with Server("--max-pixels", "10000") as server:
            self.assertEqual(server.request("GET", chart("chs=100x100&chd=t:1"))[0], 200)
            status, _, body = server.request("GET", chart("chs=101x100&chd=t:1"))
            self.assertEqual(status, 400)
            self.assertTrue(body.startswith(b"chs: "), body)
            self.assertStopsCleanly(server)

    def test_validate(self):
        status, headers, body = self.server.request("GET", chart("chs=300x150&chd=t:1,2&chof=validate"))
        self.assertEqual((status, headers["content-type"], body), (200, TEXT, b""))
        status, headers, body = self.server.request("GET", chart("chs=10x10&chd=t:1,x&chof=validate"))
        self.assertEqual((status, headers["content-type"]), (200, TEXT))
        lines = body.decode().splitlines()
        self.assertGreaterEqual(len(lines), 2, body)
        self.assertTrue(any(line.startswith("chs: ") for line in lines), lines)
        self.assertTrue(any(line.startswith("chd: ") for line in lines), lines)

    def test_fixed_answers(self):
        cases = [
            ("GET", "/healthz", 200, b"ok\n", None),
            ("HEAD", "/healthz", 200, b"", None),
            ("GET", "/index.html", 404, None, None),
            ("POST", "/", 405, None, "GET, HEAD"),
            ("GET", "/editor", 405, None, "POST"),
            ("GET", "/chart/", 404, None, None),
            ("GET", "/charts?chs=300x150", 404, None, None),
            ("DELETE", chart("chs=300x150&chd=t:1"), 405, None, "GET, HEAD, POST"),
            ("PUT", "/chart", 405, None, "GET, HEAD, POST"),
            ("POST", "/healthz", 405, None, "GET, HEAD"),
        ]
        for method, target, status, body, allow in cases:
            with self.subTest(f"{method} {target}"):
                got_status, headers, got_body = self.server.request(method, target)
                self.assertEqual(got_status, status)
                self.assertEqual(headers["content-type"], TEXT)
                if body is not None:
                    self.assertEqual(got_body, body)
                if allow:
                    self.assertEqual(headers["allow"], allow)

    def test_head_answers_as_get_without_the_body(self):
        target = chart("chs=200x100&chd=t:3,4&chl=head")
        status, get_headers, body = self.server.request("GET", target)
        status, head_headers, head_body = self.server.request("HEAD", target)
        self.assertEqual((status, head_body), (200, b""))
        for name in ("content-type", "content-length", "etag", "cache-control"):
            self.assertEqual(head_headers[name], get_headers[name], name)
        # HEAD of a picture not drawn yet states the length it will have.
        fresh = chart("chs=200x100&chd=t:3,5&chl=head")
        _, fresh_head, _ = self.server.request("HEAD", fresh)
        _, _, fresh_body = self.server.request("GET", fresh)
        self.assertEqual(int(fresh_head["content-length"]), len(fresh_body))

    def test_post_takes_the_same_parameters(self):
        query = "chs=240x120&chd=t:1,2,3&chl=a|b|c&chtt=Posted"
        _, _, from_get = self.server.request("GET", chart(query))
        form = {"Content-Type": "application/x-www-form-urlencoded"}
        status, headers, body = self.server.request("POST", "/chart", body=query, headers=form)
        self.assertEqual((status, headers["content-type"]), (200, "image/png"))
        self.assertEqual(body, from_get)
        status, _, body = self.server.request("POST", "/chart", body="chs=1x1&chd=t:1", headers=form)
        self.assertEqual(status, 400)
        self.assertTrue(body.startswith(b"chs: "))
        status, _, _ = self.server.request("POST", "/chart", body=query,
                                           headers={"Content-Type": "multipart/form-data; boundary=x"})
        self.assertEqual(status, 415)
        # Only a form's body holds parameters.
        status, _, body = self.server.request("GET", chart("chd=t:1,2"), body="chs=240x120", headers=form)
        self.assertEqual(status, 400)
        self.assertTrue(body.startswith(b"chs: "), body)

    def test_etag_and_304(self):
        target = chart("chs=300x150&chd=t:7,8&chtt=Tagged")
        status, headers, body = self.server.request("GET", target)
        tag = headers["etag"]
        self.assertRegex(tag, r'\A"[0-9a-f]{32}"\Z')
        self.assertEqual(headers["cache-control"], "public, max-age=604800")
        # The same chart asked for in other words has the same tag; another chart another.
        self.assertEqual(self.server.request("GET", chart("chd=t:7,8&chtt=Tagged&chs=300x150&zz=1"))[1]["etag"], tag)
        self.assertNotEqual(self.server.request("GET", chart("chs=300x150&chd=t:7,9&chtt=Tagged"))[1]["etag"], tag)
        self.assertNotEqual(self.server.request("GET", target + "&chof=svg")[1]["etag"], tag)
        for header in (tag, f'"other", W/{tag}', "*"):
            with self.subTest(header):
                status, headers_304, body_304 = self.server.request("GET", target, headers={"If-None-Match": header})
                self.assertEqual((status, body_304), (304, b""))
                self.assertEqual(headers_304["etag"], tag)
                self.assertEqual(headers_304["cache-control"], "public, max-age=604800")
                self.assertEqual(int(headers_304.get("content-length", len(body))), len(body))
        status, _, again = self.server.request("GET", target, headers={"If-None-Match": '"other"'})
        self.assertEqual((status, again), (200, body))

    def test_304_for_a_picture_the_cache_no_longer_holds(self):
        with Server("--cache-mib", "0") as server:
            target = chart("chs=300x150&chd=t:7,8")
            _, headers, body = server.request("GET", target)
            status, headers_304, body_304 = server.request("GET", target, headers={"If-None-Match": headers["etag"]})
            self.assertEqual((status, body_304), (304, b""))
            self.assertEqual(int(headers_304["content-length"]), len(body))
            self.assertStopsCleanly(server)

    def test_answers_from_the_cache_are_the_drawn_answers_byte_for_byte(self):
        """A link asked again is answered from the cache without being read again, with a response
        made once: every later answer must be the first one's status, headers (in their order, the
        Date aside) and bytes, for links that share a picture but not their warnings, for HEAD, a
        304 and a form."""
        def exchange(method, target, headers=None, body=None):
            connection = self.server.connection()
            try:
                connection.request(method, target, body=body, headers=headers or {})
                response = connection.getresponse()
                return (response.status, [h for h in response.getheaders() if h[0].lower() != "date"], response.read())
            finally:
                connection.close()

        base = "chs=260x130&chd=t:5,6&chl=again"
        _, drawn, _ = self.server.request("GET", chart(base))
        form = "chs=260x130&chd=t:5,7&chl=posted"
        requests = [
            ("picture", ("GET", chart(base))),
            ("the same picture, with a warning", ("GET", chart(base + "&chco=zz"))),
            ("the same picture in other words", ("GET", chart("chl=again&chd=t:5,6&chs=260x130"))),
            ("HEAD", ("HEAD", chart(base))),
            ("304", ("GET", chart(base), {"If-None-Match": drawn["etag"]})),
            ("304 with a warning", ("GET", chart(base + "&chco=zz"), {"If-None-Match": drawn["etag"]})),
            ("SVG", ("GET", chart(base + "&chof=svg"))),
            ("image map", ("GET", chart(base + "&chof=json"))),
            ("form", ("POST", "/chart", {"Content-Type": "application/x-www-form-urlencoded"}, form)),
        ]
        first = {name: exchange(*request) for name, request in requests}
        self.assertIn("X-Chart-Warning", dict(first["the same picture, with a warning"][1]))
        self.assertNotIn("X-Chart-Warning", dict(first["picture"][1]))
        self.assertIn("Content-Security-Policy", dict(first["SVG"][1]))
        self.assertEqual((first["304"][0], first["HEAD"][2]), (304, b""))
        for round_number in range(3):
            # Each in turn, so that links sharing one picture follow one another.
            for name, request in requests:
                with self.subTest(name, round=round_number):
                    self.assertEqual(exchange(*request), first[name])

    def test_a_link_answered_before_is_drawn_again_once_its_picture_has_left_the_cache(self):
        with Server("--cache-mib", "1") as server:
            def get(query):
                status, headers, body = server.request("GET", chart(query))
                self.assertEqual(status, 200, body[:200])
                return headers, body
            first = "chs=900x900&chd=t:1,2&chl=first&chco=zz"
            headers, picture = get(first)
            self.assertEqual(get(first)[1], picture)  # from the cache: the link is known from now on
            filled = 0
            for n in range(200):
                filled += len(get(f"chs=900x900&chd=t:{n + 1},3&chtt=Filler+{n}")[1])
                if filled > 1 << 20:
                    break
            self.assertGreater(filled, 1 << 20)  # more than the cache holds: the first picture has left it
            headers_again, again = get(first)
            self.assertEqual(again, picture)
            for name in ("etag", "content-type", "x-chart-warning"):
                self.assertEqual(headers_again[name], headers[name], name)
            self.assertStopsCleanly(server)

    def test_limits_on_the_request_length(self):
        # --max-request-bytes 4096 in this class.
        long_title = "x" * 5000
        status, _, _ = self.server.request("GET", chart("chs=300x150&chd=t:1&chtt=" + long_title))
        self.assertEqual(status, 414)
        form = {"Content-Type": "application/x-www-form-urlencoded"}
        status, _, _ = self.server.request("POST", "/chart", body="chs=300x150&chd=t:1&chtt=" + long_title,
                                           headers=form)
        self.assertEqual(status, 413)
        # The same body without a length, in chunks.
        connection = self.server.connection()
        connection.putrequest("POST", "/chart")
        connection.putheader("Content-Type", "application/x-www-form-urlencoded")
        connection.putheader("Transfer-Encoding", "chunked")
        connection.endheaders()
        for part in [b"chs=300x150&chd=t:1&chtt="] + [b"y" * 1000] * 6:
            connection.send(b"%x\r\n%s\r\n" % (len(part), part))
        connection.send(b"0\r\n\r\n")
        self.assertEqual(connection.getresponse().status, 413)
        connection.close()
        # Just within the limit still draws.
        query = "chs=300x150&chd=t:1&chtt="
        status, _, _ = self.server.request("GET", chart(query + "z" * (4096 - len(chart(query)))))
        self.assertEqual(status, 200)

    def test_keep_alive_serves_many_requests_on_one_connection(self):
        connection = self.server.connection()
        for index in range(5):
            connection.request("GET", chart(f"chs=100x50&chd=t:1,{index + 1}"))
            response = connection.getresponse()
            self.assertEqual(response.status, 200)
            response.read()
        connection.request("GET", "/nowhere")
        response = connection.getresponse()
        self.assertEqual(response.status, 404)
        response.read()
        connection.close()

    def test_access_log_without_queries(self):
        self.server.request("GET", "/healthz")
        self.server.request("DELETE", "/chart")
        self.server.request("GET", chart("chs=120x60&chd=t:1,2&chtt=SecretQuestion"))
        self.server.request("POST", "/chart", body="chs=120x60&chd=t:1,2&chtt=SecretPost",
                            headers={"Content-Type": "application/x-www-form-urlencoded"})
        time.sleep(0.2)
        log = self.server.log()
        self.assertNotIn("Secret", log)
        self.assertRegex(log, r"(?m)^GET /chart 200 \d+ bytes \d+ ms$")
        self.assertRegex(log, r"(?m)^POST /chart 200 \d+ bytes \d+ ms$")
        self.assertRegex(log, r"(?m)^GET /healthz 200 3 bytes \d+ ms$")
        self.assertRegex(log, r"(?m)^DELETE /chart 405 \d+ bytes \d+ ms$")


class CommandLine(ServerCase):
    def run_server(self, *arguments):
        return subprocess.run([SERVER, *arguments], capture_output=True, timeout=30)

    def test_help_and_version(self):
        result = self.run_server("--help")
        self.assertEqual(result.returncode, 0)
        for option in (b"--listen", b"--threads", b"--cache-mib", b"--max-pixels", b"--max-request-bytes",
                       b"--cjk-region", b"--log-queries"):
            self.assertIn(option, result.stdout)
        # The region's default is stated, as every limit's is.
        self.assertRegex(result.stdout.decode(), r"--cjk-region REGION:\{sc,tc,hk,jp,kr\}=sc")
        result = self.run_server("--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r"\Apollvane-server \d+\.\d+\.\d+\.\d+\n\Z")

    def test_bad_options_exit_2(self):
        for arguments in (["--threads", "0"], ["--threads", "many"], ["--cache-mib", "-1"],
                          ["--max-pixels", "1"], ["--max-request-bytes", "10"], ["--listen", "8080"],
                          ["--listen", "localhost:8080"], ["--listen", "127.0.0.1:70000"], ["--frobnicate"],
                          ["extra"], ["--cjk-region", "cn"], ["--cjk-region", "SC"], ["--cjk-region", ""]):
            with self.subTest(arguments):
                result = self.run_server(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith(b"pollvane-server: "), result.stderr)
                self.assertEqual(result.stdout, b"")

    def test_a_port_in_use_exits_1_naming_it(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            result = self.run_server("--listen", f"127.0.0.1:{port}")
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"127.0.0.1:{port}".encode(), result.stderr)
        self.assertIn(b"in use", result.stderr)
        self.assertEqual(result.stdout, b"")

    def test_ipv6_and_a_given_port(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        process = subprocess.Popen([SERVER, "--listen", f"127.0.0.1:{port}"], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        self.assertEqual(process.stdout.readline(), f"listening on http://127.0.0.1:{port}\n".encode())
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(10), 0)
        if socket.has_ipv6:
            process = subprocess.Popen([SERVER, "--listen", "[::1]:0"], stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL)
            line = process.stdout.readline().decode()
            process.send_signal(signal.SIGTERM)
            process.wait(10)
            if line:  # a machine without an IPv6 loopback says so and exits 1
                port6 = int(re.fullmatch(r"listening on http://\[::1\]:(\d+)\n", line).group(1))
                self.assertGreater(port6, 0)
                self.assertEqual(process.returncode, 0)

    def test_log_queries(self):
        with Server("--log-queries") as server:
            server.request("GET", chart("chs=120x60&chd=t:1,2&chtt=Shown%0AHere"))
            self.assertStopsCleanly(server)
            # The query is there; a line break in it cannot start a line of its own.
            self.assertRegex(server.log(), r"(?m)^GET /chart\?chs=120x60&chd=t:1,2&chtt=Shown%0AHere 200 \d+ bytes")


class SamePicture(ServerCase):
    """The server draws a survey's link as pollvane-cli draws the survey."""

    SURVEYS = [
        ("default survey", []),
        ("Windows-1252 texts", ["--raw", "--question", b"Gr\xfc\xdfe?", "--answer", b"\xc4pfel=60", "--answer",
                                b"Birnen=40"]),
        ("lone percent", ["--question", "100% sure?", "--answer", "Yes (5%)=5", "--answer", "No=95"]),
        ("empty slots", ["--answer", "=", "--answer", "Two=30", "--answer", "=", "--answer", "Four=70"]),
        ("single slice", ["--answer", "Only=100"]),
        ("no slice", ["--answer", "Zero=0", "--answer", "Less=-3"]),
        ("small size", ["--size", "120x80"]),
    ]

    def test_png_and_svg_match_pollvane_cli(self):
        with Server() as server, tempfile.TemporaryDirectory() as folder:
            for name, arguments in self.SURVEYS:
                with self.subTest(name):
                    survey = os.path.join(folder, "survey.txt")
                    subprocess.run([CLI, "new", "-o", survey, *arguments], check=True, capture_output=True)
                    link = subprocess.run([CLI, "link", "--raw", survey], check=True,
                                          capture_output=True).stdout.rstrip(b"\r\n")
                    query = link.split(b"?", 1)[1]
                    for extension, suffix in (("png", b""), ("svg", b"&chof=svg")):
                        picture = os.path.join(folder, "picture." + extension)
                        subprocess.run([CLI, "picture", "-o", picture, survey], check=True, capture_output=True)
                        with open(picture, "rb") as file:
                            expected = file.read()
                        status, _, body = server.request("GET", browser_target("/chart", query + suffix))
                        self.assertEqual(status, 200, body[:200])
                        self.assertEqual(body, expected, f"{extension} differs for {link!r}")
            self.assertStopsCleanly(server)

    def test_links_in_every_script_match_pollvane_cli(self):
        with Server() as server, tempfile.TemporaryDirectory() as folder:
            for name, query in SCRIPT_LINKS:
                for extension, suffix, content_type in (("png", "", "image/png"), ("svg", "&chof=svg", "image/svg+xml"),
                                                        ("json", "&chof=json", "application/json")):
                    with self.subTest(name, format=extension):
                        status, headers, body = server.request("GET", browser_target("/chart", (query + suffix).encode()))
                        self.assertEqual(status, 200, body[:200])
                        self.assertEqual(headers["content-type"], content_type)
                        self.assertEqual(body, cli_picture(query + suffix, folder, extension), f"{name}: {extension}")
            self.assertStopsCleanly(server)


# Links whose texts need the fonts beyond Liberation Sans: Han, Arabic (right to left, joined),
# Devanagari (reordered), emoji sequences, and all of them in one picture.
SCRIPT_LINKS = [
    ("chinese", "chs=400x200&cht=p3&chd=t:35,65&chtt=%E4%BD%A0%E5%96%9C%E6%AC%A2%E5%90%97%EF%BC%9F"
                "&chl=%E9%9D%9E%E5%B8%B8%E5%90%8C%E6%84%8F|%E4%B8%8D%E5%90%8C%E6%84%8F"),
    ("arabic", "chs=400x200&cht=p3&chd=t:60,40&chtt=%D9%87%D9%84+%D8%AA%D9%88%D8%A7%D9%81%D9%82%D8%9F"
               "&chl=%D9%86%D8%B9%D9%85|%D9%84%D8%A7"),
    ("emoji", "chs=300x150&cht=p3&chd=t:1,2&chl=%F0%9F%91%8D%F0%9F%8F%BD|%F0%9F%87%A9%F0%9F%87%AA"),
    ("mixed", "chs=600x300&cht=p3&chd=t:30,30,20,20&chtt=Survey+%E8%AA%BF%E6%9F%BB+%D8%A7%D8%B3%D8%AA%D8%B7%D9%84%D8%A7%D8%B9"
              "&chl=%E9%9D%9E%E5%B8%B8|%D9%86%D8%B9%D9%85|%E0%A4%B9%E0%A4%BF%E0%A4%A8%E0%A5%8D%E0%A4%A6%E0%A5%80"
              "|%F0%9F%98%80+Yes"),
]


def cli_picture(query, folder, extension, env=None):
    """pollvane-cli picture --link for the query, its bytes; `env` replaces the environment."""
    picture = os.path.join(folder, "cli." + extension)
    subprocess.run([CLI, "picture", "--link", "http://example.org/chart?" + query, "-o", picture], check=True,
                   capture_output=True, env=env)
    with open(picture, "rb") as file:
        return file.read()


# The same environment without what could steer a font lookup or a locale, one change at a time.
def environment(unset=(), **values):
    kept = {name: value for name, value in os.environ.items()
            if name not in unset and name not in ("LANG", "LC_ALL", "LANGUAGE")}
    return {**kept, **values}


ENVIRONMENTS = [
    ("LANG=C", environment(LANG="C")),
    ("LANG=de_DE.UTF-8", environment(LANG="de_DE.UTF-8", LC_ALL="de_DE.UTF-8")),
    ("LANG=ja_JP.UTF-8", environment(LANG="ja_JP.UTF-8")),
    ("without HOME", environment(unset=("HOME",))),
    ("FONTCONFIG_FILE=/nonexistent", environment(FONTCONFIG_FILE="/nonexistent", FONTCONFIG_PATH="/nonexistent")),
]


def hiding(path, command):
    """`command` run with `path` (a font folder, or a file) unreadable: in a mount namespace of its
    own, a folder is covered by an empty tmpfs, a file by an empty one. Nothing outside changes.
    None when this machine lets no process have a mount namespace of its own."""
    if os.path.isdir(path):
        cover = f"mount -t tmpfs none {path}"
    else:
        cover = f"mount --bind /dev/null {path}"
    shell = f'{cover} && exec "$@"'
    for unshare in (["unshare", "--mount"], ["unshare", "--mount", "--map-root-user"]):
        probe = subprocess.run([*unshare, "sh", "-c", shell, "sh", "true"], capture_output=True)
        if probe.returncode == 0:
            return [*unshare, "sh", "-c", shell, "sh", *command]
    return None


# The fonts of each package the server depends on, as a missing one shows: a folder of them gone
# (a package not installed), or one file there but empty.
MISSING_FONTS = [
    ("fonts-liberation2", "/usr/share/fonts/truetype/liberation2", "LiberationSans-Regular.ttf"),
    ("fonts-noto-core", "/usr/share/fonts/truetype/noto", "NotoSansArabic-Regular.ttf"),
    ("fonts-noto-cjk", "/usr/share/fonts/opentype/noto", "NotoSansCJK-Regular.ttc"),
    ("fonts-noto-color-emoji", "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", "NotoColorEmoji.ttf"),
]


class Fonts(ServerCase):
    """The fixed font list: the same bytes whatever the environment, the fonts in the tag, and no
    server without them."""

    def test_the_same_bytes_in_every_environment_from_both_programs(self):
        with tempfile.TemporaryDirectory() as folder:
            expected = {(name, extension): cli_picture(query + suffix, folder, extension)
                        for name, query in SCRIPT_LINKS for extension, suffix in (("png", ""), ("svg", "&chof=svg"))}
            for label, env in ENVIRONMENTS:
                with self.subTest(label):
                    for name, query in SCRIPT_LINKS:
                        self.assertEqual(cli_picture(query, folder, "png", env), expected[(name, "png")], name)
                    with Server(env=env, unset=list(os.environ)) as server:
                        for name, query in SCRIPT_LINKS:
                            for extension, suffix in (("png", ""), ("svg", "&chof=svg")):
                                status, _, body = server.request(
                                    "GET", browser_target("/chart", (query + suffix).encode()))
                                self.assertEqual((status, body), (200, expected[(name, extension)]), name)
                        self.assertStopsCleanly(server)

    def test_requests_at_once_draw_the_same_bytes(self):
        # No cache: every request is drawn, on every render thread at once.
        with Server("--threads", "4", "--cache-mib", "0") as server:
            targets = [browser_target("/chart", query.encode()) for _, query in SCRIPT_LINKS] * 4
            bodies = [None] * len(targets)

            def fetch(i):
                bodies[i] = server.request("GET", targets[i])

            threads = [threading.Thread(target=fetch, args=(i,)) for i in range(len(targets))]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(60)
            for i, (target, answer) in enumerate(zip(targets, bodies)):
                self.assertEqual(answer[0], 200, target)
                self.assertEqual(answer[2], bodies[i % len(SCRIPT_LINKS)][2], target)
            self.assertStopsCleanly(server)

    def test_the_tag_is_the_replicas_and_names_the_fonts(self):
        # A Han-only title: the region decides its glyphs' forms.
        target = chart("chs=300x150&chd=t:1,2&chtt=%E9%AA%A8%E7%9B%B4")
        tags = {}
        for region in ("sc", "sc", "jp", "tc"):
            with Server("--cjk-region", region) as server:
                status, headers, _ = server.request("GET", target)
                self.assertEqual(status, 200)
                self.assertEqual(tags.setdefault(region, headers["etag"]), headers["etag"],
                                 "two replicas with the same fonts tag the same picture alike")
                # A client's copy from a replica with other fonts is not this picture.
                for other_region, other_tag in tags.items():
                    status, _, _ = server.request("GET", target, headers={"If-None-Match": other_tag})
                    self.assertEqual(status, 304 if other_region == region else 200, other_region)
                self.assertStopsCleanly(server)
        self.assertEqual(len(set(tags.values())), 3, tags)

    def test_a_missing_font_file_stops_the_server_with_exit_2_naming_it(self):
        for package, path, name in MISSING_FONTS:
            with self.subTest(package):
                command = hiding(path, [SERVER, "--listen", "127.0.0.1:0"])
                if command is None:
                    self.skipTest("no mount namespace of its own here (unshare)")
                result = subprocess.run(command, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"", "it must not listen")
                self.assertRegex(result.stderr.decode(),
                                 rf"\Apollvane-server: /usr/share/fonts/\S*/{re.escape(name)}: missing or not readable; "
                                 rf"install the font packages .*\n\Z")

    def test_pollvane_cli_names_a_missing_font_file_and_draws(self):
        query = SCRIPT_LINKS[-1][1]
        with tempfile.TemporaryDirectory() as folder:
            picture = os.path.join(folder, "chart.png")
            for package, path, name in MISSING_FONTS:
                with self.subTest(package):
                    command = hiding(path, [CLI, "picture", "--link", "http://example.org/chart?" + query,
                                            "-o", picture])
                    if command is None:
                        self.skipTest("no mount namespace of its own here (unshare)")
                    result = subprocess.run(command, capture_output=True, timeout=60)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    lines = result.stderr.decode().splitlines()
                    self.assertIn(f"pollvane-cli: {path if name in path else path + '/' + name}: missing; "
                                  f"texts that need it show boxes (install {package})", lines)
                    # One line a file, each once.
                    self.assertEqual(len(lines), len(set(lines)), lines)
                    self.assertTrue(all(line.startswith("pollvane-cli: /usr/share/fonts/") for line in lines), lines)
                    with open(picture, "rb") as file:
                        self.assertEqual(png_size(file.read()), (600, 300))
            # Commands that draw nothing read no font: a missing one goes unmentioned.
            survey = os.path.join(folder, "survey.txt")
            subprocess.run([CLI, "new", "-o", survey], check=True)
            command = hiding("/usr/share/fonts/truetype/noto", [CLI, "link", survey])
            if command is None:
                self.skipTest("no mount namespace of its own here (unshare)")
            result = subprocess.run(command, capture_output=True, timeout=60)
            self.assertEqual((result.returncode, result.stderr), (0, b""))


def raw_exchange(port, data, timeout=5.0, source="127.0.0.1"):
    """Sends raw bytes and reads until the server closes or goes quiet; the bytes received."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0)) as client:
        try:
            client.sendall(data)
            client.shutdown(socket.SHUT_WR)
        except OSError:
            pass  # the server closed first
        received = b""
        try:
            while chunk := client.recv(65536):
                received += chunk
        except (ConnectionResetError, socket.timeout):
            pass
        return received


class Robustness(ServerCase):
    def test_idle_half_open_connections_leave_room_for_a_request(self):
        with Server("--threads", "2") as server:
            idle = []
            try:
                for index in range(500):
                    client = socket.create_connection(("127.0.0.1", server.port), timeout=10)
                    # A request begun and never finished, or not even begun.
                    if index % 2:
                        client.sendall(b"GET /chart?chs=300x150&chd=t:1 HTTP/1.1\r\nHost: x\r\n")
                    idle.append(client)
                time.sleep(0.5)
                started = time.monotonic()
                status, _, body = server.request("GET", chart("chs=200x100&chd=t:1,2"))
                elapsed = time.monotonic() - started
                self.assertEqual(status, 200)
                self.assertLess(elapsed, 1.0)
                # The idle ones are still held, not dropped to make room.
                readable, _, _ = select.select(idle, [], [], 0)
                self.assertEqual(readable, [])
            finally:
                for client in idle:
                    client.close()
            self.assertStopsCleanly(server)

    def test_one_address_cannot_take_every_connection(self):
        with Server("--threads", "2") as server:
            health = b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"
            self.assertTrue(raw_exchange(server.port, health, source="127.0.0.3").startswith(b"HTTP/1.1 200 "))
            held = []
            try:
                # 512 from one address are taken; the next from it is closed unanswered.
                for _ in range(512):
                    held.append(socket.create_connection(("127.0.0.1", server.port), timeout=10,
                                                         source_address=("127.0.0.3", 0)))
                # The library's threads take them from the backlog in their own time: only once
                # every one is taken is the next one over the limit.
                time.sleep(0.5)
                self.assertEqual(raw_exchange(server.port, health, source="127.0.0.3"), b"")
                self.assertEqual(server.request("GET", "/healthz")[0], 200)
            finally:
                for client in held:
                    client.close()
            self.assertStopsCleanly(server)

    def test_garbage_gets_an_error_or_a_close_and_no_failure(self):
        garbage = [
            b"\x00\xff\xfe\x01" * 64,
            bytes(range(256)) * 8,
            b"GARBAGE\r\n\r\n",
            b"GET\r\n\r\n",
            b"GET /chart HTTP/9.9\r\n\r\n",
            b"GET /chart?chs=300x150&chd=t:1 HTTP/1.1\r\n" + b"X: " + b"h" * 100_000 + b"\r\n\r\n",
            b"GET /chart?" + b"q" * 200_000 + b" HTTP/1.1\r\nHost: x\r\n\r\n",
            b"POST /chart HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\nabc",
            b"POST /chart HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n",
            b"POST /chart HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
            b"GET /chart?chs=300x150&chd=t:1%00%ff%%%G0 HTTP/1.1\r\nHost: x\r\n\r\n",
            b"GET /chart?chs=300x150&chd=t:1 HTTP/1.1\r\nHost: x\r\nIf-None-Match: " + b",\"" * 3000 + b"\r\n\r\n",
            b"GET /chart?chs=300x150&chd=t:1 HTTP/1.1\r\n\r\n" * 50,
            b"\r\n" * 10_000,
        ]
        with Server("--threads", "2") as server:
            for index, data in enumerate(garbage):
                with self.subTest(index=index, data=data[:40]):
                    received = raw_exchange(server.port, data)
                    # Whatever the answer (a client error, a version the server does not speak, a
                    # picture for a request that was well-formed after all), never a failure.
                    for status in re.findall(rb"HTTP/1\.[01] (\d{3})", received):
                        self.assertTrue(status[:1] in b"234" or status == b"505", received[:300])
                    self.assertEqual(server.request("GET", "/healthz")[0], 200)
            self.assertStopsCleanly(server)

    def test_a_full_backlog_answers_503_at_once(self):
        # One render thread: one large picture draws, one waits, the rest are turned away before
        # the first is done.
        with Server("--threads", "1", "--cache-mib", "0") as server:
            clients = []
            for index in range(8):
                client = socket.create_connection(("127.0.0.1", server.port), timeout=60)
                clients.append(client)
            for index, client in enumerate(clients):
                client.sendall(f"GET /chart?chs=4000x4000&chd=t:1,{index + 1} HTTP/1.1\r\nHost: x\r\n"
                               "Connection: close\r\n\r\n".encode())
            replies = {client: b"" for client in clients}
            finished = []
            while len(finished) < len(clients):
                readable, _, _ = select.select([c for c in clients if c not in finished], [], [], 60)
                self.assertTrue(readable, "no answer within a minute")
                for client in readable:
                    chunk = client.recv(1 << 20)
                    replies[client] += chunk
                    if not chunk:
                        finished.append(client)
            statuses = [int(replies[client][9:12]) for client in finished]
            for client in clients:
                client.close()
            self.assertEqual(sorted(set(statuses)), [200, 503], statuses)
            self.assertGreaterEqual(statuses.count(503), 5, statuses)
            self.assertEqual(statuses.index(200), statuses.count(503), f"every 503 came before a picture: {statuses}")
            for client in finished:
                if replies[client][9:12] == b"503":
                    self.assertIn(b"\r\nRetry-After: ", replies[client])
            self.assertStopsCleanly(server)

    def test_sigterm_does_not_wait_for_a_request_that_never_ends(self):
        with Server() as server:
            with socket.create_connection(("127.0.0.1", server.port)) as client:
                client.sendall(b"GET /chart?chs=300x150&chd=t:1 HTTP/1.1\r\nHost: x\r\n")
                time.sleep(0.3)
                self.assertStopsCleanly(server)  # within 5 s

    def test_sigterm_under_load_sends_only_whole_responses_and_exits_0(self):
        server = Server("--threads", "2")
        outcomes = []
        stop = threading.Event()

        def load(worker):
            index = 0
            while not stop.is_set():
                index += 1
                connection = server.connection(timeout=10)
                try:
                    for _ in range(3):  # keep-alive for some, new connections for others
                        connection.request("GET", chart(f"chs=300x150&chd=t:{worker},{index}&chl=a|b"))
                        response = connection.getresponse()
                        body = response.read()
                        whole = int(response.getheader("Content-Length")) == len(body)
                        if response.status == 200:
                            whole = whole and png_whole(body)
                        outcomes.append((response.status, whole))
                        index += 1
                except (ConnectionRefusedError, ConnectionResetError, BrokenPipeError,
                        http.client.RemoteDisconnected):
                    outcomes.append(("not answered", True))
                except http.client.IncompleteRead:
                    outcomes.append(("cut", False))
                except socket.timeout:
                    outcomes.append(("hung", False))
                finally:
                    connection.close()
                if outcomes and outcomes[-1][0] == "not answered":
                    return

        workers = [threading.Thread(target=load, args=(n,)) for n in range(8)]
        try:
            for worker in workers:
                worker.start()
            while len(outcomes) < 40:
                time.sleep(0.05)
            started = time.monotonic()
            code = server.stop(timeout=5)
            self.assertLess(time.monotonic() - started, 5)
        finally:
            stop.set()
            for worker in workers:
                worker.join()
            server.__exit__()
        self.assertEqual(code, 0, server.log())
        self.assertTrue(all(whole for _, whole in outcomes), [o for o in outcomes if not o[1]])
        self.assertGreater(sum(1 for status, _ in outcomes if status == 200), 30)
        self.assertNotIn("ERROR: AddressSanitizer", server.log())


# The sanitizers' allocator keeps freed memory in quarantine, which would hide what the server
# itself holds: it is kept small here.
LEAN_ALLOCATOR = {"ASAN_OPTIONS": "quarantine_size_mb=1:thread_local_quarantine_size_kb=64"}


class Memory(ServerCase):
    def test_rss_stays_within_the_cache_and_a_bound_per_render_thread(self):
        cache_mib, threads = 4, 2
        # A picture of up to 320 x 160: 4 bytes a pixel, the encoder's buffers and the PNG.
        per_render = 320 * 160 * 4 * 3 + (1 << 20)
        with Server("--threads", str(threads), "--cache-mib", str(cache_mib), env=LEAN_ALLOCATOR) as server:
            def run(first, count, stride):
                connection = server.connection()
                for index in range(first, first + count * stride, stride):
                    size = f"{160 + index % 160}x{80 + index % 80}"
                    connection.request("GET", chart(f"chs={size}&chd=t:{index},{index % 97 + 1}&chl=n{index}|m"))
                    response = connection.getresponse()
                    response.read()
                    assert response.status == 200, response.status
                connection.close()

            def run_parallel(first, count):
                workers = [threading.Thread(target=run, args=(first + n, count // 4, 4)) for n in range(4)]
                for worker in workers:
                    worker.start()
                for worker in workers:
                    worker.join()

            run_parallel(0, 400)  # the threads, the fonts and the allocator's arenas come into use
            settled = server.memory("VmRSS")
            run_parallel(1000, 10_000)
            grown = server.memory("VmRSS") - settled
            bound = (cache_mib << 20) + threads * per_render + (8 << 20)
            print(f"10,000 requests: RSS grew by {grown / 2**20:.1f} MiB, bound {bound / 2**20:.1f} MiB", file=sys.stderr)
            self.assertLess(grown, bound)
            self.assertStopsCleanly(server)

    def test_a_4000_by_4000_picture_holds_no_more_than_its_own_pixels(self):
        with Server("--threads", "1", env=LEAN_ALLOCATOR) as server:
            server.request("GET", chart("chs=400x400&chd=t:1,2&chtt=Warm"))
            before = server.memory("VmHWM")
            status, _, body = server.request("GET", chart("chs=4000x4000&chd=t:1,2,3&chtt=Large&chl=a|b|c"))
            self.assertEqual(status, 200)
            self.assertEqual(png_size(body), (4000, 4000))
            peak = server.memory("VmHWM") - before
            pixels = 4000 * 4000 * 4
            # The pixels once (and the sanitizers' shadow of them, an eighth), the PNG as it grows,
            # and the encoder's buffers: a second copy of the pixels would be far above.
            bound = pixels * 9 // 8 + 2 * len(body) + (8 << 20)
            print(f"4000 x 4000: the peak grew by {peak / 2**20:.1f} MiB, bound {bound / 2**20:.1f} MiB", file=sys.stderr)
            self.assertLess(peak, bound)
            self.assertStopsCleanly(server)


if __name__ == "__main__":
    SERVER, CLI = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
