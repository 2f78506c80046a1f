#!/usr/bin/env python3
"""Writes a seeded corpus of conversation items as a JSON array, in the item
form of the job reply ("key", "source", "kind", "id", "title", "start",
"end", "summary", "actionItems"), with the sizes and the make-up of real
summaries: a title of a few words, a summary of 1.5 to 5 KB of light
Markdown (a heading or two, paragraphs, bullets, bold names, numbers and
times), a few action items, now and then accented letters and other
scripts. The words come from a large invented vocabulary drawn with a
Zipf-like law, so the text compresses about as well as real prose (three
to one), not like the repeated sample items.

Usage: bench/corpus.py N [SEED] > corpus.json   (the same N and seed give the same bytes)
"""

import datetime
import itertools
import json
import random
import sys

SYLLABLES = ["ka", "lo", "mi", "ren", "tas", "vor", "pel", "dun", "sha", "qui", "bre", "tor", "al",
             "en", "is", "om", "ux", "ter", "nal", "gri", "fo", "wes", "jun", "cla", "mar", "pho",
             "zet", "ric", "son", "ly", "ment", "ing", "ed", "ous", "ble", "tion", "ar", "st"]
EXTRA = ["café", "naïve", "Zoë", "façade", "Ångström", "Straße", "señor", "jalapeño",
         "Привет", "会议", "東京", "مرحبا", "שלום", "Γειά", "नमस्ते", "회의"]
NAMES = ["Ana", "Ben", "Chloé", "Dmitri", "Emeka", "Fatima", "Grace", "Hiro", "Ines", "Jonas",
         "Kavya", "Lars", "Mei", "Nadia", "Omar", "Priya", "Quinn", "Rosa", "Sven", "Tomás"]
SOURCES = [("Fieldy", "Conversation"), ("Pocket", "Recording"), ("Bee", "Conversation"),
           ("Bee", "Daily summary")]


def vocabulary(rng, size=6000):
    words = set()
    while len(words) < size:
        words.add("".join(rng.choice(SYLLABLES) for _ in range(rng.choice((1, 2, 2, 3, 3, 4)))))
    return sorted(words)


class Writer:
    def __init__(self, rng):
        self.rng = rng
        self.words = vocabulary(rng)
        # Zipf-like weights: the n-th word is drawn in proportion to 1/n.
        self.cumulative = list(itertools.accumulate(1.0 / (n + 1) for n in range(len(self.words))))

    def word(self):
        r = self.rng.random()
        if r < 0.01:
            return self.rng.choice(EXTRA)
        if r < 0.03:
            return "**%s**" % self.rng.choice(NAMES)
        if r < 0.045:
            return str(self.rng.randint(2, 990))
        return self.rng.choices(self.words, cum_weights=self.cumulative)[0]

    def sentence(self, lo=6, hi=22):
        words = [self.word() for _ in range(self.rng.randint(lo, hi))]
        words[0] = words[0][:1].upper() + words[0][1:]
        return " ".join(words) + self.rng.choice([".", ".", ".", "?", "!"])

    def paragraph(self):
        return " ".join(self.sentence() for _ in range(self.rng.randint(2, 6)))

    def summary(self):
        target = self.rng.randint(1500, 5000)
        parts = []
        size = 0
        while size < target:
            r = self.rng.random()
            if r < 0.15:
                part = "## " + self.sentence(2, 5)[:-1]
            elif r < 0.45:
                part = "\n".join("- " + self.sentence(4, 14) for _ in range(self.rng.randint(2, 6)))
            else:
                part = self.paragraph()
            parts.append(part)
            size += len(part.encode("utf-8")) + 2
        return "\n\n".join(parts)


def stamp(seconds):
    t = datetime.datetime(2025, 1, 1) + datetime.timedelta(seconds=seconds)
    return t.strftime("%Y-%m-%dT%H:%M:%SZ")


def corpus(n, seed):
    rng = random.Random(seed)
    w = Writer(rng)
    items = []
    at = 0
    for i in range(n):
        at += rng.randint(600, 86400 * 365 // max(n, 1) * 2 + 600)
        source, kind = rng.choice(SOURCES)
        ident = "%s-%06d" % (source.lower(), i)
        item = {
            "key": "%s:%s" % (source.lower(), ident),
            "source": source,
            "kind": kind,
            "id": ident,
            "title": w.sentence(3, 9)[:-1],
            "start": stamp(at),
            "end": stamp(at + rng.randint(60, 5400)),
            "summary": w.summary(),
        }
        actions = [w.sentence(4, 12) for _ in range(rng.choice((0, 0, 1, 2, 3, 5)))]
        if actions:
            item["actionItems"] = actions
        items.append(item)
    return items


def main():
    n = int(sys.argv[1])
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 19
    json.dump(corpus(n, seed), sys.stdout, ensure_ascii=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
