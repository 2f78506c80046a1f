"""Reads the golden Markdown exports with pandoc and checks that a real
Markdown reader sees the structure the writer meant: one top-level heading,
styled spans where the summaries had them, lists, quote, rules, the footer
link, and escaped marks read back as plain text."""

import json
import subprocess
import sys


def ast(pandoc, path):
    out = subprocess.run([pandoc, "-f", "commonmark", "-t", "json", path],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)["blocks"]


def walk(node):
    if isinstance(node, dict):
        yield node
        for value in node.values():
            yield from walk(value)
    elif isinstance(node, list):
        for value in node:
            yield from walk(value)


def text(node):
    parts = []
    for n in walk(node):
        if n.get("t") == "Str":
            parts.append(n["c"])
        elif n.get("t") in ("Space", "SoftBreak"):
            parts.append(" ")
    return "".join(parts)


def kinds(blocks, kind):
    return [n for n in walk(blocks) if n.get("t") == kind]


def main():
    pandoc, golden = sys.argv[1], sys.argv[2]
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    blocks = ast(pandoc, f"{golden}/combined.md")
    levels = [h["c"][0] for h in kinds(blocks, "Header")]
    check(levels.count(1) == 1 and levels[0] == 1, f"one top heading first, got levels {levels}")
    check(levels.count(2) == 5, f"five item headings, got {levels}")
    strong = [text(s["c"]) for s in kinds(blocks, "Strong")]
    check("mobile release" in strong and "equipment purchases" in strong, f"bold spans: {strong}")
    emph = [text(e["c"]) for e in kinds(blocks, "Emph")]
    check("workshop" in emph, f"italic spans: {emph}")
    check(any("Bee conversation · Tue 4 Mar 2025" in e for e in emph), f"meta lines italic: {emph}")
    check(len(kinds(blocks, "OrderedList")) == 1, "one numbered list")
    check(len(kinds(blocks, "BlockQuote")) == 1, "one quote")
    check(len(kinds(blocks, "HorizontalRule")) == 5, "four separators and the footer rule")
    links = [l["c"][2][0] for l in kinds(blocks, "Link")]
    check(links == ["@PUBLISHER_URL@"], f"footer link: {links}")

    blocks = ast(pandoc, f"{golden}/marks.md")
    para = kinds(blocks, "Para")[0]
    want = "snake_case_name *stars* _under_ **no** 2 * 3 C:\\path `tick` "
    check(text(para).startswith(want), f"marks text: {text(para)!r}")
    check([text(s["c"]) for s in kinds(para, "Strong")] == ["spaced"], "bold span in marks.md")
    check([text(s["c"]) for s in kinds(para, "Emph")] == ["it"], "italic span in marks.md")
    check(len(kinds(para, "Code")) == 0, "backticks stay literal")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
