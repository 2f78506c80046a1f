"""Quit during a long export, through the real binary: the program waits for
the export to finish the files it has begun and record them, then ends.
Every file left in the folder is whole (read to its end by the tools people
use) and named in the folder's record, and every file the record names is
there.

A fake Bee helper serves enough long conversations that one combined export
in every format takes seconds; quit is asked for once the export runs.

Usage: quit_process_test.py PATH_TO_MURMURO
"""

import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

import docx  # python-docx, from Debian's python3-docx

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from fake_bee import FakeBee  # noqa: E402
from murmuro_process import MurmuroProcess, is_windows_build, sanitizer_runtime  # noqa: E402

BINARY = None

ITEMS = 1500  # 300 for a sanitized build or under Wine, slower than the 30 s quit waits
FORMATS = ["pdf", "docx", "md", "txt", "rtf", "json"]
LEDGER = ".murmuro-ledger.json"
TEMPORARY = ".murmuro-export"  # how the export's files are named until they are whole
# Text in several scripts, so that the PDF is shaped with the installed
# fonts and takes long enough to quit during.
PARAGRAPH = ("We went through the plan for the quarter, line by line. "
             "हमने तिमाही की योजना पर एक-एक पंक्ति करके बात की। "
             "ناقشنا خطة الربع سطرا سطرا. "
             "我们逐行讨论了本季度的计划。 ") * 6



def summary(title):
    return "\n\n".join(f"{title}, part {n}: {PARAGRAPH}" for n in range(3))


def text_of(path):
    """The text an independent reader finds in a whole file; raises when the
    file is cut short."""
    ext = os.path.splitext(path)[1]
    if ext == ".pdf":
        subprocess.run(["qpdf", "--check", path], check=True, capture_output=True)
        return subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], check=True,
                              capture_output=True, text=True).stdout
    if ext == ".docx":
        with zipfile.ZipFile(path) as z:
            if z.testzip() is not None:
                raise ValueError("a damaged entry")
        return "\n".join(p.text for p in docx.Document(path).paragraphs)
    if ext == ".json":
        with open(path, encoding="utf-8") as f:
            return json.dumps(json.load(f), ensure_ascii=False)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if ext == ".rtf" and not text.rstrip().endswith("}"):
        raise ValueError("the RTF group is not closed")
    return text


class QuitDuringExport(unittest.TestCase):
    def setUp(self):
        self.fake = FakeBee([f"Meeting {i:04d}" for i in range(ITEMS)], summary=summary)
        self.addCleanup(self.fake.close)
        scratch = tempfile.mkdtemp(prefix="murmuro-quit-")
        self.addCleanup(shutil.rmtree, scratch, True)
        self.folder = os.path.join(scratch, "out")

    def fetch_everything(self, m):
        status, reply = m.post("/api/fetch", {"from": "2025-03-04", "to": "2025-03-06", "sources": ["Bee"]})
        self.assertEqual((status, reply), (200, {"ok": True}))
        deadline = time.monotonic() + 120
        while True:
            _, job = m.post("/api/job", {})
            if not job["running"] or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        keys = [i["key"] for i in job["items"]]
        self.assertEqual(len(keys), ITEMS)
        return keys

    def temporary_files(self):
        try:
            return [n for n in os.listdir(self.folder) if n.startswith(TEMPORARY)]
        except FileNotFoundError:
            return []

    def quit_during_export(self, m, keys):
        exported = []
        request = {"keys": keys, "formats": FORMATS, "folder": m.native(self.folder),
                   "layout": "combined", "ledger": True}

        def export():
            try:
                exported.append(m.post("/api/export", request))
            except (OSError, http.client.HTTPException):
                exported.append("no reply: the program ended")  # as it may, once the export is done

        threading.Thread(target=export, daemon=True).start()
        # Quit stops an export from beginning other files, so it is asked for
        # once a file has been made under its temporary name: that file and
        # those begun beside it must then be finished and recorded.
        deadline = time.monotonic() + 60
        while not self.temporary_files() and not exported and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertFalse(exported, "the export ended before quit was asked: too short to quit during")
        m.post("/api/quit", {})
        self.assertEqual(m.wait(120), 0)

    def test_the_files_left_are_whole_and_recorded(self):
        m = MurmuroProcess(BINARY, env={"TZ": "UTC"})
        with open(m.settings_path, "w") as f:
            json.dump({"beeEnabled": True, "beeMode": "helper", "beeHelperURL": self.fake.url,
                       "beeConversations": True, "beeDaily": False}, f)
        with m:
            self.quit_during_export(m, self.fetch_everything(m))

        files = sorted(n for n in os.listdir(self.folder) if not n.startswith("."))
        print(f"{len(files)} of {len(FORMATS)} files saved before the program ended: {files}")
        self.assertTrue(files, "no file was finished: the export was cut off, not awaited")
        with open(os.path.join(self.folder, LEDGER), encoding="utf-8") as f:
            recorded = {name for entry in json.load(f)["items"].values() for name in entry["files"]}
        self.assertEqual(recorded, set(files), "the record names exactly the files in the folder")
        for name in files:
            with self.subTest(file=name):
                self.assertIn(f"Meeting {ITEMS - 1:04d}", text_of(os.path.join(self.folder, name)))


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    if sanitizer_runtime(BINARY) or is_windows_build(BINARY):
        ITEMS = 300
    unittest.main()
