#!/usr/bin/python3
"""Opens the Markdown, plain-text, RTF and Word writers' files with
independent tools.

Usage: check_documents.py RENDER_FIXTURES GOLDEN_DIR PUBLISHER_TEXT PUBLISHER_URL VERSION

Renders the fixture documents with RENDER_FIXTURES into a temporary folder,
then checks them: the Word package with Python's zipfile and unzip, every XML
part with an XML parser, the small document's parts against GOLDEN_DIR byte
for byte, paragraphs, styles and list levels with python-docx, the text and lists with
pandoc, Markdown with pandoc's CommonMark reader and markdown-it (installed
by scripts/install-deps), plain-text headings against Python's own Unicode
data, and both .docx and .rtf by converting them to PDF with LibreOffice and
reading that back with pdftotext (list indents by word positions). Exits
non-zero with a list of failures.
"""

import html.parser
import os
import subprocess
import sys
import tempfile
import unicodedata
import unittest
import xml.dom.minidom
import zipfile

import docx

MARKDOWN_RENDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "markdown_render")

RENDER, GOLDEN, PUBLISHER_TEXT, PUBLISHER_URL, VERSION = sys.argv[1:6]
NAMES = ["small", "sample", "lists", "markup", "scripts", "long", "hostile", "empty"]
PARTS = [
    "[Content_Types].xml",
    "_rels/.rels",
    "word/_rels/document.xml.rels",
    "word/footer1.xml",
    "word/_rels/footer1.xml.rels",
    "word/document.xml",
    "word/styles.xml",
    "word/numbering.xml",
    "word/settings.xml",
    "docProps/core.xml",
    "docProps/app.xml",
]
# The parts kept as golden files: the ones a reader sees in every document.
GOLDEN_PARTS = [p for p in PARTS if p not in ("word/numbering.xml", "word/settings.xml")]
DECLARATION = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
# The golden files hold the default publisher link and version 0.1 in the
# form of app properties; another build puts its own.
GOLDEN_TEXT, GOLDEN_URL = b"murmuro.example", b"https://murmuro.example/"
GOLDEN_APP_VERSION = b"<AppVersion>00.0001</AppVersion>"


def app_version(version):
    major, minor = version.split(".")[:2]
    return "%02d.%04d" % (int(major), int(minor))

OUT = tempfile.mkdtemp(prefix="murmuro-writers-")


def path(name, ext):
    return os.path.join(OUT, name + ext)


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, timeout=300, **kw)


def pdf_text(pdf):
    return run(["pdftotext", "-enc", "UTF-8", pdf, "-"]).stdout.decode("utf-8")


def bbox_words(pdf):
    """The words of a PDF as (left edge, text), in reading order."""
    html = run(["pdftotext", "-bbox", pdf, "-"]).stdout.decode("utf-8")
    dom = xml.dom.minidom.parseString(html)
    return [(float(w.getAttribute("xMin")), w.firstChild.data if w.firstChild else "")
            for w in dom.getElementsByTagName("word")]


def convert_all():
    """Converts every .docx and .rtf to PDF in one LibreOffice run per format,
    each with a profile of its own so that parallel runs don't collide."""
    for ext in (".docx", ".rtf"):
        outdir = os.path.join(OUT, "pdf" + ext)
        profile = os.path.join(OUT, "profile" + ext)
        run(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
             "--convert-to", "pdf", "--outdir", outdir] + [path(n, ext) for n in NAMES])


def converted(name, ext):
    return os.path.join(OUT, "pdf" + ext, name + ".pdf")


def setUpModule():
    run([RENDER, OUT])
    convert_all()


class Package(unittest.TestCase):
    def test_container_read_back(self):
        for name in NAMES:
            with self.subTest(name=name), zipfile.ZipFile(path(name, ".docx")) as z:
                self.assertIsNone(z.testzip())
                self.assertEqual([i.filename for i in z.infolist()], PARTS)
                for info in z.infolist():
                    self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED, info.filename)
                    self.assertEqual(info.date_time, (1980, 0, 0, 0, 0, 0), info.filename)
                    self.assertEqual((info.extra, info.comment, info.flag_bits), (b"", b"", 0))
            run(["unzip", "-tq", path(name, ".docx")])

    def test_parts_are_well_formed_xml(self):
        for name in NAMES:
            with zipfile.ZipFile(path(name, ".docx")) as z:
                for part in PARTS:
                    with self.subTest(name=name, part=part):
                        data = z.read(part)
                        self.assertTrue(data.startswith(DECLARATION))
                        xml.dom.minidom.parseString(data)  # raises on bad XML or bad UTF-8

    def test_small_document_matches_golden_parts(self):
        with zipfile.ZipFile(path("small", ".docx")) as z:
            for part in GOLDEN_PARTS:
                with self.subTest(part=part):
                    with open(os.path.join(GOLDEN, "small_docx", part), "rb") as f:
                        want = f.read()
                    want = want.replace(GOLDEN_URL, PUBLISHER_URL.encode())
                    want = want.replace(GOLDEN_TEXT, PUBLISHER_TEXT.encode())
                    want = want.replace(GOLDEN_APP_VERSION, ("<AppVersion>%s</AppVersion>" %
                                                             app_version(VERSION)).encode())
                    self.assertEqual(z.read(part).decode(), want.decode())


