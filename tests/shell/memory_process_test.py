"""Memory given back after a PDF export, through the real binary (Linux):
a conversation in Russian and Japanese is fetched from a fake Bee and saved
as a PDF twice. After each export the program still has the font files it
drew with mapped but, soon after the reply, holds none of their pages,
which wait in the system's file cache; and the second PDF, drawn from pages read in again, holds the
whole text as pdftotext reads it.

Usage: memory_process_test.py PATH_TO_MURMURO
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from fake_bee import FakeBee  # noqa: E402
from murmuro_process import MurmuroProcess  # noqa: E402

BINARY = None
TEXT = "Встреча перенесена на четверг. 会議は木曜日に変更されました。"
FONT_FILES = (".ttf", ".otf", ".ttc")


def font_mappings(pid):
    """Each font file mapped by process `pid`, with the kB of it resident."""
    files, name = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if fields and "-" in fields[0] and not fields[0].endswith(":"):
                name = fields[-1] if fields[-1].endswith(FONT_FILES) else None
                if name:
                    files.setdefault(name, 0)
            elif name and fields and fields[0] == "Rss:":
                files[name] += int(fields[1])
    return files


class MemoryAfterExport(unittest.TestCase):
    def test_font_pages_go_back_and_are_read_again(self):
        home = tempfile.mkdtemp(prefix="murmuro-memory-")
        self.addCleanup(shutil.rmtree, home, True)
        bee = FakeBee(["Planning"], summary=lambda title: TEXT)
        self.addCleanup(bee.close)
        m = MurmuroProcess(BINARY, home=home, env={"TZ": "UTC"})
        with open(m.settings_path, "w") as f:
            json.dump({"beeEnabled": True, "beeMode": "helper", "beeHelperURL": bee.url,
                       "beeConversations": True, "beeDaily": False}, f)
        with m:
            job = m.fetched(["Bee"], "2025-03-04")
            keys = [i["key"] for i in job["items"]]
            self.assertEqual(len(keys), 1, job)
            for run in ("first", "second"):
                with self.subTest(run):
                    folder = os.path.join(home, run)
                    _, reply = m.post("/api/export", {"keys": keys, "formats": ["pdf"],
                                                      "folder": folder, "layout": "combined",
                                                      "from": "2025-03-04", "to": "2025-03-04"})
                    self.assertNotIn("error", reply)
                    # Given back beside the reply, so soon after it.
                    deadline = time.monotonic() + 20
                    while True:
                        mapped = font_mappings(m.program_pid())
                        if sum(mapped.values()) == 0 or time.monotonic() > deadline:
                            break
                        time.sleep(0.05)
                    self.assertGreaterEqual(len(mapped), 2, mapped)  # a face for each script
                    self.assertEqual(sum(mapped.values()), 0, mapped)
                    text = subprocess.run(
                        ["pdftotext", "-enc", "UTF-8", os.path.join(folder, reply["files"][0]), "-"],
                        check=True, capture_output=True, text=True).stdout
                    self.assertIn(TEXT, " ".join(text.split()))


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
