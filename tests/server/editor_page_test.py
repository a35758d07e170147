"""The editor page in real chromium, driven through Selenium, against a real pollvane-server on
loopback: typing in every script, the integer message, Load and Save, the downloads, the keyboard
alone, axe-core at a phone's width and a desktop's, and all of it with every other host unreachable.
Usage: editor_page_test.py POLLVANE_SERVER POLLVANE_CLI AXE_JS
With POLLVANE_SCREENSHOTS set to a folder, the page is saved there at both widths instead, served
on 127.0.0.1:8080."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, TimeoutException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

SERVER = CLI = AXE = None
SERVICE_BASE = "http://quickchart.io/chart"
NUMBER_FIELDS = ["percent1", "percent2", "percent3", "percent4", "percent5", "sizeX", "sizeY"]
TEXT_FIELDS = ["question", "answer1", "answer2", "answer3", "answer4", "answer5"]
INTEGER_MESSAGE = "Please enter an integer."
NOT_SAVED = ("A survey file holds only Windows-1252 text, so this survey cannot be saved; "
             "the links carry it as it is.")
SIZE_MESSAGE = "The chart size must be between 16 and 4000 pixels on each side."
# A chart server a little way off, the browser under load: generous, but no test waits for it
# unless something is wrong.
WAIT_SECONDS = 20

# The tab order: each field with its percentage beside it, then the rest top to bottom.
TAB_ORDER = ["question", "answer1", "percent1", "answer2", "percent2", "answer3", "percent3", "answer4", "percent4",
             "answer5", "percent5", "sizeX", "sizeY", "load", "save", "links-server", "link", "copy-link", "website",
             "copy-website", "download-png", "download-svg"]

TYPED = {
    "question": 'K\u00f6ln & <b>"\u20ac"</b> #1',
    "answer1": "Yes \u201cquite\u201d", "percent1": "60",
    "answer2": "No", "percent2": "40",
    "answer3": "", "percent3": "0", "answer4": "", "percent4": "0", "answer5": "", "percent5": "0",
    "sizeX": "300", "sizeY": "150",
}

# A Chinese question, Arabic and emoji answers, and a Latin one beside them in the same list.
WORLD = {
    "question": "\u4f60\u6700\u559c\u6b22\u54ea\u4e2a\u5b63\u8282\uff1f",
    "answer1": "\u0627\u0644\u0631\u0628\u064a\u0639", "percent1": "50",
    "answer2": "\U0001f31e \u2744\ufe0f", "percent2": "40",
    "answer3": "\u00c9t\u00e9 & co", "percent3": "10",
    "answer4": "", "percent4": "0", "answer5": "", "percent5": "0",
    "sizeX": "300", "sizeY": "150",
}


def form_encoded(text):
    """`text` as a browser's form sends it: how a link carries texts beyond Windows-1252."""
    return "".join(chr(b) if chr(b).isascii() and (chr(b).isalnum() or chr(b) in "*-._") else
                   "+" if b == 0x20 else f"%{b:02X}" for b in text.encode())


def read(path):
    with open(path, "rb") as file:
        return file.read()


def cli(*arguments):
    return subprocess.run([CLI, *arguments], stdout=subprocess.PIPE, check=True,
                          env=dict(os.environ, LC_ALL="C.UTF-8")).stdout


def cli_new(path, fields):
    """`pollvane-cli new` for the survey that `fields` show on the page (answers 1..n in use)."""
    arguments = ["new", "-o", path, "--question", fields["question"],
                 "--size", f"{fields['sizeX']}x{fields['sizeY']}"]
    for slot in range(1, 6):
        answer, percent = fields[f"answer{slot}"], fields[f"percent{slot}"]
        arguments += ["--answer", f"{answer}={percent}" if answer or percent != "0" else "="]
    cli(*arguments)