class PythonDocx(unittest.TestCase):
    def paragraphs(self, name):
        d = docx.Document(path(name, ".docx"))
        return d, [(p.style.name, p.text) for p in d.paragraphs]

    def test_small_document(self):
        d, paras = self.paragraphs("small")
        self.assertEqual(paras, [
            ("Title", "Weekly team catch-up"),
            ("Details", "Fieldy conversation \u00b7 Tue 4 Mar 2025, 9:15 am"),
            ("Normal", "In short: Team agreed on priorities."),
            ("Heading 1", "Key points"),
            ("List Bullet", "The mobile release moves to Friday."),
            ("List Bullet", "Sam & {supplier} follow-up"),
            ("List Number", "Ship to <50> users."),
            ("Quote", '"Keep it small\\simple."'),
            ("Heading 2", "Caf\u00e9 ideas"),
            ("Heading 3", "Later"),
            ("Normal", "Bold and both"),
            ("Normal", ""),  # the rule
            ("Normal", ""),
        ])
        runs = d.paragraphs[10].runs
        self.assertEqual([(r.text, r.bold, r.italic) for r in runs],
                         [("Bold and ", None, True), ("both", True, True)])
        self.assertEqual(d.core_properties.title, "Weekly team catch-up")
        self.assertEqual(d.core_properties.author, "Murmuro")
        self.assertEqual(d.core_properties.created, d.core_properties.modified)
        self.assertEqual(d.core_properties.created.isoformat(), "2025-03-04T08:15:00")
        footer = d.sections[0].footer
        texts = [t.text for t in footer._element.iter(docx.oxml.ns.qn("w:t"))]
        self.assertEqual(texts, [PUBLISHER_TEXT, "Page ", "1", " of ", "1"])
        self.assertEqual(footer.part.rels["rId1"].target_ref, PUBLISHER_URL)
        self.assertEqual(d.sections[0].page_width, 11906 * 635)  # twips to EMU

    def test_hostile_document_keeps_its_text(self):
        d, paras = self.paragraphs("hostile")
        texts = [t for _, t in paras]
        title = "Tom & \"Jerry\" <b>'quoted'</b> {\\rtf1} \ufffd"
        self.assertEqual(d.core_properties.title, title)
        self.assertEqual(paras[0], ("Title", title))
        self.assertEqual(texts[1], "tab here cr there lf there")
        self.assertEqual(texts[2], "controls[]nonchars[]invalid[" + "\ufffd" * 8 + "]")
        self.assertIn("\U0001F600\U0001F44D\U0001F3FD", texts[3])
        self.assertIn("\u4F1A\u8BAE\u7EAA\u8981", texts[3])
        self.assertIn("\u0645\u0631\u062D\u0628\u0627", texts[3])
        self.assertIn("w" * 300, texts[4])
        self.assertEqual(paras[5], ("Heading 1", "{\\b injected} \\par }{"))
        self.assertEqual(texts[6], "]]> <!-- --> &amp;")
        self.assertEqual(texts[7], "big number")

    def test_list_items_have_list_styles_and_levels(self):
        d = docx.Document(path("lists", ".docx"))
        got = []
        for p in d.paragraphs:
            num = p._p.pPr.numPr if p._p.pPr is not None else None
            got.append((p.style.name, None if num is None else (num.ilvl.val, num.numId.val)))
        self.assertEqual(got, [
            ("Title", None),
            ("List Bullet", (0, 1)), ("List Bullet", (1, 2)), ("List Bullet", (0, 1)),
            ("Normal", None),
            ("List Number", (0, 3)), ("List Number", (0, 3)), ("List Number", (0, 3)),
            ("Normal", None),
            ("List Number", (0, 4)), ("List Number", (0, 4)),
        ])
        # No marker is written as text: Word draws them.
        self.assertFalse(any(p.text.startswith(("\u2022", "9.", "1.")) for p in d.paragraphs))

    def test_runs_carry_no_fixed_language(self):
        """Spelling is checked in the reader's own language: no run names
        one, but the language its script implies for complex and East Asian
        text."""
        for name in NAMES:
            with self.subTest(name=name), zipfile.ZipFile(path(name, ".docx")) as z:
                for part in ("word/styles.xml", "word/document.xml"):
                    self.assertNotIn(b"<w:lang w:val", z.read(part))
        with zipfile.ZipFile(path("scripts", ".docx")) as z:
            self.assertIn(b'<w:lang w:eastAsia="zh-CN"/>', z.read("word/document.xml"))

    def test_settings_ask_for_the_current_compatibility_mode(self):
        d = docx.Document(path("small", ".docx"))
        compat = d.settings.element.find(docx.oxml.ns.qn("w:compat"))
        settings = {c.get(docx.oxml.ns.qn("w:name")): c.get(docx.oxml.ns.qn("w:val"))
                    for c in compat}
        self.assertEqual(settings, {"compatibilityMode": "15"})

    def test_app_properties_name_the_application_and_version(self):
        with zipfile.ZipFile(path("small", ".docx")) as z:
            app = xml.dom.minidom.parseString(z.read("docProps/app.xml"))
        text = {n: app.getElementsByTagName(n)[0].firstChild.data
                for n in ("Application", "AppVersion")}
        self.assertEqual(text, {"Application": "Murmuro", "AppVersion": app_version(VERSION)})

    def test_empty_document_has_only_section_properties(self):
        d, paras = self.paragraphs("empty")
        self.assertEqual(paras, [])
        self.assertEqual(len(d.sections), 1)


