"""Hiding personal details through the real binary: a fake Bee helper over a
real socket serves conversations whose titles and summaries hold an e-mail
address, a phone number, a card number, an IBAN and a name; the program
fetches them and saves them in every format, one file per item (names made
from the titles) and combined, with every kind hidden. No hidden string is
in any file (read raw, unzipped and through pdftotext), in any file's name,
in the folder's record or in the program's log; the markers are, each read
as itself, never as a link's text or a reference (the Markdown files read by
pandoc and markdown-it, the other formats as written). The
counts the call answers match what the Save bar's call counts beforehand,
and the preview's blocks mark each detail with its kind.
The command-line export (Linux build) does the same and reports the
counts by kind on standard error.

Usage: hide_process_test.py PATH_TO_MURMURO
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from fake_bee import FakeBee  # noqa: E402
from murmuro_process import MurmuroProcess  # noqa: E402

FORMATS = ["docx", "pdf", "md", "txt", "rtf", "json"]
TITLES = ["Call Anna Berg on +1 (555) 123-4567", "Card 4111 1111 1111 1111 for anna.berg@example.com",
          "Rent to DE89 3704 0044 0532 0130 00"]
SUMMARY = ("**Anna Berg** wrote from anna.berg@example.com.\n\n"
           "- call her on +1 (555) 123-4567\n"
           "- pay DE89 3704 0044 0532 0130 00 with the card 4111 1111 1111 1111\n"
           "- ring +1 (555) 123-4567(office) or [Anna Berg](mailto:anna.berg@example.com)\n"
           "- Anna: the plan\n")
# How the hidden lines of SUMMARY read in a Markdown file: each marker as
# itself, never a link's text nor a reference.
MARKDOWN_READS = ["ring [phone](office) or [hidden] (mailto:[e-mail])", "[hidden]: the plan"]
RENDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "writers", "markdown_render",
                      "render.mjs")
# Each as written, and without its separators, as a file or a log might hold it.
SECRETS = ["Anna", "Berg", "anna.berg@example.com", "example.com", "(555)", "123-4567", "4111 1111",
           "DE89", "3704 0044"]
SQUEEZED = ["5551234567", "4111111111111111", "DE89370400440532013000"]
MARKERS = ["[e-mail]", "[phone]", "[card]", "[IBAN]", "[hidden]"]


def texts_of(path):
    """What a file holds, as a reader gets it: the parts of a Word file, the
    text of a PDF (both compressed), the bytes of the others."""
    if path.endswith(".docx"):
        with zipfile.ZipFile(path) as z:
            return [z.read(n).decode("utf-8", "replace") for n in z.namelist()]
    if path.endswith(".pdf"):
        return [subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], check=True,
                               capture_output=True, text=True).stdout]
    with open(path, "rb") as f:
        return [f.read().decode("utf-8", "replace")]


def markdown_readings(path):
    """What pandoc (as CommonMark, to plain text) and markdown-it (to HTML,
    tags dropped) read in a Markdown file."""
    plain = subprocess.run(["pandoc", "-f", "commonmark", "-t", "plain", "--wrap=none", path],
                           check=True, capture_output=True, text=True).stdout
    html = subprocess.run(["node", RENDER, path], check=True, capture_output=True, text=True).stdout
    return {"pandoc": plain, "markdown-it": html, "markdown-it text": re.sub(r"<[^>]*>", "", html)}


def leaks(text):
    """The hidden strings in `text`; digits also without their separators."""
    squeezed = "".join(c for c in text if c not in " -()\u00a0")
    return [s for s in SECRETS if s in text] + [s for s in SQUEEZED if s in squeezed]


def main():
    binary = sys.argv[1]
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)
            print("FAIL:", what)

    def check_folder(folder, label):
        names = sorted(os.listdir(folder))
        check(len(names) > 1, f"{label}: files {names}")
        for name in names:
            check(not leaks(name), f"{label}: the name {name!r} leaks {leaks(name)}")
            for text in texts_of(os.path.join(folder, name)):
                found = leaks(text)
                check(not found, f"{label}: {name} holds {found}")
        return names

    fake = FakeBee(TITLES, summary=lambda title: SUMMARY)
    home = tempfile.mkdtemp(prefix="murmuro-hide-home-")
    m = MurmuroProcess(binary, env={"TZ": "UTC"}, home=home)
    settings = {"beeEnabled": True, "beeMode": "helper", "beeHelperURL": fake.url,
                "beeConversations": True, "beeDaily": False, "hideWords": "Anna Berg\nAnna\n"}
    with open(m.settings_path, "w") as f:
        json.dump(settings, f)
    try:
        with m:
            def call(path, body):
                status, reply = m.post(path, body)
                check(status == 200, f"{path} status {status}")
                return reply

            call("/api/fetch", {"sources": ["Bee"], "from": "2025-03-04", "to": "2025-03-04"})
            job = m.finished_job()
            keys = [i["key"] for i in job.get("items", [])]
            check(len(keys) == 3, f"three conversations, got {keys}")

            # What the Save bar and the preview are told beforehand.
            preview = call("/api/hidden", {"keys": keys, "hide": ["all"]})
            check(preview.get("conversations") == 3, f"preview counts {preview}")
            blocks = call("/api/preview", {"key": keys[0], "hide": ["all"]}).get("blocks", [])
            runs = "".join(r["text"] for b in blocks for r in b.get("runs", []))
            check("\ue000words\ue001Anna Berg\ue002" in runs, f"marked {runs!r}")
            check("\ue000phone\ue001+1 (555) 123-4567\ue002" in runs, f"marked {runs!r}")
            # Words the page sends count over those saved, which a save of the
            # settings may not have replaced yet.
            typed = call("/api/hidden", {"keys": keys, "hide": ["words"], "hideWords": "Rent"})
            check(typed.get("details") == 1, f"the words sent: {typed}")
            none = call("/api/hidden", {"keys": keys, "hide": []})
            check(none.get("details") == 0, f"nothing chosen, nothing counted: {none}")

            for layout in ("separate", "combined"):
                folder = tempfile.mkdtemp(prefix="murmuro-hide-")
                try:
                    reply = call("/api/export", {"keys": keys, "formats": FORMATS, "folder": m.native(folder),
                                                 "layout": layout, "from": "2025-03-04", "to": "2025-03-04",
                                                 "hide": ["all"], "ledger": True})
                    check("error" not in reply, f"{layout}: {reply}")
                    check(reply.get("hidden") == {k: preview[k] for k in ("conversations", "details", "kinds", "sentence")},
                          f"{layout}: counted {reply.get('hidden')}, previewed {preview}")
                    for name in reply.get("files", []):
                        check(not leaks(name), f"{layout}: the reply names {name!r}")
                    names = check_folder(folder, layout)
                    for name in (n for n in names if n.endswith(".md")):
                        readings = markdown_readings(os.path.join(folder, name))
                        links = re.findall(r"<a [^>]*>(.*?)</a>", readings["markdown-it"])
                        check(not [t for t in links if any(k in t for k in ("phone", "hidden", "e-mail"))],
                              f"{layout}: a marker is a link's text in {name}: {links}")
                        for reader in ("pandoc", "markdown-it text"):
                            for line in MARKDOWN_READS:
                                check(line in readings[reader],
                                      f"{layout}: {reader} reads no {line!r} in {name}: {readings[reader]!r}")
                    # The other formats read the summaries with this program's
                    # reader; the JSON keeps them as Markdown, escapes and all.
                    for name in (n for n in names if not n.endswith(".md") and not n.startswith(".")):
                        text = "".join(texts_of(os.path.join(folder, name)))
                        want = ([r"ring \\[phone\\](office) or [\\[hidden\\]](mailto:[e-mail])"]
                                if name.endswith(".json") else MARKDOWN_READS)
                        for line in want:
                            check(line in text, f"{layout}: no {line!r} in {name}")
                    every = "".join(t for n in names for t in texts_of(os.path.join(folder, n)))
                    for marker in MARKERS:
                        check(marker in every, f"{layout}: no {marker} in the files")
                finally:
                    shutil.rmtree(folder, ignore_errors=True)
            # An export that fails is logged: the log exists to be read.
            blocker = os.path.join(m.home, "not a folder")
            open(blocker, "w").close()
            reply = call("/api/export", {"keys": keys, "formats": FORMATS, "layout": "separate",
                                         "folder": m.native(os.path.join(blocker, "out")), "hide": ["all"]})
            check("error" in reply, f"an export into a file: {reply}")
            with open(m.settings_path) as f:
                saved = json.load(f)
            # Every kind hidden: none is left shown, which the file leaves out.
            check(saved.get("hideDetails") is True and "hideShown" not in saved,
                  f"the switch is remembered: {saved}")
        with open(m.log_path, encoding="utf-8", errors="replace") as f:
            found = leaks(f.read())
        check(not found, f"the log holds {found}")

        if not m.windows:
            folder = tempfile.mkdtemp(prefix="murmuro-hide-cli-")
            try:
                env = dict(m.environment(), TZ="UTC")
                done = subprocess.run([binary, "export", "-config", m.settings_path, "-sources", "Bee",
                                       "-from", "2025-03-04", "-to", "2025-03-04", "-layout", "separate",
                                       "-formats", ",".join(FORMATS), "-folder", folder, "-hide", "all"],
                                      env=env, capture_output=True, text=True, timeout=120)
                check(done.returncode == 0, f"command line: {done.returncode} {done.stderr}")
                check("Hid 32 personal details in 3 conversations: 7 e-mail addresses, 7 phone numbers, "
                      "4 card numbers, 4 IBANs, 10 words or names." in done.stderr, done.stderr)
                for stream in (done.stdout, done.stderr):
                    check(not leaks(stream), f"command line output holds {leaks(stream)}")
                check_folder(folder, "command line")
            finally:
                shutil.rmtree(folder, ignore_errors=True)
    finally:
        fake.close()
        shutil.rmtree(home, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
