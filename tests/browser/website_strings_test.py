"""The website strings of a table of surveys, put into a web page served as Windows-1252 and
loaded by headless chromium: the page stays well-formed (one img per survey, with exactly its
link as the source), and the browser asks the chart host for exactly each survey's size, title,
data and labels.
Usage: website_strings_test.py SURVEY_TOOL"""

import html.parser
import subprocess
import sys
import tempfile
import unittest

from browser_support import (Survey, RecordingServer, chart_fields, chart_link, from_cp1252,
                             query_fields, run_chromium, write_survey_files)

SURVEY_TOOL = None

# Surveys whose links any server reads back field by field.
PLAIN = {
    "default": Survey(b"This is a question?", [b"Option %d was selected" % n for n in range(1, 6)],
                      [5, 15, 25, 40, 15]),
    "quotes": Survey(b'Say "yes" or \'no\'?', [b'"Yes"', b"'No'", b'""', b"", b'a"b"c'], [50, 30, 10, 5, 5],
                     (400, 150)),
    # Script that ran would retitle the page (an alert would stall the headless browser instead).
    "attribute breakout": Survey(b'" onerror="document.title=\'owned\'" data-x="',
                                 [b'"><script>document.title="owned"</script>', b"' onload='document.title=1",
                                  b"x", b"y", b"z"], [1, 2, 3, 4, 5], (300, 300)),
    "markup": Survey(b'<b>Bold</b> </td></tr></table><p id="x">', [b"<!-- not a comment -->",
                     b"</img><img src=x>", b"<![CDATA[ ]]>", b"<?xml version='1.0'?>",
                     b"<script>document.title='owned'</script>"], [20, 20, 20, 20, 20]),
    "windows-1252 letters": Survey(b"Gr\xfc\xdfe aus K\xf6ln \x96 \x84Umfrage\x93 \x80 \x85",
                                   [b"\xc4pfel", b"\xe9t\xe9 \x9cuvre \x9f", b"\x89 \x99 \xa9 \xae",
                                    b"\xa0nbsp\xa0", b"\xff\xfe \x81\x8d\x8f\x90\x9d"], [30, 25, 20, 15, 10]),
    "long texts": Survey(b" ".join(b"Frage%d \xe4\xf6\xfc" % n for n in range(300)),
                         [b"".join(b"Antwort%d%d " % (slot, n) for n in range(150)) for slot in range(5)],
                         [1, 2, 3, 4, 90], (4000, 4000)),
    "empty slots and extreme numbers": Survey(b"Gaps", [b"", b"Second", b"", b"Fourth", b"Fifth"],
                                             [9, -5, 7, 2147483647, -2147483648], (16, 16)),
    "no answers, odd size": Survey(b"Nobody answered", [b""] * 5, [0] * 5, (-1, 0)),
    "control bytes": Survey(b"ctl\x01\x02\x1b\x7fend", [b"bell\x07", b"", b"", b"", b""], [100, 0, 0, 0, 0]),
    "url punctuation": Survey(b"Back\\slash `tick` {brace} [bracket] ^caret ~tilde |pipe ;:/?@!$'()*,= "
                              b"+plus 100% sure", [b"a=b", b"c?d", b"e/f", b"g;h", b"i,j|k"], [1, 1, 1, 1, 1]),
}

# Surveys whose own text makes the link ambiguous: the link form leaves "&", "#", "%" and tabs as
# typed, so a server cannot tell them from the link's own syntax. Each row holds what a server
# really receives, the fields as it splits them.
AMBIGUOUS = {
    # "&" inside a question starts a parameter of its own: the server sees chd twice.
    "ampersand": (Survey(b"Rigged? &chd=t:99", [b"Yes"], [100], (300, 100)),
                  [(b"chs", b"300x100"), (b"cht", b"p3"), (b"chtt", b"Rigged?+"), (b"chd", b"t:99"),
                   (b"chd", b"t:100"), (b"chl", b"Yes+(100%)")]),
    # "#" starts the fragment, which the browser never sends: data and labels are lost.
    "hash": (Survey(b"Rank #1", [b"Yes"], [100], (300, 100)),
             [(b"chs", b"300x100"), (b"cht", b"p3"), (b"chtt", b"Rank+")]),
    # A literal escape reaches the server as typed, which decodes it.
    "literal escape": (Survey(b"Escapes", [b"Code %41"], [100], (300, 100)),
                       [(b"chs", b"300x100"), (b"cht", b"p3"), (b"chtt", b"Escapes"), (b"chd", b"t:100"),
                        (b"chl", b"Code+A+(100%)")]),
    # The URL parser drops tabs (and line breaks, which a survey line cannot hold).
    "tab": (Survey(b"Tab\there", [b"Yes"], [100], (300, 100)),
            [(b"chs", b"300x100"), (b"cht", b"p3"), (b"chtt", b"Tabhere"), (b"chd", b"t:100"),
             (b"chl", b"Yes+(100%)")]),
}