class Pandoc(unittest.TestCase):
    def text(self, name):
        return run(["pandoc", "-f", "docx", "-t", "plain", "--wrap=none",
                    path(name, ".docx")]).stdout.decode("utf-8")

    def test_sample_reads_back(self):
        text = self.text("sample")
        for want in ["Weekly team catch-up", "The mobile release moves to Friday",
                     "1.  Ship the beta to 50 users first.", "caf\u00e9 owners",
                     "Cost of the extra outlets: about $480."]:
            self.assertIn(want, text)

    def test_lists_read_back_as_lists(self):
        native = run(["pandoc", "-f", "docx", "-t", "native", path("lists", ".docx")]).stdout.decode()
        self.assertEqual(native.count("BulletList"), 2)  # the list and its nested level
        self.assertEqual(native.count("OrderedList"), 2)
        self.assertIn("( 9 , Decimal , Period )", native)
        self.assertIn("( 1 , Decimal , Period )", native)
        self.assertNotIn("BlockQuote", native)

    def test_hostile_reads_back(self):
        text = self.text("hostile")
        self.assertIn("\u4F1A\u8BAE\u7EAA\u8981", text)
        self.assertIn("{\\b injected} \\par }{", text)


class LibreOffice(unittest.TestCase):
    """Both formats must load and print: the PDF exists and holds the text."""

    def test_every_file_converts(self):
        for ext in (".docx", ".rtf"):
            for name in NAMES:
                with self.subTest(name=name, ext=ext):
                    text = pdf_text(converted(name, ext))
                    if (name, ext) == ("empty", ".rtf"):
                        continue  # LibreOffice shows an RTF footer only beside body text
                    self.assertIn(PUBLISHER_TEXT, text)
                    self.assertIn("Page 1 of", text)

    def test_text_survives(self):
        for ext in (".docx", ".rtf"):
            with self.subTest(ext=ext):
                small = pdf_text(converted("small", ext))
                for want in ["Weekly team catch-up", "mobile release", "Ship to <50> users.",
                             "\"Keep it small\\simple.\"", "Caf\u00e9 ideas"]:
                    self.assertIn(want, small)
                hostile = pdf_text(converted("hostile", ext))
                for want in ["Tom & \"Jerry\" <b>'quoted'</b> {\\rtf1}", "{\\b injected} \\par }{",
                             "]]> <!-- --> &amp;", "9999.", "}{\\\\ \\u-3? \\'e9"]:
                    self.assertIn(want, hostile)

    def test_list_lines_hang(self):
        """A wrapped item's second line starts under its first line's text,
        right of the marker."""
        words = bbox_words(converted("lists", ".docx"))
        for marker in ("\u2022", "10."):
            with self.subTest(marker=marker):
                i = [w for _, w in words].index(marker)
                marker_x, (text_x, _) = words[i][0], words[i + 1]
                second_line_x = next(x for x, w in words[i + 1:] if w == "shows")
                self.assertAlmostEqual(second_line_x, text_x, delta=1.0)
                self.assertGreater(text_x, marker_x + 5)

    def test_long_document_runs_to_many_pages(self):
        for ext in (".docx", ".rtf"):
            with self.subTest(ext=ext):
                pages = int(run(["qpdf", "--show-npages", converted("long", ext)]).stdout)
                self.assertGreater(pages, 20)
                text = pdf_text(converted("long", ext))
                self.assertIn("Meeting 150", text)
                self.assertIn("Page %d of %d" % (pages, pages), text)


