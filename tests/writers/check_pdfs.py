#!/usr/bin/python3
"""Renders the PDF fixtures and checks them with independent PDF tools.

Usage: check_pdfs.py OUTPUT_FOLDER PUBLISHER_TEXT PUBLISHER_URL PDFJS_TEXT_SCRIPT -- PROGRAM...

PROGRAM... runs the fixture program (under Wine for the Windows build).

qpdf --check and pdfinfo must accept every file without a complaint;
pdftotext must give back the text, one footer per page with the right page
number and count, and pdfinfo the title and the link target. For documents
assembled from sample items, the program lists beside each file the blocks
whose text must come back unchanged (NAME.pdf.expect). For the exports of
text in many scripts it lists the texts that must come back through
pdftotext and through PDF.js (NAME.pdf.scripts), none may be drawn as a
placeholder box (NAME.pdf.unshown counts them), and no healthy installed
font may be passed over as damaged (NAME.pdf.damaged lists those that
were); the first page of each is
rendered with pdftoppm into the output folder, to be looked at. So is
the typography fixture's, whose cases (NAME.pdf.cases) must each come back
from pdftotext exactly once, in order; and single words must be drawn in one
face each, a Hebrew full stop left of its word. The CJK files (cjk-NAME.pdf)
must embed the CJK faces of their region, also when the program runs again
in two locales with Han forms of their own (PROGRAM... OUTPUT_FOLDER cjk).
"""

import html
import json
import unicodedata

import os
import re
import shutil
import subprocess
import sys

failures = []


def fail(name, message):
    failures.append(f"{name}: {message}")


def run(args):
    return subprocess.run(args, capture_output=True, text=True, errors="replace")


def bbox_words(path):
    """The words of a PDF as (left edge, text), in reading order."""
    out = run(["pdftotext", "-bbox", path, "-"]).stdout
    return [(float(x), html.unescape(w)) for x, w in
            re.findall(r'<word xMin="([\d.]+)"[^>]*>([^<]*)</word>', out)]


def check_file(path, publisher_text, publisher_url):
    """Checks what every rendered file must satisfy; returns (info, pages)."""
    name = os.path.basename(path)
    q = run(["qpdf", "--check", path])
    if q.returncode != 0 or "WARNING" in q.stdout + q.stderr:
        fail(name, f"qpdf --check rejected it:\n{q.stdout}{q.stderr}")
    info = run(["pdfinfo", path])
    if info.returncode != 0 or info.stderr.strip():
        fail(name, f"pdfinfo complained:\n{info.stderr}")
    fields = dict(
        (k.strip(), v.strip())
        for k, v in (line.split(":", 1) for line in info.stdout.splitlines() if ":" in line)
    )
    count = int(fields.get("Pages", "0"))
    meta = (fields.get("Author"), fields.get("Producer"))
    if meta != ("Murmuro", "Murmuro") or not re.fullmatch(r"Murmuro \d+\.\d+\.\d+",
                                                          fields.get("Creator", "")):
        fail(name, f"author, creator and producer are {meta} and {fields.get('Creator')!r}")
    dates = run(["pdfinfo", "-isodates", path]).stdout
    created = re.search(r"^CreationDate:\s*(\S+)", dates, re.M)
    modified = re.search(r"^ModDate:\s*(\S+)", dates, re.M)
    if not created or not modified or created[1] != modified[1] or \
            not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d([+-]\d\d:\d\d|Z)", created[1]):
        fail(name, f"creation and modification dates: {dates}")
    text = run(["pdftotext", "-enc", "UTF-8", path, "-"])
    if text.returncode != 0 or text.stderr.strip():
        fail(name, f"pdftotext complained:\n{text.stderr}")
    pages = text.stdout.split("\f")[:count]
    if len(pages) != count:
        fail(name, f"pdftotext gave {len(pages)} pages, pdfinfo says {count}")
    for number, page in enumerate(pages, start=1):
        if f"Page {number} of {count}" not in page:
            fail(name, f"page {number} lacks its footer 'Page {number} of {count}'")
        if publisher_text not in page:
            fail(name, f"page {number} lacks the publisher link text")
    urls = run(["pdfinfo", "-url", path]).stdout.splitlines()[1:]
    if len(urls) != count or any(publisher_url not in u for u in urls):
        fail(name, f"expected one link to {publisher_url} per page, got {len(urls)} links, first {urls[:2]}")
    return fields, pages


