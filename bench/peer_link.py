#!/usr/bin/env python3
"""A peer's way of composing the chart link: str.replace and joins, as a short script would.

Usage: peer_link.py SURVEY_FILE EXPECTED_LINK_FILE [REPETITIONS]

Reads a survey file (13 lines ending in CR CR LF), composes the link once and checks it against
the expected link, then times the composition and prints one line: "<seconds> <text bytes>",
the fastest repetition's thread CPU time, as the native benchmarks report theirs.
"""
import sys
import time

BASE = "http://quickchart.io/chart"


def compose(question, answers, percents, width, height):
    data = "".join(("," if slot else "") + str(percents[slot])
                   for slot in range(5) if answers[slot])
    labels = "".join(("|" if slot else "") + (answers[slot] + " (" + str(percents[slot]) + "%)").replace(" ", "+")
                     for slot in range(5) if answers[slot])
    return "".join([BASE, "?chs=", str(width), "x", str(height), "&cht=p3&chtt=",
                    question.replace(" ", "+"), "&chd=t:", data, "&chl=", labels])


def main():
    survey_path, expected_path = sys.argv[1], sys.argv[2]
    repetitions = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    # Latin-1 maps every byte to one character, so the text survives as the ANSI bytes were.
    with open(survey_path, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\r\n")
    question, answers = lines[0], [lines[1 + 2 * slot] for slot in range(5)]
    percents = [int(lines[2 + 2 * slot]) for slot in range(5)]
    width, height = int(lines[11]), int(lines[12])
    with open(expected_path, "rb") as f:
        expected = f.read().decode("latin-1")
    text_bytes = len(question) + sum(len(answer) for answer in answers)

    link = compose(question, answers, percents, width, height)
    if link != expected:
        sys.exit("wrong result: the peer's link differs from the expected one")
    del link, expected

    best = None
    for _ in range(repetitions):
        start = time.thread_time()
        link = compose(question, answers, percents, width, height)
        del link
        elapsed = time.thread_time() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"{best:.6f} {text_bytes}")


if __name__ == "__main__":
    main()
