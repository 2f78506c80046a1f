"""End-to-end export: starts the real program with sample data on, fetches a
week from the three services over its HTTP API, saves the items in every
format, combined and one file per item, and opens each file with an
independent tool (pandoc, python-docx, pdftotext). Also checks that a failed
export answers with the runner's sentence and that the choices are remembered
in the settings file.

Usage: export_process_test.py PATH_TO_MURMURO
"""

import atexit
import json
import os
import shutil
import subprocess
import sys
import time

import docx  # python-docx, from Debian's python3-docx

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from murmuro_process import MurmuroProcess  # noqa: E402

FORMATS = ["docx", "pdf", "md", "txt", "rtf"]
TITLES = ["Weekly team catch-up", "Call with the accountant", "Coffee with Alex", "Site visit notes"]


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def readable_text(path):
    """The text of an exported file, as an independent reader sees it."""
    ext = os.path.splitext(path)[1]
    if ext == ".docx":
        return "\n".join(p.text for p in docx.Document(path).paragraphs)
    if ext == ".pdf":
        return run(["pdftotext", "-enc", "UTF-8", path, "-"])
    if ext == ".md":
        return run(["pandoc", "-f", "commonmark", "-t", "plain", "--wrap=none", path])
    if ext == ".rtf":
        return run(["pandoc", "-f", "rtf", "-t", "plain", "--wrap=none", path])
    with open(path, encoding="utf-8") as f:
        return f.read()


def main():
    binary = sys.argv[1]
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)
            print("FAIL:", what)

    m = MurmuroProcess(binary, env={"TZ": "UTC"})
    with open(m.settings_path, "w") as f:
        json.dump({"sampleData": True}, f)
    with m:
        def call(path, body):
            status, reply = m.post(path, body)
            check(status == 200, f"{path} status {status}")
            return reply

        # Everything below goes through the export call: without its route
        # the test fails here, with the status that says why.
        status, _ = m.post("/api/export", {})
        if status != 200:
            print(f"FAIL: /api/export answered {status}")
            return 1

        fetch = call("/api/fetch", {"sources": ["Bee", "Fieldy", "Pocket"],
                                    "from": "2025-03-04", "to": "2025-03-10"})
        check(fetch == {"ok": True}, f"fetch reply {fetch}")
        deadline = time.time() + 30
        while True:
            job = call("/api/job", {})
            if not job["running"] or time.time() > deadline:
                break
            time.sleep(0.1)
        keys = [i["key"] for i in job["items"]]
        check(len(keys) == 12, f"a week of samples is 12 items, got {len(keys)}")

        # Combined, every format, into a folder given relative to Documents.
        # Wine's Documents folder is the prefix's, shared by every run: there
        # the folder gets a name of this run's.
        relative = "Exports-" + os.path.basename(m.home) if m.windows else "Exports"
        reply = call("/api/export", {"keys": keys, "formats": FORMATS, "folder": relative,
                                     "layout": "combined", "from": "2025-03-04", "to": "2025-03-10"})
        folder = reply.get("folder", "")
        check("error" not in reply, f"combined export failed: {reply}")
        check("notice" not in reply, f"an export every font can show has a notice: {reply}")
        check(folder.endswith(relative) and (m.windows or folder.startswith(m.home)), f"folder {folder}")
        on_disk = m.host(folder)
        if m.windows:
            atexit.register(shutil.rmtree, on_disk, True)
        base = "Conversation summaries 2025-03-04 to 2025-03-10"
        check(reply.get("files") == [base + "." + f for f in FORMATS], f"files {reply.get('files')}")
        for name in reply.get("files", []):
            # Letter case aside: the plain-text file writes its title in capitals.
            text = " ".join(readable_text(os.path.join(on_disk, name)).split()).casefold()
            for title in TITLES + ["Conversation summaries, 4 Mar 2025 to 10 Mar 2025"]:
                check(title.casefold() in text, f"{name} lacks {title!r}")

        # One file per item, named by local start, service and title.
        reply = call("/api/export", {"keys": keys, "formats": ["md"], "folder": folder,
                                     "layout": "separate", "from": "2025-03-04", "to": "2025-03-10"})
        files = reply.get("files", [])
        check("error" not in reply and len(files) == 12, f"separate export: {reply}")
        check(files[:1] == ["2025-03-04 0915 Bee - Weekly team catch-up.md"], f"first separate file {files[:1]}")
        check(all(os.path.exists(os.path.join(on_disk, f)) for f in files), "separate files on disk")

        # Again into the same folder, with one of those files gone: the files
        # are made side by side, yet each takes the first name free on disk,
        # in the same order, and the ones already there are left alone.
        if len(files) == 12:
            os.remove(os.path.join(on_disk, files[5]))
            with open(os.path.join(on_disk, files[6]), "rb") as f:
                kept = f.read()
            again = call("/api/export", {"keys": keys, "formats": ["md"], "folder": folder,
                                         "layout": "separate", "from": "2025-03-04", "to": "2025-03-10"})
            want = [f if k == 5 else f[:-len(".md")] + " (2).md" for k, f in enumerate(files)]
            check(again.get("files") == want, f"separate export again: {again}")
            with open(os.path.join(on_disk, files[6]), "rb") as f:
                check(f.read() == kept, "a file already there is left alone")

        # A failed export answers with the runner's sentence and still
        # remembers the choices.
        reply = call("/api/export", {"keys": keys, "formats": [], "folder": folder, "layout": "separate"})
        check(reply == {"error": "Choose at least one file type.", "files": [], "folder": folder},
              f"failed export reply {reply}")
        with open(m.settings_path) as f:
            saved = json.load(f)
        check(saved.get("outputFolder") == folder and saved.get("formats") == [] and
              saved.get("layout") == "separate", f"remembered settings {saved}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