BIDI_MARKS = "\u200E\u200F\u202A\u202B\u202C\u202D\u202E"


def squeezed(text):
    """The text without white space, in NFC: line breaks and the spacing
    readers guess between glyphs do not matter, the characters do. The
    bidi embedding marks pdftotext puts around right-to-left text go too."""
    text = "".join(c for c in text if c not in BIDI_MARKS)
    return "".join(unicodedata.normalize("NFC", text).split())


def spaced(text):
    """The text in NFC, its lines without blank ones or bidi embedding
    marks, each line's white space one space: what a reader gives back,
    word for word."""
    text = unicodedata.normalize("NFC", "".join(c for c in text if c not in BIDI_MARKS))
    return "\n".join(line for line in (" ".join(l.split()) for l in text.splitlines()) if line)


def as_read(want):
    """A pattern for `want` as spaced() gives it back: a line break may take
    the place of a space or fall between two characters of text written
    without spaces; a space a reader sees inside a word does not match."""
    chars = unicodedata.normalize("NFC", " ".join(want.split()))
    return re.compile("\n?".join("[ \n]" if c == " " else re.escape(c) for c in chars))


def is_rtl(text):
    return any("\u0590" <= c <= "\u08FF" for c in text)


def is_devanagari(text):
    return any("\u0900" <= c <= "\u097F" for c in text)


def check_scripts(name, path, lines, pdfjs_script):
    """Every listed text comes back from pdftotext and PDF.js, no "?" does,
    and no character is drawn as a box."""
    boxes = int(open(path + ".unshown").read())
    if boxes:
        fail(name, f"{boxes} characters drawn as boxes")
    damaged = open(path + ".damaged", encoding="utf-8").read().splitlines()
    if damaged:
        fail(name, f"installed fonts passed over as damaged: {damaged}")
    want = [line.split("\t", 1)[1] for line in lines]
    text = run(["pdftotext", "-enc", "UTF-8", path, "-"]).stdout
    # pdftotext reads the spans that say what clusters read: its words are
    # the source's words, with no space inside one (a right-to-left full
    # stop may come back at either end, as below).
    words = spaced(text)
    for w in want:
        if not as_read(w).search(words) and not (
                is_rtl(w) and as_read(w.replace(".", "")).search(words.replace(".", ""))):
            fail(name, f"pdftotext lacks {w!r} word for word:\n{words[:1500]}")
    poppler = squeezed(text)
    js = run(["node", pdfjs_script, path])
    if js.returncode != 0:
        fail(name, f"PDF.js could not read it:\n{js.stderr}")
        return
    pdfjs = squeezed("".join(json.loads(js.stdout)))
    for reader, got in (("pdftotext", poppler), ("PDF.js", pdfjs)):
        if "?" in got or "\uFFFD" in got:
            fail(name, f"{reader} shows a question mark or replacement character: {got[:300]}")
        for text in want:
            w = squeezed(text)
            if w in got:
                continue
            # A full stop after right-to-left text sits at the left end of it
            # in a left-to-right line; a reader that takes a mostly Arabic
            # page as right to left reads it back at the start instead.
            if is_rtl(w) and w.replace(".", "") in got.replace(".", ""):
                continue
            # PDF.js ignores /ActualText, so Devanagari comes back with the
            # vowel signs in the order they are drawn: the same characters.
            if reader == "PDF.js" and is_devanagari(w) and sorted(w) == sorted(got[got.find(w[:2]):][:len(w)]):
                continue
            fail(name, f"{reader} lacks {text!r}:\n{got[:1500]}")
    render_first_page(name, path)


