"""Website code with the picture inside (`pollvane-cli html --embed png|svg`) in headless chromium,
every host unreachable: the page shows the chart with no server at all, and it is the picture that
`pollvane-cli picture` writes (the PNG pixel for pixel, the SVG as the browser draws it).
Usage: embedded_pictures_test.py POLLVANE_CLI"""

import os
import subprocess
import sys
import tempfile
import unittest

from browser_support import Survey, read_png, run_chromium, write_survey_files

POLLVANE_CLI = None

# At least 400 x 300: headless chromium paints only the top of a much lower window.
SURVEYS = [
    Survey(b"This is a question?", [b"Option %d was selected" % n for n in range(1, 6)], [5, 15, 25, 40, 15],
           (600, 300)),
    Survey(b"K\xf6ln \x80 <b>&amp;</b>", [b"", b"\xc4pfel", b"", b"Birnen \"50%\""], [0, 60, 0, 40], (420, 300)),
]


def run(*command):
    return subprocess.run(command, stdout=subprocess.PIPE, check=True).stdout


def share_close(shot, picture, tolerance):
    """The share of pixels whose channels all lie within `tolerance` of the picture's."""
    close = 0
    for y in range(picture.height):
        for x in range(picture.width):
            if all(abs(a - b) <= tolerance for a, b in zip(shot.pixel(x, y), picture.pixel(x, y))):
                close += 1
    return close / (picture.width * picture.height)


class EmbeddedPicturesInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.paths = write_survey_files(cls.folder.name, SURVEYS)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def shot_of_page(self, element, size, name):
        page = os.path.join(self.folder.name, name + ".html")
        with open(page, "wb") as file:
            file.write(b"<!DOCTYPE html><html><head><meta charset=\"windows-1252\"><style>"
                       b"body{margin:0;background:#0f0}img{display:block}</style></head><body>" + element +
                       b"</body></html>")
        shot = os.path.join(self.folder.name, name + "-shot.png")
        # Every host resolves to nowhere: only what the page holds can show.
        run_chromium("file://" + page, f"--screenshot={shot}", f"--window-size={size[0]},{size[1]}",
                     "--host-resolver-rules=MAP * ~NOTFOUND")
        return read_png(shot)

    def test_the_page_shows_the_picture_with_no_server(self):
        for index, (survey, path) in enumerate(zip(SURVEYS, self.paths)):
            reference = path[:-4] + ".png"
            run(POLLVANE_CLI, "picture", path, "-o", reference)
            picture = read_png(reference)
            for embed, tolerance, least in (("png", 2, 0.999), ("svg", 24, 0.97)):
                with self.subTest(survey=index, embed=embed):
                    element = run(POLLVANE_CLI, "html", "--embed", embed, "--raw", path).rstrip(b"\n")
                    self.assertTrue(element.startswith(b'<img src="data:image/'), element[:40])
                    shot = self.shot_of_page(element, survey.size, f"survey{index}-{embed}")
                    # The page's green would show wherever the picture did not load.
                    self.assertGreaterEqual(share_close(shot, picture, tolerance), least)


if __name__ == "__main__":
    POLLVANE_CLI = sys.argv.pop(1)
    unittest.main()
