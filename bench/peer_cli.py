#!/usr/bin/env python3
"""A peer's way of doing what `pollvane-cli link` and `pollvane-cli html` do, as a short script
would: read each survey file, compose the link (and the img element), print one UTF-8 line each.

Usage: peer_cli.py link|html FILE...
"""
import sys

BASE = "http://quickchart.io/chart"


def read_survey(path):
    with open(path, "rb") as f:
        data = f.read().split(b"\x1a", 1)[0]
    lines = [line.replace(b"\r", b"").replace(b"\0", b"") for line in data.split(b"\n")]
    lines += [b""] * (13 - len(lines))
    return [line.decode("cp1252", "replace") for line in lines[:13]]


def number(text):
    text = text.lstrip(" \t\n\v\f\r")
    sign = -1 if text[:1] == "-" else 1
    if text[:1] in "+-":
        text = text[1:]
    digits = ""
    for c in text:
        if not "0" <= c <= "9":
            break
        digits += c
    value = int(digits or "0") % (1 << 32)
    value = (value * sign) % (1 << 32)
    return value - (1 << 32) if value >= 1 << 31 else value


def link(lines):
    question, answers = lines[0], [lines[1 + 2 * slot] for slot in range(5)]
    percents = [number(lines[2 + 2 * slot]) for slot in range(5)]
    data = "".join(("," if slot else "") + str(percents[slot]) for slot in range(5) if answers[slot])
    labels = "".join(("|" if slot else "") + (answers[slot] + " (" + str(percents[slot]) + "%)").replace(" ", "+")
                     for slot in range(5) if answers[slot])
    return "".join([BASE, "?chs=", str(number(lines[11])), "x", str(number(lines[12])), "&cht=p3&chtt=",
                    question.replace(" ", "+"), "&chd=t:", data, "&chl=", labels])


def main():
    command, paths = sys.argv[1], sys.argv[2:]
    out = []
    for path in paths:
        text = link(read_survey(path))
        if command == "html":
            text = '<img src="' + text.replace("&", "&amp;").replace('"', "&quot;") + '" alt="Sample chart" />'
        out.append(text)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