def render_first_page(name, path):
    """Renders the first page with pdftoppm beside the file, to be looked at."""
    shot = os.path.join(os.path.dirname(path), name[:-4] + "-page1")
    render = run(["pdftoppm", "-r", "60", "-png", "-singlefile", "-f", "1", "-l", "1", path, shot])
    if render.returncode != 0 or not os.path.exists(shot + ".png"):
        fail(name, f"pdftoppm could not render it:\n{render.stderr}")


# Characters a line of text without spaces must neither end with (a
# subscript sign, a vowel written before its consonant) nor start with (a
# mark of the letter before), so that every line is whole clusters.
UNENDING = set("\u17D2\u1039\u0E40\u0E41\u0E42\u0E43\u0E44\u0EC0\u0EC1\u0EC2\u0EC3\u0EC4")


def is_unspaced(text):
    return any("\u0E80" <= c <= "\u0EFF" or "\u1000" <= c <= "\u109F" or "\u1780" <= c <= "\u17FF"
               for c in text)


def check_typography(folder):
    """Each case of the typography fixture comes back from pdftotext exactly
    once and in order, and every line of Lao, Myanmar and Khmer is whole
    clusters."""
    name = "typography.pdf"
    path = os.path.join(folder, name)
    render_first_page(name, path)
    text = run(["pdftotext", "-enc", "UTF-8", path, "-"]).stdout
    got = spaced(text)
    at = 0
    with open(path + ".cases", encoding="utf-8") as f:
        cases = [line.split("\t", 1) for line in f.read().splitlines()]
    for case, want in cases:
        found = list(as_read(want).finditer(got))
        if len(found) != 1:
            fail(name, f"{case} {want!r} comes back {len(found)} times word for word:\n{got}")
        elif found[0].start() < at:
            fail(name, f"{case} {want!r} out of order")
        else:
            at = found[0].end()
    for line in text.splitlines():
        line = line.strip()
        if line and is_unspaced(line) and (unicodedata.category(line[0]).startswith("M")
                                           or line[-1] in UNENDING):
            fail(name, f"line {line!r} is cut inside a cluster")


def text_positions(path):
    """The x at which each string a page's content shows starts, with the
    font it is shown in, as (font, x, operand) in the order drawn; from the
    Td and Tm moves of the page's content."""
    qdf = run(["qpdf", "--qdf", "--object-streams=disable", path, "-"]).stdout
    shown = []
    font, x, line_x = None, 0.0, 0.0
    for m in re.finditer(r"/(\w+) [\d.]+ Tf|(-?[\d.]+) (-?[\d.]+) Td|"
                         r"1 0 \S+ 1 (-?[\d.]+) (-?[\d.]+) Tm|(\(.*?\)|\[.*?\]) T[jJ]|BT", qdf):
        if m[1]:
            font = m[1]
        elif m[2]:
            line_x += float(m[2])
            x = line_x
        elif m[4]:
            line_x = x = float(m[4])
        elif m[6]:
            shown.append((font, x, m[6]))
        else:
            line_x = x = 0.0
    return shown


def cjk_regions(path):
    """The regions of the CJK faces a file embeds ("jp", "kr", "sc", "tc")."""
    fonts = run(["pdffonts", path]).stdout
    return {r.lower() for r in re.findall(r"NotoSansCJK(\w\w)", fonts, re.I)}


def check_regional_faces(folder):
    """Chinese, Japanese and Korean in the glyph forms of their region: the
    script exports of each embed the CJK face of that region."""
    for item, region in ((10, "sc"), (11, "jp"), (12, "kr")):
        name = f"scripts-item-{item}.pdf"
        cjk = cjk_regions(os.path.join(folder, name))
        if cjk != {region}:
            fail(name, f"set in the CJK faces {sorted(cjk)}, not the {region} one")