# The paragraphs of the markup fixture, as a reader must give them back.
MARKUP_PARAGRAPHS = [
    "# not a heading", "- not a list", "+ not a list", "1. not a list", "12) not a list",
    "> not a quote", "four spaces, not code", "--- not a rule", "***", "___",
    "<script>alert(1)</script>", "<img src=x onerror=alert(1)>", "<b>not bold</b>",
    "&amp; &#169; stay as written", "[a link](https://x.example) ![an image](y.png)",
    "[ref]: https://x.example", "<https://x.example>", "`not code` ~~not struck~~",
    "C# 1.5 -1 a<b R&D [1] 5 > 4 stay readable"]
MARKUP_TITLE = "<tags> and a title on two lines #"


class MarkdownHTML(html.parser.HTMLParser):
    """Elements of rendered HTML as (tag, text) for each block, and every
    tag seen."""

    BLOCKS = ("h1", "h2", "p", "li")

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.blocks, self.tags, self.open = [], [], None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag in self.BLOCKS and self.open is None:
            self.open = [tag, ""]

    def handle_endtag(self, tag):
        if self.open and tag == self.open[0]:
            self.blocks.append(tuple(self.open))
            self.open = None

    def handle_data(self, data):
        if self.open:
            self.open[1] += data


class Markdown(unittest.TestCase):
    """Text that looks like Markdown structure or HTML reads back as text."""

    WANT = ([("h1", MARKUP_TITLE)] + [("p", t) for t in MARKUP_PARAGRAPHS] +
            [("li", "# not a heading"), ("li", "[ ] not a task"), ("li", "> not a quote"),
             ("p", "- not a list"), ("h2", "Heading #"), ("p", PUBLISHER_TEXT)])

    def test_commonmark_reader_sees_only_the_documents_blocks(self):
        html_text = run(["pandoc", "-f", "commonmark", "-t", "html",
                         path("markup", ".md")]).stdout.decode("utf-8")
        self.check(html_text)

    def test_markdown_it_sees_only_the_documents_blocks(self):
        html_text = run(["node", os.path.join(MARKDOWN_RENDER, "render.mjs"),
                         path("markup", ".md")]).stdout.decode("utf-8")
        self.check(html_text)

    def check(self, html_text):
        page = MarkdownHTML(html_text)
        self.assertEqual(page.blocks, self.WANT)
        self.assertEqual(sorted(set(page.tags)),
                         ["a", "blockquote", "h1", "h2", "hr", "li", "ol", "p", "ul"])
        self.assertEqual(page.tags.count("a"), 1)  # the footer's link alone

    def test_title_stays_one_heading(self):
        with open(path("markup", ".md"), encoding="utf-8") as f:
            first, second = f.readline(), f.readline()
        self.assertEqual((first[:2], second), ("# ", "\n"))


def columns(text):
    """Display columns by the Unicode data of Python's own unicodedata."""
    return sum(0 if unicodedata.combining(c) or unicodedata.category(c) in ("Mn", "Me", "Cf")
               else 2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


class PlainText(unittest.TestCase):
    def test_headings_are_one_line_upper_cased_and_underlined_to_their_width(self):
        with open(path("scripts", ".txt"), encoding="utf-8", newline="") as f:
            lines = f.read().split("\r\n")
        title = ("Ti\u1EBFng Vi\u1EC7t: \u01A1 \u01B0 \u0219 \u021B \u03AC\u03AD\u03AF \u0390 "
                 "stra\u00DFe second line")
        headings = [(title.upper(), "="), ("\u4F1A\u8BAE\u7EAA\u8981 \uFF21\uFF22", "="),
                    ("\U0001F389 Party \u6771\u4EAC", "-"),
                    ("Cafe\u0301 re\u0301sume\u0301", "="), ("Two lines", "-")]
        want = []
        for text, mark in headings:
            want += [text, mark * columns(text), ""]
        self.assertEqual(lines[:len(want)], want)
        self.assertEqual([len(lines[i + 1]) for i in range(0, len(want), 3)], [45, 13, 13, 11, 9])

    def test_lines_end_in_crlf_and_are_valid_utf8(self):
        for name in NAMES:
            with self.subTest(name=name), open(path(name, ".txt"), "rb") as f:
                data = f.read()
                data.decode("utf-8")  # strict
                self.assertTrue(data.endswith(b"\r\n" + PUBLISHER_TEXT.encode() + b"\r\n"))
                self.assertEqual(data.count(b"\n"), data.count(b"\r\n"))


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2).result
    if result.wasSuccessful():
        subprocess.run(["rm", "-rf", OUT])
    else:
        print("files kept in", OUT)
    sys.exit(0 if result.wasSuccessful() else 1)
