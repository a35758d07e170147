"""Website code with an image map (`pollvane-cli html --embed png --map NAME`) in headless chromium
through Selenium: the line parses as HTML into an img and its map, and the browser's own hit test
finds each area where the area says it is, its title read back as the survey's text.

Usage: image_map_test.py POLLVANE_CLI"""

import html.parser
import os
import subprocess
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

from browser_support import Survey, write_survey_files

POLLVANE_CLI = None

SURVEYS = [
    Survey(b"This is a question?", [b"Option %d was selected" % n for n in range(1, 6)], [5, 15, 25, 40, 15],
           (600, 300)),
    Survey(b"K\xf6ln \x80 <b>&amp;</b>", [b"", b"\xc4pfel", b"", b"Birnen \"50%\" & <i>"], [0, 60, 0, 40], (420, 300)),
    Survey(b"One", [b"All"], [100], (300, 200)),
]


class Elements(html.parser.HTMLParser):
    """The img, map and area elements of a line, with their attributes; fails on anything else."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.found = []

    def handle_starttag(self, tag, attributes):
        self.found.append((tag, dict(attributes)))

    def handle_startendtag(self, tag, attributes):
        self.handle_starttag(tag, attributes)

    def handle_data(self, data):
        raise AssertionError(f"text outside the elements: {data!r}")


def inside_point(coords):
    """A pixel well inside a polygon (even-odd), at least 3 pixels from its edges, or None."""
    points = list(zip(coords[0::2], coords[1::2]))

    def distance(x, y, a, b):
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = dx * dx + dy * dy
        t = 0 if length == 0 else max(0, min(1, ((x - a[0]) * dx + (y - a[1]) * dy) / length))
        return ((x - a[0] - t * dx) ** 2 + (y - a[1] - t * dy) ** 2) ** 0.5

    def well_inside(x, y):
        inside = False
        for a, b in zip(points, points[1:] + points[:1]):
            if distance(x, y, a, b) < 3:
                return False
            if (a[1] > y) != (b[1] > y) and x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]:
                inside = not inside
        return inside

    xs, ys = [p[0] for p in points], [p[1] for p in points]
    # The candidate nearest the middle of the box, for a point that says something.
    middle = ((min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2)
    candidates = [(x + 0.5, y + 0.5) for y in range(min(ys), max(ys) + 1) for x in range(min(xs), max(xs) + 1)]
    candidates.sort(key=lambda p: (p[0] - middle[0]) ** 2 + (p[1] - middle[1]) ** 2)
    return next((p for p in candidates if well_inside(*p)), None)


class ImageMapInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.paths = write_survey_files(cls.folder.name, SURVEYS)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-dev-shm-usage",
                     "--disable-background-networking", "--host-resolver-rules=MAP * ~NOTFOUND",
                     f"--user-data-dir={cls.folder.name}/profile", "--window-size=800,600"]:
            options.add_argument(flag)
        cls.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.folder.cleanup()

    def hovered_title(self, x, y):
        """The title of the area the browser finds under the mouse at (x, y) of the page."""
        self.driver.execute_script("window.hovered = null;")
        for point in ((0, 0), (x, y)):
            self.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": point[0], "y": point[1]})
        return self.driver.execute_script("return window.hovered;")

    def test_areas_are_where_the_map_says(self):
        for index, (survey, path) in enumerate(zip(SURVEYS, self.paths)):
            with self.subTest(survey=index):
                line = subprocess.run([POLLVANE_CLI, "html", "--embed", "png", "--map", "poll", "--raw", path],
                                      stdout=subprocess.PIPE, check=True).stdout
                self.assertEqual(line.count(b"\n"), 1)
                parser = Elements()
                parser.feed(line.rstrip(b"\n").decode("cp1252"))
                parser.close()
                tags = [tag for tag, _ in parser.found]
                self.assertEqual(tags[:2], ["img", "map"])
                self.assertEqual(set(tags[2:]), {"area"})
                img, map_element = parser.found[0][1], parser.found[1][1]
                areas = [attributes for _, attributes in parser.found[2:]]
                self.assertEqual((img["usemap"], map_element["name"]), ("#poll", "poll"))
                slices = [answer for answer, percent in zip(survey.answers, survey.percents) if answer and percent > 0]
                self.assertEqual(sum(area["shape"] == "poly" for area in areas), len(slices))
                texts = {f"{answer.decode('cp1252')} ({percent}%): {percent}%"
                         for answer, percent in zip(survey.answers, survey.percents) if answer and percent > 0}
                for area in areas:
                    self.assertIn(area["title"], texts)
                    self.assertEqual(area["alt"], area["title"])
                    self.assertEqual(area["href"], "#poll")

                page = os.path.join(self.folder.name, f"map{index}.html")
                with open(page, "wb") as file:
                    file.write(b"<!DOCTYPE html><html><head><meta charset=\"windows-1252\"><style>"
                               b"body{margin:0}img{display:block}</style></head><body>" + line +
                               b"<script>for (const area of document.querySelectorAll('area'))"
                               b" area.addEventListener('mouseover', () => { window.hovered = area.title; });"
                               b"</script></body></html>")
                self.driver.get("file://" + page)
                for area in areas:
                    coords = [int(c) for c in area["coords"].split(",")]
                    if area["shape"] == "rect":
                        point = ((coords[0] + coords[2]) / 2, (coords[1] + coords[3]) / 2)
                    else:
                        point = inside_point(coords)
                    self.assertIsNotNone(point, area)
                    self.assertEqual(self.hovered_title(*point), area["title"], f"{area['shape']} at {point}")


if __name__ == "__main__":
    POLLVANE_CLI = sys.argv.pop(1)
    unittest.main()