# The CJK faces of each "cjk-NAME.pdf", written in a locale without Han
# forms of its own (C) and in two that have them: the text decides where
# it has kana or Hangul, the locale for Han alone, else its characters.
CJK_FACES = {
    #                         C           zh_TW       ja_JP
    "japanese":             ({"jp"},      {"jp"},      {"jp"}),
    "simplified":           ({"sc"},      {"tc"},      {"jp"}),
    "traditional":          ({"tc"},      {"tc"},      {"jp"}),
    "korean":               ({"kr"},      {"kr"},      {"kr"}),
    "han-only":             ({"sc"},      {"tc"},      {"jp"}),
    "japanese-then-korean": ({"jp", "kr"}, {"jp", "kr"}, {"jp", "kr"}),
}
CJK_LOCALES = ("C.UTF-8", "zh_TW.UTF-8", "ja_JP.UTF-8")


def check_cjk_faces(folder, program):
    """The table above: the default files come from the main run (in C),
    the others from runs of the program in the other locales."""
    for column, locale in enumerate(CJK_LOCALES):
        where = folder
        if column:
            where = os.path.join(folder, "cjk-" + locale.split(".")[0])
            os.makedirs(where, exist_ok=True)
            made = subprocess.run(program + [where, "cjk"], capture_output=True, text=True,
                                  env=dict(os.environ, LC_ALL=locale))
            if made.returncode != 0:
                fail("cjk", f"the program failed in {locale}:\n{made.stderr}")
                continue
        for case, want in CJK_FACES.items():
            got = cjk_regions(os.path.join(where, f"cjk-{case}.pdf"))
            if got != want[column]:
                fail(f"cjk-{case}.pdf", f"in {locale} set in {sorted(got)}, not {sorted(want[column])}")


def check_words(folder):
    """Single words drawn in one installed face each, their script's own,
    and a Hebrew full stop left of its word."""
    for name, family in (("one-face-tamil.pdf", "NotoSansTamil"),
                         ("one-face-urdu.pdf", "NotoNastaliqUrdu")):
        faces = {f for f, _, _ in text_positions(os.path.join(folder, name)) if f.startswith("E")}
        if len(faces) != 1:
            fail(name, f"the word is drawn in {len(faces)} faces: {sorted(faces)}")
        # The script's own text face (Nastaliq for Urdu, not Kufi).
        fonts = run(["pdffonts", os.path.join(folder, name)]).stdout
        if not re.search(rf"\+{family}\b", fonts):
            fail(name, f"not set in {family}:\n{fonts}")
    shown = [(f, x) for f, x, s in text_positions(os.path.join(folder, "rtl-period.pdf"))
             if s == "(.)" or f.startswith("E")]
    stop = [x for f, x in shown if not f.startswith("E")]
    word = [x for f, x in shown if f.startswith("E")]
    if len(stop) != 1 or not word or stop[0] >= min(word):
        fail("rtl-period.pdf", f"the full stop is at {stop}, the word at {word}")


