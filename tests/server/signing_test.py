"""pollvane-server with --signing-keys as a real process over loopback sockets, and pollvane-cli's
signed links read back by it. Every signature the tests expect is computed here, with Python's own
hmac module, independently of the programs.

Usage: signing_test.py POLLVANE_SERVER POLLVANE_CLI [unittest arguments]"""

import hashlib
import hmac
import html
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

import server_test
from server_test import PNG_SIGNATURE, TEXT, Server, ServerCase, browser_target, png_size, stop_cleanly

# Secrets are bytes, taken as written: one with bytes outside ASCII.
SHOP_SECRET = b"sh0p-s\xc3\xa9cret"
BLOG_SECRET = b"blog-secret-2"
SECRETS = (SHOP_SECRET, BLOG_SECRET)
CHART = "chs=300x200&cht=p3&chd=t:60,40&chl=Yes|No"


def write_keys(path, text, mode=0o600):
    """Writes a key file with `mode`, whatever the umask."""
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode), "wb") as file:
        file.write(text)
    os.chmod(path, mode)


def signature(secret, text):
    return hmac.new(secret, text.encode("utf-8") if isinstance(text, str) else text, hashlib.sha256).hexdigest()


def signed(query, account="shop", secret=SHOP_SECRET):
    """`query` with icac and ichm appended, signed as the scheme says."""
    body = f"{query}&icac={account}"
    return f"{body}&ichm={signature(secret, body)}"