class EditorPage(unittest.TestCase):
    listen = "127.0.0.1:0"

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="pollvane-editor-")
        cls.downloads = os.path.join(cls.folder, "downloads")
        os.mkdir(cls.downloads)
        cls.start_server()
        cls.start_browser()

    @classmethod
    def tearDownClass(cls):
        try:
            cls.driver.quit()
        finally:
            cls.server.terminate()
            cls.server.wait(timeout=30)
            cls.server.stdout.close()
            shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def start_server(cls):
        cls.server = subprocess.Popen([SERVER, "--listen", cls.listen, "--threads", "2"],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = cls.server.stdout.readline()
        match = re.match(r"listening on (http://127\.0\.0\.1:\d+)", line)
        if not match:
            raise RuntimeError(f"pollvane-server did not start: {line!r} {cls.server.stderr.read()}")
        cls.origin = match.group(1)
        cls.base = cls.origin + "/chart"
        # The access log, one line a request, as the server writes it.
        cls.requests = []
        threading.Thread(target=lambda: cls.requests.extend(cls.server.stderr), daemon=True).start()

    @classmethod
    def start_browser(cls):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-dev-shm-usage",
                     # Every name resolves to nowhere: only the loopback address works.
                     "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", f"--user-data-dir={cls.folder}/profile"]:
            options.add_argument(flag)
        options.add_experimental_option("prefs", {"download.default_directory": cls.downloads,
                                                  "download.prompt_for_download": False})
        cls.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.driver.set_script_timeout(WAIT_SECONDS)
        cls.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                   {"behavior": "allow", "downloadPath": cls.downloads})
        cls.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": cls.origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})

    def setUp(self):
        self.use_width(1280)
        self.driver.get(self.origin + "/")
        self.wait_for(lambda: self.value("link").startswith(self.base + "?chs=600x200"), "the default survey's link")
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))

    # -- helpers --

    def use_width(self, width):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": 900, "deviceScaleFactor": 1, "mobile": width < 600})

    def element(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def value(self, element_id):
        return self.element(element_id).get_property("value")

    def text(self, element_id):
        return self.driver.execute_script("return document.getElementById(arguments[0]).textContent", element_id)

    def wait_for(self, condition, what):
        try:
            WebDriverWait(self.driver, WAIT_SECONDS, poll_frequency=0.05).until(lambda _: condition())
        except TimeoutException:
            self.fail(f"waited in vain for {what}")

    def type_into(self, element_id, text):
        field = self.element(element_id)
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(text if text else Keys.BACKSPACE)

    def type_survey(self, fields):
        for name, text in fields.items():
            self.type_into(name, text)

    def cli_link(self, fields, command="link"):
        path = os.path.join(self.folder, "survey.txt")
        cli_new(path, fields)
        return cli(command, path).decode().rstrip("\n")

    def preview_size(self):
        return self.driver.execute_script(
            "const i = document.getElementById('preview');"
            "return i.hidden ? null : [i.complete, i.naturalWidth, i.naturalHeight, i.getBoundingClientRect().width,"
            " i.getBoundingClientRect().height]")

    def overflows(self):
        """Whether the page is wider than the window: a phone would have to scroll sideways."""
        return self.driver.execute_script(
            "const e = document.documentElement; return e.scrollWidth > e.clientWidth")

    def wait_for_download(self, name):
        path = os.path.join(self.downloads, name)
        self.wait_for(lambda: os.path.exists(path) and not os.path.exists(path + ".crdownload"), f"the download {name}")
        return read(path)

    def fetch(self, url):
        with urllib.request.urlopen(url, timeout=WAIT_SECONDS) as response:
            return response.read()

    def load_file(self, data):
        path = os.path.join(self.folder, "load.txt")
        with open(path, "wb") as file:
            file.write(data)
        self.element("load-file").send_keys(path)
        self.wait_for(lambda: self.text("status") == "Loaded load.txt.", "the survey to load")

    def run_axe(self):
        with open(AXE, encoding="utf-8") as file:
            self.driver.execute_script(file.read())
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document).then(r => done(r.violations.map(v => v.id + ': ' + v.help + ' '"
            " + v.nodes.map(n => n.target.join(' ')).join(', '))), e => done(['axe failed: ' + e]));")

    # -- the tests --

    def test_typing_updates_the_link_and_the_preview(self):
        self.type_survey(TYPED)
        expected = self.cli_link(TYPED)
        self.assertTrue(expected.startswith(SERVICE_BASE + "?"))
        self.wait_for(lambda: self.value("link") == self.base + expected[len(SERVICE_BASE):], "the typed survey's link")
        self.assertEqual(self.value("website"),
                         self.cli_link(TYPED, "html").replace(SERVICE_BASE, self.base, 1))
        self.wait_for(lambda: self.preview_size() == [True, 300, 150, 300, 150], "the preview at the chart's size")

        # The window's own strings, at the press of a radio button.
        self.element("links-service").click()
        self.wait_for(lambda: self.value("link") == expected, "the service's link")
        self.assertEqual(self.value("website"), self.cli_link(TYPED, "html"))

        # At a phone's width a wide chart is scaled down to fit, its proportions kept.
        self.type_into("sizeX", "1200")
        self.type_into("sizeY", "400")
        self.use_width(360)
        self.wait_for(lambda: (self.preview_size() or [0, 0, 0])[1:3] == [1200, 400], "the wide preview")
        _, natural_width, natural_height, width, height = self.preview_size()
        self.assertEqual((natural_width, natural_height), (1200, 400))
        self.assertLess(width, 360)
        self.assertAlmostEqual(height, width / 3, delta=1)
        self.assertFalse(self.overflows())

        # Out of 16..4000: the message instead of a picture; the link as the window composes it.
        self.type_into("sizeX", "15")
        self.wait_for(lambda: self.text("size-message") == SIZE_MESSAGE, "the size message")
        self.assertIsNone(self.preview_size())
        self.assertIsNone(self.element("download-png").get_attribute("href"))
        self.assertIn("chs=15x400", self.value("link"))

    def test_every_script_gives_a_link_and_a_preview(self):
        self.type_survey(WORLD)
        # The question alone in chtt, the answers together in chl: each beyond Windows-1252 as a
        # whole, so that a link reader reads all of it as UTF-8.
        labels = [form_encoded(WORLD[f"answer{slot}"]) + f"+({WORLD[f'percent{slot}']}%)" for slot in (1, 2, 3)]
        query = (f"?chs=300x150&cht=p3&chtt={form_encoded(WORLD['question'])}&chd=t:50,40,10&chl=" + "|".join(labels))
        self.assertIn("%C3%89t%C3%A9+%26+co+(10%)", query)
        self.wait_for(lambda: self.value("link") == self.base + query, "the link in every script")
        self.assertEqual(self.value("website"),
                         '<img src="' + (self.base + query).replace("&", "&amp;") + '" alt="Sample chart" />')
        self.wait_for(lambda: self.preview_size() == [True, 300, 150, 300, 150], "the preview")
        self.assertEqual(self.text("size-message"), "")

        # The preview is the picture of the link, pixel for pixel what pollvane-cli draws from it,
        # and its texts are the typed ones.
        preview = self.element("preview").get_attribute("src")
        path = os.path.join(self.folder, "world.png")
        cli("picture", "--link", self.base + query, "-o", path)
        self.assertEqual(self.fetch(preview), read(path))
        svg = self.fetch(preview + "&chof=svg").decode()
        self.assertIn(f"<title>{WORLD['question']}</title>", svg)
        description = re.search("<desc>(.*)</desc>", svg).group(1)
        for slot in (1, 2, 3):
            self.assertIn(WORLD[f"answer{slot}"].replace("&", "&amp;") + f" ({WORLD[f'percent{slot}']}%)", description)

        self.element("links-service").click()
        self.wait_for(lambda: self.value("link") == SERVICE_BASE + query, "the service's link")
        self.assertEqual([self.text(f"{name}-message") for name in TEXT_FIELDS + NUMBER_FIELDS], [""] * 13)

    def test_a_number_field_without_an_integer_gets_the_message_beside_it(self):
        link = self.value("link")
        self.type_into("percent2", "abc")
        self.wait_for(lambda: self.text("percent2-message") == INTEGER_MESSAGE, "the integer message")
        field, message = self.element("percent2"), self.element("percent2-message")
        self.assertTrue(message.is_displayed())
        self.assertEqual(field.get_attribute("aria-invalid"), "true")
        self.assertIn("percent2-message", field.get_attribute("aria-describedby"))
        # Beside the field: just below it, within the row of its answer.
        self.assertLess(abs(message.rect["y"] - (field.rect["y"] + field.rect["height"])), 40)
        self.assertEqual([self.text(f"{name}-message") for name in NUMBER_FIELDS if name != "percent2"], [""] * 6)
        # The links stay those of the last survey that could be read.
        self.assertEqual(self.value("link"), link)
        self.assertEqual(self.driver.switch_to.active_element.get_attribute("id"), "percent2")

        self.type_into("percent2", " 12abc")
        self.wait_for(lambda: self.text("percent2-message") == "", "the message to go")
        self.wait_for(lambda: "chd=t:5,12,25" in self.value("link"), "the link with the integer read")
        self.assertIsNone(field.get_attribute("aria-invalid"))

    def test_load_of_a_windows_1252_file(self):
        self.load_file(b"K\xf6ln \x80 \x93quoted\x94\r\r\n\xc4pfel\r\r\n70\r\r\nBirnen\r\r\n30\r\r\n"
                       b"\r\r\n0\r\r\n\r\r\n0\r\r\n\r\r\n0\r\r\n400\r\r\n300\r\r\n")
        self.assertEqual(self.value("question"), "K\u00f6ln \u20ac \u201cquoted\u201d")
        self.assertEqual([self.value(name) for name in ("answer1", "percent1", "answer2", "percent2", "answer3")],
                         ["\u00c4pfel", "70", "Birnen", "30", ""])
        self.wait_for(lambda: "chs=400x300" in self.value("link"), "the loaded survey's link")
        self.assertEqual(self.value("link"),
                         self.base + "?chs=400x300&cht=p3&chtt=K\u00f6ln+\u20ac+\u201cquoted\u201d"
                         "&chd=t:70,30&chl=\u00c4pfel+(70%)|Birnen+(30%)")
        self.wait_for(lambda: (self.preview_size() or [0, 0])[1] == 400, "the loaded survey's picture")

    def test_load_of_a_hostile_file_shows_its_texts_as_typed(self):
        texts = ["<script>document.title='owned'</script>", "<img src=x onerror=\"alert(1)\">",
                 "\"quoted\" & 'single' &amp;", "</textarea><b>bold</b>"]
        # LF alone, a NUL, and Ctrl-Z before the file's end: the rest reads as empty.
        data = (texts[0].encode() + b"\n" + texts[1].encode() + b"\n5\n" + texts[2].encode() + b"\r\n7\x00\r\n" +
                texts[3].encode() + b"\r\r\n9\x1a\r\r\nlost\r\r\n")
        self.load_file(data)
        self.assertEqual([self.value(name) for name in ("question", "answer1", "percent1", "answer2", "percent2",
                                                          "answer3", "percent3", "answer4", "sizeX")],
                         [texts[0], texts[1], "5", texts[2], "7", texts[3], "9", "", "0"])
        self.wait_for(lambda: self.text("size-message") == SIZE_MESSAGE, "the composed texts")
        self.assertIn("chtt=<script>document.title='owned'</script>&", self.value("link"))
        self.assertIn("&quot;quoted&quot;+&amp;+'single'+&amp;amp;", self.value("website"))
        with self.assertRaises(NoAlertPresentException):
            self.driver.switch_to.alert.text
        self.assertEqual(self.driver.title, "Pollvane")
        self.assertEqual(self.driver.execute_script(
            "return [document.scripts.length, document.images.length, document.querySelectorAll('b').length]"),
            [1, 1, 0])

        # A file larger than the server takes in one request is refused, and the survey stays.
        path = os.path.join(self.folder, "large.txt")
        with open(path, "wb") as file:
            file.write(b"Q" * 40000 + b"\r\r\n")
        self.element("load-file").send_keys(path)
        self.wait_for(lambda: self.text("status").startswith("large.txt was not loaded."), "the refusal")
        self.assertEqual(self.value("question"), texts[0])

    def test_save_writes_the_file_pollvane_cli_new_makes(self):
        self.type_survey(TYPED)
        self.wait_for(lambda: "chs=300x150" in self.value("link"), "the typed survey")
        self.element("save").click()
        saved = self.wait_for_download("Question_1.txt")
        path = os.path.join(self.folder, "expected.txt")
        cli_new(path, TYPED)
        self.assertEqual(saved, read(path))
        self.assertIn(b"K\xf6ln & <b>\"\x80\"</b> #1\r\r\n", saved)

    def test_save_explains_why_a_survey_beyond_windows_1252_is_no_file(self):
        self.type_into("answer3", "Snow \u2603")
        self.wait_for(lambda: "Snow+%E2%98%83+(25%)" in self.value("link"), "the link with the snowman")
        self.element("save").click()
        self.wait_for(lambda: self.text("save-message") != "", "the explanation")
        save, message = self.element("save"), self.element("save-message")
        self.assertEqual(self.text("save-message"), NOT_SAVED)
        self.assertEqual(message.get_attribute("role"), "status")
        self.assertEqual(save.get_attribute("aria-describedby"), "save-message")
        # Beside the button: just below it, in its own box.
        self.assertTrue(message.is_displayed())
        self.assertLess(abs(message.rect["y"] - (save.rect["y"] + save.rect["height"])), 40)
        # No field is at fault: none is marked, and the focus stays on Save.
        self.assertEqual(self.driver.switch_to.active_element.get_attribute("id"), "save")
        self.assertEqual([self.element(name).get_attribute("aria-invalid") for name in TEXT_FIELDS + NUMBER_FIELDS],
                         [None] * 13)
        self.assertEqual(self.text("status"), "")
        # The explanation came instead of the file: nothing was downloaded.
        self.assertEqual(os.listdir(self.downloads), [])

        # Once the texts fit again the explanation goes, and Save saves.
        self.type_into("answer3", "Snow")
        self.wait_for(lambda: self.text("save-message") == "", "the explanation to go")
        self.element("save").click()
        self.assertIn(b"\r\r\nSnow\r\r\n25\r\r\n", self.wait_for_download("Question_1.txt"))

    def test_download_png_and_svg_are_the_servers_pictures(self):
        self.type_survey(TYPED)
        link = self.cli_link(TYPED).replace(SERVICE_BASE, self.base, 1)
        self.wait_for(lambda: self.value("link") == link, "the typed survey's link")
        self.element("download-png").click()
        png = self.wait_for_download("chart.png")
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        # /chart for the link pollvane-cli prints, its query percent-encoded whole ("#" included),
        # so that the server reads every byte of it.
        sent = self.base + "?" + urllib.parse.quote(link.partition("?")[2], safe="!$&()*+,-./:;=?@[]^_|~")
        self.assertEqual(png, self.fetch(sent))
        self.element("download-svg").click()
        svg = self.wait_for_download("chart.svg")
        self.assertEqual(svg, self.fetch(sent + "&chof=svg"))
        self.assertIn(b"<svg", svg)

    def test_keyboard_alone(self):
        def press(*keys):
            webdriver.ActionChains(self.driver).send_keys(*keys).perform()

        def focused():
            return self.driver.switch_to.active_element.get_attribute("id")

        order = []
        for _ in TAB_ORDER:
            press(Keys.TAB)
            order.append(focused())
        self.assertEqual(order, TAB_ORDER)
        press(Keys.TAB)
        self.assertNotIn(focused(), TAB_ORDER)

        # A survey typed, the service chosen, the link copied and the survey saved, keys only.
        self.driver.get(self.origin + "/")
        self.wait_for(lambda: self.value("link") != "", "the page")
        press(Keys.TAB)
        self.assertEqual(focused(), "question")
        actions = webdriver.ActionChains(self.driver)
        actions.key_down(Keys.CONTROL).send_keys("a").key_up(Keys.CONTROL).send_keys("Keys only?")
        actions.send_keys(Keys.TAB).key_down(Keys.CONTROL).send_keys("a").key_up(Keys.CONTROL).send_keys("Typed")
        actions.send_keys(Keys.TAB).key_down(Keys.CONTROL).send_keys("a").key_up(Keys.CONTROL).send_keys("77")
        actions.perform()
        press(*[Keys.TAB] * (TAB_ORDER.index("links-server") - TAB_ORDER.index("percent1")))
        press(Keys.ARROW_DOWN)
        self.assertEqual(focused(), "links-service")
        self.wait_for(lambda: self.value("link").startswith(SERVICE_BASE + "?chs=600x200&cht=p3&chtt=Keys+only?"
                                                             "&chd=t:77,15,"), "the keyed survey's link")
        press(Keys.TAB, Keys.TAB, Keys.ENTER)
        self.assertEqual(focused(), "copy-link")
        self.wait_for(lambda: self.text("status") != "", "the copy")
        self.assertEqual(self.text("status"), "Link copied.")
        copied = self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1]; navigator.clipboard.readText().then(done, e => done('' + e))")
        self.assertEqual(copied, self.value("link"))

        back = webdriver.ActionChains(self.driver).key_down(Keys.SHIFT)
        back.send_keys(*[Keys.TAB] * (TAB_ORDER.index("copy-link") - TAB_ORDER.index("save")))
        back.key_up(Keys.SHIFT).perform()
        self.assertEqual(focused(), "save")
        press(Keys.SPACE)
        self.assertIn(b"Keys only?\r\r\nTyped\r\r\n77\r\r\n", self.wait_for_download("Question_1.txt"))

    def test_axe_finds_nothing_at_both_widths(self):
        # With the messages showing, so that they are checked too.
        self.type_into("answer1", "\u2603")
        self.element("save").click()
        self.wait_for(lambda: self.text("save-message") == NOT_SAVED, "the explanation beside Save")
        self.type_into("sizeY", "x")
        self.wait_for(lambda: self.text("sizeY-message") == INTEGER_MESSAGE, "the integer message")
        for width in (360, 1280):
            with self.subTest(width=width):
                self.use_width(width)
                self.assertEqual(self.run_axe(), [])
                self.assertFalse(self.overflows())

    def test_the_page_needs_no_other_host(self):
        origins = self.driver.execute_script(
            "return [location.origin].concat(performance.getEntriesByType('resource').map(e => new URL(e.name).origin))")
        self.assertEqual(set(origins), {self.origin})
        for path in ("/ ", "/app.js ", "/style.css ", "/editor "):
            self.assertTrue(any(path in line for line in self.requests), f"{path} in the access log")
        # Any other host is indeed out of reach for this browser.
        with self.assertRaisesRegex(WebDriverException, "ERR_NAME_NOT_RESOLVED"):
            self.driver.get(SERVICE_BASE)

    def test_the_page_goes_out_with_its_security_headers(self):
        for path, content_type in (("/", "text/html"), ("/app.js", "text/javascript"), ("/style.css", "text/css")):
            with urllib.request.urlopen(self.origin + path, timeout=WAIT_SECONDS) as response:
                self.assertEqual(response.headers["Content-Security-Policy"].split(";")[0], "default-src 'self'")
                self.assertEqual(response.headers["X-Content-Type-Options"], "nosniff")
                self.assertTrue(response.headers["Content-Type"].startswith(content_type))
        page = self.fetch(self.origin + "/").decode()
        self.assertNotRegex(page, r"<script>|<style|style=|\son[a-z]+=")

    @classmethod
    def save_screenshots(cls, folder):
        driver = cls.driver
        for width in (360, 1280):
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": 900, "deviceScaleFactor": 1, "mobile": width < 600})
            driver.get(cls.origin + "/")
            WebDriverWait(driver, WAIT_SECONDS).until(lambda d: d.execute_script(
                "const i = document.getElementById('preview'); return i.complete && i.naturalWidth > 0"))
            height = driver.execute_script("return document.documentElement.scrollHeight")
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
            driver.save_screenshot(os.path.join(folder, f"editor-page-{width}.png"))


if __name__ == "__main__":
    SERVER, CLI, AXE = sys.argv[1:4]
    del sys.argv[1:4]
    screenshots = os.environ.get("POLLVANE_SCREENSHOTS")
    if screenshots:
        # The address the README tells people to open.
        EditorPage.listen = "127.0.0.1:8080"
        EditorPage.setUpClass()
        try:
            EditorPage.save_screenshots(screenshots)
        finally:
            EditorPage.tearDownClass()
        sys.exit(0)
    unittest.main(verbosity=2)