def main():
    folder, publisher_text, publisher_url, pdfjs_script, dashes = sys.argv[1:6]
    program = sys.argv[6:]
    assert dashes == "--" and program, __doc__
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    # A locale without Han forms of its own, whatever the machine's.
    made = subprocess.run(program + [folder], capture_output=True, text=True, errors="replace",
                          env=dict(os.environ, LC_ALL="C.UTF-8"))
    if made.returncode != 0:
        print(f"{program} failed:\n{made.stderr}")
        return 1

    results = {}
    for f in sorted(os.listdir(folder)):
        if f.endswith(".pdf"):
            results[f] = check_file(os.path.join(folder, f), publisher_text, publisher_url)
    if not any(f.startswith("export-item-") for f in results):
        fail("export", "no per-item documents were rendered")

    # Documents assembled from sample items: every printable-ASCII block
    # comes back in order, with the page footers taken out.
    for name, (_, pages) in results.items():
        expect_path = os.path.join(folder, name + ".expect")
        if not os.path.exists(expect_path):
            continue
        body = []
        for number, page in enumerate(pages, start=1):
            for line in page.splitlines():
                if line.strip() not in (publisher_text, f"Page {number} of {len(pages)}"):
                    body.append(line)
        flat = " ".join(" ".join(body).split())
        at = 0
        with open(expect_path, encoding="utf-8") as f:
            for block in f.read().splitlines():
                want = " ".join(block.split())
                found = flat.find(want, at)
                if found < 0:
                    fail(name, f"block {want!r} not found in order")
                else:
                    at = found + len(want)

    scripts = [f for f in results if os.path.exists(os.path.join(folder, f + ".scripts"))]
    if len(scripts) < 20:
        fail("scripts", f"expected the combined and 20 separate script exports, got {len(scripts)}")
    for name in scripts:
        with open(os.path.join(folder, name + ".scripts"), encoding="utf-8") as f:
            check_scripts(name, os.path.join(folder, name), f.read().splitlines(), pdfjs_script)

    check_typography(folder)
    check_words(folder)
    check_regional_faces(folder)
    check_cjk_faces(folder, program)

    def expect_pages(name, want):
        got = len(results[name][1])
        if not want(got):
            fail(name, f"unexpected page count {got}")

    def expect_text(name, snippets):
        flat = " ".join(" ".join(results[name][1]).split())
        for s in snippets:
            if s not in flat:
                fail(name, f"text {s!r} not found in:\n{flat[:2000]}")

    expect_pages("empty.pdf", lambda n: n == 1)
    expect_pages("sample.pdf", lambda n: n == 1)
    expect_pages("hostile.pdf", lambda n: n == 1)
    expect_pages("long.pdf", lambda n: n >= 10)

    if results["sample.pdf"][0].get("Title") != "Murmuro export: 2 items":
        fail("sample.pdf", f"title is {results['sample.pdf'][0].get('Title')!r}")
    expect_text("sample.pdf", [
        "Weekly planning with the café team",
        "Sample · conversation · Tue 3 Mar 2026 09:15",
        "We agreed to move the delivery to Thursday — the van is booked.",
        "• ☐ Call the supplier about the €120 invoice",
        "• ☑ Send the “final” menu to Zoë",
        "1. Confirm the rota",
        "2. Order 40 × oat milk",
        "Quality is never an accident; it is always the result of effort.",
        "Tomatoes ≥ 3 kg → jars; costs ≈ £12½ (see notes).",
        "Bold and italic text.",
    ])
    expect_text("long.pdf", [f"Section {i} Paragraph {i} word0" for i in range(1, 121)]
                + [f"Quoted line {i} word0" for i in range(1, 121)])

    if not results["hostile.pdf"][0].get("Title", "").startswith("Hostile \U0001F600 title (with) \\"):
        fail("hostile.pdf", f"title is {results['hostile.pdf'][0].get('Title')!r}")
    expect_text("hostile.pdf", [
        "Control characters and ? delete",
        "Emoji \U0001F600\U0001F44D\uFE0F vanish",
        "CJK 中文 Greek α Cyrillic Ж",
        "Parens ( ) and \\ backslash and %%EOF endstream",
    ])
    hostile = "".join(results["hostile.pdf"][1])
    if hostile.count("W") != 300 or re.search(r"W{49}", hostile):
        fail("hostile.pdf", "the 300-letter word is not cut into lines of 48 letters")

    # List numbers stay inside the 58-point margin, texts after them aligned.
    words = bbox_words(os.path.join(folder, "numbers.pdf"))
    markers = {w: x for x, w in words if re.fullmatch(r"\d+\.", w)}
    texts = {x for x, w in words if w.startswith("Item")}
    if sorted(markers) != ["1.", "10.", "1000.", "9."] or min(markers.values()) < 58:
        fail("numbers.pdf", f"markers start left of the margin: {markers}")
    if len(texts) != 1 or min(texts) <= max(markers.values()):
        fail("numbers.pdf", f"item texts start at {sorted(texts)}")

    for f in failures:
        print("FAIL", f)
    print(f"checked {len(results)} files, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
