#!/usr/bin/env python3
"""Draws the application icon and the sample chart picture into ui/resources.

    python3 tools/make_assets.py            write ui/resources/pollvane.ico and sample_chart.bmp
    python3 tools/make_assets.py --out DIR  write them into DIR instead
    python3 tools/make_assets.py --check    exit 1 when the committed files differ from a fresh run

The generated files are committed, so the build needs no Python; this script only has to give the
same bytes on every run and every machine. Geometry is therefore done in integers: the only floating
point is sin/cos for the slice directions, and those are rounded to a coarse integer grid before any
pixel decision depends on them.
"""

import argparse
import math
import struct
import sys
from fractions import Fraction
from pathlib import Path

# The survey that the main window starts with; the sample picture shows its chart.
QUESTION = "This is a question?"
ANSWERS = ["Option %d was selected" % n for n in range(1, 6)]
PERCENTS = [5, 15, 25, 40, 15]

SLICE_RGB = [(0x33, 0x66, 0xCC), (0xDC, 0x39, 0x12), (0xFF, 0x99, 0x00), (0x10, 0x96, 0x18),
             (0x99, 0x00, 0x99)]
OUTLINE_RGB = (0x33, 0x33, 0x33)
TEXT_RGB = (0x22, 0x22, 0x22)
LEADER_RGB = (0x88, 0x88, 0x88)
BACKGROUND_RGB = (0xFF, 0xFF, 0xFF)

# The 16-colour images can only use the standard Windows palette, so each colour picks its
# entry there by hand (by plain distance the orange slice would come out olive).
VGA_PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
SLICE_VGA = [12, 9, 11, 2, 5]
OUTLINE_VGA = 0

CHART_WIDTH = 298
CHART_HEIGHT = 106
ICON_FORMATS = [(48, 4), (32, 4), (16, 4), (48, 8), (32, 8), (16, 8), (48, 24), (32, 24), (16, 24)]

# ---------------------------------------------------------------------------------------------
# Font: just the glyphs the chart needs, on a 9-row cell (capitals and ascenders from row 0,
# small letters from row 2, descenders down to row 8). A missing glyph is an error, not a blank.