def shortened(value, limit=1500):
    text = repr(value)
    return text if len(text) <= limit else text[:limit] + f"... ({len(text)} characters)"


class ElementLister(html.parser.HTMLParser):
    """Every element of a serialised DOM in document order, with its attributes, and the text."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.elements, self.text = [], ""

    def handle_starttag(self, tag, attrs):
        self.elements.append((tag, attrs))

    def handle_startendtag(self, tag, attrs):
        self.elements.append((tag, attrs))

    def handle_data(self, data):
        self.text += data


class WebsiteStringsInChromium(unittest.TestCase):
    longMessage = False

    @classmethod
    def setUpClass(cls):
        cls.rows = [(name, survey, chart_fields(survey)) for name, survey in PLAIN.items()]
        cls.rows += [(name, survey, fields) for name, (survey, fields) in AMBIGUOUS.items()]
        with tempfile.TemporaryDirectory() as folder:
            paths = write_survey_files(folder, [survey for _, survey, _ in cls.rows])
            output = subprocess.run([SURVEY_TOOL, "website", *paths], stdout=subprocess.PIPE, check=True).stdout
        cls.website_strings = output.split(b"\n")[:-1]
        page = (b'<!DOCTYPE html>\n<html><head><meta charset="windows-1252"><title>Surveys</title></head>\n'
                b"<body><table>\n"
                + b"".join(b"<tr><td>" + code + b"</td></tr>\n" for code in cls.website_strings)
                + b'</table><p id="end">end</p></body></html>\n')
        with RecordingServer({"/surveys.html": ("text/html; charset=windows-1252", page)}) as server:
            cls.dom = run_chromium(server.url("/surveys.html"), "--dump-dom", port=server.port).decode("utf-8")
            cls.requests = list(server.chart_requests)

    def test_every_survey_gave_one_website_string(self):
        self.assertEqual(len(self.website_strings), len(self.rows))

    def test_page_stays_well_formed(self):
        lister = ElementLister()
        lister.feed(self.dom)
        lister.close()
        tags = [tag for tag, _ in lister.elements]
        self.assertEqual(tags, ["html", "head", "meta", "title", "body", "table", "tbody"]
                         + ["tr", "td", "img"] * len(self.rows) + ["p"])
        self.assertEqual(lister.text.split(), ["Surveys", "end"], "no survey text became page text")
        images = [attrs for tag, attrs in lister.elements if tag == "img"]
        for (name, survey, _), attrs in zip(self.rows, images):
            with self.subTest(name):
                self.assertEqual(attrs, [("src", from_cp1252(chart_link(survey))), ("alt", "Sample chart")])

    def test_chart_host_gets_each_surveys_fields(self):
        for target in self.requests:
            self.assertTrue(all("!" <= c <= "~" for c in target), f"the browser encodes the rest: {target!r}")
        received = [query_fields(target) for target in self.requests]
        for name, _, fields in self.rows:
            with self.subTest(name):
                self.assertIn(fields, received, f"expected {shortened(fields)}\nreceived {shortened(received)}")
                received.remove(fields)
        self.assertEqual(received, [], f"requests no survey asked for: {shortened(received)}")

    def test_literal_escape_reaches_the_host_as_typed(self):
        self.assertTrue(any("chl=Code+%41+(100%)" in target for target in self.requests), self.requests)


if __name__ == "__main__":
    SURVEY_TOOL = sys.argv.pop(1)
    unittest.main(verbosity=2)