def wait_for_log(server, text, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if text in server.log():
            return
        time.sleep(0.05)
    raise AssertionError(f"{text!r} not in the log: {server.log()}")


class SignedLinks(ServerCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.keys = os.path.join(cls.folder.name, "keys")
        write_keys(cls.keys, b"# the shop and the blog\nshop " + SHOP_SECRET + b"\r\n\n\tblog   " + BLOG_SECRET + b"\n")
        cls.server = Server("--signing-keys", cls.keys, "--log-queries")

    @classmethod
    def tearDownClass(cls):
        try:
            stop_cleanly(cls.server)
            log = cls.server.log().encode()
            for secret in SECRETS:
                assert secret not in log, "a secret in the log"
        finally:
            cls.server.__exit__()
            cls.folder.cleanup()

    def get(self, query, headers=None):
        return self.server.request("GET", "/chart?" + query, headers=headers)

    def test_signed_links_draw_in_every_form(self):
        body = f"{CHART}&icac=shop"
        sig = signature(SHOP_SECRET, body)
        cases = [
            ("ichm last", signed(CHART), "image/png"),
            ("ichm first", f"ichm={sig}&{body}", "image/png"),
            ("ichm in the middle", f"chs=300x200&cht=p3&ichm={sig}&chd=t:60,40&chl=Yes|No&icac=shop", "image/png"),
            ("the other account", signed(CHART, "blog", BLOG_SECRET), "image/png"),
            ("svg", signed(CHART + "&chof=svg"), "image/svg+xml"),
            ("validate", signed(CHART + "&chof=validate"), TEXT),
        ]
        for name, query, content_type in cases:
            with self.subTest(name):
                status, headers, data = self.get(query)
                self.assertEqual((status, headers["content-type"]), (200, content_type), data[:200])
        status, headers, data = self.server.request("HEAD", "/chart?" + signed(CHART))
        self.assertEqual((status, data), (200, b""))
        # A form: the body is the query that was signed.
        status, headers, data = self.server.request(
            "POST", "/chart", body=signed(CHART), headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 200, data[:200])
        self.assertEqual(png_size(data), (300, 200))

    def test_links_without_a_valid_signature_are_refused_with_the_reason(self):
        body = f"{CHART}&icac=shop"
        sig = signature(SHOP_SECRET, body)
        cases = [
            ("no signature at all", CHART, "no icac"),
            ("no icac", f"{CHART}&ichm={sig}", "no icac"),
            ("an unknown account", f"{CHART}&icac=nobody&ichm={sig}", "no key for"),
            ("no ichm", body, "no ichm"),
            ("a wrong key", f"{body}&ichm={signature(b'guessed', body)}", "does not match"),
            ("another account's key", f"{CHART}&icac=blog&ichm={signature(SHOP_SECRET, CHART + '&icac=blog')}",
             "does not match"),
            ("a value changed", f"{body.replace('60,40', '90,10')}&ichm={sig}", "does not match"),
            ("a parameter added", f"{body}&chof=svg&ichm={sig}", "does not match"),
            ("validate unsigned", CHART + "&chof=validate", "no icac"),
        ]
        for name, query, reason in cases:
            with self.subTest(name):
                status, headers, data = self.get(query)
                self.assertEqual((status, headers["content-type"]), (403, TEXT), data[:200])
                self.assertRegex(data.decode(), r"\A[^\n]+\n\Z")
                self.assertIn(reason, data.decode())
        status, _, data = self.server.request("POST", "/chart", body=CHART,
                                              headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 403, data)

    def test_raw_and_decoded_forms(self):
        # Signed over the decoded text, sent percent-encoded ("+" and "%20" both a space).
        text = "chs=300x200&chd=t:60,40&chtt=Caf\u00e9 now|at 5&icac=shop"
        sig = signature(SHOP_SECRET, text)
        for sent in ("chs=300x200&chd=t:60,40&chtt=Caf%C3%A9%20now%7Cat+5&icac=shop",
                     "chs=300x200&chd=t%3A60%2C40&chtt=Caf%C3%A9+now|at%205&ic%61c=shop"):
            with self.subTest(sent):
                status, _, data = self.get(f"{sent}&ichm={sig}")
                self.assertEqual(status, 200, data[:200])
        # Signed as sent, then re-encoded by a proxy: the decoded form still matches.
        query = signed("chs=300x200&chd=t:60,40&chl=Yes|No")
        status, _, data = self.get(query.replace("|", "%7C").replace(",", "%2C"))
        self.assertEqual(status, 200, data[:200])
        # Signed as sent with a "+" and escapes of its own: only the raw form matches.
        query = signed("chs=300x200&chd=t:60,40&chtt=Caf%C3%A9+now")
        self.assertEqual(self.get(query)[0], 200)
        self.assertEqual(self.get(query.replace("+", "%2B"))[0], 403)

    def test_a_picture_drawn_for_a_signed_link_is_never_handed_to_an_unsigned_one(self):
        query = "chs=310x210&chd=t:1,2,3&chtt=Cached"
        status, headers, first = self.get(signed(query))
        self.assertEqual(status, 200)
        tag = headers["etag"]
        for _ in range(2):  # from the cache now, and then recalled by its exact text without a check
            self.assertEqual(self.get(signed(query))[2], first)
        valid = signed(query)
        one_digit_off = valid[:-1] + ("0" if valid[-1] != "0" else "1")
        for name, attempt, extra in [("unsigned", query, {}), ("unsigned, naming the tag", query, {"If-None-Match": tag}),
                                     ("forged", f"{query}&icac=shop&ichm={'0' * 64}", {"If-None-Match": tag}),
                                     ("the valid signature, one digit off", one_digit_off, {})]:
            with self.subTest(name):
                status, headers, data = self.get(attempt, headers=extra)
                self.assertEqual(status, 403, data[:100])
                self.assertNotIn("etag", headers)
                self.assertNotIn(PNG_SIGNATURE, data)

    def test_icac_and_ichm_are_no_part_of_the_chart(self):
        query = "chs=320x220&chd=t:3,4&chtt=Shared"
        shop = self.get(signed(query))
        blog = self.get(signed(query, "blog", BLOG_SECRET))
        self.assertEqual((shop[0], blog[0]), (200, 200))
        self.assertEqual(shop[1]["etag"], blog[1]["etag"])
        self.assertEqual(shop[2], blog[2])
        status, _, _ = self.get(signed(query, "blog", BLOG_SECRET), headers={"If-None-Match": shop[1]["etag"]})
        self.assertEqual(status, 304)
        # A server without keys tags the same chart alike.
        with Server() as plain:
            try:
                status, headers, data = plain.request("GET", "/chart?" + query)
                self.assertEqual((status, headers["etag"], data), (200, shop[1]["etag"], shop[2]))
            finally:
                stop_cleanly(plain)

    def test_the_editor_page_is_off(self):
        for method, path in [("GET", "/"), ("HEAD", "/"), ("GET", "/app.js"), ("GET", "/style.css"),
                             ("POST", "/editor")]:
            with self.subTest(path=path, method=method):
                status, headers, data = self.server.request(method, path, body="question=Q" if method == "POST" else None)
                self.assertEqual(status, 404, data[:200])
                self.assertNotIn(b"<html", data.lower())
        self.assertEqual(self.server.request("GET", "/healthz")[0], 200)


class KeyRotation(ServerCase):
    def test_sighup_rereads_the_keys_without_dropping_connections(self):
        with tempfile.TemporaryDirectory() as folder:
            keys = os.path.join(folder, "keys")
            write_keys(keys, b"old " + SHOP_SECRET + b"\n")
            with Server("--signing-keys", keys) as server:
                try:
                    old_link = "/chart?" + signed(CHART, "old", SHOP_SECRET)
                    new_link = "/chart?" + signed(CHART, "new", BLOG_SECRET)
                    kept = server.connection()
                    kept.request("GET", old_link)
                    response = kept.getresponse()
                    self.assertEqual((response.status, response.read()[:8]), (200, PNG_SIGNATURE))
                    self.assertEqual(server.request("GET", new_link)[0], 403)

                    # Add the new account; the old links still draw while they are moved.
                    write_keys(keys, b"old " + SHOP_SECRET + b"\nnew " + BLOG_SECRET + b"\n")
                    server.process.send_signal(signal.SIGHUP)
                    wait_for_log(server, f"re-read {keys}: 2 accounts")
                    self.assertEqual(server.request("GET", new_link)[0], 200)
                    self.assertEqual(server.request("GET", old_link)[0], 200)

                    # Remove the old one.
                    write_keys(keys, b"new " + BLOG_SECRET + b"\n")
                    server.process.send_signal(signal.SIGHUP)
                    wait_for_log(server, f"re-read {keys}: 1 account\n")
                    status, _, data = server.request("GET", old_link)
                    self.assertEqual(status, 403)
                    self.assertIn(b"no key for", data)
                    self.assertEqual(server.request("GET", new_link)[0], 200)

                    # A file that cannot be used keeps the keys in force, and the log says why.
                    os.chmod(keys, 0o644)
                    server.process.send_signal(signal.SIGHUP)
                    wait_for_log(server, "group or others may read it")
                    os.remove(keys)
                    server.process.send_signal(signal.SIGHUP)
                    wait_for_log(server, "No such file or directory")
                    self.assertIn("the 1 account read before stay in force", server.log())
                    self.assertEqual(server.request("GET", new_link)[0], 200)

                    # The connection opened before the first reload still answers.
                    kept.request("GET", new_link)
                    response = kept.getresponse()
                    self.assertEqual((response.status, response.read()[:8]), (200, PNG_SIGNATURE))
                    kept.close()
                    self.assertIsNone(server.process.poll())
                finally:
                    stop_cleanly(server)
                log = server.log().encode()
                for secret in SECRETS:
                    self.assertNotIn(secret, log)


class KeyFileAtStart(ServerCase):
    def test_an_unusable_key_file_stops_the_start(self):
        with tempfile.TemporaryDirectory() as folder:
            def keys(name, text, mode):
                path = os.path.join(folder, name)
                write_keys(path, text, mode)
                return path
            cases = [
                ("readable by others", keys("world", b"shop " + SHOP_SECRET + b"\n", 0o604), "group or others may read it"),
                ("readable by the group", keys("group", b"shop " + SHOP_SECRET + b"\n", 0o640), "group or others may read it"),
                ("no key", keys("empty", b"# nothing yet\n\n", 0o600), "holds no key"),
                ("a line of one field", keys("short", b"shop\n", 0o600), ":1: expected ACCOUNT SECRET"),
                ("missing", os.path.join(folder, "none"), "No such file or directory"),
                ("a folder", folder, "not a regular file"),
            ]
            for name, path, reason in cases:
                with self.subTest(name):
                    result = subprocess.run([server_test.SERVER, "--listen", "127.0.0.1:0", "--signing-keys", path],
                                            capture_output=True, timeout=60)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(result.stdout, b"")
                    self.assertTrue(result.stderr.startswith(f"pollvane-server: {path}".encode()), result.stderr)
                    self.assertIn(reason.encode(), result.stderr)
                    self.assertNotIn(SHOP_SECRET, result.stderr)

    def test_help_names_the_option(self):
        result = subprocess.run([server_test.SERVER, "--help"], capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"--signing-keys FILE", result.stdout)
        self.assertIn(b"SIGHUP", result.stdout)


class CliSignedLinks(ServerCase):
    """pollvane-cli's signed links, each read back by the server."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.keys = os.path.join(cls.folder.name, "keys")
        write_keys(cls.keys, b"shop " + SHOP_SECRET + b"\nblog " + BLOG_SECRET + b"\n")
        cls.server = Server("--signing-keys", cls.keys)
        cls.base = f"http://127.0.0.1:{cls.server.port}/chart"
        cls.survey = os.path.join(cls.folder.name, "survey.txt")
        subprocess.run([server_test.CLI, "new", "-o", cls.survey, "--question", "Caf\u00e9 or tea? it's \"hot\"",
                        "--answer", "Caf\u00e9=60", "--answer", "Tea & milk=40"], check=True, timeout=30,
                       env={**os.environ, "LC_ALL": "C.UTF-8"})

    @classmethod
    def tearDownClass(cls):
        try:
            stop_cleanly(cls.server)
        finally:
            cls.server.__exit__()
            cls.folder.cleanup()

    def cli(self, *arguments):
        return subprocess.run([server_test.CLI, *arguments], capture_output=True, timeout=60,
                              env={**os.environ, "LC_ALL": "C.UTF-8"})

    def fetch(self, link):
        """What the server answers for `link`, sent as a browser sends it."""
        parts = urllib.parse.urlsplit(link)
        self.assertEqual(parts.netloc, f"127.0.0.1:{self.server.port}")
        return self.server.request("GET", browser_target(parts.path, parts.query.encode("latin-1")))

    def assertSignedFor(self, link, account, secret):
        """The link ends in icac and ichm, and ichm is Python's HMAC of the query before it."""
        query = urllib.parse.urlsplit(link).query
        match = re.fullmatch(r"(.*&icac=" + account + r")&ichm=([0-9a-f]{64})", query)
        self.assertIsNotNone(match, link)
        self.assertEqual(match.group(2), signature(secret, match.group(1)))

    def test_link_and_html_are_signed_and_draw(self):
        for raw in ([], ["--raw"]):
            with self.subTest(raw=raw):
                result = self.cli("link", self.survey, "--base-url", self.base, "--signing-keys", self.keys,
                                  "--account", "blog", *raw)
                self.assertEqual(result.returncode, 0, result.stderr)
                link = result.stdout.decode("ascii").strip()
                self.assertSignedFor(link, "blog", BLOG_SECRET)
                status, headers, data = self.fetch(link)
                self.assertEqual((status, headers["content-type"]), (200, "image/png"), data[:200])
                self.assertEqual(png_size(data), (600, 200))
        result = self.cli("html", self.survey, "--base-url", self.base, "--signing-keys", self.keys,
                          "--account", "shop")
        self.assertEqual(result.returncode, 0, result.stderr)
        source = re.search(r'src="([^"]*)"', result.stdout.decode("ascii")).group(1)
        link = html.unescape(source)
        self.assertSignedFor(link, "shop", SHOP_SECRET)
        self.assertEqual(self.fetch(link)[0], 200)
        # The same survey's picture, whichever way it was signed.
        self.assertEqual(self.fetch(link)[1]["etag"], self.fetch(self.cli(
            "link", self.survey, "--base-url", self.base, "--signing-keys", self.keys,
            "--account", "blog").stdout.decode().strip())[1]["etag"])

    def test_sign_replaces_an_old_signature(self):
        old = f"{self.base}?ichm={'ab' * 32}&{CHART}&icac=blog"
        result = self.cli("sign", old, "--signing-keys", self.keys, "--account", "shop")
        self.assertEqual(result.returncode, 0, result.stderr)
        link = result.stdout.decode("ascii")
        self.assertTrue(link.endswith("\n"))
        link = link.strip()
        self.assertEqual(link.count("icac="), 1)
        self.assertEqual(link.count("ichm="), 1)
        self.assertTrue(link.startswith(f"{self.base}?{CHART}&icac=shop&ichm="), link)
        self.assertSignedFor(link, "shop", SHOP_SECRET)
        self.assertEqual(self.fetch(link)[0], 200)
        # Signing the link anew, as rotation does, changes only its tail.
        again = self.cli("sign", link, "--signing-keys", self.keys, "--account", "blog").stdout.decode().strip()
        self.assertSignedFor(again, "blog", BLOG_SECRET)
        self.assertEqual(self.fetch(again)[0], 200)

    def test_sign_refusals(self):
        with tempfile.TemporaryDirectory() as folder:
            shared = os.path.join(folder, "shared")
            write_keys(shared, b"shop " + SHOP_SECRET + b"\n", 0o644)
            cases = [
                ("an unknown account", ["sign", CHART, "--signing-keys", self.keys, "--account", "nobody"],
                 f"pollvane-cli: {self.keys}: holds no key for the account nobody"),
                ("a key file others may read", ["sign", CHART, "--signing-keys", shared, "--account", "shop"],
                 f"pollvane-cli: {shared}: group or others may read it"),
                ("a missing key file", ["link", self.survey, "--signing-keys", folder + "/none", "--account", "shop"],
                 f"pollvane-cli: {folder}/none: No such file or directory"),
                ("an account without keys", ["link", self.survey, "--account", "shop"], "--account requires --signing-keys"),
                ("keys without an account", ["html", self.survey, "--signing-keys", self.keys], "requires --account"),
                ("sign without keys", ["sign", CHART], "--signing-keys is required"),
            ]
            for name, arguments, message in cases:
                with self.subTest(name):
                    result = self.cli(*arguments)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(result.stdout, b"")
                    self.assertIn(message.encode(), result.stderr)
                    self.assertNotIn(SHOP_SECRET, result.stderr)
        result = self.cli("sign", "--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"--signing-keys FILE", result.stdout)
        self.assertIn(b"--account ACCOUNT", result.stdout)


if __name__ == "__main__":
    server_test.SERVER, server_test.CLI = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