GLYPHS = {
    " ": (0, ["..", ".."]),
    "?": (0, [".##.", "#..#", "...#", "..#.", ".#..", "....", ".#.."]),
    "1": (0, [".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###"]),
    "2": (0, ["##.", "..#", "..#", ".#.", "#..", "#..", "###"]),
    "3": (0, ["##.", "..#", "..#", ".#.", "..#", "..#", "##."]),
    "4": (0, ["#.#", "#.#", "#.#", "###", "..#", "..#", "..#"]),
    "5": (0, ["###", "#..", "#..", "##.", "..#", "..#", "##."]),
    "O": (0, [".##.", "#..#", "#..#", "#..#", "#..#", "#..#", ".##."]),
    "T": (0, ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."]),
    "a": (2, [".##.", "...#", ".###", "#..#", ".###"]),
    "c": (2, [".###", "#...", "#...", "#...", ".###"]),
    "d": (0, ["...#", "...#", ".###", "#..#", "#..#", "#..#", ".###"]),
    "e": (2, [".##.", "#..#", "####", "#...", ".##."]),
    "h": (0, ["#...", "#...", "###.", "#..#", "#..#", "#..#", "#..#"]),
    "i": (0, ["#", ".", "#", "#", "#", "#", "#"]),
    "l": (0, ["#.", "#.", "#.", "#.", "#.", "#.", ".#"]),
    "n": (2, ["###.", "#..#", "#..#", "#..#", "#..#"]),
    "o": (2, [".##.", "#..#", "#..#", "#..#", ".##."]),
    "p": (2, ["###.", "#..#", "#..#", "#..#", "###.", "#...", "#..."]),
    "q": (2, [".###", "#..#", "#..#", "#..#", ".###", "...#", "...#"]),
    "s": (2, [".###", "#...", ".##.", "...#", "###."]),
    "t": (0, [".#.", ".#.", "###", ".#.", ".#.", ".#.", "..#"]),
    "u": (2, ["#..#", "#..#", "#..#", "#..#", ".###"]),
    "w": (2, ["#...#", "#...#", "#.#.#", "#.#.#", ".#.#."]),
}
CAP_HEIGHT = 7
LINE_PITCH = 10


def glyph(ch):
    if ch not in GLYPHS:
        raise KeyError("no glyph for %r: add it to GLYPHS" % ch)
    return GLYPHS[ch]


def advance(ch, bold):
    # Bold doubles each stroke one pixel to the right, so the glyph grows by one.
    return len(glyph(ch)[1][0]) + (2 if bold else 1)


def text_width(text, bold=False):
    return sum(advance(ch, bold) for ch in text) - 1 if text else 0


# ---------------------------------------------------------------------------------------------
# Canvas


class Canvas:
    def __init__(self, width, height, fill):
        self.width = width
        self.height = height
        self.rows = [[fill] * width for _ in range(height)]

    def put(self, x, y, value):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = value

    def line(self, x0, y0, x1, y1, value):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.put(x0, y0, value)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def text(self, x, y, text, value, bold=False):
        for ch in text:
            top, rows = glyph(ch)
            for r, row in enumerate(rows):
                for c, bit in enumerate(row):
                    if bit == "#":
                        self.put(x + c, y + top + r, value)
                        if bold:
                            self.put(x + c + 1, y + top + r, value)
            x += advance(ch, bold)


# ---------------------------------------------------------------------------------------------
# Pie geometry. Positions are in doubled pixel units, where pixel (x, y) has its centre at
# (2x + 1, 2y + 1): centres and radii can then sit on half pixels and still be integers.

DIRECTION_SCALE = 1 << 16


def direction(turn):
    """Unit vector of a fraction of a turn, clockwise from 12 o'clock, y pointing down."""
    angle = 2 * math.pi * turn
    return (round(math.sin(angle) * DIRECTION_SCALE), round(-math.cos(angle) * DIRECTION_SCALE))


def pseudo_angle(u, v):
    """Exact, monotone stand-in for the clockwise angle from 12 o'clock, in [0, 4)."""
    if u >= 0 and v < 0:
        return Fraction(u, u - v)
    if u > 0 and v >= 0:
        return 1 + Fraction(v, u + v)
    if u <= 0 and v > 0:
        return 2 + Fraction(-u, v - u)
    return 3 + Fraction(-v, -u - v)


class Pie:
    def __init__(self, cx2, cy2, rx2, ry2, percents):
        self.cx2, self.cy2, self.rx2, self.ry2 = cx2, cy2, rx2, ry2
        total = sum(percents)
        starts = []
        running = 0
        for p in percents:
            starts.append(pseudo_angle(*direction(Fraction(running, total))))
            running += p
        self.starts = starts
        self.mid_turns = []
        running = 0
        for p in percents:
            self.mid_turns.append(Fraction(2 * running + p, 2 * total))
            running += p

    def contains(self, px, py, grow2=0):
        dx, dy = px - self.cx2, py - self.cy2
        rx, ry = self.rx2 + grow2, self.ry2 + grow2
        return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry

    def slice_at(self, px, py):
        # Stretch the ellipse into a circle so that slices cover their true share of the turn.
        t = pseudo_angle((px - self.cx2) * self.ry2, (py - self.cy2) * self.rx2)
        index = 0
        for i, start in enumerate(self.starts):
            if t >= start:
                index = i
        return index

    def edge_point(self, turn, extra):
        """Pixel on the rim at a fraction of the turn, pushed `extra` pixels outward."""
        u, v = direction(turn)
        rx = self.rx2 + 2 * extra
        ry = self.ry2 + 2 * extra
        x2 = self.cx2 + (rx * u) // DIRECTION_SCALE
        y2 = self.cy2 + (ry * v) // DIRECTION_SCALE
        return x2 // 2, y2 // 2


def scale(rgb, percent):
    return tuple(c * percent // 100 for c in rgb)


def lighten(rgb, percent):
    return tuple(c + (255 - c) * percent // 100 for c in rgb)


# ---------------------------------------------------------------------------------------------
# Sample chart: a tilted pie with a visible wall, labels left and right, the question on top.


def draw_chart():
    canvas = Canvas(CHART_WIDTH, CHART_HEIGHT, BACKGROUND_RGB)
    rx, ry, depth = 46, 24, 13
    cx, cy = CHART_WIDTH // 2, 56
    pie = Pie(2 * cx, 2 * cy, 2 * rx, 2 * ry, PERCENTS)

    for y in range(cy - ry - 1, cy + ry + depth + 2):
        for x in range(cx - rx - 1, cx + rx + 2):
            px, py = 2 * x + 1, 2 * y + 1
            if pie.contains(px, py):
                canvas.put(x, y, SLICE_RGB[pie.slice_at(px, py)])
                continue
            if y < cy:
                continue
            # The wall shows the colour of the rim straight above it, darker towards the sides
            # to suggest a rounded surface.
            for k in range(1, depth + 1):
                if pie.contains(px, py - 2 * k):
                    slice_colour = SLICE_RGB[pie.slice_at(px, py - 2 * k)]
                    side = abs(px - pie.cx2) * 100 // pie.rx2
                    canvas.put(x, y, scale(slice_colour, 75 - side * 25 // 100))
                    break

    title_x = (CHART_WIDTH - text_width(QUESTION, bold=True)) // 2
    canvas.text(title_x, 3, QUESTION, TEXT_RGB, bold=True)

    # Labels stand in two columns clear of the pie; each is tied to the middle of its slice's
    # rim by a leader, and labels of one side are pushed apart until they no longer overlap.
    right_column = cx + rx + 10
    left_column_end = cx - rx - 10
    sides = {"left": [], "right": []}
    for i, turn in enumerate(pie.mid_turns):
        u, v = direction(turn)
        anchor = pie.edge_point(turn, 0)
        elbow = pie.edge_point(turn, 4)
        if v > 0:  # front half: the rim seen is the bottom of the wall
            anchor = (anchor[0], anchor[1] + depth)
            elbow = (elbow[0], elbow[1] + depth)
        sides["right" if u >= 0 else "left"].append([elbow[1], i, anchor, elbow])

    for side, labels in sides.items():
        labels.sort()
        previous = None
        for label in labels:
            mid_y = max(label[0], CAP_HEIGHT // 2 + 1)
            if previous is not None and mid_y < previous + LINE_PITCH:
                mid_y = previous + LINE_PITCH
            mid_y = min(mid_y, CHART_HEIGHT - LINE_PITCH + CAP_HEIGHT // 2)
            previous = mid_y
            _, i, anchor, elbow = label
            text = ANSWERS[i]
            if side == "right":
                text_x = right_column
                line_end = text_x - 3
            else:
                text_x = left_column_end - text_width(text)
                line_end = left_column_end + 2
            canvas.line(anchor[0], anchor[1], elbow[0], mid_y, LEADER_RGB)
            canvas.line(elbow[0], mid_y, line_end, mid_y, LEADER_RGB)
            canvas.text(text_x, mid_y - CAP_HEIGHT // 2, text, TEXT_RGB)
    return canvas


def bmp_file(canvas):
    row_size = (canvas.width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(canvas.rows):  # bottom-up, as a positive height says
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += bytes(row_size - len(line))
        pixels += line
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, len(pixels),
                       0, 0, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + bytes(pixels)


# ---------------------------------------------------------------------------------------------
# Icon: a round pie with a dark rim, lit from the upper left. Pixels are kept as
# (colour key, shade) so that each colour depth can map them its own way: true colour takes the
# fine shade, the 256-colour images one of a few bands of it, the 16-colour ones only the key.

OUTLINE = len(SLICE_RGB)
SHADES = 64
BANDS = 8
BASE_SHADE = 24  # neither lightened nor darkened


def shaded(rgb, shade):
    if shade < BASE_SHADE:
        return lighten(rgb, (BASE_SHADE - shade) * 15 // 8)
    return scale(rgb, 100 - (shade - BASE_SHADE) * 8 // 8)


def icon_picture(size):
    pie = Pie(size, size, size - 1, size - 1, PERCENTS)
    rim2 = 4 if size >= 48 else 2
    highlight = size * 7 // 10
    picture = []
    for y in range(size):
        row = []
        for x in range(size):
            px, py = 2 * x + 1, 2 * y + 1
            if not pie.contains(px, py):
                row.append(None)
            elif not pie.contains(px, py, grow2=-rim2):
                row.append((OUTLINE, BASE_SHADE))
            else:
                distance = math.isqrt((px - highlight) ** 2 + (py - highlight) ** 2)
                shade = min(SHADES - 1, distance * 40 // pie.rx2)
                row.append((pie.slice_at(px, py), shade))
        picture.append(row)
    return picture


def colour_rgb(key, shade):
    base = OUTLINE_RGB if key == OUTLINE else SLICE_RGB[key]
    return shaded(base, shade)


def band(shade):
    return shade * BANDS // SHADES


def palette_8bpp():
    # The standard 16 first, so that a 256-colour display maps them without dithering.
    palette = list(VGA_PALETTE)
    band_middle = SHADES // BANDS // 2
    for key in range(OUTLINE + 1):
        palette += [colour_rgb(key, b * SHADES // BANDS + band_middle) for b in range(BANDS)]
    return palette + [(0, 0, 0)] * (256 - len(palette))


def palette_index_8bpp(key, shade):
    return len(VGA_PALETTE) + key * BANDS + band(shade)


def padded(row):
    return bytes(row) + bytes(-len(row) % 4)


def icon_image(size, bits):
    picture = icon_picture(size)
    colour_rows = []
    mask_rows = []
    for row in reversed(picture):  # bottom-up
        mask = bytearray((size + 7) // 8)
        for x, pixel in enumerate(row):
            if pixel is None:
                mask[x // 8] |= 0x80 >> (x % 8)
        mask_rows.append(padded(mask))

        # Transparent pixels are black in the colour bitmap, so the mask alone decides them.
        line = bytearray()
        if bits == 4:
            nibbles = [0 if p is None else (OUTLINE_VGA if p[0] == OUTLINE else SLICE_VGA[p[0]])
                       for p in row]
            for x in range(0, size, 2):
                line.append(nibbles[x] << 4 | nibbles[x + 1])
        elif bits == 8:
            line += bytes(0 if p is None else palette_index_8bpp(*p) for p in row)
        else:
            for p in row:
                r, g, b = (0, 0, 0) if p is None else colour_rgb(*p)
                line += bytes((b, g, r))
        colour_rows.append(padded(line))

    palette = {4: VGA_PALETTE, 8: palette_8bpp(), 24: []}[bits]
    palette_bytes = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    bitmaps = b"".join(colour_rows) + b"".join(mask_rows)
    # An icon's header counts the colour bitmap and the mask together, hence twice the height.
    info = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0, len(bitmaps), 0, 0,
                       len(palette), 0)
    return info + palette_bytes + bitmaps


def ico_file():
    images = [(size, bits, icon_image(size, bits)) for size, bits in ICON_FORMATS]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, bits, data in images:
        colour_count = 1 << bits if bits < 8 else 0  # the format has a byte for it: 256 is 0
        entries += struct.pack("<BBBBHHII", size, size, colour_count, 0, 1, bits, len(data),
                               offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, _, data in images)


# ---------------------------------------------------------------------------------------------


def assets():
    return {"pollvane.ico": ico_file(), "sample_chart.bmp": bmp_file(draw_chart())}


def main(argv):
    default_out = Path(__file__).resolve().parent.parent / "ui" / "resources"
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=default_out, help="folder to write into")
    parser.add_argument("--check", action="store_true",
                        help="compare with the files in the folder instead of writing them")
    args = parser.parse_args(argv)

    stale = []
    for name, data in assets().items():
        path = args.out / name
        if args.check:
            if not path.is_file() or path.read_bytes() != data:
                stale.append(str(path))
            continue
        args.out.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    if stale:
        print("out of date (run tools/make_assets.py): " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
